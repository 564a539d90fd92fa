#!/usr/bin/python3
# The real program's window on Wayland (weston's headless backend, Qt's wayland plugin), its tray
# icon in a StatusNotifierItem host of the test's own (sni-watcher.py): minimised from the icon's
# menu, the window comes back on a click on the icon, on the menu's Maximize and on a double click
# (two activations in a row), which also restores it from the tray: the icon goes. A compositor
# never tells Qt of a minimise, so a window comes back only by being mapped anew: a new
# xdg_toplevel in libwayland's protocol log (WAYLAND_DEBUG) of the program, with a buffer. Runs
# inside with-session.sh; HUZ_PROGRAM names the program, HUZ_SNI_WATCHER the watcher script.
import json
import os
import queue
import re
import signal
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from huz_settings import SIZE, private_settings
from window_e2e import until

SOCKET = "huz-test-wayland"


def lines_of(stream):
    """A queue that a thread fills with stream's lines."""
    lines = queue.Queue()

    def read():
        for line in stream:
            lines.put(line)

    threading.Thread(target=read, daemon=True).start()
    return lines


class Log:
    """The program's protocol log, read as far as it has come."""

    def __init__(self, stream):
        self.lines = lines_of(stream)
        self.text = ""

    def toplevels(self):
        """How many top-level surfaces the program has mapped: made and given a buffer."""
        while not self.lines.empty():
            self.text += self.lines.get()
        mapped = 0
        for part in re.split(r"get_toplevel\(", self.text)[1:]:
            if re.search(r"wl_surface@\d+\.attach\(wl_buffer@", part):
                mapped += 1
        return mapped


def main():
    runtime = os.environ["XDG_RUNTIME_DIR"]
    settings, env = private_settings(bytes(SIZE))  # every entry on hold, AutoRun off
    weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--socket=" + SOCKET,
                               "--idle-time=0"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    watcher = subprocess.Popen(["/usr/bin/python3", os.environ["HUZ_SNI_WATCHER"]],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    reports = lines_of(watcher.stdout)
    program = None

    def report(key):
        def seen():
            while not reports.empty():
                line = json.loads(reports.get())
                if key in line:
                    return line
            return None
        return until("the watcher's report " + key, seen)

    def send(line):
        watcher.stdin.write(line + "\n")
        watcher.stdin.flush()

    try:
        report("ready")
        until("weston's socket", lambda: os.path.exists(os.path.join(runtime, SOCKET)))
        env.update(QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=SOCKET, WAYLAND_DEBUG="client")
        env.pop("DISPLAY", None)
        # Under the sanitizers: Qt's Wayland plugin leaves proxies of libwayland-client at exit,
        # and the Qt objects they hold are reported as Qt Core's own allocations, which no
        # library suppression can name without hiding every leak of ours.
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":detect_leaks=0"
        program = subprocess.Popen([os.environ["HUZ_PROGRAM"], "--settings", settings], env=env,
                                   stderr=subprocess.PIPE, text=True, errors="replace")
        log = Log(program.stderr)
        report("item")
        until("the window mapped", lambda: log.toplevels() == 1)
        mapped = 1
        for back in ("activate", "click Maximize", "activate\nactivate"):
            send("click Minimize")
            until("the minimise asked for",
                  lambda: log.toplevels() >= 0 and "set_minimized(" in log.text)
            log.text = log.text.replace("set_minimized(", "asked(")
            send(back)
            mapped += 1
            until("the window mapped again by " + back, lambda: log.toplevels() == mapped)
        report("gone")
        program.send_signal(signal.SIGTERM)
        assert program.wait(10) == 0
    finally:
        for process in (program, watcher, weston):
            if process is not None and process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
    print("wayland end to end: passed")


if __name__ == "__main__":
    sys.exit(main())
