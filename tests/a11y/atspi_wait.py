"""Waits until the program shows something over AT-SPI, for shell checks that must know what is on
screen without relying on the screen reader's words (which another announcement may cut off).
Usage: atspi_wait.py <seconds> menu            a popup menu of the program is showing
       atspi_wait.py <seconds> active <name>   the top-level window with this name is active
Exits 0 as soon as it holds, 1 after the time-out."""
import sys
import time

import pyatspi

from atspi_lib import showing_menu, top_levels


def holds(what, name):
    for window in top_levels():
        if what == "menu":
            if showing_menu(window):
                return True
        elif window.name != name:
            continue
        elif window.getState().contains(pyatspi.STATE_ACTIVE):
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
