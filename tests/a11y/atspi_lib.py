"""What the AT-SPI checks share: failing with a message, finding a top-level window of the
program by its accessible name, and starting and stopping the program with its output in a file."""
import subprocess
import sys

import pyatspi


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
