#!/usr/bin/python3
"""Reaches a program's window through the accessibility bus, as a screen reader does.

    atspi-press.py PID WINDOW [BUTTON]

Finds the frame named WINDOW of the program with process id PID (waiting up to 10 s for it to
appear on the bus), prints each of its descendants as "role<TAB>name", one a line, and with
BUTTON presses the push button of that name by its action "Press". Exit 0 when done, 1 when the
window or the button is not there, 2 when the action fails.
Debian's /usr/bin/python3 has pyatspi.
"""
import sys
import time

import pyatspi


def find_window(pid, name):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is None or app.get_process_id() != pid:
                continue
            for window in app:
                if window is not None and window.getRoleName() == "frame" and window.name == name:
                    return window
        time.sleep(0.1)
    return None


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def press(button):
    action = button.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == "Press":
            return action.doAction(i)
    return False


def main():
    pid, window_name = int(sys.argv[1]), sys.argv[2]
    button_name = sys.argv[3] if len(sys.argv) > 3 else None
    window = find_window(pid, window_name)
    if window is None:
        print(f"no window {window_name!r} of process {pid}", file=sys.stderr)
        return 1
    button = None
    for node in descendants(window):
        print(f"{node.getRoleName()}\t{node.name}")
        if node.getRoleName() == "push button" and node.name == button_name:
            button = node
    if button_name is None:
        return 0
    if button is None:
        print(f"no push button {button_name!r}", file=sys.stderr)
        return 1
    return 0 if press(button) else 2


if __name__ == "__main__":
    sys.exit(main())
