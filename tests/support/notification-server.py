#!/usr/bin/python3
"""A desktop notification server of the tests' own, as a desktop runs one: it owns
org.freedesktop.Notifications at /org/freedesktop/Notifications on the session bus and reports, as
one JSON line on standard output each, what it is asked to show. It ends when its standard input
closes.

    notification-server.py [--markup]

Output lines:
  {"ready": true}                               it owns its name
  {"notify": {"app": APP, "icon": ICON, "summary": SUMMARY, "body": BODY}}
                                                a Notify call
--markup: its capabilities include "body-markup", as servers that show bold and links do.
"""
import json
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


def say(**fields):
    print(json.dumps(fields), flush=True)


class Server(dbus.service.Object):
    def __init__(self, bus, markup):
        super().__init__(bus, PATH)
        self.markup = markup
        self.last = 0

    @dbus.service.method(NAME, out_signature="as")
    def GetCapabilities(self):
        return ["body"] + (["body-markup"] if self.markup else [])

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        say(notify={"app": str(app), "icon": str(icon), "summary": str(summary),
                    "body": str(body)})
        self.last += 1
        return self.last

    @dbus.service.method(NAME, in_signature="u")
    def CloseNotification(self, number):
        pass

    @dbus.service.method(NAME, out_signature="ssss")
    def GetServerInformation(self):
        return ("huz-test", "huz", "1", "1.2")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    server = Server(bus, "--markup" in sys.argv[1:])
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    say(ready=True)
    loop = GLib.MainLoop()

    def closed(fd, condition):
        if os.read(fd, 4096):
            return True
        loop.quit()
        return False

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, closed)
    loop.run()
    del name, server


if __name__ == "__main__":
    main()
