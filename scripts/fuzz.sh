#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in their own folder and runs each for a set time from its corpus.
# Prints fuzz.<target>.execs and fuzz.<target>.crashes. Inputs that crash a target (and leaks,
# and undefined behaviour, which stops the run) are left in BUILD/crashes/<target>/: mend the
# fault and keep the input in tests/fuzz/corpus/<target>/, where the test suite replays it.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/${1:-build-fuzz}"
SECONDS_EACH=${2:-60}
TARGETS=(lcd_replies tft_replies inifile readings project scenario)
bash "$ROOT/scripts/deps.sh" --fuzz || exit 1
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DZARVO_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  >/dev/null || exit 1
cmake --build "$BUILD" -j "$(nproc)" --target "${TARGETS[@]/#/fuzz_}" >"$BUILD/build.log" 2>&1 || { tail -30 "$BUILD/build.log"; exit 1; }
export QT_QPA_PLATFORM=offscreen
status=0
for t in "${TARGETS[@]}"; do
  work="$BUILD/corpus/$t" crashes="$BUILD/crashes/$t"
  mkdir -p "$work" "$crashes"
  "$BUILD/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$crashes/" "$work" "$ROOT/tests/fuzz/corpus/$t" >"$BUILD/$t.log" 2>&1
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD/$t.log" | grep -o '[0-9]*$' | tail -1)
  found=$(find "$crashes" -type f | wc -l)
  echo "fuzz.$t.execs: ${execs:-0} runs"
  echo "fuzz.$t.crashes: $found inputs"
  [ "$found" -eq 0 ] || status=1
done
exit $status
