#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Audio/Processes/CChorusEngine.h"

namespace {

constexpr int kBlock = 512;
constexpr double kRate = 44100.0;

struct Setting {
    double freq, depth, delay, feedback;
    bool glide;  // a depth change every block keeps the smoother running
};

const Setting kSettings[] = {
    {1.0, 0.01, 0.0, 0.0, false},    // 0: the defaults
    {2.5, 0.02, 0.01, 0.5, false},   // 1: feedback on
    {1.0, 0.01, 0.0, -1.0, false},   // 2: full negative feedback
    {2.5, 0.02, 0.01, 0.5, true},    // 3: feedback and a depth glide
};

// One channel, 512-sample blocks; items are samples, so the time per item
// is the time per sample. Arguments: the setting, and 1 for the AVX2 form of
// the taps (where the processor has it) or 0 for the portable one.
void BM_ChorusEngine(benchmark::State& state) {
    const Setting& s = kSettings[state.range(0)];
    std::vector<double> buffer(std::size_t(CChorusEngine::bufferSamplesFor(kRate)));
    CChorusEngine engine;
    engine.setValues(s.freq, s.depth, s.delay, s.feedback);
    engine.setup(kRate, 0, buffer.data(), int(buffer.size()));
    engine.setUseAvx2(state.range(1) != 0);
    if (state.range(1) && !engine.usesAvx2()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    std::vector<double> in(kBlock), out(kBlock);
    for (int i = 0; i < kBlock; ++i) in[std::size_t(i)] = 0.7 * std::sin(0.0627 * i) + 0.2 * std::sin(0.71 * i);
    int blocks = 0;
    for (auto _ : state) {
        if (s.glide && (blocks++ & 3) == 0) engine.setDepth((blocks & 4) ? 0.025 : 0.015);
        engine.process(in.data(), out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["ns/sample"] = benchmark::Counter(double(state.iterations()) * kBlock,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChorusEngine)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 0}})
    ->ArgNames({"setting", "avx2"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
