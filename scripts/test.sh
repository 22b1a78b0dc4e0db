#!/usr/bin/env bash
# make test: every test, then the ten slowest with their times and the run's total, so a test
# that grew slow shows at once. ctest's own exit status is kept. The tests listed in
# scripts/soak-tests.txt run in make soak instead.
set -uo pipefail
build=${1:-build}
jobs=${2:-$(nproc)}
log="$build/Testing/ctest-run.log"
mkdir -p "$build/Testing"
soak=$(grep -v -e '^#' -e '^$' "$(dirname "$0")/soak-tests.txt" | paste -sd '|')
start=$(date +%s)
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" -E "$soak" "${@:3}") 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
end=$(date +%s)
echo
echo "Ten slowest tests:"
sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: (.*) \.{3,}.* ([0-9]+\.[0-9]+) sec$/\2\t\1/p' "$log" \
  | sort -rn | head -10 | awk -F '\t' '{ printf "  %8.2f s  %s\n", $1, $2 }'
echo "Tests took $((end - start)) s in all."
exit "$status"
