#!/usr/bin/env bash
# Runs the newcomer's journey through the real program (home page, sign-in, the
# host online, the secret prompt, a live session, back home) under Xvfb and saves
# a picture of each step into a folder.
# Usage: scripts/journey-screenshots.sh [--tv] [FOLDER]   (default folder: screenshots/journey)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${BRENNIX_BUILD_DIR:-$here/build}"
tv=()
folder="$here/screenshots/journey"
for argument in "$@"; do
  case "$argument" in
    --tv) tv=(--tv) ;;
    *) folder=$argument ;;
  esac
done
cmake --build "$build" --parallel 6 --target brennix_app_pages_AppJourney brennix-test-server brennix-test-host
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
BRENNIX_JOURNEY_SHOTS="$folder" BRENNIX_LOCAL_SEARCH=loopback BRENNIX_TEST_TOOLS_DIR="$build/bin" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bin/brennix_app_pages_AppJourney" "${tv[@]}"
echo "pictures in $folder"
