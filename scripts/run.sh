#!/usr/bin/env bash
# Builds everything and starts the application. Usage: scripts/run.sh [app arguments]
# Until the application exists this runs the video decoder demo.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
build="${BRENNIX_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)"
if [ -x "$build/bin/BrennixController" ]; then
  exec "$build/bin/BrennixController" "$@"
elif [ -x "$build/bin/zorv-demo" ]; then
  exec "$build/bin/zorv-demo" "$@"
else
  echo "nothing to run yet" >&2
fi
