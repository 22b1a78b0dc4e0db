#!/usr/bin/env bash
# Starts the program in the demo folder with a sample archive.
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN="$ROOT/$BUILD/bin"
DEMO="$ROOT/demo"
mkdir -p "$DEMO"
[ -d "$DEMO/Data" ] || "$BIN/zarvo-sample" "$DEMO"
cd "$DEMO"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$BIN/zarvo"
fi
echo "No display: running the program offscreen for 5 seconds in $DEMO"
QT_QPA_PLATFORM=offscreen timeout -s TERM 5 "$BIN/zarvo" || [ $? -eq 124 ]
echo "Archive of the demo folder:"
ls -l "$DEMO/Data"
echo "Settings stored at exit:"
cat "$DEMO/Zarvo32.ini"
