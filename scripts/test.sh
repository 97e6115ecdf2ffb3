#!/usr/bin/env bash
# Builds the framework and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs every test through CTest.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$ROOT/scripts/deps.sh"
BUILD="$ROOT/build/test$BUILD_SUFFIX"
# With ASan and UBSan, line tables only and as unity builds: the configure
# line and its settings are in common.sh (test_configure_command).
test_configure_command test "$BUILD"
"${CONFIGURE[@]}"
cmake --build "$BUILD" -j "$JOBS"
# The concurrency tests under ThreadSanitizer, in a build folder of their own
# (only their programs are built; label "tsan"): the parameter hand-off, the
# VST 3 adaptor driven from a host's audio and main threads, and views and
# window frames painted by several threads at once.
TSAN_BUILD="$ROOT/build/tsan$BUILD_SUFFIX"
test_configure_command tsan "$TSAN_BUILD"
"${CONFIGURE[@]}"
cmake --build "$TSAN_BUILD" -j "$JOBS" --target param_tsan_tests plugin_tsan_tests ui_tsan_tests
(cd "$TSAN_BUILD" && ctest --output-on-failure -L tsan --timeout 600)
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The X11 window tests (x11_tests) run under a virtual X server of their own.
source "$ROOT/scripts/xvfb.sh"
trap stop_xvfb EXIT
start_xvfb
cd "$BUILD"
ctest --output-on-failure -j "$JOBS" --timeout 600
