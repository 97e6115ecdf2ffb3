#!/usr/bin/env bash
# Release build of the framework, its tools and the benchmarks.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$ROOT/scripts/deps.sh"
BUILD="$ROOT/build/release$BUILD_SUFFIX"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDALIS_TESTS=OFF -DONDALIS_BENCH=ON
cmake --build "$BUILD" -j "$JOBS"
# The benchmark programs, as the build made them.
BENCHES=$(find "$BUILD/bench" -maxdepth 1 -type f -perm -u+x -name 'ondalis_*bench' -printf '%f\n' 2>/dev/null | sort | paste -sd ' ' -)
echo "Built into $BUILD"
echo "Benchmarks:     $BUILD/bench/: ${BENCHES:-none}"
# The built-in test signal through the freshly built bundle.
"$BUILD/tools/ondalis_render" --quiet --bundle "$BUILD/Ondalis.vst3" "$ROOT/build/demo.wav"
echo "Plug-in bundle: $BUILD/Ondalis.vst3"
echo "Demo render:    $ROOT/build/demo.wav (the built-in test signal through the plug-in)"
