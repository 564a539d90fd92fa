#!/usr/bin/python3
# The real program's entry dialog, driven over the accessibility bus as a screen reader drives it:
# select a row, press Maintenance, clear Hold, fill in the edits (found by the names their labels
# give them), OK/Save; then read huz.set byte by byte and the password from the keyring, as
# another client of the session would; then SIGTERM while the dialog is open. Runs inside with-session.sh and with-desktop.sh;
# HUZ_PROGRAM names the program.
import base64
import os
import signal
import struct
import subprocess
import sys
import tempfile

import pyatspi

from window_e2e import find, until, window

ENTRY = 3
FIELDS = {"Name": 1, "Address": 257, "Local Name": 513, "Remote Name": 769, "User Name": 1025}
TYPED = {"Name": "B\u00fcro \u20ac", "Address": "files.example", "Local Name": "X:",
         "Remote Name": "\\\\198.18.3.2\\office", "User Name": "anna"}
PASSWORD = "pa ss \"'$\u00e9"


def entry_at(n):
    return 8 + (n - 1) * 1552


def settings_image():
    """Ten entries on hold named Name 1 to Name 10; a timer slow enough to stay out of the way."""
    image = bytearray(15528)
    struct.pack_into("<i", image, 0, 600000)
    for n in range(1, 11):
        name = b"Name %d" % n
        image[entry_at(n) + 1] = len(name)
        image[entry_at(n) + 2:entry_at(n) + 2 + len(name)] = name
    return bytes(image)


def short_string(image, n, offset):
    at = entry_at(n) + offset
    return bytes(image[at + 1:at + 1 + image[at]])


def dialog():
    desktop = pyatspi.Registry.getDesktop(0)
    desktop.clear_cache()
    for app in desktop:
        for child in app or []:
            if child is not None and child.getRole() == pyatspi.ROLE_DIALOG \
                    and child.name == "Settings":
                return child
    return None


def open_dialog(frame):
    """Selects the entry's row and presses Maintenance."""
    table = until("the list", lambda: pyatspi.findDescendant(
        frame, lambda node: node.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE,
                                               pyatspi.ROLE_TREE) and node.name == "Entries"))
    assert table.queryTable().addRowSelection(ENTRY - 1)
    find(frame, pyatspi.ROLE_PUSH_BUTTON, "Maintenance").queryAction().doAction(0)


def edit(root, name):
    return pyatspi.findDescendant(root, lambda node: node.name == name and node.getRole() in (
        pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT))


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def lookup_password(n):
    # QtKeychain keeps the bytes base64-encoded under the attributes server and user.
    out = subprocess.run(["secret-tool", "lookup", "server", "HUZ", "user", "entry %d" % n],
                         check=True, capture_output=True).stdout
    return base64.b64decode(out)


def main():
    folder = tempfile.mkdtemp()
    settings = os.path.join(folder, "huz.set")
    with open(settings, "wb") as file:
        file.write(settings_image())
    # No autostart entry of the machine's is touched at exit.
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"),
               XDG_CONFIG_DIRS=os.path.join(folder, "xdg"))
    program = subprocess.Popen([os.environ["HUZ_PROGRAM"], "--settings", settings], env=env)
    try:
        frame = until("the window", window)
        open_dialog(frame)
        settings_dialog = until("the dialog", dialog)

        hold = find(settings_dialog, pyatspi.ROLE_CHECK_BOX, "Hold")
        assert hold.getState().contains(pyatspi.STATE_CHECKED)
        assert not edit(settings_dialog, "Name").getState().contains(pyatspi.STATE_ENABLED)
        hold.queryAction().doAction(0)
        until("the edits enabled", lambda: edit(settings_dialog, "Name").getState().contains(
            pyatspi.STATE_ENABLED))
        status = [label.name for label in pyatspi.findAllDescendants(
            settings_dialog, lambda node: node.getRole() == pyatspi.ROLE_LABEL)]
        assert "Active" in status, status

        for name, text in list(TYPED.items()) + [("Password", PASSWORD), ("Timer", "2500")]:
            node = edit(settings_dialog, name)
            assert node is not None, name
            node.queryEditableText().setTextContents(text)
            if name != "Password":
                assert text_of(node) == text, (name, text_of(node))
        find(settings_dialog, pyatspi.ROLE_CHECK_BOX, "Sound").queryAction().doAction(0)
        before = os.stat(settings).st_mtime_ns
        find(settings_dialog, pyatspi.ROLE_PUSH_BUTTON, "OK/Save").queryAction().doAction(0)
        until("the file saved", lambda: os.stat(settings).st_mtime_ns != before)
        until("the dialog closed", lambda: dialog() is None)

        with open(settings, "rb") as file:
            image = file.read()
        assert len(image) == 15528
        assert struct.unpack_from("<i", image, 0)[0] == 2500
        assert image[4] == 1 and image[5] == 0  # sound on, autorun off
        assert image[entry_at(ENTRY)] == 1  # esActive
        for name, offset in FIELDS.items():
            assert short_string(image, ENTRY, offset) == TYPED[name].encode("cp1252"), name
        assert short_string(image, 1, 1) == b"Name 1"
        password_slot = entry_at(ENTRY) + 1281
        assert image[password_slot:password_slot + 256] == bytes(256)
        assert PASSWORD.encode("cp1252") not in image
        assert lookup_password(ENTRY) == PASSWORD.encode("cp1252")

        find(frame, pyatspi.ROLE_PUSH_BUTTON, "Close").queryAction().doAction(0)
        assert program.wait(10) == 0

        # SIGTERM while the dialog is open: the dialog ends as Cancel, nothing is saved, and the
        # program exits as it does at Exit.
        program = subprocess.Popen([os.environ["HUZ_PROGRAM"], "--settings", settings], env=env)
        frame = until("the window again", window)
        open_dialog(frame)
        settings_dialog = until("the dialog again", dialog)
        assert text_of(edit(settings_dialog, "Name")) == TYPED["Name"]
        edit(settings_dialog, "Name").queryEditableText().setTextContents("not saved")
        edit(settings_dialog, "Password").queryEditableText().setTextContents("not kept")
        program.send_signal(signal.SIGTERM)
        assert program.wait(10) == 0
        with open(settings, "rb") as file:
            assert file.read() == image
        assert lookup_password(ENTRY) == PASSWORD.encode("cp1252")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
    print("dialog end to end: passed")


if __name__ == "__main__":
    sys.exit(main())
