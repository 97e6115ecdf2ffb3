// The plug-in through its VST 3 interface, as a host runs it: the built
// bundle loaded with dlopen, one instance, stereo 48 kHz in 512-sample host
// blocks, 60 s of audio per iteration on one core. The counter "x_realtime"
// is seconds of audio per second of processing (the real-time factor).
//
// A program of its own: it links only the host library, so the bundle's copy
// of the framework is the only one in the process.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchPin.h"
#include "VST3Host.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr double kRate = 48000.;
constexpr int32 kBlock = 512;
constexpr double kSeconds = 60.;

struct Session {
    std::unique_ptr<vst3host::VST3Module> module;
    std::unique_ptr<vst3host::VST3Plugin> plugin;
    std::string error;

    bool open(int32 sampleSize) {
        const char* bundle = std::getenv("ONDALIS_BUNDLE");
        module = vst3host::VST3Module::load(bundle ? bundle : ONDALIS_BUNDLE_DIR, error);
        if (!module) return false;
        const vst3host::ClassInfo* effect = module->findClass("Audio Module Class");
        if (!effect) {
            error = "no audio effect class";
            return false;
        }
        plugin = vst3host::VST3Plugin::create(*module, effect->info2.cid, error);
        if (!plugin) return false;
        plugin->setBusArrangements({SpeakerArr::kStereo}, {SpeakerArr::kStereo});
        plugin->setupProcessing(kRate, kBlock, sampleSize, kRealtime);
        plugin->setActive(true);
        plugin->setProcessing(true);
        return true;
    }
    ~Session() {
        plugin.reset();
        if (module) module->unload();
    }
};

void processSixtySeconds(benchmark::State& state, bool use64) {
    pinToOneCore();
    Session session;
    if (!session.open(use64 ? kSample64 : kSample32)) {
        state.SkipWithError(("cannot open the bundle: " + session.error).c_str());
        return;
    }
    // Input prepared up front as a host's own buffers: a ring of 16 blocks
    // that every block points into (no copy), as a host that reuses its
    // block buffers; the signal is computed, not repeated, across the ring.
    const int64_t blocks = int64_t(kSeconds * kRate) / kBlock;
    const size_t frames = size_t(blocks * kBlock);
    constexpr int32 kRingBlocks = 16;
    const size_t ringFrames = size_t(kRingBlocks * kBlock);
    std::vector<float> in32[2];
    std::vector<double> in64[2];
    for (int c = 0; c < 2; ++c) {
        in32[c].resize(use64 ? 0 : ringFrames);
        in64[c].resize(use64 ? ringFrames : 0);
        for (size_t i = 0; i < ringFrames; ++i) {
            const double v = 0.3 * std::sin(2. * M_PI * (c ? 331. : 220.) * double(i) / kRate) +
                             0.05 * std::sin(2. * M_PI * 3000. * double(i) / kRate);
            if (use64) in64[c][i] = v;
            else in32[c][i] = float(v);
        }
    }
    std::vector<float> out32[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    std::vector<double> out64[2] = {std::vector<double>(kBlock), std::vector<double>(kBlock)};
    void* inPtrs[2] = {};
    void* outPtrs[2] = {};
    for (int c = 0; c < 2; ++c)
        outPtrs[c] = use64 ? static_cast<void*>(out64[c].data()) : static_cast<void*>(out32[c].data());
    AudioBusBuffers input{};
    AudioBusBuffers output{};
    input.numChannels = 2;
    input.channelBuffers32 = reinterpret_cast<Sample32**>(inPtrs);
    output.numChannels = 2;
    output.channelBuffers32 = reinterpret_cast<Sample32**>(outPtrs);
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = use64 ? kSample64 : kSample32;
    data.numSamples = kBlock;
    data.numInputs = 1;
    data.inputs = &input;
    data.numOutputs = 1;
    data.outputs = &output;
    IAudioProcessor* processor = session.plugin->processor();
    for (auto _ : state) {
        for (int64_t b = 0; b < blocks; ++b) {
            const size_t at = size_t((b % kRingBlocks) * kBlock);
            for (int c = 0; c < 2; ++c)
                inPtrs[c] = use64 ? static_cast<void*>(in64[c].data() + at) : static_cast<void*>(in32[c].data() + at);
            processor->process(data);
        }
        benchmark::DoNotOptimize(outPtrs[0]);
        benchmark::ClobberMemory();
    }
    const double audioSeconds = double(frames) / kRate;
    state.counters["x_realtime"] =
        benchmark::Counter(audioSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["audio_s"] = audioSeconds;
}

void BM_VST3Process60sStereo32(benchmark::State& state) {
    processSixtySeconds(state, false);
}
void BM_VST3Process60sStereo64(benchmark::State& state) {
    processSixtySeconds(state, true);
}

BENCHMARK(BM_VST3Process60sStereo32)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_VST3Process60sStereo64)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
