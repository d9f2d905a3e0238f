#!/usr/bin/env bash
# Builds everything and runs every test. Usage: scripts/test.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
# The one format first: a file that does not match fails the run in seconds.
"$here/scripts/check-format.sh"
build="${BRENNIX_BUILD_DIR:-$here/build}"
# Every stage's programs search the local network on loopback only (ctest sets it too).
export BRENNIX_LOCAL_SEARCH=loopback

# The runtime, the native decoder, its codec stand-ins and the media devices also run under the
# sanitizers: their threads and raw buffers are where memory and ordering faults would hide.
# AddressSanitizer also checks them for leaks (scripts/lsan.supp names the third-party ones).
# ThreadSanitizer also runs the client, salon, session, gamepad, pages and shell tests and the
# journeys (offscreen and on an Xvfb), where workers hand results to the UI thread; runtime_tsan_posted_race,
# runtime_tsan_continuation_race and runtime_tsan_continued_race pass only when a race through
# a posted closure, inside a task's continuation, and after a continuation's hand-off is
# reported. Each stage builds only the tests it runs (and what they need).
jobs="${BRENNIX_JOBS:-$(nproc)}"
# Warnings are errors in every build the test command makes. Line tables (-g1) are all a
# failing test's backtrace needs, and the build takes a quarter less time than with -g.
configure_main() {
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRENNIX_WERROR=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
}

logs=$(mktemp -d)
fuzz_build=""
trap '[ -z "$fuzz_build" ] || kill "$fuzz_build" 2>/dev/null || true; rm -rf "$logs"' EXIT
# Runs "$@" in the background with its output in a log that is shown when it fails.
declare -A started=()
start() { local name=$1; shift; "$@" >"$logs/$name.log" 2>&1 & started[$name]=$!; }
finish() {
  local name=$1
  if ! wait "${started[$name]}"; then
    cat "$logs/$name.log"
    echo "test.sh: $name failed" >&2
    exit 1
  fi
}

# A configure runs on one core: the three trees configure side by side.
start "main configure" configure_main
start "address configure" env BRENNIX_SANITIZE_STEP=configure "$here/scripts/sanitize.sh" address
start "thread configure" env BRENNIX_SANITIZE_STEP=configure "$here/scripts/sanitize.sh" thread
finish "main configure"; finish "address configure"; finish "thread configure"

export BRENNIX_SANITIZE_TARGETS=selected
BRENNIX_DETECT_LEAKS=1 "$here/scripts/sanitize.sh" address -L "zorv|runtime|media-devices" -E zorv_demo_smoke
"$here/scripts/sanitize.sh" thread -L "zorv|runtime|media-devices|client|session|gamepad|zaziv|pages|shell|journey" -E zorv_demo_smoke
unset BRENNIX_SANITIZE_TARGETS

# Every fuzz target builds (clang, AddressSanitizer) beside the main build, at low priority on
# a few cores, so it fills the cores the main build leaves idle; no test runs until both are done.
start "fuzz build" env BRENNIX_FUZZ_STEP=build BRENNIX_FUZZ_JOBS=$(( (jobs + 3) / 4 )) nice -n 10 "$here/scripts/fuzz-smoke.sh"
fuzz_build=${started["fuzz build"]}
configure_main
cmake --build "$build" --parallel "$jobs"
finish "fuzz build"
fuzz_build=""
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 300

# ... and runs a few seconds each.
BRENNIX_FUZZ_STEP=run "$here/scripts/fuzz-smoke.sh" 5
