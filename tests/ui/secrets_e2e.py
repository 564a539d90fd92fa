#!/usr/bin/python3
# Where a password may go: the real program with its window, driven over the accessibility bus,
# gets a canary password (the Samba test host's user's, a random string made for this run) typed
# into the entry dialog, saves, connects the share and cancels it when the host stops answering.
# The canary must then be in none of: the settings file, the command lines and environments of the
# session's processes (the program, GVfs's daemons and the rest, sampled all along), the program's
# standard output and error, the window's accessibility tree (the list and the status texts among
# it), the files of the session's home and runtime folders; and the keyring may hold it only in
# an item of the service "HUZ". Runs inside with-session.sh, with-samba.sh and with-desktop.sh;
# HUZ_PROGRAM names the program.
import base64
import os
import subprocess
import sys
import threading

import dbus
import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from huz_settings import private_settings, settings_image
from dialog_e2e import dialog, edit
from window_e2e import find, panels, rows, until, window


def share_settings(address, share, user):
    """Entry 1 names the test host's share as X: and is on hold; a timer of 200 ms."""
    return settings_image(200, {1: (0, {"Name": b"share", "Address": address, "Local Name": b"X:",
                                         "Remote Name": b"\\\\" + address + b"\\" + share,
                                         "User Name": user})})


class Sampler(threading.Thread):
    """Reads the command line and environment of every process of the session (they all carry its
    XDG_RUNTIME_DIR) until stopped; keeps where the canary was found and which programs it saw."""

    def __init__(self, canary):
        super().__init__(daemon=True)
        self.canary = canary
        self.marker = b"XDG_RUNTIME_DIR=" + os.environ["XDG_RUNTIME_DIR"].encode()
        self.stop = threading.Event()
        self.found = []
        self.programs = set()
        self.rounds = 0

    def run(self):
        while not self.stop.is_set():
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open("/proc/%s/environ" % pid, "rb") as file:
                        environment = file.read()
                    with open("/proc/%s/cmdline" % pid, "rb") as file:
                        command = file.read()
                    with open("/proc/%s/comm" % pid, "rb") as file:
                        program = file.read().strip().decode()
                except OSError:
                    continue
                if self.marker not in environment.split(b"\0"):
                    continue
                self.programs.add(program)
                for what, data in (("command line", command), ("environment", environment)):
                    if self.canary in data:
                        self.found.append("%s of %s (%s)" % (what, program, pid))
            self.rounds += 1
            self.stop.wait(0.02)


def tree_texts(node, texts):
    """Every name, description and text the accessibility tree offers, below node too."""
    if node is None:
        return texts
    texts += [node.name or "", node.description or ""]
    try:
        text = node.queryText()
        texts.append(text.getText(0, text.characterCount))
    except NotImplementedError:
        pass
    for child in node:
        tree_texts(child, texts)
    return texts


def keyring_items():
    """(attributes, secret) of every item in every collection of the session's keyring."""
    bus = dbus.SessionBus()
    name = "org.freedesktop.secrets"
    service = bus.get_object(name, "/org/freedesktop/secrets")
    secrets = dbus.Interface(service, "org.freedesktop.Secret.Service")
    _, session = secrets.OpenSession("plain", dbus.String("", variant_level=1))
    properties = dbus.Interface(service, dbus.PROPERTIES_IFACE)
    items = []
    for path in properties.Get("org.freedesktop.Secret.Service", "Collections"):
        collection = dbus.Interface(bus.get_object(name, path), dbus.PROPERTIES_IFACE)
        paths = collection.Get("org.freedesktop.Secret.Collection", "Items")
        values = secrets.GetSecrets(paths, session)
        for item in paths:
            attributes = dbus.Interface(bus.get_object(name, item), dbus.PROPERTIES_IFACE).Get(
                "org.freedesktop.Secret.Item", "Attributes")
            items.append(({str(k): str(v) for k, v in attributes.items()},
                          bytes(values[item][2])))
    return items


def files_holding(root, canary, skip):
    """The files under root whose bytes hold the canary, never entering skip's folders."""
    found = []
    for folder, folders, files in os.walk(root):
        folders[:] = [f for f in folders if os.path.join(folder, f) not in skip]
        for name in files:
            path = os.path.join(folder, name)
            try:
                with open(path, "rb") as file:
                    if canary in file.read():
                        found.append(path)
            except OSError:
                pass
    return found


def main():
    with open(os.environ["HUZ_SMB_PASSWORD_FILE"], "rb") as file:
        canary = file.read().strip()
    assert len(canary) >= 16
    address = os.environ["HUZ_SMB_ADDRESS"].encode()
    share = os.environ["HUZ_SMB_SHARE"].encode()
    user = (os.environ["HUZ_SMB_DOMAIN"] + "\\" + os.environ["HUZ_SMB_USER"]).encode()
    netns = os.environ["HUZ_SMB_NETNS"]
    home = os.environ["HOME"]
    run = os.environ["XDG_RUNTIME_DIR"]
    link = os.path.join(home, "Drives", "X")

    settings, env = private_settings(share_settings(address, share, user))
    folder = os.path.dirname(settings)
    out = open(os.path.join(folder, "out"), "wb+")
    err = open(os.path.join(folder, "err"), "wb+")
    sampler = Sampler(canary)
    sampler.start()
    program = subprocess.Popen([os.environ["HUZ_PROGRAM"], "--settings", settings], env=env,
                               stdout=out, stderr=err)
    try:
        frame = until("the window", window)
        table = until("the list", lambda: pyatspi.findDescendant(
            frame, lambda node: node.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE,
                                                   pyatspi.ROLE_TREE) and node.name == "Entries"))
        assert table.queryTable().addRowSelection(0)
        find(frame, pyatspi.ROLE_PUSH_BUTTON, "Maintenance").queryAction().doAction(0)
        settings_dialog = until("the dialog", dialog)
        find(settings_dialog, pyatspi.ROLE_CHECK_BOX, "Hold").queryAction().doAction(0)
        until("the edits enabled", lambda: edit(settings_dialog, "Password").getState().contains(
            pyatspi.STATE_ENABLED))
        edit(settings_dialog, "Password").queryEditableText().setTextContents(canary.decode())
        dialog_texts = tree_texts(settings_dialog, [])
        before = os.stat(settings).st_mtime_ns
        find(settings_dialog, pyatspi.ROLE_PUSH_BUTTON, "OK/Save").queryAction().doAction(0)
        until("the file saved", lambda: os.stat(settings).st_mtime_ns != before)
        until("the dialog closed", lambda: dialog() is None)

        find(frame, pyatspi.ROLE_PUSH_BUTTON, "Start").queryAction().doAction(0)
        until("the share connected", lambda: rows(table)[0][6] ==
              "The operation completed successfully." and os.path.islink(link), 30)
        connected_texts = tree_texts(frame, [])
        with open(os.path.join(link, "hello.txt"), "rb") as file:
            assert file.read() == b"hello from the test host\n"
        subprocess.run(["ip", "netns", "exec", netns, "sysctl", "-qw",
                        "net.ipv4.icmp_echo_ignore_all=1"], check=True)
        until("the share cancelled", lambda: rows(table)[0][6].startswith("Cannot ping host (")
              and not os.path.islink(link), 30)
        until("the share unmounted", lambda: os.listdir(os.path.join(run, "gvfs")) == [], 30)
        window_texts = tree_texts(frame, []) + [panel for panel in panels(frame)]
        find(frame, pyatspi.ROLE_PUSH_BUTTON, "Close").queryAction().doAction(0)
        assert program.wait(10) == 0
    finally:
        sampler.stop.set()
        sampler.join()
        if program.poll() is None:
            program.kill()
            program.wait()
        subprocess.run(["ip", "netns", "exec", netns, "sysctl", "-qw",
                        "net.ipv4.icmp_echo_ignore_all=0"])

    leaks = ["%s of the session's processes" % place for place in sampler.found]
    assert {"huz", "gvfsd-smb"} <= sampler.programs, sampler.programs
    with open(settings, "rb") as file:
        image = file.read()
    if canary in image or canary.decode().encode("utf-16-le") in image:
        leaks.append("the settings file")
    for name, stream in (("standard output", out), ("standard error", err)):
        stream.seek(0)
        if canary in stream.read():
            leaks.append(name)
    for where, texts in (("the dialog's", dialog_texts), ("the window's", connected_texts),
                         ("the window's", window_texts)):
        if any(canary.decode() in text for text in texts):
            leaks.append(where + " accessibility tree")
    keyrings = os.path.join(home, ".local", "share", "keyrings")
    for path in files_holding(home, canary, {keyrings}) + files_holding(
            run, canary, {os.path.join(run, "gvfs")}):
        leaks.append("the file " + path)

    encoded = base64.b64encode(canary)
    holders = []
    for attributes, secret in keyring_items():
        if canary in secret or encoded in secret:
            holders.append(attributes)
        if attributes.get("user", "").startswith("entry ") or canary in secret \
                or encoded in secret:
            if attributes.get("server") != "HUZ":
                leaks.append("the keyring item %s" % attributes)
    assert [holder.get("user") for holder in holders] == ["entry 1"], holders
    assert not leaks, leaks
    print("secrets end to end: passed (%d samples of the session's processes: %s)"
          % (sampler.rounds, ", ".join(sorted(sampler.programs))))


if __name__ == "__main__":
    sys.exit(main())
