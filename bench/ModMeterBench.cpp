// Cost per sample of the meter's measuring routines, on blocks of 512
// samples at 48 kHz with the data set's times (1 s hold, 0.1 s loudness
// window).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Audio/Processes/CModMeterStats.h"

namespace {

void BM_MeterRoutine(benchmark::State& state) {
    const auto routine = CModMeterStats::Routine(state.range(0));
    const bool bias = state.range(1) != 0;
    constexpr double kRate = 48000.0;
    // history holds one value per hold chunk (40, matching holdCount), and window is 0.1 s at 48
    // kHz: 0.1 × 48000 = 4800 samples.
    std::vector<double> history(40), window(4800), x(512), r(512);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = 0.5 * std::sin(0.13 * double(i));
        r[i] = 0.25 * std::sin(0.07 * double(i));
    }
    CModMeterStats stats{};
    // At most one routine flag is set, and kRoutineLevel leaves all three at 0.
    stats.isDiff = routine == CModMeterStats::kRoutineDifference ? 1 : 0;
    stats.isCompression = routine == CModMeterStats::kRoutineCompression ? 1 : 0;
    stats.useLoudness = routine == CModMeterStats::kRoutineLoudness ? 1 : 0;
    stats.useBias = bias ? 1 : 0;
    stats.gain = stats.peakGain = 1.0;
    stats.holdCount = 40;
    // 40 chunks of 1200 samples span 48000 samples, the 1 s hold at kRate.
    stats.chunkLength = 1200;
    stats.timeA = 0.1;
    stats.timeB = 0.5;
    stats.timeC = 2.0;
    stats.setup(history.data(), window.data(), std::int32_t(window.size()), kRate);
    stats.restart();
    for (auto _ : state) {
        stats.run(x.data(), r.data(), std::int32_t(x.size()));
        // Keeps the measured result observable so the optimizer cannot drop the run call.
        benchmark::DoNotOptimize(stats.power1);
    }
    // Counting samples rather than blocks makes the reported rate per sample, 512 per iteration.
    state.SetItemsProcessed(state.iterations() * std::int64_t(x.size()));
}

}  // namespace

// Bias is tried only for the compression and difference routines.
BENCHMARK(BM_MeterRoutine)
    ->ArgNames({"routine", "bias"})
    ->Args({CModMeterStats::kRoutineLevel, 0})
    ->Args({CModMeterStats::kRoutineLoudness, 0})
    ->Args({CModMeterStats::kRoutineCompression, 1})
    ->Args({CModMeterStats::kRoutineDifference, 0})
    ->Args({CModMeterStats::kRoutineDifference, 1});
