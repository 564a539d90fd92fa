#!/usr/bin/env bash
# Runs a command beside a Samba test host: smbd in a network namespace of its own, joined to this
# namespace by a veth pair, serving the share "data" to one tdbsam user (with a Unix user of the
# same name). Everything is named after this script's PID, so that parallel runs never meet, and is
# removed when the command ends, whatever happens. The command sees:
#   HUZ_SMB_ADDRESS        the server's address
#   HUZ_SMB_REFUSED        an address on the test host where nothing listens (connections refused)
#   HUZ_SMB_SHARE          the share's name ("data"; it holds hello.txt and sub/inner.txt)
#   HUZ_SMB_SHARE_DIR      the share's folder on this machine
#   HUZ_SMB_DOMAIN         the server's workgroup
#   HUZ_SMB_USER           the user's name
#   HUZ_SMB_PASSWORD_FILE  a file holding the user's password (never in the environment)
#   HUZ_SMB_NETNS          the test host's namespace
#   HUZ_SMB_LINK           the veth device on this side
#   HUZ_SMB_PEER           the veth device on the server's side, in its namespace: set it down to
#                          make the server vanish (this side down would take the route with it,
#                          and the packets for the server would leave by the machine's default
#                          route)
#   with-samba.sh COMMAND [ARG...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: with-samba.sh COMMAND [ARG...]" >&2; exit 2; }

id=$$
ns=huzsmb$id
link=hzs${id}a
peer=hzs${id}b
user=huzsmb$id
# One /29 of 198.19.0.0/16 per PID: .1 this side, .2 the server, .3 a second address of the host.
block=$(((id % 8192) * 8))
net=198.19.$((block / 256))
base=$((block % 256))
here=$net.$((base + 1))
server=$net.$((base + 2))
refused=$net.$((base + 3))

dir=
smbd_pid=
user_added=0
cleanup() {
  local rc=$?
  set +e
  if [ -n "$smbd_pid" ]; then
    kill "$smbd_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$smbd_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$smbd_pid" 2>/dev/null
  fi
  # smbd's children of a connection outlive the parent for a moment; they live only in our namespace.
  if ip netns pids "$ns" >/dev/null 2>&1; then
    for pid in $(ip netns pids "$ns"); do kill -9 "$pid" 2>/dev/null; done
  fi
  ip link del "$link" 2>/dev/null
  ip netns del "$ns" 2>/dev/null
  if [ $user_added = 1 ]; then
    for _ in $(seq 20); do userdel "$user" 2>/dev/null && break; sleep 0.2; done
  fi
  [ -n "$dir" ] && rm -rf "$dir"
  exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if ip -o addr show | grep -qF " $net.$((base + 1))/"; then
  echo "with-samba.sh: $here is in use already" >&2
  exit 1
fi

dir=$(mktemp -d "/tmp/huz-smb.$id.XXXXXX")
chmod 0755 "$dir"
mkdir -p "$dir"/{lock,state,cache,private,pid,ncalrpc,log} "$dir/share/sub"
printf 'hello from the test host\n' >"$dir/share/hello.txt"
printf 'inner\n' >"$dir/share/sub/inner.txt"
head -c 18 /dev/urandom | base64 | tr -d '/+=\n' >"$dir/password"
chmod 0600 "$dir/password"

# useradd fails while another process holds the passwd lock: retry briefly.
for _ in $(seq 20); do
  if useradd --no-create-home --no-user-group --shell /usr/sbin/nologin "$user" 2>/dev/null; then
    user_added=1
    break
  fi
  sleep 0.2
done
[ $user_added = 1 ] || { echo "with-samba.sh: cannot add user $user" >&2; exit 1; }
chown -R "$user" "$dir/share"

cat >"$dir/smb.conf" <<CONF
[global]
  workgroup = HUZTEST
  server role = standalone server
  interfaces = $server/29
  bind interfaces only = yes
  smb ports = 445
  disable netbios = yes
  passdb backend = tdbsam:$dir/private/passdb.tdb
  map to guest = never
  lock directory = $dir/lock
  state directory = $dir/state
  cache directory = $dir/cache
  private dir = $dir/private
  pid directory = $dir/pid
  ncalrpc dir = $dir/ncalrpc
  binddns dir = $dir/private
  log file = $dir/log/smbd.log
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
[data]
  path = $dir/share
  read only = no
CONF
{ cat "$dir/password"; echo; cat "$dir/password"; echo; } | smbpasswd -c "$dir/smb.conf" -s -a "$user" >/dev/null

ip netns add "$ns"
ip link add "$link" type veth peer name "$peer"
ip link set "$peer" netns "$ns"
ip addr add "$here/29" dev "$link"
ip link set "$link" up
ip -n "$ns" addr add "$server/29" dev "$peer"
ip -n "$ns" addr add "$refused/29" dev "$peer"
ip -n "$ns" link set "$peer" up
ip -n "$ns" link set lo up

# smbd signals its whole process group when it ends: give it a group of its own.
setsid ip netns exec "$ns" smbd --foreground --no-process-group -s "$dir/smb.conf" </dev/null >"$dir/log/stdout" 2>&1 &
smbd_pid=$!
for _ in $(seq 200); do
  [ -n "$(ip netns exec "$ns" ss -Hltn "src $server and sport = :445")" ] && break
  kill -0 "$smbd_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$(ip netns exec "$ns" ss -Hltn "src $server and sport = :445")" ]; then
  echo "with-samba.sh: smbd did not start" >&2
  cat "$dir/log/stdout" "$dir/log/smbd.log" >&2 2>/dev/null
  exit 1
fi
for _ in $(seq 100); do
  [ "$(cat "/sys/class/net/$link/carrier" 2>/dev/null)" = 1 ] && break
  sleep 0.05
done

export HUZ_SMB_ADDRESS=$server HUZ_SMB_REFUSED=$refused HUZ_SMB_SHARE=data
export HUZ_SMB_SHARE_DIR=$dir/share HUZ_SMB_DOMAIN=HUZTEST HUZ_SMB_USER=$user
export HUZ_SMB_PASSWORD_FILE=$dir/password HUZ_SMB_NETNS=$ns HUZ_SMB_LINK=$link HUZ_SMB_PEER=$peer
"$@"
