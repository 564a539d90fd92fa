#!/usr/bin/python3
"""A StatusNotifierWatcher of the tests' own, as a desktop panel runs one: it owns
org.kde.StatusNotifierWatcher at /StatusNotifierWatcher on the session bus and reports, as one JSON
line on standard output each, what happens to the items that register with it.

    sni-watcher.py [--no-host | --quiet]

Output lines:
  {"ready": true}                               it owns its name
  {"asked": NAME}                               a client read its property NAME
  {"item": NAME, "tooltip": [TITLE, TEXT], "menu": [LABEL, ...]}
                                                an item registered: its ToolTip and the labels of
                                                its menu's entries ("-" for a separator)
  {"layout": [LABEL, ...]}                       the last item's menu announced a new layout
  {"gone": NAME}                                 that item left the bus
A host is registered from the start, and StatusNotifierHostRegistered is emitted once the name is
owned. --quiet: without that signal, as a panel whose own host registered before it took the name.
--no-host: IsStatusNotifierHostRegistered is false until a host calls RegisterStatusNotifierHost.

Input lines:
  tooltip       report the last item again
  activate      call the last item's Activate(0, 0), as a left click on it does
  context       call its ContextMenu(0, 0)
  click LABEL   send its menu entry LABEL the event "clicked"
  token TEXT    give it the activation token TEXT (ProvideXdgActivationToken)
A checkable entry's label carries " [x]" or " [ ]" after it.
"""
import json
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PROPERTIES = "org.freedesktop.DBus.Properties"

# Qt reads IsStatusNotifierHostRegistered through an interface object that knows only what the
# introspection data declares, so the properties are declared here too.
INTROSPECTION = """<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg direction="out" type="s"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg direction="in" type="s"/><arg direction="in" type="s"/>
      <arg direction="out" type="v"/>
    </method>
    <method name="GetAll">
      <arg direction="in" type="s"/><arg direction="out" type="a{sv}"/>
    </method>
  </interface>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg direction="in" type="s"/></method>
    <method name="RegisterStatusNotifierHost"><arg direction="in" type="s"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


def say(**fields):
    print(json.dumps(fields), flush=True)


def labels(layout):
    """The labels of a dbusmenu layout's entries, depth first."""
    result = []
    for child in layout[2]:
        _, properties, children = child
        if properties.get("type") == "separator":
            result.append("-")
        else:
            label = str(properties.get("label", ""))
            if properties.get("toggle-type"):
                label += " [x]" if properties.get("toggle-state") == 1 else " [ ]"
            result.append(label)
        result += labels(child)
    return result


def entry_id(layout, label):
    for child in layout[2]:
        if str(child[1].get("label", "")) == label:
            return int(child[0])
        found = entry_id(child, label)
        if found is not None:
            return found
    return None


class Watcher(dbus.service.Object):
    def __init__(self, bus, host):
        super().__init__(bus, PATH)
        self.bus = bus
        self.host = host
        self.items = []

    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, out_signature="s")
    def Introspect(self):
        return INTROSPECTION

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        say(asked=name)
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(
                [service + path for service, path in self.items], signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(self.host),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, item, sender):
        # An item names its bus name, or only its path on the caller's connection.
        service, path = (sender, item) if item.startswith("/") else (item, "/StatusNotifierItem")
        self.items.append((service, path))
        self.StatusNotifierItemRegistered(service + path)
        self.bus.watch_name_owner(
            service, lambda owner: owner or say(gone=service + path))
        # Read the item once this call has been answered: the item waits for the answer.
        GLib.idle_add(self.report)
        self.bus.add_signal_receiver(
            lambda revision, parent: say(layout=labels(self.layout()[1])),
            "LayoutUpdated", MENU, service)

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        self.host = True
        self.StatusNotifierHostRegistered()

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, item):
        pass

    @dbus.service.signal(WATCHER)
    def StatusNotifierHostRegistered(self):
        pass

    def item(self):
        service, path = self.items[-1]
        return self.bus.get_object(service, path, introspect=False)

    def layout(self):
        item = self.item()
        menu_path = item.Get(ITEM, "Menu", dbus_interface=PROPERTIES)
        menu = self.bus.get_object(item.bus_name, menu_path, introspect=False)
        return menu, menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)[1]

    def report(self):
        service, path = self.items[-1]
        tooltip = self.item().Get(ITEM, "ToolTip", dbus_interface=PROPERTIES)
        say(item=service + path, tooltip=[str(tooltip[2]), str(tooltip[3])],
            menu=labels(self.layout()[1]))
        return False

    def command(self, line):
        words = line.split(None, 1)
        if not words:
            return
        if words[0] == "tooltip":
            self.report()
        # Sent as a host sends them, without waiting for an answer.
        elif words[0] == "activate":
            self.item().Activate(0, 0, dbus_interface=ITEM, ignore_reply=True)
        elif words[0] == "context":
            self.item().ContextMenu(0, 0, dbus_interface=ITEM, ignore_reply=True)
        elif words[0] == "token":
            self.item().ProvideXdgActivationToken(words[1], dbus_interface=ITEM)
        elif words[0] == "click":
            menu, layout = self.layout()
            menu.Event(entry_id(layout, words[1]), "clicked", dbus.String("", variant_level=1),
                       dbus.UInt32(0), dbus_interface=MENU, ignore_reply=True)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus, host="--no-host" not in sys.argv[1:])
    name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
    if watcher.host and "--quiet" not in sys.argv[1:]:
        watcher.StatusNotifierHostRegistered()
    say(ready=True)

    loop = GLib.MainLoop()

    # Unbuffered: a buffered reader would keep lines that the watch never announces again.
    pending = b""

    def read(fd, condition):
        nonlocal pending
        data = os.read(fd, 4096)
        if not data:
            loop.quit()
            return False
        pending += data
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            watcher.command(line.decode().strip())
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, read)
    loop.run()
    del name


if __name__ == "__main__":
    main()
