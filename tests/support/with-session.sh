#!/usr/bin/env bash
# Runs a command inside a private desktop session: its own HOME and XDG_RUNTIME_DIR, a D-Bus
# session bus with an unlocked gnome-keyring (started before any SMB mount, or GVfs's SMB backend
# starts a keyring of its own that a later unlock cannot take over) and GVfs with its FUSE bridge.
# With --pulse also a PulseAudio server whose only sink is a null sink named huz_null.
# Everything started here is stopped and removed when the command ends, whatever happens.
#   with-session.sh [--pulse] COMMAND [ARG...]
set -euo pipefail

pulse=0
if [ "${1:-}" = --pulse ]; then
  pulse=1
  shift
fi
[ $# -gt 0 ] || { echo "usage: with-session.sh [--pulse] COMMAND [ARG...]" >&2; exit 2; }

session=$(mktemp -d "/tmp/huz-session.$$.XXXXXX")
bus_pid=
# Dead daemons stay zombies until whoever inherited them reaps them: those count as ended.
running() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
  [ -n "$state" ] && [ "$state" != Z ]
}
cleanup() {
  local rc=$?
  set +e
  # Every process of this session inherited its XDG_RUNTIME_DIR, through D-Bus activation too:
  # that finds them, and only them, by id.
  local pids=()
  # shellcheck disable=SC2013  # the words are /proc/<pid>/environ paths
  for env in $(grep -lzxF "XDG_RUNTIME_DIR=$session/run" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${env#/proc/}
    pid=${pid%/environ}
    [ "$pid" != $$ ] && [ "$pid" != "$BASHPID" ] && pids+=("$pid")
  done
  [ -n "$bus_pid" ] && pids+=("$bus_pid")
  [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null
  for _ in $(seq 50); do
    local alive=0
    for pid in "${pids[@]}"; do running "$pid" && alive=1; done
    [ $alive = 0 ] && break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
  if mountpoint -q "$session/run/gvfs" 2>/dev/null; then
    fusermount3 -u -z "$session/run/gvfs" 2>/dev/null || umount -l "$session/run/gvfs"
  fi
  rm -rf "$session"
  exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export HOME=$session/home XDG_RUNTIME_DIR=$session/run
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
# The machine's configuration folders too: nothing run here may write its autostart entries.
export XDG_CONFIG_DIRS=$session/xdg
export GIO_USE_VOLUME_MONITOR=unix
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS PULSE_SERVER
mkdir -p "$HOME/.smb" "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"
# The SMB client resolves names only from the hosts file, never through outside resolvers.
printf '[global]\n  name resolve order = host\n' >"$HOME/.smb/smb.conf"

export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
bus_pid=$(dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --fork --print-pid)
echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null

# The first GIO call activates gvfsd, which starts the FUSE bridge; wait until it is mounted.
gio mount -l >/dev/null 2>&1 || true
for _ in $(seq 100); do
  mountpoint -q "$XDG_RUNTIME_DIR/gvfs" && break
  sleep 0.05
done
mountpoint -q "$XDG_RUNTIME_DIR/gvfs" || echo "with-session.sh: GVfs FUSE bridge did not start" >&2

if [ $pulse = 1 ]; then
  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
    --load="module-native-protocol-unix" \
    --load="module-null-sink sink_name=huz_null" >"$session/pulse.log" 2>&1 &
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.05
  done
  pactl info >/dev/null 2>&1 || { echo "with-session.sh: PulseAudio did not start" >&2; cat "$session/pulse.log" >&2; exit 1; }
fi

"$@"
