#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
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
    {1.0, 0.0, 0.0, 0.5, false},     // 4: taps on the newest samples, with feedback
    {1.0, 0.01, 0.0, 0.0, true},     // 5: the defaults with a depth glide
    {10.0, 0.03, 0.0, 0.0, false},   // 6: a fast wide sweep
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
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {1, 0}})
    ->ArgNames({"setting", "avx2"})
    ->Unit(benchmark::kMicrosecond);

// Two engines of a stereo pair (keys 0 and 1) at kRate with their lines, and
// a block of different input for each channel.
struct PairFixture {
    std::vector<double> bufA, bufB;
    CChorusEngine a, b;
    std::vector<double> inA, inB, outA, outB;

    // Values set before the lines (as a host's settings are); false without AVX2.
    bool setUp(const Setting* s) {
        bufA.assign(std::size_t(CChorusEngine::bufferSamplesFor(kRate)), 0.0);
        bufB.assign(bufA.size(), 0.0);
        if (s) {
            a.setValues(s->freq, s->depth, s->delay, s->feedback);
            b.setValues(s->freq, s->depth, s->delay, s->feedback);
        }
        a.setup(kRate, 0, bufA.data(), int(bufA.size()));
        b.setup(kRate, 1, bufB.data(), int(bufB.size()));
        inA.resize(kBlock);
        inB.resize(kBlock);
        outA.assign(kBlock, 0.0);
        outB.assign(kBlock, 0.0);
        for (int i = 0; i < kBlock; ++i) {
            inA[std::size_t(i)] = 0.7 * std::sin(0.0627 * i) + 0.2 * std::sin(0.71 * i);
            inB[std::size_t(i)] = 0.6 * std::sin(0.0419 * i) + 0.1 * std::sin(0.93 * i);
        }
        return a.usesAvx2();
    }
};

// A stereo pair (keys 0 and 1); items are stereo frames, so the time per
// item is the time per frame. Arguments: the setting, and the form: 0 the
// two channels one after the other (each in the one-channel AVX2 form), 1
// side by side through processPair.
void BM_ChorusPair(benchmark::State& state) {
    const Setting& s = kSettings[state.range(0)];
    const int form = int(state.range(1));
    PairFixture f;
    if (!f.setUp(&s)) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    CChorusEngine &a = f.a, &b = f.b;
    std::vector<double> &inA = f.inA, &inB = f.inB, &outA = f.outA, &outB = f.outB;
    int blocks = 0;
    for (auto _ : state) {
        if (s.glide && (blocks++ & 3) == 0) {
            a.setDepth((blocks & 4) ? 0.025 : 0.015);
            b.setDepth((blocks & 4) ? 0.025 : 0.015);
        }
        if (form == 0) {
            a.process(inA.data(), outA.data(), kBlock);
            b.process(inB.data(), outB.data(), kBlock);
        } else {
            CChorusEngine::processPair(a, b, inA.data(), inB.data(), outA.data(), outB.data(), kBlock);
        }
        benchmark::DoNotOptimize(outA.data());
        benchmark::DoNotOptimize(outB.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["ns/frame"] = benchmark::Counter(double(state.iterations()) * kBlock,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChorusPair)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1}})
    ->ArgNames({"setting", "form"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// A stereo pair through processPair in short calls, as hosts with small
// blocks and split automation blocks run it; items are stereo frames.
// Arguments: the call length, and the change: 0 none, 1 a depth change
// every 16 frames (a ramped depth), 2 a delay change every 16 frames.
void BM_ChorusPairShort(benchmark::State& state) {
    const int len = int(state.range(0));
    const int change = int(state.range(1));
    PairFixture f;
    if (!f.setUp(nullptr)) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    CChorusEngine &a = f.a, &b = f.b;
    std::vector<double> &inA = f.inA, &inB = f.inB, &outA = f.outA, &outB = f.outB;
    std::int64_t frames = 0;
    int step = 0;
    for (auto _ : state) {
        for (int pos = 0; pos < kBlock; pos += len) {
            if (change && (pos & 15) == 0) {
                const double v = 0.005 + 0.00002 * double(step++ & 255);
                if (change == 1) {
                    a.setDepth(v);
                    b.setDepth(v);
                } else {
                    a.setDelay(v);
                    b.setDelay(v);
                }
            }
            const int n = kBlock - pos < len ? kBlock - pos : len;
            CChorusEngine::processPair(a, b, inA.data() + pos, inB.data() + pos, outA.data() + pos,
                                       outB.data() + pos, n);
        }
        benchmark::DoNotOptimize(outA.data());
        benchmark::DoNotOptimize(outB.data());
        benchmark::ClobberMemory();
        frames += kBlock;
    }
    state.SetItemsProcessed(frames);
    state.counters["ns/frame"] =
        benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChorusPairShort)
    ->ArgsProduct({{1, 2, 3, 4, 8, 16, 32, 512}, {0, 1, 2}})
    ->ArgNames({"length", "change"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
