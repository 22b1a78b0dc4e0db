#!/usr/bin/env bash
# Builds the whole tree with AddressSanitizer and UndefinedBehaviorSanitizer in its own folder
# and runs every kind of test under them: unit, e2e, gui and reliability, which replays every
# kept fuzz input, so a fault an input once found fails again if its mend is undone. Any report
# fails the run.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/${1:-build-sanitize}"
bash "$ROOT/scripts/deps.sh" || exit 1
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  >/dev/null || exit 1
cmake --build "$BUILD" -j "$(nproc)" || exit 1
export QT_QPA_PLATFORM=offscreen
# intercept_tls_get_addr=0: the GL dispatch library Qt loads for a window and unloads again
# (libGLdispatch) leaves a stale dynamic TLS entry behind, and the leak checker's thread scan
# crashed on it at exit. Without the interception the checker no longer scans dynamic TLS: that
# can only add leak reports (memory referenced from there alone), never hide one.
# verify_asan_link_order=0: the stepped write failures preload a library of their own into the
# programs they run, which puts it ahead of the address checker's runtime; the runtime refuses
# to start that way unless told not to check. The library passes every call on to the next
# one (the runtime's interceptors, then the C library), so the checks stay whole.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0:intercept_tls_get_addr=0:verify_asan_link_order=0
export LSAN_OPTIONS=suppressions="$ROOT/scripts/lsan.supp":print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$BUILD" && ctest -L 'unit|e2e|gui|reliability' --output-on-failure -j "$(nproc)"
