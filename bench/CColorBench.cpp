#include <benchmark/benchmark.h>

#include "Other/CColor.h"

// One tone ramp rebuilt in place, as the palette builds hundreds when it
// opens. Goal: at most 30 microseconds per ramp.
static void BM_ColorSetTone(benchmark::State& state) {
    CColor ramp;
    int tone = 0;
    for (auto _ : state) {
        tone = (tone + 37) & 0xFF;
        ramp.setTone(tone, 255 - tone, 90, 0.35, 1.0, 5.0);
        benchmark::DoNotOptimize(ramp.table);
    }
}
BENCHMARK(BM_ColorSetTone)->Unit(benchmark::kMicrosecond);
