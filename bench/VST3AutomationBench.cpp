// What host automation and small host blocks cost the plug-in, through its
// VST 3 interface: the built bundle loaded with dlopen, one instance, stereo
// 48 kHz float noise, 10 s of audio per iteration on one core.
//
//   block/N         no automation, host blocks of N samples (512 is the
//                   static reference of the ramps; 16 is the length of
//                   their sub-blocks)
//   ramp/NAME       512-sample blocks, one exported parameter ramped over the
//                   10 s with a point on every sample (the plug-in keeps 32
//                   of them per block)
//   ramp/all        the same with every exported parameter ramped at once
//   hold/NAME       the same points, every one at one value (the middle of the
//                   range, a switch off): the block is cut as for a ramp and
//                   every point is written, but no value moves
//   hold/all        every exported parameter held so at once
//   steps/NAME      the ramp's line with one point per block, at its start:
//                   the settings the ramp passes through, with no cut of the
//                   block (ramp/NAME over steps/NAME is what the cuts and
//                   the points' own work cost)
//   steps/all       every exported parameter so at once
//
// Counter "per_frame" is the time per stereo frame. Run with
// --benchmark_repetitions and --benchmark_enable_random_interleaving on a
// shared machine: a summary at the end gives, from the medians, each ramp's
// cost over the static cost, each block size's cost per frame over that at
// 512, and the fixed cost of a process call (time per block at size 1 minus
// 1/512 of the time per block at 512), and each ramp over its steps.
//
// ONDALIS_BUNDLE picks the bundle (default: this build's);
// ONDALIS_BUNDLE_BASELINE names a second one (an older build) that is
// measured in the same run under ".../baseline".
//
// A program of its own: it links only the host library, so the bundles'
// copies of the framework are the only ones in the process.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchPin.h"
#include "VST3Host.h"
#include "VST3HostProcess.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr double kRate = 48000.;
constexpr int32 kMaxBlock = 512;
constexpr int64_t kFrames = 480000;  // 10 s
// The plug-in's main-thread timers run every this many frames (100 ms), as
// a host's UI thread would between blocks; their time is not counted.
constexpr int64_t kTimerFrames = 4800;

// The parameters the bundle exports, in its order.
const char* const kParams[] = {"Bypass", "Freq", "Depth", "Delay", "Feedbk", "WetCut", "DryMix", "OutGain"};
constexpr int kParamCount = int(std::size(kParams));

// A host object that lives on the stack: counting is a formality.
template <class Interface>
class Uncounted : public Interface {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (Steinberg::uidEqual(iid, FUnknown::iid) || Steinberg::uidEqual(iid, Interface::iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
};

// One parameter's automation as a host reads it from its curve: a point on
// every sample of the current block, on a straight line from `from` to `to`
// over the whole run; with onePerBlock, only the point at the block's start.
class RampQueue : public Uncounted<IParamValueQueue> {
public:
    ParamID id = 0;
    double from = 0., to = 1.;
    int64_t blockStart = 0;
    int32 blockLength = 0;
    bool onePerBlock = false;

    ParamID getParameterId() override { return id; }
    int32 getPointCount() override { return onePerBlock && blockLength > 0 ? 1 : blockLength; }
    tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override {
        if (index < 0 || index >= getPointCount()) return kResultFalse;
        sampleOffset = index;
        value = from + (to - from) * double(blockStart + index) / double(kFrames - 1);
        return kResultOk;
    }
    tresult addPoint(int32, ParamValue, int32&) override { return kResultFalse; }
};

class RampChanges : public Uncounted<IParameterChanges> {
public:
    RampQueue queues[kParamCount];
    int32 count = 0;

    int32 getParameterCount() override { return count; }
    IParamValueQueue* getParameterData(int32 index) override {
        return index >= 0 && index < count ? &queues[index] : nullptr;
    }
    IParamValueQueue* addParameterData(const ParamID&, int32&) override { return nullptr; }
    void setBlock(int64_t start, int32 length) {
        for (int32 q = 0; q < count; ++q) {
            queues[q].blockStart = start;
            queues[q].blockLength = length;
        }
    }
};

struct Session {
    vst3host::HostRunLoopApplication* context = nullptr;
    std::unique_ptr<vst3host::VST3Module> module;
    std::unique_ptr<vst3host::VST3Plugin> plugin;
    std::string error;

    bool open(const std::string& bundle) {
        module = vst3host::VST3Module::load(bundle, error);
        if (!module) return false;
        const vst3host::ClassInfo* effect = module->findClass("Audio Module Class");
        if (!effect) {
            error = "no audio effect class";
            return false;
        }
        context = new vst3host::HostRunLoopApplication();
        plugin = vst3host::VST3Plugin::create(*module, effect->info2.cid, error, context);
        if (!plugin) return false;
        plugin->setBusArrangements({SpeakerArr::kStereo}, {SpeakerArr::kStereo});
        plugin->setupProcessing(kRate, kMaxBlock, kSample32, kRealtime);
        plugin->setActive(true);
        plugin->setProcessing(true);
        context->runTimers();
        return true;
    }
    ~Session() {
        plugin.reset();
        if (module) module->unload();
        if (context) context->release();
    }
};

struct Variant {
    std::string label;
    std::string bundle;
};

enum class Points { kRamp, kHold, kSteps };

// block: host block size; ramped: indexes into kParams (empty: static);
// points: a ramp, the same points at one value, or one point per block.
void run(benchmark::State& state, const Variant& variant, int32 block, std::vector<int> ramped,
         Points points = Points::kRamp) {
    pinToOneCore();
    Session session;
    if (!session.open(variant.bundle)) {
        state.SkipWithError(("cannot open the bundle: " + session.error).c_str());
        return;
    }
    RampChanges changes;
    if (!ramped.empty()) {
        const std::vector<vst3host::ParamDesc> params = vst3host::listParameters(session.plugin->controller());
        for (int index : ramped) {
            auto found = std::find_if(params.begin(), params.end(),
                                      [&](const vst3host::ParamDesc& p) { return p.title == kParams[index]; });
            if (found == params.end()) {
                state.SkipWithError((std::string("no parameter ") + kParams[index]).c_str());
                return;
            }
            RampQueue& queue = changes.queues[changes.count++];
            queue.id = found->id;
            // A switch goes from off to on half way; the others move across
            // most of their range.
            queue.from = found->stepCount == 1 ? 0. : 0.1;
            queue.to = found->stepCount == 1 ? 1. : 0.9;
            if (points == Points::kHold) queue.from = queue.to = found->stepCount == 1 ? 0. : 0.5;
            queue.onePerBlock = points == Points::kSteps;
        }
    }
    // Input as a host's own buffers: a ring of 8192 frames of noise that
    // every block points into (no copy).
    constexpr size_t kRing = 8192;
    std::vector<float> in[2] = {std::vector<float>(kRing), std::vector<float>(kRing)};
    std::uint32_t seed = 0x2545F491u;
    for (auto& channel : in)
        for (float& x : channel) {
            seed = seed * 1664525u + 1013904223u;
            x = (float(seed >> 8) / 16777216.f * 2.f - 1.f) * 0.5f;
        }
    std::vector<float> out[2] = {std::vector<float>(size_t(block)), std::vector<float>(size_t(block))};
    void* inPtrs[2] = {};
    void* outPtrs[2] = {out[0].data(), out[1].data()};
    AudioBusBuffers input{};
    AudioBusBuffers output{};
    input.numChannels = 2;
    input.channelBuffers32 = reinterpret_cast<Sample32**>(inPtrs);
    output.numChannels = 2;
    output.channelBuffers32 = reinterpret_cast<Sample32**>(outPtrs);
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = block;
    data.numInputs = 1;
    data.inputs = &input;
    data.numOutputs = 1;
    data.outputs = &output;
    data.inputParameterChanges = changes.count > 0 ? &changes : nullptr;
    IAudioProcessor* processor = session.plugin->processor();
    const int64_t blocks = kFrames / block;
    const int64_t timerBlocks = std::max<int64_t>(1, kTimerFrames / block);
    for (auto _ : state) {
        for (int64_t b = 0; b < blocks; ++b) {
            const int64_t at = b * block;
            const size_t ringAt = size_t(at) % kRing;
            inPtrs[0] = in[0].data() + ringAt;
            inPtrs[1] = in[1].data() + ringAt;
            changes.setBlock(at, block);
            processor->process(data);
            if ((b + 1) % timerBlocks == 0) {
                // A host's main thread does this beside the audio thread.
                state.PauseTiming();
                session.context->runTimers();
                state.ResumeTiming();
            }
        }
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
    state.counters["per_frame"] = benchmark::Counter(double(blocks * block) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Collects the median (or single-run) time of every benchmark and prints the
// ratios the goals are stated in.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            const std::string name = r.run_name.function_name;
            // CPU time per iteration in ns (time taken by other processes on
            // a shared machine does not count); a plain run keeps the last
            // repetition's.
            const double ns = r.GetAdjustedCPUTime() * (r.time_unit == benchmark::kMillisecond ? 1e6 : 1.);
            if (r.run_type == Run::RT_Aggregate || !mMedians.count(name) || !mHaveAggregate[name])
                mMedians[name] = ns;
            if (r.run_type == Run::RT_Aggregate) mHaveAggregate[name] = true;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nSummary (medians; cost per frame relative to the same build's block/512):\n");
        for (const std::string& variant : variants) {
            const double base = time("block/512/" + variant);
            if (base <= 0.) continue;
            std::printf("  %s\n", variant.c_str());
            std::printf("    %-14s %8.2f ns/frame\n", "static", base / double(kFrames));
            for (int p = 0; p <= kParamCount; ++p) {
                const std::string name = p < kParamCount ? kParams[p] : "all";
                const double t = time("ramp/" + name + "/" + variant);
                if (t > 0.) std::printf("    ramp %-9s %8.2f ns/frame  %5.2fx\n", name.c_str(), t / kFrames, t / base);
            }
            for (int p = 0; p <= kParamCount; ++p) {
                const std::string name = p < kParamCount ? kParams[p] : "all";
                const double t = time("hold/" + name + "/" + variant);
                if (t > 0.) std::printf("    hold %-9s %8.2f ns/frame  %5.2fx\n", name.c_str(), t / kFrames, t / base);
            }
            for (int p = 0; p <= kParamCount; ++p) {
                const std::string name = p < kParamCount ? kParams[p] : "all";
                const double t = time("steps/" + name + "/" + variant);
                const double r = time("ramp/" + name + "/" + variant);
                if (t > 0.)
                    std::printf("    steps %-8s %8.2f ns/frame  %5.2fx   ramp over steps %5.2fx\n", name.c_str(),
                                t / kFrames, t / base, r > 0. ? r / t : 0.);
            }
            for (int block : {1, 8, 16, 32}) {
                const double t = time("block/" + std::to_string(block) + "/" + variant);
                if (t > 0.) std::printf("    block %-8d %8.2f ns/frame  %5.2fx\n", block, t / kFrames, t / base);
            }
            const double one = time("block/1/" + variant);
            if (one > 0.) {
                // Per block of 1: its time minus 1/512 of a 512-block's time,
                // which is the time per frame at 512.
                const double fixed = (one - base) / double(kFrames);
                std::printf("    fixed cost per process call: %.1f ns\n", fixed);
            }
        }
    }

    std::vector<std::string> variants;

private:
    double time(const std::string& name) const {
        auto it = mMedians.find(name);
        return it == mMedians.end() ? 0. : it->second;
    }
    std::map<std::string, double> mMedians;
    std::map<std::string, bool> mHaveAggregate;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<Variant> variants;
    const char* bundle = std::getenv("ONDALIS_BUNDLE");
    variants.push_back({"new", bundle ? bundle : ONDALIS_BUNDLE_DIR});
    if (const char* baseline = std::getenv("ONDALIS_BUNDLE_BASELINE")) variants.push_back({"baseline", baseline});

    for (const Variant& v : variants) {
        for (int32 block : {1, 8, 16, 32, 512})
            benchmark::RegisterBenchmark(("block/" + std::to_string(block) + "/" + v.label).c_str(),
                                         [v, block](benchmark::State& s) { run(s, v, block, {}); })
                ->Unit(benchmark::kMillisecond);
        for (int p = 0; p <= kParamCount; ++p) {
            std::vector<int> ramped;
            if (p < kParamCount) ramped.push_back(p);
            else
                for (int q = 0; q < kParamCount; ++q) ramped.push_back(q);
            const std::string name = p < kParamCount ? kParams[p] : "all";
            benchmark::RegisterBenchmark(("ramp/" + name + "/" + v.label).c_str(),
                                         [v, ramped](benchmark::State& s) { run(s, v, kMaxBlock, ramped); })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("hold/" + name + "/" + v.label).c_str(),
                                         [v, ramped](benchmark::State& s) {
                                             run(s, v, kMaxBlock, ramped, Points::kHold);
                                         })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("steps/" + name + "/" + v.label).c_str(),
                                         [v, ramped](benchmark::State& s) {
                                             run(s, v, kMaxBlock, ramped, Points::kSteps);
                                         })
                ->Unit(benchmark::kMillisecond);
        }
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    for (const Variant& v : variants) reporter.variants.push_back(v.label);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
