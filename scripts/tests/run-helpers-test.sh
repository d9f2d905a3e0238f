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
# The command line: --help is the run command's own usage, at once; an unknown
# option or a missing value is refused before anything is built or started.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
run() { BRENNIX_BUILD_DIR="$scratch/build" PATH="$scratch/no-tools:$PATH" bash "$here/run.sh" "$@"; }
mkdir -p "$scratch/no-tools"
for tool in cmake sudo apt-get; do
  printf '#!/bin/sh\necho "%s ran" >>"%s/ran"\nexit 1\n' "$tool" "$scratch" >"$scratch/no-tools/$tool"
  chmod +x "$scratch/no-tools/$tool"
done
while IFS='|' read -r arguments expected message; do
  read -ra words <<<"$arguments"
  status=0
  out=$(run "${words[@]}" 2>"$scratch/err") || status=$?
  err=$(cat "$scratch/err")
  [ "$status" -eq "$expected" ] || fail "run.sh $arguments: status $status, not $expected ($out $err)"
  grep -q -- "$message" <<<"$out$err" || fail "run.sh $arguments: no '$message' in: $out $err"
  [ ! -e "$scratch/build" ] && [ ! -e "$scratch/ran" ] || fail "run.sh $arguments built or installed something: $(cat "$scratch/ran" 2>/dev/null)"
done <<'CASES'
--help|0|--real
-h|0|--data-dir PATH
--tv --help|0|usage: scripts/run.sh
--no-such-option|2|unknown option --no-such-option
--tv --bogus|2|unknown option --bogus
--real --data-dir|2|--data-dir needs a folder
--data-dir /tmp/x|2|--data-dir goes with --real
CASES

# The arguments reach the application as given.
parse_run_arguments --real --tv --data-dir "/tmp/a b" || fail "valid arguments refused"
[ "$real" = 1 ] && [ "${app_args[*]}" = "--tv --data-dir /tmp/a b" ] || fail "arguments not passed on: ${app_args[*]}"

# The application's exit status is the run command's.
for expected in 0 2 7; do
  bash -c "exit $expected" &
  status=0
  wait_for_app $! || status=$?
  [ "$status" -eq "$expected" ] || fail "the application ended with $expected, the run command with $status"
done
echo "run helpers: ok"
