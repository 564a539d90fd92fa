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
#   HUZ_SMB_LOG            smbd's log, with its authentication audit (auth_audit at level 3)
# With --realm the test host is also the KDC of a Kerberos realm of its own (an MIT krb5kdc in the
# server's namespace) in which the user has a principal with the same password, and smbd accepts
# Kerberos logons with a keytab of its own. It also lets guests in, as many office servers do
# (unknown users become the guest, who may use the share): a logon that falls back to a guest
# connects. The command then runs in a mount namespace of its own
# whose /etc/hosts (a private file bound over it) names the server, since Kerberos needs a host
# name, and it sees besides:
#   HUZ_SMB_SERVER         the server's host name (its service principal is cifs/NAME)
#   HUZ_KRB_REALM          the realm
#   KRB5_CONFIG            the realm's own krb5.conf, naming only the test's KDC
#   KRB5CCNAME             the ticket cache to kinit into (empty at the start)
# Start the session inside it (with-samba.sh --realm with-session.sh COMMAND): GVfs's daemons read
# KRB5_CONFIG and KRB5CCNAME from their own environment, the session bus's.
# With --ipv6 the test host speaks only IPv6, its addresses from 2001:db8::/32; only inside
# tests/support/with-test-hosts, so that those addresses never reach the machine's own namespace.
#   with-samba.sh [--realm] [--ipv6] COMMAND [ARG...]
set -euo pipefail
realm=0
ipv6=0
while [ $# -gt 0 ]; do
  case $1 in
    --realm) realm=1 ;;
    --ipv6) ipv6=1 ;;
    *) break ;;
  esac
  shift
done
[ $# -gt 0 ] || { echo "usage: with-samba.sh [--realm] [--ipv6] COMMAND [ARG...]" >&2; exit 2; }
if [ $ipv6 = 1 ] && [ "${HUZ_TEST_HOSTS:-}" != 1 ]; then
  echo "with-samba.sh: --ipv6 only inside with-test-hosts" >&2
  exit 2
fi
# The realm's KDC listens on an IPv4 address.
[ $realm = 1 ] && [ $ipv6 = 1 ] && { echo "with-samba.sh: --realm or --ipv6, not both" >&2; exit 2; }

id=$$
ns=huzsmb$id
link=hzs${id}a
peer=hzs${id}b
user=huzsmb$id
krb_realm=HUZ.TEST
# Named after the PID too: the SMB client keeps the addresses of names in a cache of the machine's
# (removed at the end, but a killed run leaves it for minutes).
server_name=files$id.huz.test
# One /29 of 198.19.0.0/16 per PID: .1 this side, .2 the server, .3 a second address of the host.
block=$(((id % 8192) * 8))
net=198.19.$((block / 256))
base=$((block % 256))
here=$net.$((base + 1))
server=$net.$((base + 2))
refused=$net.$((base + 3))
prefix=29
if [ $ipv6 = 1 ]; then
  net=2001:db8:19:$(printf %x $((id % 65536)))
  here=$net::1 server=$net::2 refused=$net::3 prefix=64
fi

dir=
smbd_pid=
kdc_pid=
user_added=0
cleanup() {
  local rc=$?
  set +e
  for pid in $smbd_pid $kdc_pid; do
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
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
  # The SMB client keeps the server name's address in the machine's cache for minutes.
  [ $realm = 1 ] && net cache del "NBT/${server_name^^}#20" >/dev/null 2>&1
  exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A run killed outright (SIGKILL, a test's time-out) cleaned nothing up: what it left, named after
# its PID, goes now, once that PID has ended and nothing runs in its namespace any more.
for stale in $(ip netns list | sed -n 's/^huzsmb\([0-9][0-9]*\)\( .*\)\{0,1\}$/\1/p'); do
  if ! kill -0 "$stale" 2>/dev/null && [ -z "$(ip netns pids "huzsmb$stale" 2>/dev/null)" ]; then
    ip netns del "huzsmb$stale" 2>/dev/null
    userdel "huzsmb$stale" 2>/dev/null
    rm -rf "/tmp/huz-smb.$stale."*
  fi
done
for stale in $(getent passwd | sed -n 's/^huzsmb\([0-9][0-9]*\):.*/\1/p'); do
  kill -0 "$stale" 2>/dev/null || ip netns pids "huzsmb$stale" >/dev/null 2>&1 ||
    userdel "huzsmb$stale" 2>/dev/null
done

if ip -o addr show | grep -qF " $here/"; then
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
  interfaces = $server/$prefix
  bind interfaces only = yes
  smb ports = 445
  disable netbios = yes
  passdb backend = tdbsam:$dir/private/passdb.tdb
  map to guest = $([ $realm = 1 ] && echo 'bad user' || echo never)
  lock directory = $dir/lock
  state directory = $dir/state
  cache directory = $dir/cache
  private dir = $dir/private
  pid directory = $dir/pid
  ncalrpc dir = $dir/ncalrpc
  binddns dir = $dir/private
  log file = $dir/log/smbd.log
  log level = 1 auth_audit:4
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
$([ $realm = 1 ] && printf '  realm = %s\n  kerberos method = dedicated keytab\n  dedicated keytab file = FILE:%s\n' "$krb_realm" "$dir/smb.keytab")
[data]
  path = $dir/share
  read only = no
$([ $realm = 1 ] && echo '  guest ok = yes')
CONF
{ cat "$dir/password"; echo; cat "$dir/password"; echo; } | smbpasswd -c "$dir/smb.conf" -s -a "$user" >/dev/null

# The realm's database, the user's principal (with the Samba password) and the service's
# principal and keytab. MIT 1.20 puts a PAC into every ticket, which a standalone smbd refuses:
# the service's tickets carry none.
make_realm() {
  export KRB5_CONFIG=$dir/krb5.conf KRB5_KDC_PROFILE=$dir/kdc.conf KRB5CCNAME=FILE:$dir/ccache
  mkdir -p "$dir/krb5kdc"
  cat >"$KRB5_CONFIG" <<KRB5
[libdefaults]
  default_realm = $krb_realm
  dns_lookup_kdc = false
  dns_lookup_realm = false
  dns_canonicalize_hostname = false
  rdns = false
[realms]
  $krb_realm = {
    kdc = $server
  }
[domain_realm]
  $server_name = $krb_realm
KRB5
  cat >"$KRB5_KDC_PROFILE" <<KDC
[kdcdefaults]
  kdc_listen = $server
  kdc_tcp_listen = $server
[realms]
  $krb_realm = {
    database_name = $dir/krb5kdc/principal
    key_stash_file = $dir/krb5kdc/stash
    acl_file = $dir/krb5kdc/kadm5.acl
  }
[logging]
  kdc = FILE:$dir/log/kdc.log
KDC
  : >"$dir/krb5kdc/kadm5.acl"
  kdb5_util create -s -r "$krb_realm" -P "$(head -c 18 /dev/urandom | base64)" >/dev/null
  kadmin.local -q "addprinc -pw $(cat "$dir/password") $user" >/dev/null
  kadmin.local -q "addprinc -randkey +no_auth_data_required cifs/$server_name" >/dev/null
  kadmin.local -q "ktadd -k $dir/smb.keytab cifs/$server_name" >/dev/null
  printf '%s %s\n' "$server" "$server_name" >"$dir/hosts"
}

start_kdc() {
  setsid ip netns exec "$ns" krb5kdc -n -r "$krb_realm" </dev/null >"$dir/log/kdc.stdout" 2>&1 &
  kdc_pid=$!
  for _ in $(seq 200); do
    [ -n "$(ip netns exec "$ns" ss -Hltn "src $server and sport = :88")" ] && return 0
    kill -0 "$kdc_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "with-samba.sh: krb5kdc did not start" >&2
  cat "$dir/log/kdc.stdout" "$dir/log/kdc.log" >&2 2>/dev/null
  exit 1
}

ip netns add "$ns"
ip link add "$link" type veth peer name "$peer"
ip link set "$peer" netns "$ns"
# No duplicate address detection: IPv6 addresses are usable at once.
nodad=
[ $ipv6 = 1 ] && nodad=nodad
ip addr add "$here/$prefix" dev "$link" $nodad
ip link set "$link" up
ip -n "$ns" addr add "$server/$prefix" dev "$peer" $nodad
ip -n "$ns" addr add "$refused/$prefix" dev "$peer" $nodad
ip -n "$ns" link set "$peer" up
ip -n "$ns" link set lo up

# smbd signals its whole process group when it ends: give it a group of its own.
[ $realm = 1 ] && make_realm
setsid ip netns exec "$ns" smbd --foreground --no-process-group -s "$dir/smb.conf" </dev/null >"$dir/log/stdout" 2>&1 &
smbd_pid=$!
listening="src $server and sport = :445"
[ $ipv6 = 1 ] && listening="src [$server] and sport = :445"
for _ in $(seq 200); do
  [ -n "$(ip netns exec "$ns" ss -Hltn "$listening")" ] && break
  kill -0 "$smbd_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$(ip netns exec "$ns" ss -Hltn "$listening")" ]; then
  echo "with-samba.sh: smbd did not start" >&2
  cat "$dir/log/stdout" "$dir/log/smbd.log" >&2 2>/dev/null
  exit 1
fi
for _ in $(seq 100); do
  [ "$(cat "/sys/class/net/$link/carrier" 2>/dev/null)" = 1 ] && break
  sleep 0.05
done
[ $realm = 1 ] && start_kdc

export HUZ_SMB_ADDRESS=$server HUZ_SMB_REFUSED=$refused HUZ_SMB_SHARE=data
export HUZ_SMB_SHARE_DIR=$dir/share HUZ_SMB_DOMAIN=HUZTEST HUZ_SMB_USER=$user
export HUZ_SMB_PASSWORD_FILE=$dir/password HUZ_SMB_NETNS=$ns HUZ_SMB_LINK=$link HUZ_SMB_PEER=$peer
export HUZ_SMB_LOG=$dir/log/smbd.log
if [ $realm = 0 ]; then
  "$@"
  exit
fi
export HUZ_SMB_SERVER=$server_name HUZ_KRB_REALM=$krb_realm
unset KRB5_KDC_PROFILE
# The bind mount lives only in the new mount namespace, which ends with the command.
# shellcheck disable=SC2016  # $0 and $@ are the inner shell's
unshare -m --propagation private sh -c 'mount --bind "$0" /etc/hosts && exec "$@"' "$dir/hosts" "$@"
