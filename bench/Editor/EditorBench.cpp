// The shipped editor on the headless back-end, with the product's data set
// and resources (tools/EditorSnapshot): what a user waits for and what the
// open editor costs.
//
// - BM_EditorAttachToFirstPaint: a fresh editor (data set loaded, window
//   opened, first whole frame painted) and its teardown. Goal: under 150 ms.
// - BM_EditorFullFrame/scale2: every view dirty, the whole 1496 x 384 pixel
//   frame painted, with 0 and up to 8 render workers. Goal: at most 4 ms.
// - BM_EditorUnchangedFrame: a render pulse with nothing changed; the
//   counter "painted" must stay 0 (nothing is repainted).
// - BM_EditorMetersAt30Fps: one second of an open editor whose two meters
//   show a running signal, 30 frames (the audio work excluded). Its time is
//   the CPU time of the whole process over the frames, every thread of the
//   editor counted (the render workers too), per second of wall clock; the
//   counter "core_share" is that as a share of one core, "main_share" the
//   main thread's part of it. Goal: at most 0.5 % of a core (5 ms per
//   second).

#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "EditorSnapshot.h"

namespace {

using editorsnapshot::EditorSnapshot;

// The CPU time of a clock (the process's or the calling thread's) in seconds.
double cpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void BM_EditorAttachToFirstPaint(benchmark::State& state) {
    EditorSnapshot shot;
    for (auto _ : state) {
        if (std::string error = shot.open(1.0); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        shot.close();
    }
}
BENCHMARK(BM_EditorAttachToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_EditorFullFrame(benchmark::State& state) {
    // range(0): render workers at most (the processor count that allows
    // that many: one processor gives none).
    const int workers = int(state.range(0));
    EditorSnapshot shot;
    shot.setProcessorCount(workers == 0 ? 1 : workers + 1);
    if (std::string error = shot.open(2.0); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(shot.render(true));
    state.counters["pixels"] = double(shot.width()) * double(shot.height());
}
BENCHMARK(BM_EditorFullFrame)->Name("BM_EditorFullFrame/scale2")->ArgName("workers")->Arg(0)->Arg(2)->Arg(8)
    ->Unit(benchmark::kMillisecond);

void BM_EditorUnchangedFrame(benchmark::State& state) {
    EditorSnapshot shot;
    if (std::string error = shot.open(2.0); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Settle: the first pulses finish what opening started.
    for (int i = 0; i < 10; ++i) shot.render(false);
    int painted = 0;
    for (auto _ : state) painted += shot.render(false) ? 1 : 0;
    state.counters["painted"] = painted;
}
BENCHMARK(BM_EditorUnchangedFrame)->Unit(benchmark::kMicrosecond);

void BM_EditorMetersAt30Fps(benchmark::State& state) {
    EditorSnapshot shot;
    if (std::string error = shot.open(1.0); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    double processTotal = 0.0, mainTotal = 0.0;
    for (auto _ : state) {
        double process = 0.0;
        for (int frame = 0; frame < 30; ++frame) {
            shot.feedSine(-6.0 - 12.0 * (frame % 2), 1.0 / 30.0);
            const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
            const double mainStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            shot.render(false);
            mainTotal += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainStart;
            process += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
        }
        processTotal += process;
        state.SetIterationTime(process);
    }
    const double seconds = double(state.iterations());
    state.counters["core_share"] = processTotal / seconds;
    state.counters["main_share"] = mainTotal / seconds;
}
BENCHMARK(BM_EditorMetersAt30Fps)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
