// The command-line render host as a user runs it: the built ondalis_render
// started as a child process on generated files (60 s of stereo 48 kHz float
// noise, and 10 minutes of it for peak memory), file to file through the
// built bundle with default settings. Beside it the two terms of its goal:
// the plug-in's own processing of the same 60 s through the bundle in this
// process (DSP only), and a plain block-wise copy of the file with
// libsndfile (the I/O floor).
//
// Counters: "x_realtime" is seconds of audio per second of wall time,
// "s_per_audio_min" the wall time per minute of audio, "peak_MiB" the
// child's peak resident memory (wait4; "floor_MiB" is the least it can
// show, the peak of this process that starts it). Set ONDALIS_RENDER_BASELINE to
// another ondalis_render (an older build) to measure it in the same run,
// under the name ".../baseline"; both load the same bundle (ONDALIS_BUNDLE,
// else this build's).

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchPin.h"
#include "Tools/ChildRun.h"
#include "VST3Host.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;

std::string gDir;      // the generated files
std::string gBundle;   // the bundle every run loads

std::string bundlePath() {
    const char* bundle = std::getenv("ONDALIS_BUNDLE");
    return bundle ? bundle : ONDALIS_BUNDLE_DIR;
}

// Seconds of stereo float noise at 48 kHz into path (once).
std::string noiseFile(const char* name, double seconds) {
    const std::string path = gDir + "/" + name;
    if (std::filesystem::exists(path)) return path;
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return {};
    std::vector<float> chunk(size_t(8192) * kChannels);
    std::uint32_t state = 0x2545F491u;
    const int64_t frames = int64_t(std::llround(seconds * kRate));
    for (int64_t at = 0; at < frames; at += 8192) {
        const int64_t n = std::min<int64_t>(8192, frames - at);
        for (int64_t i = 0; i < n * kChannels; ++i) {
            state = state * 1664525u + 1013904223u;
            chunk[size_t(i)] = (float(state >> 8) / 16777216.f * 2.f - 1.f) * 0.5f;
        }
        sf_writef_float(file, chunk.data(), n);
    }
    sf_close(file);
    return path;
}

// Runs tool with args, its output streams to /dev/null; wall seconds and
// peak resident memory in MiB; false when it fails.
bool runTool(const std::string& tool, std::vector<std::string> args, double& seconds, double& peakMiB) {
    args.insert(args.begin(), {tool, "--quiet", "--bundle", gBundle});
    rusage usage{};
    if (!runChild(args, seconds, usage)) return false;
    peakMiB = double(usage.ru_maxrss) / 1024.;
    return true;
}

// One run of tool per iteration; audioSeconds > 0 adds the speed counters.
void runEachIteration(benchmark::State& state, const std::string& tool, const std::vector<std::string>& args,
                      double audioSeconds) {
    pinToOneCore();
    double peak = 0.;
    for (auto _ : state) {
        double seconds = 0., peakMiB = 0.;
        if (!runTool(tool, args, seconds, peakMiB)) {
            state.SkipWithError((tool + " failed").c_str());
            return;
        }
        state.SetIterationTime(seconds);
        peak = std::max(peak, peakMiB);
    }
    state.counters["peak_MiB"] = peak;
    // The least peak_MiB can show: this process's own peak (see main).
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    state.counters["floor_MiB"] = double(self.ru_maxrss) / 1024.;
    if (audioSeconds > 0.) {
        state.counters["x_realtime"] =
            benchmark::Counter(audioSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
        state.counters["s_per_audio_min"] = benchmark::Counter(
            audioSeconds / 60. * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

// File to file, 60 s, default settings.
void fileToFile(benchmark::State& state, const std::string& tool) {
    const std::string input = noiseFile("noise60.wav", 60.);
    runEachIteration(state, tool, {input, gDir + "/out60.wav"}, 60.);
}

// File to file, 10 minutes: the peak memory (one run).
void tenMinutes(benchmark::State& state, const std::string& tool) {
    const std::string input = noiseFile("noise600.wav", 600.);
    runEachIteration(state, tool, {input, gDir + "/out600.wav"}, 600.);
    std::filesystem::remove(gDir + "/out600.wav");
}

// Start-up: listing the parameters.
void list(benchmark::State& state, const std::string& tool) {
    runEachIteration(state, tool, {"--list"}, 0.);
}

// Start-up and a 10 ms file.
void shortFile(benchmark::State& state, const std::string& tool) {
    const std::string input = noiseFile("noise10ms.wav", 0.01);
    runEachIteration(state, tool, {"--no-tail", input, gDir + "/out10ms.wav"}, 0.);
}

// The I/O floor: the 60 s file copied block-wise as float samples.
void BM_PlainCopy60s(benchmark::State& state) {
    pinToOneCore();
    const std::string input = noiseFile("noise60.wav", 60.);
    std::vector<float> chunk(size_t(8192) * kChannels);
    for (auto _ : state) {
        SF_INFO in{};
        SNDFILE* from = sf_open(input.c_str(), SFM_READ, &in);
        SF_INFO out = in;
        SNDFILE* to = sf_open((gDir + "/copy60.wav").c_str(), SFM_WRITE, &out);
        if (!from || !to) {
            state.SkipWithError("cannot open the files");
            return;
        }
        for (sf_count_t n; (n = sf_readf_float(from, chunk.data(), 8192)) > 0;) sf_writef_float(to, chunk.data(), n);
        sf_close(from);
        sf_close(to);
    }
    state.counters["x_realtime"] = benchmark::Counter(60. * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The DSP term: the same 60 s through the bundle in this process, offline,
// default settings, 512-sample blocks, the file's samples already in memory.
void BM_DSPOnly60s(benchmark::State& state) {
    pinToOneCore();
    std::string error;
    std::unique_ptr<vst3host::VST3Module> module = vst3host::VST3Module::load(gBundle, error);
    const vst3host::ClassInfo* effect = module ? module->findClass("Audio Module Class") : nullptr;
    std::unique_ptr<vst3host::VST3Plugin> plugin =
        effect ? vst3host::VST3Plugin::create(*module, effect->info2.cid, error) : nullptr;
    if (!plugin) {
        state.SkipWithError(("cannot open the bundle: " + error).c_str());
        return;
    }
    constexpr int32 kBlock = 512;
    plugin->setBusArrangements({SpeakerArr::kStereo}, {SpeakerArr::kStereo});
    plugin->setupProcessing(kRate, kBlock, kSample32, kOffline);
    plugin->setActive(true);
    plugin->setProcessing(true);
    // The file's samples, planar.
    const std::string input = noiseFile("noise60.wav", 60.);
    SF_INFO info{};
    SNDFILE* file = sf_open(input.c_str(), SFM_READ, &info);
    std::vector<float> interleaved(size_t(info.frames) * kChannels);
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    const int64_t frames = info.frames;
    std::vector<float> in[2] = {std::vector<float>(size_t(frames)), std::vector<float>(size_t(frames))};
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) in[c][size_t(i)] = interleaved[size_t(i * 2 + c)];
    std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    void* inPtrs[2] = {};
    void* outPtrs[2] = {out[0].data(), out[1].data()};
    AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = 2;
    inBus.channelBuffers32 = reinterpret_cast<Sample32**>(inPtrs);
    outBus.numChannels = 2;
    outBus.channelBuffers32 = reinterpret_cast<Sample32**>(outPtrs);
    ProcessData data{};
    data.processMode = kOffline;
    data.symbolicSampleSize = kSample32;
    data.numInputs = 1;
    data.inputs = &inBus;
    data.numOutputs = 1;
    data.outputs = &outBus;
    for (auto _ : state) {
        for (int64_t at = 0; at < frames; at += kBlock) {
            data.numSamples = int32(std::min<int64_t>(kBlock, frames - at));
            for (int c = 0; c < 2; ++c) inPtrs[c] = in[c].data() + at;
            plugin->processor()->process(data);
        }
        benchmark::ClobberMemory();
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(frames) / kRate * double(state.iterations()), benchmark::Counter::kIsRate);
    plugin.reset();
    module->unload();
}

}  // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/ondalis_render_bench_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    gDir = pattern;
    gBundle = bundlePath();
    struct Tool {
        const char* name;
        std::string path;
    };
    std::vector<Tool> tools = {{"new", ONDALIS_RENDER_TOOL}};
    if (const char* baseline = std::getenv("ONDALIS_RENDER_BASELINE")) tools.push_back({"baseline", baseline});

    for (const Tool& tool : tools) {
        const std::string path = tool.path;
        benchmark::RegisterBenchmark((std::string("BM_RenderFileToFile60s/") + tool.name).c_str(),
                                     [path](benchmark::State& state) { fileToFile(state, path); })
            ->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.);
        benchmark::RegisterBenchmark((std::string("BM_RenderList/") + tool.name).c_str(),
                                     [path](benchmark::State& state) { list(state, path); })
            ->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.);
        benchmark::RegisterBenchmark((std::string("BM_Render10msFile/") + tool.name).c_str(),
                                     [path](benchmark::State& state) { shortFile(state, path); })
            ->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.);
        benchmark::RegisterBenchmark((std::string("BM_RenderFileToFile10min/") + tool.name).c_str(),
                                     [path](benchmark::State& state) { tenMinutes(state, path); })
            ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
    }
    // After the tool's runs: a child's peak memory (wait4) is never below
    // what this process has used by the time it starts the child (the
    // child begins as a copy of it), so the runs here that hold 60 s of
    // audio come last.
    benchmark::RegisterBenchmark("BM_DSPOnly60s", BM_DSPOnly60s)->Unit(benchmark::kMillisecond)->MinTime(2.);
    benchmark::RegisterBenchmark("BM_PlainCopy60s", BM_PlainCopy60s)->Unit(benchmark::kMillisecond)->MinTime(2.);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(gDir);
    return 0;
}
