#!/usr/bin/env bash
# Builds the framework and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs every test through CTest.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$ROOT/scripts/deps.sh"
BUILD="$ROOT/build/test$BUILD_SUFFIX"
# Line tables only (-g1): all that the sanitizers' reports need, at a good
# part less compile time than full debug information. For a build to step
# through in a debugger: ONDALIS_DEBUG_FLAGS=-g scripts/test.sh
DEBUG_FLAGS="${ONDALIS_DEBUG_FLAGS:--g1}"
# Both sanitizer builds compile the libraries, tools and most test programs
# as unity builds (ONDALIS_FAST_BUILD; the programs: tests/CMakeLists.txt),
# in about a quarter of their compile time. ONDALIS_FAST_BUILD=OFF
# scripts/test.sh builds one unit per source throughout, as a developer's
# build does.
FAST_BUILD="${ONDALIS_FAST_BUILD:-ON}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DONDALIS_SANITIZE=ON -DONDALIS_TESTS=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="$DEBUG_FLAGS" -DCMAKE_C_FLAGS_DEBUG="$DEBUG_FLAGS" -DONDALIS_FAST_BUILD="$FAST_BUILD" -DONDALIS_WERROR=ON
cmake --build "$BUILD" -j "$JOBS"
# The concurrency tests under ThreadSanitizer, in a build folder of their own
# (only their programs are built; label "tsan"): the parameter hand-off, the
# VST 3 adaptor driven from a host's audio and main threads, and views and
# window frames painted by several threads at once.
TSAN_BUILD="$ROOT/build/tsan$BUILD_SUFFIX"
cmake -S "$ROOT" -B "$TSAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DONDALIS_TSAN=ON -DONDALIS_TESTS=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="$DEBUG_FLAGS" -DCMAKE_C_FLAGS_DEBUG="$DEBUG_FLAGS" -DONDALIS_FAST_BUILD="$FAST_BUILD" -DONDALIS_WERROR=ON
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
