#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Audio/Filters/CFilterContext.h"
#include "Audio/Filters/CFilterGenParams.h"
#include "Audio/Filters/CFilterKind.h"
#include "Audio/Filters/CFilterLPHP1Design.h"
#include "Audio/Filters/CFilterList.h"
#include "Audio/Filters/CFirstOrderFilterState.h"
#include "Core/CString.h"

namespace {

constexpr int kBlock = 512;
constexpr double kFs = 44100.0;

// One low-pass stage on one channel as the filter module drives it: a kind
// from the generator, its state set up once, then one block op per
// 512-sample block.
struct LowPassStage {
    CFilterContext context;
    CFilterList list;
    alignas(16) double state[CFirstOrderFilterState::kStateBytes / sizeof(double)] = {};
    std::vector<double> in, out, params;

    explicit LowPassStage(double freq) : in(kBlock), out(kBlock), params(3) {
        generate(freq);
        runParamOp(&context, list[0].kind->setUpOp, 3, state, params.data(), kFs);
        for (int i = 0; i < kBlock; ++i) in[size_t(i)] = std::sin(0.05 * i) + 0.25 * std::sin(1.3 * i);
    }
    void generate(double freq) {
        CMap<CString, std::int32_t> names;
        names.findOrInsert(CString("freq"))->value = 0;
        CArray<double> values;
        values.add(freq);
        list.clear();
        CFilterLPHP1Design::generate(list, {&names, &values}, &context, kFs, CFilterLPHP1Design::kLowPass);
        list[0].writeParams(params.data());
    }
    void block() { runBlockOp(&context, list[0].kind->processOp, kBlock, out.data(), state, in.data()); }
};

void setPerSample(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["ns_per_sample"] = benchmark::Counter(
        double(kBlock), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Steady state: fixed coefficient.
void BM_FilterLowPassStage(benchmark::State& state) {
    LowPassStage stage(1000.0);
    for (auto _ : state) {
        stage.block();
        benchmark::DoNotOptimize(stage.out.data());
        benchmark::ClobberMemory();
    }
    setPerSample(state);
}

// Coefficient glide running all the time: an update every block (automation
// of the cutoff), so every sample goes through the crossfade path.
void BM_FilterLowPassStageGliding(benchmark::State& state) {
    LowPassStage stage(1000.0);
    std::vector<double> other(3);
    stage.generate(5000.0);
    other = stage.params;
    stage.generate(1000.0);
    bool flip = false;
    for (auto _ : state) {
        runParamOp(&stage.context, stage.list[0].kind->updateOp, 3, stage.state,
                   flip ? stage.params.data() : other.data(), kFs);
        flip = !flip;
        stage.block();
        benchmark::DoNotOptimize(stage.out.data());
        benchmark::ClobberMemory();
    }
    setPerSample(state);
}

}  // namespace

BENCHMARK(BM_FilterLowPassStage);
BENCHMARK(BM_FilterLowPassStageGliding);
