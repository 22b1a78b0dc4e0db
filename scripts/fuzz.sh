#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in their own folder and runs each for a set time from its corpus.
# Prints fuzz.<target>.execs and fuzz.<target>.crashes. Inputs that crash a target (and leaks,
# and undefined behaviour, which stops the run) are left in BUILD/crashes/<target>/: mend the
# fault and keep the input in tests/fuzz/corpus/<target>/, where the test suite replays it.
# A target's time is run in periods of at most FUZZ_CHUNK_SECONDS, each in a fresh process: the
# address checker keeps the call stack of every allocation for good, and over a long run that
# store slows the target down and grows towards the memory limit, where libFuzzer would report
# an out-of-memory that is the checker's, not the program's.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/${1:-build-fuzz}"
SECONDS_EACH=${2:-60}
CHUNK_SECONDS=${FUZZ_CHUNK_SECONDS:-600}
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
  : >"$BUILD/$t.log"
  end=$((SECONDS + SECONDS_EACH)) execs=0 found=0
  while left=$((end - SECONDS)); [ "$left" -gt 0 ] && [ "$found" -eq 0 ]; do
    "$BUILD/fuzz/fuzz_$t" -max_total_time=$((left < CHUNK_SECONDS ? left : CHUNK_SECONDS)) -print_final_stats=1 \
      -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$crashes/" "$work" "$ROOT/tests/fuzz/corpus/$t" >"$BUILD/$t.part.log" 2>&1
    cat "$BUILD/$t.part.log" >>"$BUILD/$t.log"
    found=$(find "$crashes" -type f | wc -l)
    n=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD/$t.part.log" | grep -o '[0-9]*$' | tail -1)
    [ -n "$n" ] || { tail -5 "$BUILD/$t.part.log"; status=1; break; } # it did not run at all
    execs=$((execs + n))
  done
  rm -f "$BUILD/$t.part.log"
  echo "fuzz.$t.execs: $execs runs"
  echo "fuzz.$t.crashes: $found inputs"
  [ "$found" -eq 0 ] || status=1
done
exit $status
