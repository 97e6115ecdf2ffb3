// The content tools as the build runs them: a child process per run, pinned
// to one core. BM_BakeNineFonts bakes the product's font table
// (resources/content/fonts/Fonts.txt); BM_Build121FrameSet builds a set like
// a knob's: a face and 121 indicator frames of two layers each, turned from
// -135 to +135 degrees, 48 x 48 units (96 x 96 pixels). Goal: each under 5 s
// (the manual time, wall clock); "cpu_s" is the child's processor time.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchPin.h"
#include "Tools/ChildRun.h"

namespace {

std::string gDir;

// Runs the tool; wall and processor seconds; false when it fails.
bool runTool(const std::vector<std::string>& args, double& seconds, double& cpuSeconds) {
    rusage usage{};
    if (!runChild(args, seconds, usage)) return false;
    cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return true;
}

void runEachIteration(benchmark::State& state, const std::vector<std::string>& args) {
    pinToOneCore();
    double cpu = 0.0;
    for (auto _ : state) {
        double seconds = 0.0, cpuSeconds = 0.0;
        if (!runTool(args, seconds, cpuSeconds)) {
            state.SkipWithError((args[0] + " failed").c_str());
            return;
        }
        state.SetIterationTime(seconds);
        cpu += cpuSeconds;
    }
    state.counters["cpu_s"] = cpu / double(state.iterations());
}

void BM_BakeNineFonts(benchmark::State& state) {
    const std::string out = gDir + "/fonts";
    std::filesystem::create_directories(out);
    runEachIteration(state, {ONDALIS_FONTBAKE, ONDALIS_FONT_TABLE, out});
}

void BM_Build121FrameSet(benchmark::State& state) {
    std::ofstream(gDir + "/knob.svg") << R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48">
  <defs><radialGradient id="g"><stop offset="0" stop-color="#fff"/><stop offset="1" stop-color="#555"/></radialGradient></defs>
  <circle id="face" cx="24" cy="24" r="22" fill="url(#g)" stroke="#222" stroke-width="1.5"/>
  <rect id="indicator" x="23" y="5" width="2" height="12" rx="1" fill="#fff"/>
  <circle id="led" cx="24" cy="1.5" r="1.25" fill="#fff"/>
</svg>
)svg";
    std::ofstream(gDir + "/knob.xml") << R"(<imageset>
  <range name="" first="1" last="1"/>
  <range name="Indicator" first="6" last="126"/>
  <image id="1"><layer file="knob.svg" element="face" channels="2"/></image>
  <series first="6" count="121">
    <layer file="knob.svg" element="indicator" channels="2" rotate="-135 135" about="24 24"/>
    <layer file="knob.svg" element="led" channels="1" color="1" rotate="-135 135" about="24 24"/>
  </series>
</imageset>
)";
    runEachIteration(state, {ONDALIS_ISBUILD, gDir + "/knob.xml", gDir + "/knob.is"});
}

}  // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/ondalis_content_bench_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    gDir = pattern;
    benchmark::RegisterBenchmark("BM_BakeNineFonts", BM_BakeNineFonts)
        ->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.);
    benchmark::RegisterBenchmark("BM_Build121FrameSet", BM_Build121FrameSet)
        ->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(gDir);
    return 0;
}
