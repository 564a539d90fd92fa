#!/usr/bin/python3
# The real program's entry dialog, driven over the accessibility bus as a screen reader drives it:
# a real double click on Maintenance while the program is stopped opens one dialog; select a row,
# press Maintenance, read the values, clear Hold, fill in the edits (found by the names their
# labels give them), OK/Save; then read huz.set byte by byte and the password from the keyring,
# as another client of the session would; then the same with the keyboard alone; then SIGTERM
# while the dialog is open. Runs inside with-session.sh and with-desktop.sh (with or without
# --wm); HUZ_PROGRAM names the program.
import base64
import os
import signal
import struct
import subprocess
import sys

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from huz_settings import FIELDS, SIZE, entry_at, private_settings, settings_image, short_string
from window_e2e import TITLE, find, text_of, until, value_of, window, xdotool

ENTRY = 3
TYPED = {"Name": "B\u00fcro \u20ac", "Address": "files.example", "Local Name": "X:",
         "Remote Name": "\\\\198.18.3.2\\office", "User Name": "anna"}
PASSWORD = "pa ss \"'$\u00e9"


def held_settings():
    """Ten entries on hold named Name 1 to Name 10; a timer slow enough to stay out of the way."""
    return settings_image(600000)


def dialog():
    desktop = pyatspi.Registry.getDesktop(0)
    desktop.clear_cache()
    for app in desktop:
        for child in app or []:
            if child is not None and child.getRole() == pyatspi.ROLE_DIALOG \
                    and child.name == "Settings":
                return child
    return None


def dialogs():
    desktop = pyatspi.Registry.getDesktop(0)
    desktop.clear_cache()
    return [child for app in desktop for child in app or []
            if child is not None and child.getRole() == pyatspi.ROLE_DIALOG
            and child.name == "Settings"]


def select_entry(frame):
    table = until("the list", lambda: pyatspi.findDescendant(
        frame, lambda node: node.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE,
                                               pyatspi.ROLE_TREE) and node.name == "Entries"))
    assert table.queryTable().addRowSelection(ENTRY - 1)


def open_dialog(frame):
    """Selects the entry's row and presses Maintenance."""
    select_entry(frame)
    find(frame, pyatspi.ROLE_PUSH_BUTTON, "Maintenance").queryAction().doAction(0)


def double_click_while_stopped(program, frame):
    """A real double click on Maintenance reaches a program that is not running (stopped, as one
    on a loaded machine is slow to run): once it runs on, one dialog opens, never a second."""
    select_entry(frame)
    button = find(frame, pyatspi.ROLE_PUSH_BUTTON, "Maintenance")
    box = button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2),
                    str(box.y + box.height // 2)], check=True)
    program.send_signal(signal.SIGSTOP)
    try:
        subprocess.run(["xdotool", "click", "--repeat", "2", "--delay", "60", "1"], check=True)
    finally:
        program.send_signal(signal.SIGCONT)
    open_now = until("the dialog", dialogs)
    # Each look is answered by the program's event loop, which has run the queued clicks by then.
    for _ in range(5):
        open_now = dialogs()
        assert len(open_now) == 1, len(open_now)
    find(open_now[0], pyatspi.ROLE_PUSH_BUTTON, "Cancel").queryAction().doAction(0)
    until("the dialog closed", lambda: not dialogs())
    assert not dialogs()


def edit(root, name):
    return pyatspi.findDescendant(root, lambda node: node.name == name and node.getRole() in (
        pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT))


def lookup_password(n):
    # QtKeychain keeps the bytes base64-encoded under the attributes server and user.
    out = subprocess.run(["secret-tool", "lookup", "server", "HUZ", "user", "entry %d" % n],
                         check=True, capture_output=True).stdout
    return base64.b64decode(out)


def focused(root):
    node = pyatspi.findDescendant(root, lambda node: node.getState().contains(
        pyatspi.STATE_FOCUSED))
    return node.name if node is not None else None


def keyboard_save(program, frame, settings):
    """The keyboard alone, on the real keys of the X server: the dialog opened over the active
    window takes the keyboard by itself, Escape and Return leave it open, Tab walks the controls
    and then the buttons, Space on OK/Save saves."""
    window_id = until("the window's X window", lambda: xdotool(
        "search", "--all", "--pid", str(program.pid), "--name", "^" + TITLE + "$"))[0]
    xdotool("windowfocus", "--sync", window_id)
    until("the window's first button focused", lambda: focused(frame) == "Start")
    open_dialog(frame)
    settings_dialog = until("the dialog", dialog)
    until("the first edit focused", lambda: focused(settings_dialog) == "Name")
    assert focused(frame) is None
    xdotool("key", "Escape", "Tab")
    until("the Tab after Escape", lambda: focused(settings_dialog) == "Address")
    xdotool("key", "ctrl+a")
    xdotool("type", "keys.example")
    walked = []
    for _ in range(10):
        at = focused(settings_dialog)
        xdotool("key", "Tab")
        walked.append(until("the focus moved", lambda: focused(settings_dialog) not in (at, None)
                            and focused(settings_dialog)))
    assert walked == ["Local Name", "Remote Name", "User Name", "Password", "Hold", "Timer",
                      "Sound", "AutoRun", "OK", "OK/Save"], walked
    xdotool("key", "Return", "shift+Tab")
    until("the shift+Tab after Return", lambda: focused(settings_dialog) == "OK")
    xdotool("key", "Tab")
    until("OK/Save focused", lambda: focused(settings_dialog) == "OK/Save")
    before = os.stat(settings).st_mtime_ns
    xdotool("key", "space")
    until("the file saved", lambda: os.stat(settings).st_mtime_ns != before)
    until("the dialog closed", lambda: dialog() is None)
    with open(settings, "rb") as file:
        image = file.read()
    assert short_string(image, ENTRY, "Address") == b"keys.example"
    assert short_string(image, ENTRY, "Name") == TYPED["Name"].encode("cp1252")
    return image


def main():
    settings, env = private_settings(held_settings())
    program = subprocess.Popen([os.environ["HUZ_PROGRAM"], "--settings", settings], env=env)
    try:
        frame = until("the window", window)
        double_click_while_stopped(program, frame)
        open_dialog(frame)
        settings_dialog = until("the dialog", dialog)

        hold = find(settings_dialog, pyatspi.ROLE_CHECK_BOX, "Hold")
        assert hold.getState().contains(pyatspi.STATE_CHECKED)
        assert not edit(settings_dialog, "Name").getState().contains(pyatspi.STATE_ENABLED)
        # The read-only values, heard by the captions beside them.
        assert (value_of(settings_dialog, "No"), value_of(settings_dialog, "Status"),
                value_of(settings_dialog, "Description")) == ("%d" % ENTRY, "Hold", "")
        assert value_of(settings_dialog, "Last Ping")
        hold.queryAction().doAction(0)
        until("the edits enabled", lambda: edit(settings_dialog, "Name").getState().contains(
            pyatspi.STATE_ENABLED))
        assert value_of(settings_dialog, "Status") == "Active"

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
        assert len(image) == SIZE
        assert struct.unpack_from("<i", image, 0)[0] == 2500
        assert image[4] == 1 and image[5] == 0  # sound on, autorun off
        assert image[entry_at(ENTRY)] == 1  # esActive
        for name in TYPED:
            assert short_string(image, ENTRY, name) == TYPED[name].encode("cp1252"), name
        assert short_string(image, 1, "Name") == b"Name 1"
        password_slot = entry_at(ENTRY) + FIELDS["Password"]
        assert image[password_slot:password_slot + 256] == bytes(256)
        assert PASSWORD.encode("cp1252") not in image
        assert lookup_password(ENTRY) == PASSWORD.encode("cp1252")

        image = keyboard_save(program, frame, settings)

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
