#!/usr/bin/python3
"""Opens every menu, popup and dialog of the real program through its real keys and menu paths
and checks what a screen reader finds in each: every focusable object has a name and a role that
says what it is, list rows have names, and a dialog opens with the focus inside it. Prints the
table of windows with their control counts.
Usage: audit.py <program> <workdir>"""
import os
import re
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

from atspi_lib import fail, start_program, stop_program, top_level
from music_library import write_library

program, work = sys.argv[1], sys.argv[2]
TITLE = "Quorvel 2.0.1"
TRACKS = ["Opening Theme", "Closing Theme"]
TIMEOUT = 30
# Roles that tell a screen-reader user nothing about what an object is or does.
VAGUE_ROLES = {pyatspi.ROLE_UNKNOWN, pyatspi.ROLE_INVALID, pyatspi.ROLE_FILLER, pyatspi.ROLE_PANEL,
               pyatspi.ROLE_REDUNDANT_OBJECT}
ROW_ROLES = {pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_TREE_ITEM}


def key(name):
    return ("key", name)


def menu_item(opener, text, then="Return"):
    """Opens a menu with a key, moves down to the item with this text and activates it."""
    return ("menu_item", opener, text, then)


def submenu(opener, text):
    return menu_item(opener, text, "Right")


# (what is opened, how, kind of window, its accessible name or None when any name will do).
# Each row starts from the main window with nothing open.
TABLE = [
    ("File menu", [key("alt+f")], "menu", None),
    ("Edit menu", [key("alt+e")], "menu", None),
    ("View menu", [key("alt+v")], "menu", None),
    ("Playback menu", [key("alt+l")], "menu", None),
    ("Audio menu", [key("alt+a")], "menu", None),
    ("Tools menu", [key("alt+t")], "menu", None),
    ("Settings menu", [key("alt+s")], "menu", None),
    ("Help menu", [key("alt+h")], "menu", None),
    ("Add Media popup", [key("alt+p")], "menu", None),
    ("Song Actions", [key("Menu")], "menu", "Song Actions for Opening Theme"),
    ("Cue Points submenu", [submenu("Menu", "Cue Points")], "menu", None),
    ("Cue Routing submenu", [submenu("alt+l", "Cue Routing")], "menu", None),
    ("Track Settings", [menu_item("alt+e", "Track Settings...")], "dialog",
     "Track Settings: Opening Theme"),
    ("Recently Played", [menu_item("alt+e", "Recently Played...")], "dialog", "Recently Played"),
    ("Sound Effect Assignments", [menu_item("alt+e", "Sound Effect Assignments...")], "dialog",
     "Sound Effect Assignments"),
    ("Song Information", [menu_item("Menu", "Song Information...")], "dialog", "Song Information"),
    ("Next Queue", [menu_item("Menu", "Open Next Queue...")], "dialog", "Next Queue"),
    ("Play Queue", [key("F3")], "dialog", "Play Queue"),
    ("Play Queue from Song Actions", [menu_item("Menu", "Open Play Queue...")], "dialog",
     "Play Queue"),
    ("Settings", [menu_item("alt+s", "General")], "dialog", "Quorvel Settings"),
    ("User Manual", [key("F1")], "dialog", "Quorvel User Manual"),
    ("About", [menu_item("alt+h", "About...")], "dialog", "About Quorvel"),
    ("Keyboard Shortcuts", [menu_item("alt+t", "Keyboard Shortcuts Reference")], "dialog",
     "Keyboard Shortcuts"),
    ("Activity Log", [menu_item("alt+v", "Activity Log...")], "dialog", "Activity Log"),
    ("Music file picker", [menu_item("alt+e", "Add Background Music / Music...")], "dialog",
     "Add Background Music / Music"),
    ("Sound effect file picker", [menu_item("alt+e", "Add Sound Effect...")], "dialog",
     "Add Sound Effect"),
    ("Backup folder picker", [menu_item("alt+f", "Backup Session...")], "dialog",
     "Choose a backup folder"),
    ("MIDI Controllers", [menu_item("alt+s", "MIDI Controllers...")], "dialog",
     "MIDI Controllers"),
    ("Recording folder picker", [menu_item("alt+f", "Recording Folder...")], "dialog",
     "Recording Folder"),
    ("Recording Settings", [menu_item("alt+f", "Recording Settings...")], "dialog",
     "Recording Settings"),
    ("Stream Password", [menu_item("alt+f", "Stream Password...")], "dialog", "Stream Password"),
    ("Show Log", [menu_item("alt+h", "View Show Log...")], "dialog", "Show Log"),
    ("Find a Track by Length", [key("shift+F4")], "dialog", "Find a Track by Length"),
    ("Automation", [key("ctrl+shift+F3")], "dialog", "Automation"),
    ("Music folder picker", [menu_item("alt+e", "Add Music Folder... (Ctrl+Shift+A)")], "dialog",
     "Add Music Folder"),
    ("Playlist picker", [menu_item("alt+e", "Import Playlist... (Ctrl+Shift+I)")], "dialog",
     "Import Playlist"),
    ("Export Playlist popup", [menu_item("alt+e", "Export Playlist... (Ctrl+Shift+E)")], "menu",
     None),
]

events = []


def listener(event):
    try:
        events.append((event.type, event.source, event.source.getRole(), event.source.name,
                       event.detail1))
    except Exception:  # an object may vanish while we look at it
        pass


def wait_for(condition, what, timeout=TIMEOUT):
    context = GLib.MainContext.default()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        while context.pending():
            context.iteration(False)
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    subprocess.run(["import", "-window", "root", f"{work}/failure.png"])
    recent = [(t, r.value_nick, n, d) for t, _, r, n, d in events[-12:]]
    fail(f"timed out waiting for {what}; the last events: {recent}")


def eventually(condition, timeout=5):
    """Like wait_for, but a condition that never comes true is an answer, not a failure."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        while context.pending():
            context.iteration(False)
        if condition():
            return True
        time.sleep(0.02)
    return False


def press(name):
    subprocess.run(["xdotool", "key", name], check=True, timeout=TIMEOUT)


def seen_since(mark, kind, role=None, name=None, detail=1):
    for t, source, r, n, d in events[mark:]:
        if t.startswith(kind) and (role is None or r == role) and (name is None or n == name) \
                and d == detail:
            return source
    return None


def focused_since(mark):
    """The object that took the focus last since the mark, or None."""
    for t, source, r, n, d in reversed(events[mark:]):
        if t.startswith("object:state-changed:focused") and d == 1:
            return (source, r, n)
    return None


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def open_menu(opener):
    mark = len(events)
    press(opener)
    return wait_for(lambda: seen_since(mark, "object:state-changed:showing",
                                       pyatspi.ROLE_POPUP_MENU), f"a menu after {opener}")


def run_action(action):
    """Performs one step of a row; returns the mark from which its window is looked for."""
    mark = len(events)
    if action[0] == "key":
        press(action[1])
        return mark
    _, opener, text, then = action
    open_menu(opener)
    for _ in range(40):
        now = focused_since(mark)
        if now and now[1] in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM,
                              pyatspi.ROLE_MENU) and now[2] == text:
            break
        step = len(events)
        press("Down")
        wait_for(lambda: focused_since(step), f"the next item on the way to {text!r}")
    else:
        fail(f"no item {text!r} in the menu of {opener}")
    mark = len(events)
    press(then)
    return mark


def check_window(what, node, kind):
    """Returns (focusable count, problems) for a menu or dialog."""
    problems = []
    count = 0
    for child in walk(node):
        try:
            states = child.getState()
            role = child.getRole()
            name = child.name
        except Exception:
            continue
        if not states.contains(pyatspi.STATE_SHOWING):
            continue
        if kind == "menu":
            if role in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM,
                        pyatspi.ROLE_RADIO_MENU_ITEM, pyatspi.ROLE_MENU):
                count += 1
                if not name.strip():
                    problems.append(f"a {role.value_nick} without a name")
            continue
        if role in ROW_ROLES and not name.strip():
            problems.append(f"a {role.value_nick} without a name")
        if states.contains(pyatspi.STATE_FOCUSABLE):
            count += 1
            if not name.strip():
                problems.append(f"a focusable {role.value_nick} without a name")
            if role in VAGUE_ROLES:
                problems.append(f"focusable {name!r} has the role {role.value_nick}")
    return count, problems


def still_showing(role):
    """The objects of this role seen so far that are on screen now."""
    seen = []
    for t, source, r, n, d in events:
        if r == role and source not in seen:
            seen.append(source)
    showing = []
    for source in seen:
        try:  # a window destroyed once closed says nothing more; asking it fails
            if source.getState().contains(pyatspi.STATE_SHOWING):
                showing.append(source)
        except Exception:
            pass
    return showing


def popups_showing():
    return still_showing(pyatspi.ROLE_POPUP_MENU)


def in_menu_bar(focus):
    try:
        return focus is not None and focus[0].parent.getRole() == pyatspi.ROLE_MENU_BAR
    except Exception:
        return False


def x_focus():
    """The title of the X window that has the keyboard, or "" when none of ours has it. Qt adds
    " — {application}" to the titles it gives X; that part is left out."""
    result = subprocess.run(["xdotool", "getwindowfocus", "getwindowname"], capture_output=True,
                            text=True, timeout=TIMEOUT)
    if result.returncode != 0:
        return ""
    return re.sub(" \u2014 Quorvel$", "", result.stdout.strip())


def settled():
    """The main window has the keyboard, no menu is open and the menu bar has let go."""
    return x_focus() == TITLE and not popups_showing() and not in_menu_bar(focused_since(0))


def close_all():
    """Escape until the main window has the keyboard with nothing open over it."""
    for _ in range(8):
        if settled():
            return
        mark = len(events)
        focus = x_focus()
        if focus and (focus != TITLE or popups_showing() or in_menu_bar(focused_since(0))):
            press("Escape")
        else:
            # Without a window manager nobody gives the keyboard back to the main window when a
            # dialog closes. A desktop would; so does this.
            subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", TITLE,
                            "windowfocus", "--sync"], check=True, timeout=TIMEOUT)
        wait_for(lambda: len(events) > mark or x_focus() != focus or settled(),
                 f"a change after Escape (open menus {len(popups_showing())}, focus on "
                 f"{focused_since(0)})", timeout=5)
        time.sleep(0.1)
    fail(f"the main window did not come back after Escape; the focus is on {focused_since(0)}")


write_library(os.environ["APPDATA"], f"{work}/music", TRACKS, 1.0)
proc, log = start_program(program, f"{work}/program.log")
try:
    for kind in ("object:state-changed:showing", "object:state-changed:focused", "window:activate",
                 "window:deactivate"):
        pyatspi.Registry.registerEventListener(listener, kind)
    frame = wait_for(lambda: top_level(TITLE), "the main window in the accessible tree")
    subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", TITLE,
                    "windowfocus", "--sync"], check=True, timeout=TIMEOUT)
    wait_for(lambda: seen_since(0, "object:state-changed:showing", pyatspi.ROLE_NOTIFICATION),
             "the start-up sentences")
    rows = []
    failed = False
    for what, how, kind, name in TABLE:
        print("opening", what, flush=True)
        close_all()
        mark = 0
        for action in how:
            mark = run_action(action)
        if kind == "menu":
            # For a submenu the mark comes after its parent opened: the popup shown since is it.
            node = wait_for(lambda: seen_since(mark, "object:state-changed:showing",
                                               pyatspi.ROLE_POPUP_MENU, name), what)
        else:
            node = wait_for(
                lambda: seen_since(mark, "window:activate", pyatspi.ROLE_DIALOG, name, 0), what)
            # Without a window manager the X input focus stays on the main window; a real
            # desktop gives it to the dialog, and so does this.
            subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                            "^" + re.escape(node.name) + "( \u2014 Quorvel)?$", "windowfocus",
                            "--sync"], check=True, timeout=TIMEOUT)
        # A popup says it is showing before its items do; on a busy machine that gap is seen.
        eventually(lambda: check_window(what, node, kind)[0] > 0)
        count, problems = check_window(what, node, kind)
        if kind == "dialog":
            if not eventually(lambda: any(c.getState().contains(pyatspi.STATE_FOCUSED)
                                          for c in walk(node))):
                problems.append("opened without the focus inside it")
        if count == 0:
            problems.append("nothing in it to reach")
        rows.append((what, kind, node.name, count, problems))
        failed = failed or bool(problems)
    close_all()
    width = max(len(r[0]) for r in rows)
    print(f"{'window'.ljust(width)}  kind    controls  name")
    for what, kind, name, count, problems in rows:
        print(f"{what.ljust(width)}  {kind.ljust(6)}  {count:8}  {name}")
        for problem in problems:
            print(f"    PROBLEM: {problem}")
    if failed:
        fail("some windows are not fully accessible")
    print(f"OK: {len(rows)} windows audited")
finally:
    stop_program(proc, log)
