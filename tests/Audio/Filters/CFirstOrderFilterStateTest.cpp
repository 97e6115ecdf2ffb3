#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include "Audio/Filters/CFilterContext.h"
#include "Audio/Filters/CFilterOpDesc.h"
#include "Audio/Filters/CFirstOrderFilterState.h"

namespace {

// A 128-byte state block as the pool hands it out: 16-byte aligned, with
// garbage in it before set-up.
struct alignas(16) StateBlock {
    unsigned char bytes[CFirstOrderFilterState::kStateBytes];
    StateBlock() { std::memset(bytes, 0xA5, sizeof bytes); }
    CFirstOrderFilterState* state() { return reinterpret_cast<CFirstOrderFilterState*>(bytes); }
};

// Parameter block [b0, b1, a1] of a first-order filter with coefficient k
// (and gain g for the high-pass with gain).
std::vector<double> lowPassParams(double k) { return {k, 0.0, k - 1.0}; }
std::vector<double> highPassParams(double k) { return {1.0 - k, k - 1.0, k - 1.0}; }
std::vector<double> highPassGainParams(double k, double g) {
    return {(1.0 - k) * g, (k - 1.0) * g, k - 1.0};
}

// The coefficient that set-up and update take from a parameter block.
double kOf(const std::vector<double>& params) { return params[2] + 1.0; }

std::vector<double> filterNoise(int n, unsigned seed) {
    std::vector<double> x(static_cast<size_t>(n));
    unsigned v = seed;
    for (double& s : x) {
        v = v * 1664525u + 1013904223u;
        s = double(int(v >> 8) - (1 << 23)) / double(1 << 23);
    }
    return x;
}

// Reference one-pole low-pass output with a per-sample coefficient, written
// as the op defines it.
double lowPassStep(double& y, double k, double x) {
    y = y + k * (x - y);
    return y;
}

}  // namespace

TEST(CFirstOrderFilterState, RampLengthIs15msRoundedHalfAwayFromZero) {
    const struct {
        double fs;
        int n;
    } cases[] = {{44100, 662}, {48000, 720}, {22050, 331}, {11025, 165}, {96000, 1440}, {192000, 2880},
                 {0, 1}, {10, 1}};
    for (const auto& c : cases) EXPECT_EQ(CFirstOrderFilterState::rampLengthFor(c.fs), c.n) << c.fs;
}

TEST(CFirstOrderFilterState, SetUpAppliesCoefficientsAtOnceAndClearsMemory) {
    StateBlock block;
    CFirstOrderFilterState& s = *block.state();
    const auto p = highPassGainParams(0.25, 1.5);
    s.setUp(p.data(), 44100);
    EXPECT_EQ(s.k, 0.25);
    EXPECT_EQ(s.g, p[1] / p[2]);
    EXPECT_DOUBLE_EQ(s.g, 1.5);
    EXPECT_EQ(s.y, 0.0);
    EXPECT_EQ(s.remaining, 0);
    EXPECT_EQ(s.pending, 0);
    EXPECT_EQ(s.rampLength, 662);
}

// Impulse, step and noise responses of the three block ops, run through the
// op table rows, against H(z) = (b0 + b1 z^-1) / (1 + a1 z^-1) computed
// directly from the parameter block.
TEST(CFirstOrderFilterState, BlockOpsRealiseTheirTransferFunctions) {
    CFilterContext context;
    const double k = 0.137;
    const struct {
        int row;
        std::vector<double> params;
    } kinds[] = {{kFilterOpLP1, lowPassParams(k)},
                 {kFilterOpHP1, highPassParams(k)},
                 {kFilterOpHP1Gain, highPassGainParams(k, 0.8)}};
    const int n = 300;
    std::vector<double> impulse(n, 0.0), step(n, 1.0);
    impulse[0] = 1.0;
    const std::vector<double> inputs[] = {impulse, step, filterNoise(n, 5)};

    for (const auto& kind : kinds) {
        for (const auto& in : inputs) {
            StateBlock block;
            std::vector<double> params = kind.params, x = in, out(n, -7.0);
            runParamOp(&context, &filterOpTable[kFilterOpLPHP1Init], 3, block.bytes, params.data(), 44100);
            runBlockOp(&context, &filterOpTable[kind.row], n, out.data(), block.bytes, x.data());

            const double b0 = params[0], b1 = params[1], a1 = params[2];
            double xPrev = 0.0, yPrev = 0.0;
            for (int i = 0; i < n; ++i) {
                const double expected = b0 * x[i] + b1 * xPrev - a1 * yPrev;
                ASSERT_NEAR(out[i], expected, 1e-12) << "row " << kind.row << " sample " << i;
                xPrev = x[i];
                yPrev = expected;
            }
        }
    }
}

TEST(CFirstOrderFilterState, ConstantInputSettles) {
    StateBlock lp, hp, hpg;
    const auto pl = lowPassParams(0.05), ph = highPassParams(0.05), pg = highPassGainParams(0.05, 2.0);
    lp.state()->setUp(pl.data(), 48000);
    hp.state()->setUp(ph.data(), 48000);
    hpg.state()->setUp(pg.data(), 48000);
    std::vector<double> in(2000, 0.75), out(2000);
    lp.state()->processLowPass(out.data(), in.data(), 2000);
    EXPECT_NEAR(out.back(), 0.75, 1e-12);
    hp.state()->processHighPass(out.data(), in.data(), 2000);
    EXPECT_NEAR(out.back(), 0.0, 1e-12);
    hpg.state()->processHighPassGain(out.data(), in.data(), 2000);
    EXPECT_NEAR(out.back(), 0.0, 1e-12);
}

// The glide after an update at 44100 Hz: 662 samples along a raised cosine,
// the first with the old coefficient exactly, the new one exactly from sample
// 662 on.
TEST(CFirstOrderFilterState, UpdateGlidesOverTheRampLength) {
    for (double fs : {44100.0, 48000.0}) {
        const int n = CFirstOrderFilterState::rampLengthFor(fs);
        StateBlock block;
        CFirstOrderFilterState& s = *block.state();
        const auto p0 = lowPassParams(0.2), p1 = lowPassParams(0.6);
        const double k0 = kOf(p0), k1 = kOf(p1);
        s.setUp(p0.data(), fs);

        const std::vector<double> x = filterNoise(n + 50, 11);
        std::vector<double> out(x.size());
        s.processLowPass(out.data(), x.data(), 10);  // some memory first
        s.update(p1.data());
        EXPECT_EQ(s.remaining, n);
        EXPECT_EQ(s.k, k0);  // nothing changes before the next sample

        double yRef = out[9];
        // sample 0 of the glide: the old coefficient unchanged
        s.processLowPass(&out[10], &x[10], 1);
        EXPECT_EQ(out[10], lowPassStep(yRef, k0, x[10]));
        // samples 1 .. n-2: blended by 0.5 + 0.5 cos(pi m / n)
        s.processLowPass(&out[11], &x[11], n - 2);
        for (int m = 1; m < n - 1; ++m) {
            const double c = 0.5 * std::cos(std::numbers::pi * m / n);
            const double km = (0.5 + c) * k0 + (0.5 - c) * k1;
            ASSERT_NEAR(out[size_t(10 + m)], lowPassStep(yRef, km, x[size_t(10 + m)]), 1e-12) << m;
            yRef = out[size_t(10 + m)];
        }
        EXPECT_EQ(s.remaining, 1);
        EXPECT_EQ(s.k, k0);
        // the last glide sample commits the target exactly
        s.processLowPass(&out[size_t(9 + n)], &x[size_t(9 + n)], 1);
        EXPECT_EQ(s.remaining, 0);
        EXPECT_EQ(s.k, k1);
        yRef = out[size_t(9 + n)];
        s.processLowPass(&out[size_t(10 + n)], &x[size_t(10 + n)], 1);
        EXPECT_EQ(out[size_t(10 + n)], lowPassStep(yRef, k1, x[size_t(10 + n)]));
    }
}

// A glide split across blocks of any size gives the same samples as one
// block, bit for bit, including a queued second glide.
TEST(CFirstOrderFilterState, GlideContinuesAcrossBlocks) {
    const int total = 2000;
    const std::vector<double> x = filterNoise(total, 3);
    const auto p0 = highPassGainParams(0.1, 1.0), p1 = highPassGainParams(0.5, 0.5),
               p2 = highPassGainParams(0.3, 2.0);

    auto run = [&](const std::vector<int>& blocks) {
        StateBlock block;
        CFirstOrderFilterState& s = *block.state();
        s.setUp(p0.data(), 44100);
        s.update(p1.data());
        s.update(p2.data());
        std::vector<double> out(total);
        int pos = 0;
        size_t b = 0;
        while (pos < total) {
            const int count = std::min(blocks[b++ % blocks.size()], total - pos);
            s.processHighPassGain(&out[size_t(pos)], &x[size_t(pos)], count);
            pos += count;
        }
        return out;
    };
    const std::vector<double> whole = run({total});
    for (const std::vector<int>& blocks : {std::vector<int>{1}, {7, 100}, {661, 1, 512}, {663}}) {
        const std::vector<double> split = run(blocks);
        ASSERT_EQ(0, std::memcmp(whole.data(), split.data(), whole.size() * sizeof(double)))
            << "first block size " << blocks[0];
    }
}

// Updates during a glide do not disturb it; the last of them starts a second
// full glide when the first ends.
TEST(CFirstOrderFilterState, UpdatesDuringAGlideQueueOnlyTheNewest) {
    const auto p0 = lowPassParams(0.1), p1 = lowPassParams(0.4), p2 = lowPassParams(0.9), p3 = lowPassParams(0.25);
    const double k1 = kOf(p1), k3 = kOf(p3);
    const int n = 662;
    const std::vector<double> x = filterNoise(3 * n, 9);

    StateBlock single, queued;
    single.state()->setUp(p0.data(), 44100);
    queued.state()->setUp(p0.data(), 44100);
    single.state()->update(p1.data());
    queued.state()->update(p1.data());
    std::vector<double> a(x.size()), b(x.size());
    single.state()->processLowPass(a.data(), x.data(), 100);
    queued.state()->processLowPass(b.data(), x.data(), 100);
    queued.state()->update(p2.data());
    queued.state()->update(p3.data());
    EXPECT_EQ(queued.state()->pending, 1);
    EXPECT_EQ(queued.state()->pendingK, k3);

    single.state()->processLowPass(&a[100], &x[100], n - 100);
    queued.state()->processLowPass(&b[100], &x[100], n - 100);
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), size_t(n) * sizeof(double)));  // first glide undisturbed

    CFirstOrderFilterState& q = *queued.state();
    EXPECT_EQ(q.k, k1);
    EXPECT_EQ(q.targetK, k3);
    EXPECT_EQ(q.remaining, n);
    EXPECT_EQ(q.pending, 0);
    EXPECT_EQ(q.c, 0.5);
    queued.state()->processLowPass(&b[size_t(n)], &x[size_t(n)], n);
    EXPECT_EQ(q.remaining, 0);
    EXPECT_EQ(q.k, k3);
}

TEST(CFirstOrderFilterState, OnlyTheGainOpCommitsTheGain) {
    const auto p0 = highPassGainParams(0.2, 1.0), p1 = highPassGainParams(0.3, 0.5);
    std::vector<double> x(800, 0.5), out(800);
    StateBlock hp, hpg;
    hp.state()->setUp(p0.data(), 44100);
    hpg.state()->setUp(p0.data(), 44100);
    hp.state()->update(p1.data());
    hpg.state()->update(p1.data());
    hp.state()->processHighPass(out.data(), x.data(), 800);
    hpg.state()->processHighPassGain(out.data(), x.data(), 800);
    EXPECT_EQ(hp.state()->k, kOf(p1));
    EXPECT_EQ(hpg.state()->k, kOf(p1));
    EXPECT_DOUBLE_EQ(hp.state()->g, 1.0);
    EXPECT_DOUBLE_EQ(hpg.state()->g, 0.5);
}

TEST(CFirstOrderFilterState, SetUpAfterRunningResetsMemoryAndDropsPending) {
    const auto p0 = lowPassParams(0.2), p1 = lowPassParams(0.5), p2 = lowPassParams(0.7);
    StateBlock block;
    CFirstOrderFilterState& s = *block.state();
    s.setUp(p0.data(), 44100);
    std::vector<double> x(100, 1.0), out(100);
    s.processLowPass(out.data(), x.data(), 100);
    s.update(p1.data());
    s.processLowPass(out.data(), x.data(), 10);
    s.update(p2.data());
    ASSERT_NE(s.y, 0.0);
    ASSERT_EQ(s.pending, 1);

    s.setUp(p1.data(), 48000);
    EXPECT_EQ(s.y, 0.0);
    EXPECT_EQ(s.remaining, 0);
    EXPECT_EQ(s.pending, 0);
    EXPECT_EQ(s.k, kOf(p1));
    EXPECT_EQ(s.rampLength, 720);
    s.processLowPass(out.data(), x.data(), 100);
    EXPECT_EQ(s.k, kOf(p1));  // the dropped update never arrives
    EXPECT_EQ(out[0], kOf(p1));
}

// A sample that is not a finite number enters the filter as 0, so the
// memory stays finite: each op, at rest and gliding, gives exactly what it
// gives for the same input with 0 in its place.
TEST(CFirstOrderFilterState, NonFiniteInputCountsAsZero) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> in = filterNoise(1200, 9), zeroed = in;
    for (std::size_t at : {10u, 400u, 401u, 900u}) zeroed[at] = 0.0;
    in[10] = nan;
    in[400] = inf;
    in[401] = -inf;
    in[900] = -nan;
    using Op = void (CFirstOrderFilterState::*)(double*, const double*, std::int32_t);
    const struct {
        const char* name;
        Op op;
        std::vector<double> params;
    } kinds[] = {{"low-pass", &CFirstOrderFilterState::processLowPass, lowPassParams(0.2)},
                 {"high-pass", &CFirstOrderFilterState::processHighPass, highPassParams(0.2)},
                 {"high-pass with gain", &CFirstOrderFilterState::processHighPassGain, highPassGainParams(0.2, 0.7)}};
    for (const auto& kind : kinds)
        for (bool gliding : {false, true}) {
            SCOPED_TRACE(testing::Message() << kind.name << (gliding ? ", gliding" : ""));
            StateBlock a, b;
            std::vector<double> outA(in.size()), outB(in.size());
            for (StateBlock* block : {&a, &b}) {
                block->state()->setUp(kind.params.data(), 44100);
                if (gliding) block->state()->update(lowPassParams(0.01).data());
            }
            (a.state()->*kind.op)(outA.data(), in.data(), std::int32_t(in.size()));
            (b.state()->*kind.op)(outB.data(), zeroed.data(), std::int32_t(zeroed.size()));
            for (std::size_t i = 0; i < in.size(); ++i)
                ASSERT_EQ(std::memcmp(&outA[i], &outB[i], sizeof(double)), 0) << i << ": " << outA[i];
        }
}

// Short blocks, as the host's automation cuts them: a sample that is not a
// finite number at any place of a block (the last, past whole pairs or
// fours, included) still enters as 0; and finite samples whose sum
// overflows give what they give one by one.
TEST(CFirstOrderFilterState, ShortBlocksReadEachBadSampleAsZero) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double huge = std::numeric_limits<double>::max();
    using Op = void (CFirstOrderFilterState::*)(double*, const double*, std::int32_t);
    const Op ops[] = {&CFirstOrderFilterState::processLowPass, &CFirstOrderFilterState::processHighPass,
                      &CFirstOrderFilterState::processHighPassGain};
    const auto params = highPassGainParams(0.2, 0.7);
    for (int length = 1; length <= 9; ++length)
        for (int at = 0; at < length; ++at)
            for (double bad : {nan, inf, -inf})
                for (bool gliding : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "length " << length << ", at " << at << ", " << bad
                                                    << (gliding ? ", gliding" : ""));
                    std::vector<double> in = filterNoise(length, unsigned(7 + length)), zeroed = in;
                    in[std::size_t(at)] = bad;
                    zeroed[std::size_t(at)] = 0.0;
                    for (Op op : ops) {
                        StateBlock a, b;
                        std::vector<double> outA(in.size()), outB(in.size());
                        for (StateBlock* block : {&a, &b}) {
                            block->state()->setUp(params.data(), 44100);
                            if (gliding) block->state()->update(lowPassParams(0.01).data());
                        }
                        (a.state()->*op)(outA.data(), in.data(), length);
                        (b.state()->*op)(outB.data(), zeroed.data(), length);
                        ASSERT_EQ(std::memcmp(outA.data(), outB.data(), in.size() * sizeof(double)), 0);
                        ASSERT_EQ(std::memcmp(a.state(), b.state(), sizeof(CFirstOrderFilterState)), 0);
                    }
                }
    // Finite samples with an overflowing sum: the block as one call and
    // sample by sample agree, and nothing is read as 0.
    const std::vector<double> big = {huge, huge, -huge, 0.5, huge, huge, 1.0};
    for (Op op : ops) {
        StateBlock a, b;
        std::vector<double> outA(big.size()), outB(big.size());
        for (StateBlock* block : {&a, &b}) {
            block->state()->setUp(lowPassParams(0.2).data(), 44100);
            block->state()->update(lowPassParams(0.01).data());
        }
        (a.state()->*op)(outA.data(), big.data(), std::int32_t(big.size()));
        for (std::size_t i = 0; i < big.size(); ++i) (b.state()->*op)(&outB[i], &big[i], 1);
        ASSERT_EQ(std::memcmp(outA.data(), outB.data(), big.size() * sizeof(double)), 0);
    }
}

TEST(CFirstOrderFilterState, EmptyBlockChangesNothing) {
    const auto p0 = lowPassParams(0.2), p1 = lowPassParams(0.5);
    StateBlock block;
    CFirstOrderFilterState& s = *block.state();
    s.setUp(p0.data(), 44100);
    std::vector<double> x(50, 1.0), out(50);
    s.processLowPass(out.data(), x.data(), 50);
    s.update(p1.data());
    s.processLowPass(out.data(), x.data(), 5);
    unsigned char before[sizeof(CFirstOrderFilterState)];
    std::memcpy(before, &s, sizeof before);
    double sentinel = 42.0;
    s.processLowPass(&sentinel, x.data(), 0);
    s.processHighPass(&sentinel, x.data(), 0);
    s.processHighPassGain(&sentinel, x.data(), 0);
    EXPECT_EQ(0, std::memcmp(before, &s, sizeof before));
    EXPECT_EQ(sentinel, 42.0);
}

// Two channels given the same updates run side by side with exactly the bits
// of each run alone: steady, gliding, a queued update starting the next glide
// inside a block, a non-finite sample in one channel only, output written
// over the input, and blocks of every length around the glide's end.
TEST(CFirstOrderFilterState, PairRunsEachLowPassWithItsOwnBits) {
    const auto p0 = lowPassParams(0.1), p1 = lowPassParams(0.6), p2 = lowPassParams(0.35);
    const int total = 1800;
    struct Case {
        const char* name;
        int updates;                // 0 steady, 1 one glide, 2 a glide and a queued one
        int badAt;                  // a NaN in channel b's input there (-1: none)
        int infAt;                  // an infinity in channel a's input there (-1: none)
        bool inPlace;               // the output overwrites the input
        std::vector<int> blocks;    // block lengths, repeated
    };
    const Case cases[] = {
        {"steady", 0, -1, -1, false, {512}},
        {"glide", 1, -1, -1, false, {16}},
        {"queued glide", 2, -1, -1, false, {33, 1, 700}},
        {"bad samples", 2, 680, 700, false, {64}},
        {"in place", 2, 5, 1200, true, {661, 3, 512}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> xa = filterNoise(total, 21), xb = filterNoise(total, 22);
        StateBlock aloneA, aloneB, pairA, pairB;
        for (StateBlock* s : {&aloneA, &aloneB, &pairA, &pairB}) s->state()->setUp(p0.data(), 44100);
        std::vector<double> ra = xa, rb = xb, pa = xa, pb = xb;
        if (c.badAt >= 0) rb[size_t(c.badAt)] = pb[size_t(c.badAt)] = std::numeric_limits<double>::quiet_NaN();
        if (c.infAt >= 0) ra[size_t(c.infAt)] = pa[size_t(c.infAt)] = std::numeric_limits<double>::infinity();
        std::vector<double> oa(total), ob(total), qa(total), qb(total);
        int pos = 0;
        size_t b = 0;
        while (pos < total) {
            const int count = std::min(c.blocks[b++ % c.blocks.size()], total - pos);
            if (pos == 0 && c.updates >= 1) {
                for (StateBlock* s : {&aloneA, &aloneB, &pairA, &pairB}) s->state()->update(p1.data());
            }
            if (pos > 0 && b == 3 && c.updates >= 2) {
                for (StateBlock* s : {&aloneA, &aloneB, &pairA, &pairB}) s->state()->update(p2.data());
            }
            const size_t at = size_t(pos);
            ASSERT_TRUE(CFirstOrderFilterState::inStep(*pairA.state(), *pairB.state()));
            aloneA.state()->processLowPass(c.inPlace ? &ra[at] : &oa[at], &ra[at], count);
            aloneB.state()->processLowPass(c.inPlace ? &rb[at] : &ob[at], &rb[at], count);
            CFirstOrderFilterState::processLowPassPair(*pairA.state(), *pairB.state(), c.inPlace ? &pa[at] : &qa[at],
                                                       &pa[at], c.inPlace ? &pb[at] : &qb[at], &pb[at], count);
            pos += count;
        }
        const std::vector<double>& expectA = c.inPlace ? ra : oa;
        const std::vector<double>& expectB = c.inPlace ? rb : ob;
        const std::vector<double>& gotA = c.inPlace ? pa : qa;
        const std::vector<double>& gotB = c.inPlace ? pb : qb;
        EXPECT_EQ(0, std::memcmp(expectA.data(), gotA.data(), size_t(total) * sizeof(double)));
        EXPECT_EQ(0, std::memcmp(expectB.data(), gotB.data(), size_t(total) * sizeof(double)));
        // The states end as the lone ones do, field by field.
        EXPECT_EQ(0, std::memcmp(aloneA.state(), pairA.state(), sizeof(CFirstOrderFilterState)));
        EXPECT_EQ(0, std::memcmp(aloneB.state(), pairB.state(), sizeof(CFirstOrderFilterState)));
    }
}

// Any field that block processing reads, other than the memory, puts two
// states out of step.
TEST(CFirstOrderFilterState, InStepComparesEveryFieldABlockReads) {
    const auto p0 = lowPassParams(0.1), p1 = lowPassParams(0.6);
    StateBlock a, b;
    a.state()->setUp(p0.data(), 44100);
    b.state()->setUp(p0.data(), 44100);
    a.state()->update(p1.data());
    b.state()->update(p1.data());
    b.state()->y = 0.75;  // the memory is each channel's own
    ASSERT_TRUE(CFirstOrderFilterState::inStep(*a.state(), *b.state()));
    using S = CFirstOrderFilterState;
    const std::vector<std::function<void(S&)>> changes = {
        [](S& s) { s.k += 0.01; },          [](S& s) { s.g += 0.01; },
        [](S& s) { s.targetK += 0.01; },    [](S& s) { s.targetG += 0.01; },
        [](S& s) { s.c += 0.01; },          [](S& s) { s.prevC += 0.01; },
        [](S& s) { s.multiplier += 0.01; }, [](S& s) { s.remaining -= 1; },
        [](S& s) { s.pendingK += 0.01; },   [](S& s) { s.pendingG += 0.01; },
        [](S& s) { s.pending = 1; },        [](S& s) { s.rampLength += 1; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        StateBlock changed = b;
        changes[i](*changed.state());
        EXPECT_FALSE(CFirstOrderFilterState::inStep(*a.state(), *changed.state())) << i;
    }
}
