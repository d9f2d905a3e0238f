#!/usr/bin/env bash
# Builds everything and runs every test. Usage: scripts/test.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
build="${BRENNIX_BUILD_DIR:-$here/build}"

# The runtime, the native decoder, its codec stand-ins and the media devices also run under the
# sanitizers: their threads and raw buffers are where memory and ordering faults would hide.
# AddressSanitizer also checks them for leaks (scripts/lsan.supp names the third-party ones).
# ThreadSanitizer also runs the client, salon, session, gamepad, pages and shell tests and the
# offscreen journey, where workers hand results to the UI thread; runtime_tsan_posted_race
# passes only when a race through a posted closure is reported. Each stage builds only the
# tests it runs (and what they need).
export BRENNIX_SANITIZE_TARGETS=selected
BRENNIX_DETECT_LEAKS=1 "$here/scripts/sanitize.sh" address -L "zorv|runtime|media-devices" -E zorv_demo_smoke
"$here/scripts/sanitize.sh" thread -L "zorv|runtime|media-devices|client|session|gamepad|zaziv|pages|shell|journey" -E zorv_demo_smoke
unset BRENNIX_SANITIZE_TARGETS

# Warnings are errors in every build the test command makes.
jobs="${BRENNIX_JOBS:-$(nproc)}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRENNIX_WERROR=ON
cmake --build "$build" --parallel "$jobs"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 300

# Every fuzz target builds (clang, AddressSanitizer) and runs a few seconds.
"$here/scripts/fuzz-smoke.sh" 5
