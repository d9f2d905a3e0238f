#!/usr/bin/env bash
# Fails on any tracked C or C++ file that .clang-format would change.
# Usage: scripts/check-format.sh          check (the test command runs this)
#        scripts/check-format.sh --fix    reformat those files in place
set -euo pipefail
cd "$(dirname "$0")/.."
list() { git ls-files -z -- '*.c' '*.h' '*.cpp' '*.hpp'; }
if [ "${1:-}" = "--fix" ]; then
  list | xargs -0 -P "$(nproc)" -n 32 clang-format -i
  exit 0
fi
# One file a check, so parallel checks cannot interleave their names.
unformatted=$(list | xargs -0 -P "$(nproc)" -I{} sh -c 'clang-format --dry-run -Werror "$1" >/dev/null 2>&1 || echo "$1"' _ {} | sort)
if [ -n "$unformatted" ]; then
  printf 'not formatted: %s\n' $unformatted >&2
  echo "check-format.sh: run scripts/check-format.sh --fix, then commit" >&2
  exit 1
fi
