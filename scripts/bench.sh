#!/usr/bin/env bash
# Runs every benchmark; each prints "<benchmark>.<figure>: <value> <unit>" lines.
set -uo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export QT_QPA_PLATFORM=offscreen
status=0
for b in "$ROOT/$BUILD"/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
done
# The same stepping over the mixed scenarios with a kill at each write instead of a failure.
if [ -x "$ROOT/$BUILD/bin/bench_write_failures" ]; then
  echo "== bench_write_failures --kill"
  "$ROOT/$BUILD/bin/bench_write_failures" --kill || status=1
fi
# A download following a recording process while other programs work on its folder.
if [ -x "$ROOT/$BUILD/bin/bench_download" ]; then
  echo "== bench_download shared"
  "$ROOT/$BUILD/bin/bench_download" shared || status=1
fi
exit $status
