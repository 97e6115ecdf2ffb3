// The plug-in through its VST 3 interface, as a host runs it: the built
// bundle loaded with dlopen, one instance, stereo 48 kHz in 512-sample host
// blocks, 60 s of audio per iteration on one core, at the defaults and for a
// table of settings. The counter "x_realtime" is seconds of audio per second
// of processing (the real-time factor), "ns/frame" the time per stereo frame.
//
// ONDALIS_BUNDLE picks the bundle (default: this build's);
// ONDALIS_BUNDLE_BASELINE names a second one (an older build) that is
// measured in the same run under ".../baseline" (run with
// --benchmark_enable_random_interleaving to compare them on a shared
// machine).
//
// A program of its own: it links only the host library, so the bundles'
// copies of the framework are the only ones in the process.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchPin.h"
#include "VST3Host.h"
#include "VST3HostProcess.h"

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

    bool open(const std::string& bundle, int32 sampleSize) {
        module = vst3host::VST3Module::load(bundle, error);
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

// A setting of the exported parameters, as a user types the values; with
// glide, the depth changes every fourth block between 15 and 25 ms through
// the host's parameter changes, so that its glide never comes to rest.
struct Setting {
    const char* name;
    std::vector<std::pair<const char*, const char*>> values;
    bool glide;
};

const Setting kSettings[] = {
    {"defaults", {}, false},
    {"taps on the newest samples, feedback 50 %", {{"Depth", "0"}, {"Delay", "0"}, {"Feedbk", "50"}}, false},
    {"taps on the newest samples", {{"Depth", "0"}, {"Delay", "0"}}, false},
    {"running depth glide", {}, true},
    {"feedback 50 %, delay 10 ms, depth 20 ms", {{"Freq", "2.5"}, {"Depth", "20"}, {"Delay", "10"}, {"Feedbk", "50"}},
     false},
    {"range edges, feedback -100 %", {{"Freq", "10"}, {"Depth", "30"}, {"Delay", "30"}, {"Feedbk", "-100"}}, false},
    {"fast wide sweep", {{"Freq", "10"}, {"Depth", "30"}}, false},
    {"wet low-pass 5 kHz", {{"WetCut", "5000"}}, false},
    {"dry mix 0 %", {{"DryMix", "0"}}, false},
};

// The normalised value of a parameter's text; false when it has none.
bool valueOf(IEditController* controller, const char* name, const char* text, ParamID& id, double& value) {
    vst3host::ParamDesc param;
    if (!vst3host::findParameter(controller, name, param)) return false;
    id = param.id;
    return vst3host::paramValueOf(controller, param.id, text, value);
}

void processSixtySeconds(benchmark::State& state, const std::string& bundle, bool use64,
                         const Setting* setting = nullptr) {
    pinToOneCore();
    Session session;
    if (!session.open(bundle, use64 ? kSample64 : kSample32)) {
        state.SkipWithError(("cannot open the bundle: " + session.error).c_str());
        return;
    }
    IEditController* controller = session.plugin->controller();
    ParamID depthId = 0;
    double glideValues[2] = {};
    if (setting) {
        for (const auto& [name, text] : setting->values) {
            ParamID id = 0;
            double value = 0.;
            if (!valueOf(controller, name, text, id, value)) {
                state.SkipWithError((std::string("no value ") + text + " for " + name).c_str());
                return;
            }
            controller->setParamNormalized(id, value);
        }
        if (setting->glide && (!valueOf(controller, "Depth", "15", depthId, glideValues[0]) ||
                               !valueOf(controller, "Depth", "25", depthId, glideValues[1]))) {
            state.SkipWithError("no depth values");
            return;
        }
    }
    vst3host::HostParameterChanges changes;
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
    data.inputParameterChanges = &changes;
    data.processMode = kRealtime;
    data.symbolicSampleSize = use64 ? kSample64 : kSample32;
    data.numSamples = kBlock;
    data.numInputs = 1;
    data.inputs = &input;
    data.numOutputs = 1;
    data.outputs = &output;
    IAudioProcessor* processor = session.plugin->processor();
    const bool glide = setting && setting->glide;
    for (auto _ : state) {
        for (int64_t b = 0; b < blocks; ++b) {
            const size_t at = size_t((b % kRingBlocks) * kBlock);
            for (int c = 0; c < 2; ++c)
                inPtrs[c] = use64 ? static_cast<void*>(in64[c].data() + at) : static_cast<void*>(in32[c].data() + at);
            if (glide) {
                changes.clearPoints();
                if (b % 4 == 0) changes.addPoint(depthId, 0, glideValues[(b / 4) % 2]);
            }
            processor->process(data);
        }
        benchmark::DoNotOptimize(outPtrs[0]);
        benchmark::ClobberMemory();
    }
    const double audioSeconds = double(frames) / kRate;
    state.counters["x_realtime"] =
        benchmark::Counter(audioSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["ns/frame"] = benchmark::Counter(double(frames) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["audio_s"] = audioSeconds;
}

}  // namespace

int main(int argc, char** argv) {
    struct Variant {
        const char* label;
        std::string bundle;
    };
    const char* bundle = std::getenv("ONDALIS_BUNDLE");
    std::vector<Variant> variants = {{"new", bundle ? bundle : ONDALIS_BUNDLE_DIR}};
    if (const char* baseline = std::getenv("ONDALIS_BUNDLE_BASELINE")) variants.push_back({"baseline", baseline});
    for (const Variant& v : variants) {
        const std::string path = v.bundle;
        const std::string suffix = std::string("/") + v.label;
        benchmark::RegisterBenchmark(("BM_VST3Process60sStereo32" + suffix).c_str(),
                                     [path](benchmark::State& state) { processSixtySeconds(state, path, false); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
        benchmark::RegisterBenchmark(("BM_VST3Process60sStereo64" + suffix).c_str(),
                                     [path](benchmark::State& state) { processSixtySeconds(state, path, true); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
        // The table of settings, 32-bit samples.
        for (const Setting& setting : kSettings) {
            const Setting* row = &setting;
            const int index = int(row - kSettings);
            benchmark::RegisterBenchmark(
                ("BM_VST3ProcessSetting/setting:" + std::to_string(index) + suffix).c_str(),
                [path, row](benchmark::State& state) {
                    state.SetLabel(row->name);
                    processSixtySeconds(state, path, false, row);
                })
                ->Unit(benchmark::kMillisecond)
                ->MinTime(2.0);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
