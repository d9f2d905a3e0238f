#!/usr/bin/env bash
# The run command's helpers: secrets a reader cannot misread, and the demo card
# printed again (with the host's address and port) when a session starts.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../lib/run-helpers.sh
. "$here/lib/run-helpers.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

for _ in $(seq 200); do
  secret=$(random_text 16)
  [ ${#secret} -eq 16 ] || fail "secret '$secret' is not 16 characters"
  case "$secret" in *[Il1Oo0]*) fail "secret '$secret' has a character that reads like another" ;; esac
done
code=$(random_digits 9)
[[ "$code" =~ ^[0-9]{9}$ ]] || fail "code '$code' is not nine digits"

card=$(print_demo_card demo@brennix.test pw "Demo host" 123456789 Ab3-Cd4 40123 26997)
grep -q 'code 123 456 789' <<<"$card" || fail "no grouped code in: $card"
grep -q 'address   127.0.0.1:40123 (port 26997 was taken)' <<<"$card" || fail "no moved port in: $card"
card=$(print_demo_card demo@brennix.test pw "Demo host" 123456789 Ab3-Cd4 26997 26997)
grep -q 'address   127.0.0.1:26997$' <<<"$card" || fail "no plain address in: $card"

out=$(printf '%s\n' '{"event":"connected"}' '{"event":"auth_ok","peer":"x"}' '{"event":"mouse_move"}' |
      follow_host_lines demo@brennix.test pw "Demo host" 123456789 Ab3-Cd4 26997 26997)
[ "$(grep -c '^host: ' <<<"$out")" -eq 3 ] || fail "host lines not prefixed: $out"
[ "$(grep -c 'secret    Ab3-Cd4' <<<"$out")" -eq 1 ] || fail "the card was not printed once at the session's start: $out"
grep -A20 '"auth_ok"' <<<"$out" | grep -q 'secret    Ab3-Cd4' || fail "the card does not follow the session's start: $out"
echo "run helpers: ok"
