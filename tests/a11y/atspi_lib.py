"""What the AT-SPI checks share: failing with a message, finding a top-level window of the
program by its accessible name, starting and stopping the program with its output in a file, and
finding an open menu."""
import subprocess
import sys

import pyatspi
from gi.repository import GLib

MENU_ROLES = (pyatspi.ROLE_MENU, pyatspi.ROLE_POPUP_MENU)


def pump():
    """Runs what the accessibility bus has delivered: event listeners are called here."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def listen_as_screen_reader():
    """Qt passes every key through the accessibility registry, which holds it back until the
    listeners have seen it, only while an assistive tool listens to events, as a screen reader
    does; a listener makes a check meet the program as a screen reader's user does."""
    pyatspi.Registry.registerEventListener(lambda event: None, "window:activate")


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def top_levels():
    """Every top-level object of the applications on the desktop."""
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        for child in app:
            if child is not None:
                yield child


def top_level(name):
    """The program's top-level object with this accessible name, or None."""
    return next((child for child in top_levels() if child.name == name), None)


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
