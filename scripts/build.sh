#!/usr/bin/env bash
# Release build of the framework, its tools and the benchmarks.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$ROOT/scripts/deps.sh"
BUILD="$ROOT/build/release"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDALIS_TESTS=OFF -DONDALIS_BENCH=ON
cmake --build "$BUILD" -j "$JOBS"
echo "Built into $BUILD (benchmarks: $BUILD/bench/ondalis_bench)"
