#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioWrapper.h"
#include "Audio/Processes/CModOutput.h"
#include "Audio/Processes/CChorusEngine.h"
#include "Core/CError.h"
#include "Product/ProductStartup.h"

// The whole plug-in graph of the shipped shared data set (input node,
// dual-mono, wet low-pass, chorus, dry/wet mix, output gain, group solo,
// bypass, meters as built) against the chorus alone, on a stereo 48 kHz
// signal in 512-sample host blocks. Items are stereo frames, so the time per
// item is the time per stereo frame. The product's own start-up runs when
// the program loads, as in the plug-in.

namespace {

constexpr int kBlock = 512;
constexpr double kRate = 48000.0;

// An instance without a host.
class BenchWrapper : public CAudioWrapper {
public:
    void updateHostParam(std::uint32_t, double) override {}
    void onProgramListChanged(const CUpdateInfo*) override {}
    void beginHostEdit(std::int32_t) override {}
    void endHostEdit(std::int32_t) override {}
};

void fillInput(std::vector<double>& l, std::vector<double>& r) {
    for (int i = 0; i < kBlock; ++i) {
        l[std::size_t(i)] = 0.7 * std::sin(0.0627 * i) + 0.2 * std::sin(0.71 * i);
        r[std::size_t(i)] = 0.6 * std::sin(0.0419 * i) + 0.1 * std::sin(0.93 * i);
    }
}

void reportPerFrame(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["ns/frame"] = benchmark::Counter(double(state.iterations()) * kBlock,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The instance's processBlock, everything included: sub-block walk, input
// conversion with denormal noise, the graph, the output copy.
void BM_PluginGraphStereo(benchmark::State& state) {
    if (productStartFailed()) {
        state.SkipWithError("the product did not start");
        return;
    }
    BenchWrapper wrapper;
    if (CError* error = wrapper.init()) {
        CError::log(error);
        CError::destroy(error);
        state.SkipWithError("init failed");
        return;
    }
    wrapper.postInit();
    wrapper.setSampleRate(kRate);
    {
        CAudioSpinLockGuard guard(wrapper.env->handoffLock);
        wrapper.inputChannelCount = 2;
        wrapper.outputChannelCount = 2;
        wrapper.sidechainChannelCount = 0;
        wrapper.channelLayoutChanged = true;
    }
    wrapper.mainInput64 = wrapper.output64 = true;
    wrapper.outputModule->output64 = true;
    wrapper.outputModule->outputChannelCount = 2;
    wrapper.updateInputLayout();
    wrapper.startProcessing();

    std::vector<double> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    fillInput(inL, inR);
    void* ins[2] = {inL.data(), inR.data()};
    void* outs[2] = {outL.data(), outR.data()};
    for (int i = 0; i < 16; ++i) wrapper.processBlock(ins, outs, kBlock);  // modules made, fades over
    for (auto _ : state) {
        wrapper.processBlock(ins, outs, kBlock);
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
    }
    reportPerFrame(state);
    wrapper.stopProcessing();
}
BENCHMARK(BM_PluginGraphStereo)->Unit(benchmark::kMicrosecond);

// The chorus alone: two engines (keys 0 and 1) with the data set's default
// settings on the same blocks, run as the chorus module runs a stereo pair.
void BM_ChorusAloneStereo(benchmark::State& state) {
    const int bufferSamples = int(CChorusEngine::bufferSamplesFor(kRate));
    std::vector<double> bufL(static_cast<std::size_t>(bufferSamples)), bufR(static_cast<std::size_t>(bufferSamples));
    CChorusEngine left, right;
    left.setValues(1.0, 0.010, 0.0, 0.0);
    right.setValues(1.0, 0.010, 0.0, 0.0);
    left.setup(kRate, 0, bufL.data(), bufferSamples);
    right.setup(kRate, 1, bufR.data(), bufferSamples);
    std::vector<double> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    fillInput(inL, inR);
    for (auto _ : state) {
        CChorusEngine::processPair(left, right, inL.data(), inR.data(), outL.data(), outR.data(), kBlock);
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
    }
    reportPerFrame(state);
}
BENCHMARK(BM_ChorusAloneStereo)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
