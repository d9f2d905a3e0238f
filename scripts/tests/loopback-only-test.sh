#!/usr/bin/env bash
# The loopback check (scripts/loopback-only.sh) on recorded strace lines: each case is
# one traced call and whether the check lets it through. Nothing here touches the network.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
check="$here/loopback-only.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

v4() { echo "101 sendmsg(16, {msg_name={sa_family=AF_INET, sin_port=htons(26997), sin_addr=inet_addr(\"$1\")}, msg_namelen=16, msg_iov=[{iov_base=\"x\", iov_len=1}], msg_iovlen=1, msg_controllen=0, msg_flags=0}, MSG_NOSIGNAL) = 1"; }
v6() { echo "102 connect(9, {sa_family=AF_INET6, sin6_port=htons(443), sin6_flowinfo=htonl(0), inet_pton(AF_INET6, \"$1\", &sin6_addr), sin6_scope_id=0}, 28) = -1 EINPROGRESS (Operation now in progress)"; }
loopback_peer=$(v4 127.0.0.1)

# name | verdict (pass/fail) | the recorded line
cases=(
  "loopback sendmsg|pass|$(v4 127.0.0.1)"
  "other loopback address|pass|$(v4 127.45.6.7)"
  "loopback broadcast|pass|$(v4 127.255.255.255)"
  "unspecified IPv4|pass|$(v4 0.0.0.0)"
  "IPv6 loopback|pass|$(v6 ::1)"
  "IPv6 unspecified|pass|$(v6 ::)"
  "IPv4-mapped loopback|pass|$(v6 ::ffff:127.0.0.1)"
  "D-Bus over a local socket|pass|103 connect(5, {sa_family=AF_UNIX, sun_path=\"/run/dbus/system_bus_socket\"}, 110) = 0"
  "netlink query|pass|104 sendto(17, [{nlmsg_len=24, nlmsg_type=RTM_GETADDR, nlmsg_flags=NLM_F_REQUEST|NLM_F_DUMP, nlmsg_seq=1, nlmsg_pid=0}], 24, 0, NULL, 0) = 24"
  "a payload that quotes an address|pass|105 sendto(7, \"sin_addr=inet_addr(\\\"10.0.0.1\\\")\", 29, 0, {sa_family=AF_INET, sin_port=htons(9), sin_addr=inet_addr(\"127.0.0.1\")}, 16) = 29"
  "subnet broadcast|fail|$(v4 192.0.2.255)"
  "private address|fail|$(v4 10.1.2.3)"
  "public DNS server|fail|105 connect(3, {sa_family=AF_INET, sin_port=htons(53), sin_addr=inet_addr(\"8.8.8.8\")}, 16) = 0"
  "address that starts like loopback|fail|$(v4 1.127.0.1)"
  "limited broadcast|fail|$(v4 255.255.255.255)"
  "IPv6 global|fail|$(v6 2001:db8::1)"
  "IPv6 link-local|fail|$(v6 fe80::1)"
  "IPv4-mapped outside|fail|$(v6 ::ffff:192.168.1.20)"
  "a DNS query to a resolver on loopback|fail|107 connect(3, {sa_family=AF_INET, sin_port=htons(53), sin_addr=inet_addr(\"127.0.0.53\")}, 16) = 0"
  "a DNS query over IPv6|fail|108 sendto(3, \"x\", 1, MSG_NOSIGNAL, {sa_family=AF_INET6, sin6_port=htons(53), sin6_flowinfo=htonl(0), inet_pton(AF_INET6, \"::1\", &sin6_addr), sin6_scope_id=0}, 28) = 1"
  "a port that ends in 53|pass|109 connect(3, {sa_family=AF_INET, sin_port=htons(5353), sin_addr=inet_addr(\"127.0.0.1\")}, 16) = 0"
  "a refused connect still counts|fail|106 connect(4, {sa_family=AF_INET, sin_port=htons(80), sin_addr=inet_addr(\"198.51.100.7\")}, 16) = -1 ENETUNREACH (Network is unreachable)"
)
for row in "${cases[@]}"; do
  name=${row%%|*}; rest=${row#*|}; verdict=${rest%%|*}; line=${rest#*|}
  # Beside a loopback call, so that only this line decides.
  printf '%s\n%s\n' "$loopback_peer" "$line" >"$work/trace"
  if "$check" --check "$work/trace" >"$work/out" 2>&1; then got=pass; else got=fail; fi
  [ "$got" = "$verdict" ] || fail "$name: expected $verdict, got $got: $(cat "$work/out")"
done

# The offending call is shown.
v4 192.0.2.255 >"$work/trace"
if "$check" --check "$work/trace" >"$work/out" 2>&1; then fail "a broadcast off the machine passed"; fi
grep -q 'sin_addr=inet_addr("192.0.2.255")' "$work/out" || fail "the offending call is not shown: $(cat "$work/out")"

# A trace without any IP destination proves nothing: it fails.
echo "103 connect(5, {sa_family=AF_UNIX, sun_path=\"/tmp/.X11-unix/X0\"}, 110) = 0" >"$work/trace"
if "$check" --check "$work/trace" >/dev/null 2>&1; then fail "a trace without IP traffic passed"; fi

echo "loopback check: ok (${#cases[@]} cases)"
