#!/usr/bin/python3
# The real program with its window, driven over the accessibility bus as a screen reader drives
# it: start the cycle with the Start button, read the list and the status panels, ask the window
# for its name while the cycle waits for a silent test host, stop the cycle, close the window.
# With --tray (inside with-desktop.sh --tray, a notification area over XEmbed) the window goes
# to the tray with the caption button, comes back with a click on the icon, and the program ends
# with the icon menu's Exit instead; then a run with AutoRun on goes to the tray by itself and
# comes back with its cycle still running. Runs inside with-test-hosts, with-session.sh and
# with-desktop.sh; HUZ_PROGRAM names the program, HUZ_SCREENSHOT where the window's picture goes.
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from huz_settings import private_settings, settings_image

SILENT = "198.18.3.2"  # a test host that never answers an echo
ANSWER = "198.18.2.2"
TITLE = "Velmora Works Automatic Connection"


def probing_settings(autorun=False):
    """Entry 1 probes the answering test host, entry 2 the silent one; the rest stay on hold.
    With autorun, AutoRun is on and every entry is on hold. A timer of 200 ms."""
    if autorun:
        return settings_image(200, autorun=True)
    return settings_image(200, {1: (1, {"Name": b"answer", "Address": ANSWER.encode()}),
                                2: (1, {"Name": b"silent", "Address": SILENT.encode()})})


def until(what, condition, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def find(root, role, name=None):
    def matches(node):
        return node.getRole() == role and (name is None or node.name == name)

    return pyatspi.findDescendant(root, matches)


def find_all(root, role):
    return pyatspi.findAllDescendants(root, lambda node: node.getRole() == role)


def window():
    desktop = pyatspi.Registry.getDesktop(0)
    # Without an event loop the list of applications is only read again when asked to.
    desktop.clear_cache()
    for app in desktop:
        if app is None:
            continue
        for child in app:
            if child is not None and child.getRole() == pyatspi.ROLE_FRAME and child.name == TITLE:
                return child
    return None


def rows(table):
    cells = table.queryTable()
    return [[cells.getAccessibleAt(r, c).name for c in range(cells.nColumns)]
            for r in range(cells.nRows)]


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def value_of(root, name):
    """The text of the read-only value that a screen reader hears as name: a label with a text
    of its own (a caption beside it may carry the same name)."""
    for node in pyatspi.findAllDescendants(root, lambda node: node.getRole() == pyatspi.ROLE_LABEL
                                           and node.name == name):
        try:
            return text_of(node)
        except NotImplementedError:
            continue
    return None


def status_bar(frame):
    """The status bar's three panels, in order, found by the names a screen reader hears."""
    labels = {label.name: label for label in find_all(frame, pyatspi.ROLE_LABEL)}
    return [labels[name] for name in ("Current entry", "Cycle status", "Message")]


def panels(frame):
    return [text_of(panel) for panel in status_bar(frame)]


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], capture_output=True, text=True).stdout.split()


def tray_icon(pid):
    """The program's window that the notification area (trayer) holds, None for none."""
    trees = "".join(subprocess.run(["xwininfo", "-tree", "-id", trayer], capture_output=True,
                                   text=True).stdout for trayer in xdotool("search", "--class",
                                                                           "trayer"))
    for window in xdotool("search", "--pid", str(pid)):
        if "%#x " % int(window) in trees:
            return window
    return None


def showing(frame):
    return frame.getState().contains(pyatspi.STATE_SHOWING)


def popup_from(action, seconds=15):
    """The popup menu that action opens. A popup is no child of the application over the
    accessibility bus: it is reached through the event that reports it."""
    from gi.repository import GLib
    found = []
    loop = GLib.MainLoop()

    def seen(event):
        if event.source is not None and event.source.getRole() in (pyatspi.ROLE_POPUP_MENU,
                                                                   pyatspi.ROLE_MENU):
            found.append(event.source)
            loop.quit()

    events = ("object:state-changed:showing", "window:create", "object:children-changed")
    pyatspi.Registry.registerEventListener(seen, *events)
    GLib.idle_add(lambda: action() and False)
    GLib.timeout_add(seconds * 1000, loop.quit)
    loop.run()
    pyatspi.Registry.deregisterEventListener(seen, *events)
    if not found:
        raise AssertionError("no popup menu appeared")
    return found[0]


def click_icon(icon, button):
    xdotool("mousemove", "--window", icon, "8", "8")
    return xdotool("click", button)


def exit_from_the_icon(program):
    menu = popup_from(lambda: click_icon(tray_icon(program.pid), "3"))
    find(menu, pyatspi.ROLE_MENU_ITEM, "Exit").queryAction().doAction(0)
    assert program.wait(10) == 0


def through_the_tray(program, frame):
    """To the tray with the caption button and back with a click; Exit from the icon's menu."""
    icon = until("the tray icon", lambda: tray_icon(program.pid))
    find(frame, pyatspi.ROLE_PUSH_BUTTON, "Send to tray").queryAction().doAction(0)
    until("the window hidden", lambda: not showing(frame))
    assert tray_icon(program.pid) == icon
    click_icon(icon, "1")
    until("the window shown again", lambda: showing(frame))
    exit_from_the_icon(program)


def autorun_through_the_tray(folder, environment, entry):
    """With AutoRun on, the cycle starts with the window, which goes to the tray at the first
    tick; opened again from the tray, the window finds the cycle still running, and at Exit the
    autostart entry is written."""
    settings = os.path.join(folder, "autorun.set")
    with open(settings, "wb") as file:
        file.write(probing_settings(autorun=True))
    program = subprocess.Popen([os.environ["HUZ_PROGRAM"], "--settings", settings],
                               env=environment)
    try:
        frame = until("the window", window)
        # "Stop" once the first show started the cycle; hidden by a tick after it.
        until("the window in the tray", lambda: find(frame, pyatspi.ROLE_PUSH_BUTTON, "Stop")
              and not showing(frame))
        click_icon(until("the tray icon", lambda: tray_icon(program.pid)), "1")
        until("the window shown again", lambda: showing(frame))
        number, status, message = status_bar(frame)
        shown = text_of(number)
        until("a tick after the show", lambda: text_of(number) != shown)
        assert find(frame, pyatspi.ROLE_PUSH_BUTTON, "Stop") is not None
        assert (text_of(status), text_of(message)) == ("Active", "Status entry: Hold"), \
            (text_of(status), text_of(message))
        exit_from_the_icon(program)
        with open(entry) as file:
            assert "Exec=" in file.read()
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


def kill_all(*processes):
    """Kills and reaps each process that still runs (None: none started)."""
    for process in processes:
        if process is not None and process.poll() is None:
            process.kill()
            process.wait()


def main():
    tray = "--tray" in sys.argv[1:]
    settings, environment = private_settings(probing_settings())
    folder = os.path.dirname(settings)
    entry = os.path.join(folder, "config", "autostart", "HUZ.desktop")
    os.makedirs(os.path.dirname(entry))
    with open(entry, "w") as file:
        file.write("[Desktop Entry]\nType=Application\nName=HUZ\nExec=huz\n")
    program = subprocess.Popen([os.environ["HUZ_PROGRAM"], "--settings", settings],
                               env=environment)
    try:
        frame = until("the window", window)
        table = until("the list", lambda: pyatspi.findDescendant(
            frame, lambda node: node.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE,
                                                   pyatspi.ROLE_TREE) and node.name == "Entries"))
        assert [row[:3] for row in rows(table)][:3] == [["Active", "1", "answer"],
                                                      ["Active", "2", "silent"],
                                                      ["Hold", "3", "Name 3"]], rows(table)
        start = until("the Start button", lambda: find(frame, pyatspi.ROLE_PUSH_BUTTON, "Start"))
        start.queryAction().doAction(0)
        # While the echo to the silent host is under way the window still answers.
        until("the silent host's echo", lambda: panels(frame)[0] == "2"
              and panels(frame)[2].startswith("Sending"))
        waiting = panels(frame)
        assert window().name == TITLE
        assert find(frame, pyatspi.ROLE_PUSH_BUTTON, "Send to tray") is not None
        assert panels(frame) == waiting, (waiting, panels(frame))
        if os.environ.get("HUZ_SCREENSHOT"):
            shot = subprocess.run(["xwd", "-root", "-silent"], check=True, capture_output=True)
            pnm = subprocess.run(["xwdtopnm"], input=shot.stdout, check=True,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            with open(os.environ["HUZ_SCREENSHOT"], "wb") as file:
                subprocess.run(["pnmtopng"], input=pnm.stdout, check=True, stdout=file,
                               stderr=subprocess.DEVNULL)
        stop = find(frame, pyatspi.ROLE_PUSH_BUTTON, "Stop")
        stop.queryAction().doAction(0)
        until("the cycle stopped", lambda: panels(frame)[1] == "Stopped", 30)
        if tray:
            through_the_tray(program, frame)
        else:
            # The caption's close box ends the program as Exit does.
            close = find(frame, pyatspi.ROLE_PUSH_BUTTON, "Close")
            close.queryAction().doAction(0)
            assert program.wait(10) == 0
        assert not os.path.exists(entry)
        if tray:
            autorun_through_the_tray(folder, environment, entry)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
    print("window end to end%s: passed" % (" through the tray" if tray else ""))


if __name__ == "__main__":
    sys.exit(main())
