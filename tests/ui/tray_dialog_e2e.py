#!/usr/bin/python3
# The tray icon's menu while the entry dialog is open, over XEmbed (trayer): a right click on the
# icon opens it, Start Pinging, Sound and Exit are usable, and Exit ends the program with 0. Runs
# inside with-session.sh and with-desktop.sh --tray; HUZ_PROGRAM names the program.
import os
import subprocess
import sys

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from huz_settings import private_settings
from dialog_e2e import dialog, held_settings, open_dialog
from window_e2e import find, kill_all, popup_from, tray_icon, until, window, xdotool


def main():
    settings, env = private_settings(held_settings())
    program = subprocess.Popen([os.environ["HUZ_PROGRAM"], "--settings", settings], env=env)
    try:
        frame = until("the window", window)
        icon = until("the tray icon", lambda: tray_icon(program.pid))
        open_dialog(frame)
        until("the dialog", dialog)
        xdotool("mousemove", "--window", icon, "8", "8")
        menu = popup_from(lambda: xdotool("click", "3"))
        for name in ("Start Pinging", "Sound", "Exit"):
            item = find(menu, pyatspi.ROLE_MENU_ITEM, name) or find(
                menu, pyatspi.ROLE_CHECK_MENU_ITEM, name)
            assert item is not None, name
            assert item.getState().contains(pyatspi.STATE_ENABLED), name
        find(menu, pyatspi.ROLE_MENU_ITEM, "Exit").queryAction().doAction(0)
        assert program.wait(10) == 0
    finally:
        kill_all(program)
    print("tray menu with the dialog open: passed")


if __name__ == "__main__":
    sys.exit(main())
