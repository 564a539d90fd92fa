#!/usr/bin/python3
"""logind as far as a resume goes: owns org.freedesktop.login1 on the bus that
DBUS_SYSTEM_BUS_ADDRESS names (a private bus of the test's) and emits the Manager's
PrepareForSleep signal at /org/freedesktop/login1 for each line on standard input: "sleep" sends
PrepareForSleep(true), "wake" PrepareForSleep(false). It prints {"ready": true} once it owns the
name, {"joined": NAME} when another connection joins the bus, {"sent": ARG} after each signal,
and ends when its standard input closes.
"""
import json
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.login1"
PATH = "/org/freedesktop/login1"
MANAGER = "org.freedesktop.login1.Manager"


def say(**fields):
    print(json.dumps(fields), flush=True)


class Manager(dbus.service.Object):
    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForSleep(self, start):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
    manager = Manager(bus, PATH)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    say(ready=True)

    def owner_changed(joined, old, new):
        if joined.startswith(":") and not old and new and joined != bus.get_unique_name():
            say(joined=str(joined))

    bus.add_signal_receiver(owner_changed, "NameOwnerChanged", "org.freedesktop.DBus",
                            "org.freedesktop.DBus", "/org/freedesktop/DBus")
    loop = GLib.MainLoop()
    pending = b""

    def lines(fd, condition):
        nonlocal pending
        data = os.read(fd, 4096)
        if not data:
            loop.quit()
            return False
        pending += data
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            word = line.decode().strip()
            if word in ("sleep", "wake"):
                manager.PrepareForSleep(word == "sleep")
                bus.flush()
                say(sent=word == "sleep")
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, lines)
    loop.run()
    name.get_name()  # owned until here


if __name__ == "__main__":
    main()
