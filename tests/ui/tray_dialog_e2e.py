#!/usr/bin/python3
# The tray icon's menu while the entry dialog is open, over XEmbed (trayer): a right click on the
# icon opens it, Start Pinging, Sound and Exit are usable, and Exit ends the program with 0. Runs
# inside with-session.sh and with-desktop.sh --tray; HUZ_PROGRAM names the program.
import os
import subprocess
import sys

import pyatspi

from dialog_e2e import dialog, open_dialog, settings_image
from window_e2e import (find, kill_all, popup_from, private_settings, tray_icon, until, window,
                        xdotool)


def main():
    settings, env = private_settings(settings_image())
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
