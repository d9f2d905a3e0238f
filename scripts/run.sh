#!/usr/bin/env bash
# Builds everything and starts the application.
# Usage: scripts/run.sh [--tv] [--no-gamepads] [--data-dir PATH]
#   --tv  the desktop reports itself as a television: the television layout
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
build="${BRENNIX_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)"
if [ ! -x "$build/bin/BrennixController" ]; then
  echo "BrennixController was not built" >&2
  exit 1
fi
exec "$build/bin/BrennixController" "$@"
