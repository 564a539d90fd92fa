#!/usr/bin/python3
# The real program's window comes to the front (shown, restored, raised, active), however it was
# lost (covered by another window, minimised, hidden in the tray), on a click on its tray icon and
# on a second start on the same settings file. The second process ends with 0, reaching the file
# through a hard link as well; --headless keeps its refusal (2). Runs inside with-session.sh and with-desktop.sh --tray --wm (trayer and openbox);
# HUZ_PROGRAM names the program.
import os
import signal
import subprocess
import sys

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from huz_settings import SIZE, private_settings
from window_e2e import TITLE, find, kill_all, showing, tray_icon, until, window, xdotool


def xprop(window_id, name):
    return subprocess.run(["xprop", "-id", window_id, name], capture_output=True,
                          text=True).stdout


def in_front(window_id):
    """Mapped, not minimised, and the window manager's active window."""
    return (xdotool("getactivewindow") == [window_id]
            and "_NET_WM_STATE_HIDDEN" not in xprop(window_id, "_NET_WM_STATE")
            and "IsViewable" in subprocess.run(["xwininfo", "-id", window_id],
                                               capture_output=True, text=True).stdout)


def main():
    settings, environment = private_settings(bytes(SIZE))  # every entry on hold, AutoRun off
    hard_link = os.path.join(os.path.dirname(settings), "hard.set")
    os.link(settings, hard_link)
    program = os.environ["HUZ_PROGRAM"]
    first = subprocess.Popen([program, "--settings", settings], env=environment)
    other = subprocess.Popen(["xlogo"])
    try:
        frame = until("the window", window)
        huz = until("the window on X", lambda: xdotool("search", "--onlyvisible", "--name",
                                                        "^" + TITLE + "$"))[0]
        logo = until("the other window", lambda: xdotool("search", "--onlyvisible", "--class",
                                                          "xlogo"))[0]

        def covered():
            xdotool("windowactivate", "--sync", logo)

        def minimised():
            xdotool("windowminimize", "--sync", huz)

        def in_the_tray():
            find(frame, pyatspi.ROLE_PUSH_BUTTON, "Send to tray").queryAction().doAction(0)
            until("the window hidden", lambda: not showing(frame))

        icon = until("the tray icon", lambda: tray_icon(first.pid))
        for lose in (covered, minimised, in_the_tray):
            lose()
            until("the window lost (%s)" % lose.__name__, lambda: not in_front(huz))
            xdotool("mousemove", "--window", icon, "8", "8")
            xdotool("click", "1")
            until("the window in front after a click (%s)" % lose.__name__,
                  lambda: in_front(huz))
            for name in (settings, hard_link):
                lose()
                until("the window lost (%s)" % lose.__name__, lambda: not in_front(huz))
                second = subprocess.run([program, "--settings", name], env=environment,
                                        timeout=30, capture_output=True, text=True)
                assert second.returncode == 0, (lose.__name__, second.returncode, second.stderr)
                until("the window in front (%s, %s)" % (lose.__name__, name),
                      lambda: in_front(huz))
        headless = subprocess.run([program, "--headless", "--settings", hard_link],
                                  env=environment, timeout=30, capture_output=True, text=True)
        assert headless.returncode == 2, (headless.returncode, headless.stderr)
        assert "another HUZ process runs on" in headless.stderr, headless.stderr
        first.send_signal(signal.SIGTERM)
        assert first.wait(10) == 0
    finally:
        kill_all(first, other)
    print("window to the front end to end: passed")


if __name__ == "__main__":
    sys.exit(main())
