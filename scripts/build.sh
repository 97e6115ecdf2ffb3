#!/usr/bin/env bash
# Release build of the framework, its tools and the benchmarks.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$ROOT/scripts/deps.sh"
BUILD="$ROOT/build/release$BUILD_SUFFIX"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDALIS_TESTS=OFF -DONDALIS_BENCH=ON
cmake --build "$BUILD" -j "$JOBS"
echo "Built into $BUILD (benchmarks: $BUILD/bench/ondalis_audio_bench, ondalis_bench, ondalis_plugin_bench, ondalis_vst3_bench, ondalis_render_bench, ondalis_content_bench)"
# The built-in test signal through the freshly built bundle.
"$BUILD/tools/ondalis_render" --quiet --bundle "$BUILD/Ondalis.vst3" "$ROOT/build/demo.wav"
echo "Plug-in bundle: $BUILD/Ondalis.vst3"
echo "Demo render:    $ROOT/build/demo.wav (the built-in test signal through the plug-in)"
