"""Waits until the program shows something over AT-SPI, for shell checks that must know what is on
screen without relying on the screen reader's words (which another announcement may cut off).
Usage: atspi_wait.py <seconds> menu            a popup menu of the program is showing
       atspi_wait.py <seconds> active <name>   the top-level window with this name is active
Exits 0 as soon as it holds, 1 after the time-out."""
import sys
import time

import pyatspi

MENU_ROLES = (pyatspi.ROLE_MENU, pyatspi.ROLE_POPUP_MENU)


def top_levels():
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        for child in app:
            if child is not None:
                yield child


def showing_menu(window):
    """A popup of the window itself (a context menu) or of one of its menu bar's items."""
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


def holds(what, name):
    for window in top_levels():
        if what == "menu":
            if showing_menu(window):
                return True
        elif window.name == name and window.getState().contains(pyatspi.STATE_ACTIVE):
            return True
    return False


def main():
    limit, what = float(sys.argv[1]), sys.argv[2]
    name = sys.argv[3] if what == "active" else None
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            if holds(what, name):
                return 0
        except Exception:  # an object can vanish while it is read; look again
            pass
        time.sleep(0.1)
    print(f"FAIL: timed out waiting over AT-SPI for {what} {name or ''}".rstrip())
    return 1


if __name__ == "__main__":
    sys.exit(main())
