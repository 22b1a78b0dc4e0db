#!/usr/bin/env bash
# The demo: a simulated registrar (zarvo-regsim, demo scenario) and the program connected to it
# in ./demo. With a display the windowed program downloads within seconds and fills its list;
# without one the command-line program does the same download, lists the archive and shows the
# first rows of a process. The simulator is stopped when the demo ends.
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN="$ROOT/$BUILD/bin"
DEMO="$ROOT/demo"
LINK="$DEMO/ttyDEMO"
CONTROL="$DEMO/regsim.sock"
INI="$DEMO/Zarvo32.ini"
mkdir -p "$DEMO"
# The warning sound: the program plays Alarm.wav of its folder.
[ -f "$DEMO/Alarm.wav" ] || cp "$BIN/Alarm.wav" "$DEMO/Alarm.wav"

# The settings: English on a first run only; the simulator as the one port, COM1.
[ -f "$INI" ] || printf '[Config]\r\nLangId=Eng\r\n' > "$INI"
awk 'BEGIN { skip = 0 }
     { line = $0; sub(/\r$/, "", line) }
     line ~ /^\[/ { skip = (tolower(line) == "[ports]") }
     !skip { print }' "$INI" > "$INI.tmp"
printf '[Ports]\r\nAutoScan=No\r\nCOM1=%s\r\n' "$LINK" >> "$INI.tmp"
mv "$INI.tmp" "$INI"

rm -f "$LINK" "$CONTROL"
"$BIN/zarvo-regsim" "$ROOT/tools/regsim/scenarios/demo.json" --link "$LINK" --control "$CONTROL" > "$DEMO/regsim.out" &
SIM=$!
trap 'kill "$SIM" 2>/dev/null; wait "$SIM" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -s "$DEMO/regsim.out" ] && break
  sleep 0.1
done
[ -s "$DEMO/regsim.out" ] || { echo "The simulator did not start" >&2; exit 1; }
echo "Simulated registrar on $LINK (COM1)"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  (cd "$DEMO" && "$BIN/zarvo")
  exit 0
fi

echo "No display: the command-line program does the work."
echo "\$ zarvo-cli --dir demo download"
"$BIN/zarvo-cli" --dir "$DEMO" download
echo
echo "\$ zarvo-cli --dir demo list"
"$BIN/zarvo-cli" --dir "$DEMO" list
echo
echo "\$ zarvo-cli --dir demo show 0 --rows 10"
"$BIN/zarvo-cli" --dir "$DEMO" show 0 --rows 10
