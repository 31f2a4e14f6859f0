#!/usr/bin/python3
"""Opens the settings dialog of the real program from its Settings menu with real key presses,
steps through every tab with Ctrl+Tab and checks over AT-SPI, as a screen reader reads it, that
the tabs come in their order and that no control a user can reach with the keyboard lacks a
name."""
import subprocess
import sys
import time

import pyatspi

from atspi_lib import (fail, listen_as_screen_reader, pump, showing_menu, start_program,
                       stop_program, top_level)

program, work = sys.argv[1], sys.argv[2]
TITLE = "Quorvel 2.0.1"
DIALOG = "Quorvel Settings"
TABS = ["General", "Audio", "Microphone", "Sound Effects", "Playback", "Fade", "Crossfade",
        "Ducking", "Cue and Monitor", "Accessibility", "Profiles",
        "Loudness", "Remote Control", "Streaming", "Time Calls", "Clock", "Automation"]
TIMEOUT = 60


def wait_for(condition, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        pump()
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def walk(node):
    """The node and what it holds, without the entries of a combo box's popup list, which Tab
    does not reach."""
    yield node
    if node.getRole() == pyatspi.ROLE_COMBO_BOX:
        return
    for child in node:
        if child is not None:
            yield from walk(child)


def has(node, state):
    return node.getState().contains(state)


def reachable(node):
    """A control the keyboard can reach where it is shown now (not on a hidden tab)."""
    return (has(node, pyatspi.STATE_FOCUSABLE) and has(node, pyatspi.STATE_SHOWING)
            and has(node, pyatspi.STATE_ENABLED))


def nameless(nodes):
    return [f"{n.getRoleName()} in {n.parent.getRoleName() if n.parent else '?'}"
            for n in nodes if not n.name.strip()]


def only(dialog, role):
    found = [n for n in walk(dialog) if n.getRole() == role]
    if len(found) != 1:
        fail(f"expected one {role} in the dialog, found {len(found)}")
    return found[0]


def key(name):
    subprocess.run(["xdotool", "key", name], check=True, timeout=TIMEOUT)


proc, log = start_program(program, f"{work}/program.log")
try:
    wait_for(lambda: top_level(TITLE), "the main window in the accessible tree")
    listen_as_screen_reader()
    subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", TITLE,
                    "windowfocus", "--sync"], check=True, timeout=TIMEOUT)
    # Settings menu, General.
    key("alt+s")
    wait_for(lambda: showing_menu(top_level(TITLE)), "the Settings menu")
    key("g")
    dialog = wait_for(lambda: top_level(DIALOG), "the settings dialog in the accessible tree")
    tab_list = only(dialog, pyatspi.ROLE_PAGE_TAB_LIST)
    tab_titles = [n.name for n in tab_list if n is not None and n.getRole() == pyatspi.ROLE_PAGE_TAB]
    if tab_titles != TABS:
        fail(f"the tabs read {tab_titles}")
    # The pages are the layers of one pane; whatever lies outside it (the tabs, Apply, Close)
    # is there on every tab.
    pages = only(dialog, pyatspi.ROLE_LAYERED_PANE)
    around = [n for n in walk(dialog) if reachable(n) and not any(n == p for p in walk(pages))]
    if nameless(around):
        fail(f"focusable controls without a name around the pages: {nameless(around)}")
    if not {"Apply", "Close"} <= {n.name for n in around}:
        fail(f"no Apply and Close among {[n.name for n in around]}")

    report = []
    for index, title in enumerate(TABS):
        if index > 0:
            key("ctrl+Tab")
        # The tab list reads as its current tab.
        wait_for(lambda: tab_list.name == title, f"the tab {title!r} to be shown")
        # Laying out a new page takes a moment; read it once it shows its controls.
        controls = wait_for(lambda: [n for n in walk(pages) if reachable(n)],
                            f"the controls of {title!r}")
        if nameless(controls):
            fail(f"tab {title!r}: focusable controls without a name: {nameless(controls)}")
        report.append(f"{title} {len(controls)}")
    print(f"OK: tabs in order; {len(around)} controls around the pages named; focusable and named "
          "per tab: " + ", ".join(report))
finally:
    stop_program(proc, log)
