#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) inside the session that with-session.sh made, with
# the accessibility bus started and Qt told to use it. With --tray also a notification area
# (trayer, XEmbed); with --wm also a window manager (openbox); --screen WxH sets the screen's size
# (1280x1024 unless given). Everything started here ends with
# the command, whatever happens.
#   with-session.sh with-desktop.sh [--tray] [--wm] [--screen WxH] COMMAND [ARG...]
set -euo pipefail

tray=0
wm=0
screen=1280x1024
while true; do
  case "${1:-}" in
    --tray) tray=1 ;;
    --wm) wm=1 ;;
    --screen) screen=$2; shift ;;
    *) break ;;
  esac
  shift
done
[ $# -gt 0 ] || { echo "usage: with-desktop.sh [--tray] [--wm] [--screen WxH] COMMAND [ARG...]" >&2; exit 2; }
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  echo "with-desktop.sh: run it inside tests/support/with-session.sh" >&2
  exit 2
fi

pids=()
cleanup() {
  local rc=$?
  set +e
  [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null
  wait
  exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display and writes its number once it accepts clients. It must not reset
# when its last client leaves (after the xdpyinfo below): a client connecting during a reset is
# turned away.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$XDG_RUNTIME_DIR/display" \
  2>"$XDG_RUNTIME_DIR/xvfb.log" &
pids+=($!)
for _ in $(seq 200); do
  [ -s "$XDG_RUNTIME_DIR/display" ] && break
  sleep 0.05
done
# Without the number, DISPLAY is ":" and the check below tells what Xvfb said.
DISPLAY=:$(cat "$XDG_RUNTIME_DIR/display" 2>/dev/null || true)
export DISPLAY
xdpyinfo >/dev/null 2>&1 || { echo "with-desktop.sh: Xvfb did not start" >&2; cat "$XDG_RUNTIME_DIR/xvfb.log" >&2; exit 1; }

# The accessibility bus starts on request; Qt 6.4 joins it only when told to.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
  >/dev/null
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

if [ $wm = 1 ]; then
  openbox --sm-disable >"$XDG_RUNTIME_DIR/openbox.log" 2>&1 &
  pids+=($!)
  # The window manager is there once the root window names its check window.
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    echo "with-desktop.sh: openbox did not start" >&2
    cat "$XDG_RUNTIME_DIR/openbox.log" >&2
    exit 1
  fi
fi

if [ $tray = 1 ]; then
  trayer --edge top --align right --widthtype request --height 24 >"$XDG_RUNTIME_DIR/trayer.log" 2>&1 &
  pids+=($!)
  # The notification area exists once the tray selection of screen 0 has an owner (trayer's
  # first window comes before it).
  tray_owned() {
    python3 - <<'PY'
import ctypes
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGetSelectionOwner.restype = ctypes.c_ulong
display = x.XOpenDisplay(None)
raise SystemExit(0 if display and x.XGetSelectionOwner(
    display, x.XInternAtom(display, b"_NET_SYSTEM_TRAY_S0", 0)) else 1)
PY
  }
  for _ in $(seq 200); do
    tray_owned && break
    sleep 0.05
  done
  tray_owned || { echo "with-desktop.sh: trayer did not start" >&2; cat "$XDG_RUNTIME_DIR/trayer.log" >&2; exit 1; }
fi

"$@"
