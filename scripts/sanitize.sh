#!/usr/bin/env bash
# Sanitizer runs. Usage: scripts/sanitize.sh [address|thread] [ctest arguments...]
#   address: AddressSanitizer + UndefinedBehaviorSanitizer over every test
#   thread:  ThreadSanitizer over the tests labelled "threaded"
# BRENNIX_SANITIZE_TARGETS="a b": build only those targets (and what they need);
#   "selected": only the tests the ctest arguments select.
# BRENNIX_DETECT_LEAKS=1: LeakSanitizer on (address only; scripts/lsan.supp).
# BRENNIX_SANITIZE_JOBS=n: build and test parallelism (default: every core).
# BRENNIX_SANITIZE_STEP=configure: only configure the tree (the test command configures
#   every tree side by side first).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
kind="${1:-address}"
shift || true
build="$here/build-$kind"
jobs="${BRENNIX_SANITIZE_JOBS:-$(nproc)}"
# Line tables (-g1) are all a sanitizer's report needs (functions, files, lines); full debug
# information would make the objects twice as large and the build slower.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DBRENNIX_SANITIZE="$kind" -DBRENNIX_WERROR=ON
if [ "${BRENNIX_SANITIZE_STEP:-}" = "configure" ]; then exit 0; fi
if [ "${BRENNIX_SANITIZE_TARGETS:-}" = "selected" ]; then
  # A test is built by the target whose program it runs (several tests may run one program).
  # Before the first build ctest finds no program: it names the one it looked for instead.
  BRENNIX_SANITIZE_TARGETS=$(ctest --test-dir "$build" -N -V "$@" |
    sed -n -e 's|^[0-9]*: Test command: \([^ ]*/\)\{0,1\}\([^ /]\{1,\}\).*|\2|p' \
      -e 's|^Could not find executable \([^ ]*/\)\{0,1\}\([^ /]\{1,\}\)$|\2|p' | sort -u)
  if [ -z "$BRENNIX_SANITIZE_TARGETS" ]; then echo "sanitize.sh: no test selected by: $*" >&2; exit 1; fi
fi
if [ -n "${BRENNIX_SANITIZE_TARGETS:-}" ]; then
  # shellcheck disable=SC2086
  cmake --build "$build" --parallel "$jobs" --target $BRENNIX_SANITIZE_TARGETS
else
  cmake --build "$build" --parallel "$jobs"
fi
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=${BRENNIX_DETECT_LEAKS:-0}:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$here/scripts/tsan.supp"
if [ "$kind" = "thread" ] && [ $# -eq 0 ]; then set -- -L threaded; fi
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 600 "$@"
