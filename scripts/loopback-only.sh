#!/usr/bin/env bash
# Fails when a program sends to or connects to an IP address off this machine.
#
# Usage: scripts/loopback-only.sh COMMAND [ARGS...]   runs COMMAND (and its children) under strace
#        scripts/loopback-only.sh --check TRACE       checks a recorded trace of sendto/sendmsg/
#                                                     sendmmsg/connect calls (strace -f output)
# Allowed IP destinations: 127.0.0.0/8, ::1, ::ffff:127.x.x.x and the unspecified addresses
# (0.0.0.0, ::), and never port 53: a DNS query leaves the machine even through a resolver on
# loopback. Other families (AF_UNIX: D-Bus, X11, PulseAudio; netlink) are not looked at.
# A run whose trace holds no IP destination at all fails too: the trace did not see the program.
set -euo pipefail

# IPv4 and IPv6 destinations as strace prints them, one per line.
destinations() {
  grep -oE 'inet_addr\("[^"]*"\)|inet_pton\(AF_INET6, "[^"]*"' "$1" | sed -E 's/^inet_addr\("//; s/^inet_pton\(AF_INET6, "//; s/"\)?$//'
}

stays_here() {
  case "$1" in
    127.*.*.* | 0.0.0.0 | ::1 | :: | ::ffff:127.*.*.* | ::ffff:0.0.0.0) return 0 ;;
    *) return 1 ;;
  esac
}

check() {
  local trace=$1 address found=0 bad=()
  while IFS= read -r address; do
    found=$((found + 1))
    stays_here "$address" || bad+=("$address")
  done < <(destinations "$trace")
  if [ "$found" -eq 0 ]; then
    echo "loopback-only: the trace holds no IP destination at all; strace did not see the program" >&2
    return 1
  fi
  if grep -qE 'sin6?_port=htons\(53\)' "$trace"; then
    echo "loopback-only: FAILED: a DNS query (port 53); only names this machine knows may be looked up:" >&2
    grep -E 'sin6?_port=htons\(53\)' "$trace" | head -20 >&2
    return 1
  fi
  if [ ${#bad[@]} -gt 0 ]; then
    echo "loopback-only: FAILED: traffic left this machine, to: $(printf '%s\n' "${bad[@]}" | sort -u | tr '\n' ' ')" >&2
    local pattern
    pattern=$(printf '%s\n' "${bad[@]}" | sort -u | sed 's/[.[\*^$]/\\&/g' | paste -sd'|')
    grep -E "\"($pattern)\"" "$trace" | head -20 >&2
    return 1
  fi
  echo "loopback-only: $found IP destinations, all on this machine"
}

if [ $# -eq 2 ] && [ "$1" = "--check" ]; then
  check "$2"
  exit
fi
if [ $# -eq 0 ] || [ "${1#-}" != "$1" ]; then
  echo "usage: $0 COMMAND [ARGS...] | $0 --check TRACE" >&2
  exit 2
fi
if ! command -v strace >/dev/null; then
  echo "loopback-only: strace is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
trace=$(mktemp "${TMPDIR:-/tmp}/loopback-only.XXXXXX")
trap 'rm -f "$trace"' EXIT
status=0
strace -f --seccomp-bpf -qq -e signal=none -e trace=sendto,sendmsg,sendmmsg,connect -o "$trace" "$@" || status=$?
check "$trace" || exit 1
exit "$status"
