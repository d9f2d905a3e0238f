#!/usr/bin/env bash
# Builds every fuzz target (clang, libFuzzer, AddressSanitizer) and runs each for a
# few seconds, so that a target that no longer builds or crashes at once shows.
# Usage: scripts/fuzz-smoke.sh [seconds per target, default 5]
# BRENNIX_FUZZ_STEP=build: only build the targets; =run: only run what is built.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds="${1:-5}"
build="${BRENNIX_FUZZ_BUILD_DIR:-$here/build-fuzz}"
step="${BRENNIX_FUZZ_STEP:-all}"
if [ "$step" != "run" ]; then
  CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DBRENNIX_FUZZ=ON -DBRENNIX_SANITIZE=address >/dev/null
  cmake --build "$build" --parallel "${BRENNIX_FUZZ_JOBS:-$(nproc)}" --target fuzz
fi
if [ "$step" = "build" ]; then exit 0; fi
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export BRENNIX_LOG_LEVEL=8 QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each target runs on one core: all of them at once.
count=0
pids=()
while read -r target; do
  [ -n "$target" ] || continue
  echo "fuzz: $target for ${seconds}s"
  mkdir -p "$work/$target"
  # Crash files go to the work folder; the log is shown only when the run fails.
  # A fixed seed: the same run each time, so a failure is the code's, not the dice's.
  (
    if ! "$build/bin/$target" -seed=1 -max_total_time="$seconds" -max_len=65536 -artifact_prefix="$work/$target/" \
        "$work/$target" >"$work/$target.log" 2>&1; then
      tail -n 60 "$work/$target.log"
      echo "fuzz: $target failed" >&2
      exit 1
    fi
  ) &
  pids+=("$!")
  count=$((count + 1))
done <"$build/fuzz-targets.txt"
if [ "$count" -eq 0 ]; then
  echo "fuzz: no fuzz targets were configured" >&2
  exit 1
fi
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" -eq 0 ] || exit 1
echo "fuzz: $count targets ran clean"
