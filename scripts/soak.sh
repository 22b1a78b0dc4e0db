#!/usr/bin/env bash
# The reliability soak: the stepped write failures make test leaves out (scripts/soak-tests.txt),
# zarvo-cli download killed 100 times per family (SOAK_KILLS), then a
# watch of SOAK_SECONDS (default 600) of zarvo-cli on both families and of the windowed
# program. Prints reliability.kills.* and soak.watch.* figures.
set -uo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export QT_QPA_PLATFORM=offscreen
status=0
soak=$(grep -v -e '^#' -e '^$' "$ROOT/scripts/soak-tests.txt" | paste -sd '|')
(cd "$ROOT/$BUILD" && ctest --output-on-failure -j "$(nproc)" -R "$soak") || status=1
"$ROOT/$BUILD/bin/soak_reliability" kills "${SOAK_KILLS:-100}" || status=1
"$ROOT/$BUILD/bin/soak_reliability" watch "${SOAK_SECONDS:-600}" || status=1
exit $status
