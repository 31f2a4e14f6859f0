"""What the AT-SPI checks share: failing with a message, finding a top-level window of the
program by its accessible name, starting and stopping the program with its output in a file, and
pressing keys as a hand does."""
import subprocess
import sys

import pyatspi
from gi.repository import GLib

KEY_TIMEOUT = 60
MENU_ROLES = (pyatspi.ROLE_MENU, pyatspi.ROLE_POPUP_MENU)
ALT_KEYSYMS = (0xffe9, 0xffea)  # Alt_L, Alt_R
_keys_seen = []


def pump():
    """Runs what the accessibility bus has delivered: event and key listeners are called here."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def _key_listener(event):
    _keys_seen.append(event.id)
    return False


def listen_to_keys():
    """From now on the key presses the program passes to the registry are counted (for press).
    Qt passes keys on only while some assistive tool listens to events, as a screen reader does;
    one listener makes the check meet the program as a screen reader's user does."""
    pyatspi.Registry.registerEventListener(lambda event: None, "window:activate")
    pyatspi.Registry.registerKeystrokeListener(_key_listener, mask=pyatspi.allModifiers(),
                                               kind=(pyatspi.KEY_PRESSED_EVENT,),
                                               synchronous=False)


def press(name, wait_for, window):
    """Presses a key (xdotool's name). For Alt+letter, Alt is held until the program has taken it,
    as a hand does: Qt holds every key back until the accessibility registry has seen it, while a
    menu's Alt+letter shortcut acts at once, so an Alt press still held back would reach the menu
    after it opened and close it again. The registry passing Alt on shows it left the registry;
    two calls answered in turn by the program's event loop (reading `window`, any object of it)
    show the program has handled the answer that releases it. Needs listen_to_keys, and a
    wait_for that pumps."""
    if not name.startswith("alt+"):
        subprocess.run(["xdotool", "key", name], check=True, timeout=KEY_TIMEOUT)
        return
    mark = len(_keys_seen)
    subprocess.run(["xdotool", "keydown", "alt"], check=True, timeout=KEY_TIMEOUT)
    wait_for(lambda: any(k in ALT_KEYSYMS for k in _keys_seen[mark:]),
             "the program to pass Alt to the registry")
    for _ in range(2):
        window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "key", name[4:], "keyup", "alt"], check=True, timeout=KEY_TIMEOUT)


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def top_level(name):
    """The program's top-level object with this accessible name, or None."""
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        for child in app:
            if child is not None and child.name == name:
                return child
    return None


def start_program(program, log_path):
    log = open(log_path, "w")
    return subprocess.Popen([program], stdout=log, stderr=subprocess.STDOUT), log


def stop_program(proc, log):
    proc.terminate()
    try:
        proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    log.close()


def showing_menu(window):
    """A popup of the window itself (a context menu) or of one of its menu bar's items."""
    if window is None:
        return False
    if window.getRole() in MENU_ROLES:
        return window.getState().contains(pyatspi.STATE_SHOWING)
    for bar in window:
        if bar is None or bar.getRole() != pyatspi.ROLE_MENU_BAR:
            continue
        for item in bar:
            for popup in item or ():
                if popup is not None and popup.getRole() in MENU_ROLES \
                        and popup.getState().contains(pyatspi.STATE_SHOWING):
                    return True
    return False
