#!/usr/bin/python3
"""Reads the real program's accessible tree over AT-SPI and checks what a screen reader sees of
it: the window, the regions with their names, an announcement (Tab to the track list)
arriving as the status bar's name-change event and as the notification object being shown, the
rows of the track list named by their tracks alone, and the Application key's popup menu named
after the selected track."""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

from atspi_lib import fail, start_program, stop_program, top_level
from music_library import write_library

program, work = sys.argv[1], sys.argv[2]
SENTENCE = "Music and Background Music window. Track list."
SLOT_SENTENCE = "Key Q is empty."
REGION_NAMES = {
    "Sound Effects window",
    "Music and Background Music window. Track list.",
    "Music playback controls. Page Up and Page Down adjust pitch.",
}
TITLE = "Quorvel 2.0.1"
SONG_ACTIONS = "Song Actions for Opening Theme"
# In library order; on screen the rows read "1. Opening Theme" and "2. Closing Theme".
TRACKS = ["Opening Theme", "Closing Theme"]
TIMEOUT = 60


def wait_for(condition, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def walk(node, depth=0):
    yield node, depth
    for child in node:
        if child is not None:
            yield from walk(child, depth + 1)


events = []


def listener(event):
    try:
        events.append((event.type, event.source.getRole(), event.source.name, event.detail1))
    except Exception as exc:  # an object may vanish while we look at it
        events.append((event.type, None, str(exc), 0))


# Listeners before the program starts, as a screen reader runs before it: the program then sends
# every change of a name, which keeps the names this client has read up to date (a check that
# listened only later read the start-up notice's name from before the ready sentence joined it).
pyatspi.Registry.registerEventListener(listener, "object:property-change:accessible-name")
pyatspi.Registry.registerEventListener(listener, "object:state-changed:showing")
pyatspi.Registry.registerEventListener(listener, "object:state-changed:focused")

write_library(os.environ["APPDATA"], f"{work}/music", TRACKS, 1.0)
proc, log = start_program(program, f"{work}/program.log")
try:
    frame = wait_for(lambda: top_level(TITLE), "the main window in the accessible tree")
    roles = {(n.getRole(), n.name) for n, _ in walk(frame)}
    status_bars = [n for n, _ in walk(frame) if n.getRole() == pyatspi.ROLE_STATUS_BAR]
    if not status_bars:
        fail(f"no status bar in the tree: {sorted(str(r) for r in roles)}")
    notices = [n for n, _ in walk(status_bars[0]) if n.getRole() == pyatspi.ROLE_NOTIFICATION]
    if len(notices) != 1:
        fail(f"expected one notification object in the status bar, found {len(notices)}")
    names = {n.name for n, _ in walk(frame)}
    missing = REGION_NAMES - names
    if missing:
        fail(f"regions missing from the tree: {sorted(missing)}")
    cells = [n for n, _ in walk(frame) if n.name.startswith("Key ") and n.name.endswith(" \u2014 Empty.")]
    if len(cells) != 36:
        fail(f"expected 36 empty slot cells, found {len(cells)}")


    def name_changed(sentence):
        return any(t.startswith("object:property-change:accessible-name")
                   and r == pyatspi.ROLE_STATUS_BAR and n == sentence for t, r, n, _ in events)

    def notified(sentence):
        return any(t.startswith("object:state-changed:showing") and r == pyatspi.ROLE_NOTIFICATION
                   and n == sentence and d == 1 for t, r, n, d in events)

    def focused(role, name):
        return any(t.startswith("object:state-changed:focused") and r == role and n == name and d == 1
                   for t, r, n, d in events)

    # The audio status and the ready sentence, said before the window was active, are shown once
    # it is. A slot key on an empty slot: the sentence comes as the status bar's new name and as the
    # notification being shown. Tab: the track list takes the focus, whose name is the region
    # sentence, and the status bar says it too; the notification stays quiet, so a reader that
    # speaks the focus does not hear the sentence twice.
    def ready_notified():
        return any(t.startswith("object:state-changed:showing") and r == pyatspi.ROLE_NOTIFICATION
                   and "Quorvel ready." in n and d == 1 for t, r, n, d in events)

    # The Application key's popup: shown under the selected track's name, on its first item;
    # Escape hides it again.
    def song_actions_shown(shown):
        return any(t.startswith("object:state-changed:showing") and r == pyatspi.ROLE_POPUP_MENU
                   and n == SONG_ACTIONS and d == shown for t, r, n, d in events)

    # First the start-up sentences, which wait until the window is active; then the keys.
    steps = [
        (None, ready_notified),
        ("q", lambda: name_changed(SLOT_SENTENCE) and notified(SLOT_SENTENCE)),
        ("Tab", lambda: name_changed(SENTENCE) and focused(pyatspi.ROLE_LIST, SENTENCE)),
        ("Menu", lambda: song_actions_shown(1)
                 and focused(pyatspi.ROLE_MENU_ITEM, "Play on Main Output")),
        ("Escape", lambda: song_actions_shown(0)),
    ]
    state = {"step": 0, "pressed": False}
    start = time.monotonic()
    subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", TITLE,
                    "windowfocus", "--sync"], check=True, timeout=TIMEOUT)

    def poll():
        if state["step"] == len(steps) or time.monotonic() - start > TIMEOUT:
            pyatspi.Registry.stop()
            return False
        key, done = steps[state["step"]]
        if not state["pressed"]:
            if key:
                subprocess.run(["xdotool", "key", key], check=True, timeout=TIMEOUT)
            state["pressed"] = True
        elif done():
            state["step"] += 1
            state["pressed"] = False
        return True

    GLib.timeout_add(100, poll)
    pyatspi.Registry.start()
    if state["step"] != len(steps):
        fail(f"step {steps[state['step']][0]!r} not seen over AT-SPI; events: {events}")
    if notified(SENTENCE):
        fail("the region sentence was also shown as a notification")
    if status_bars[0].name != SENTENCE:
        fail(f"status bar name is {status_bars[0].name!r}")
    # The rows as a reader hears them: the track's name, without the row number shown on screen.
    lists = [n for n, _ in walk(frame) if n.getRole() == pyatspi.ROLE_LIST and n.name == SENTENCE]
    if len(lists) != 1:
        fail(f"expected one track list named {SENTENCE!r}, found {len(lists)}")
    rows = [(c.getRole(), c.name) for c in lists[0] if c is not None]
    if rows != [(pyatspi.ROLE_LIST_ITEM, name) for name in TRACKS]:
        fail(f"track list rows are {rows}")
    print(f"OK: {SLOT_SENTENCE!r} notified; {SENTENCE!r} on the status bar and the focused list; "
          f"rows {[name for _, name in rows]}")
finally:
    stop_program(proc, log)
