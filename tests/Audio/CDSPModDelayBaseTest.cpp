#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "Audio/CAudioBlockPoolSet.h"
#include "Audio/CDSPModDelay.h"
#include "AudioAllocProbe.h"

namespace {

using Samples = std::vector<double>;

// Sample-by-sample model of a one-tap line (ring blocks of 1024 samples,
// minimum length = fade length) with an unbounded history. When the ring
// grows, history older than the old ring reads as the fill value.
struct RefLine {
    int fadeLength;
    bool prefill;
    double fill;
    bool fresh = true;
    Samples x;
    long lostBefore = 0;
    int ring = 0;
    int delay = 0, previous = 0, pending = -1;
    bool fading = false;
    int remaining = 0;
    double w = 0, pw = 0, k = 0;

    RefLine(int n, bool prefillFlag, double fillValue = 0.0) : fadeLength(n), prefill(prefillFlag), fill(fillValue) {
        refit();
    }

    void refit() {
        int need = std::max(fading ? std::max(delay, previous) : delay, fadeLength);
        int length = (need + 1024 + 255) / 1024 * 1024;
        if (length > ring) lostBefore = std::max(lostBefore, long(x.size()) - ring);
        ring = length;
    }
    void startWeights() {
        const double step = std::numbers::pi / fadeLength;
        remaining = fadeLength;
        w = 0.5;
        pw = 0.5 * std::sin(std::numbers::pi / 2.0 - step);
        k = 2.0 * std::cos(step);
    }
    void setDelay(int d) {
        if (fading) {
            pending = d == delay ? -1 : d;
            return;
        }
        if (d == delay) return;
        if (fresh) {
            delay = d;
            refit();
            return;
        }
        previous = delay;
        delay = d;
        fading = true;
        startWeights();
        refit();
    }
    void reset() {
        x.clear();
        lostBefore = 0;
        fresh = true;
        if (fading) {
            fading = false;
            if (pending != -1) {
                delay = pending;
                refit();
            }
            pending = -1;
        }
    }
    double value(long m) const { return m < 0 || m < lostBefore ? fill : x[m]; }
    double step(double in) {
        if (fresh) {
            if (prefill) fill = in;
            fresh = false;
        }
        x.push_back(in);
        const long n = long(x.size()) - 1;
        if (!fading) return value(n - delay);
        double out = (w + 0.5) * value(n - previous) + (0.5 - w) * value(n - delay);
        double next = k * w - pw;
        pw = w;
        w = next;
        if (--remaining == 0) {
            if (pending != -1) {
                previous = delay;
                delay = pending;
                pending = -1;
                startWeights();
            } else {
                fading = false;
            }
            refit();
        }
        return out;
    }
    Samples run(const Samples& in) {
        Samples out;
        for (double s : in) out.push_back(step(s));
        return out;
    }
};

Samples rampSamples(int n, double start = 1.0) {
    Samples s(n);
    for (int i = 0; i < n; ++i) s[i] = start + i;
    return s;
}

Samples noise(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    Samples s(n);
    for (double& v : s) v = d(gen);
    return s;
}

class CDSPModDelayBaseTest : public ::testing::Test {
protected:
    CAudioBlockPoolSet set;
    CAudioBlockPool* pool = set.getPool(0);

    std::unique_ptr<CDSPModDelay> makeLine(double sampleRate = 44100.0, bool prefill = false) {
        const int n = CDSPModDelayBase::fadeLengthFor(sampleRate);
        return std::unique_ptr<CDSPModDelay>(
            new CDSPModDelay(pool, CDSPModDelayBase::kLinkBlockSize, n, 0.0, prefill, n));
    }

    // Runs the line over in[from, from + count) as one link block; shared
    // makes the block look referenced elsewhere too.
    void runBlock(CDSPModDelayBase& line, const double* in, double* out, int count, bool shared = false) {
        double* block = pool->alloc(std::max(count, 1) * 8);
        std::copy(in, in + count, block);
        if (shared) CAudioBlockPool::addRef(block);
        double* original = block;
        line.run(block, count);
        std::copy(block, block + count, out);
        CAudioBlockPool::release(block);
        if (shared) {
            EXPECT_NE(block, original);
            EXPECT_EQ(CAudioBlockPool::refCount(original), 1u);
            for (int i = 0; i < count; ++i) ASSERT_EQ(original[i], in[i]);
            CAudioBlockPool::release(original);
        }
    }

    Samples run(CDSPModDelayBase& line, const Samples& in, bool shared = false) {
        Samples out(in.size());
        runBlock(line, in.data(), out.data(), int(in.size()), shared);
        return out;
    }

    // Runs in random call sizes (1..maxCall), some of them on shared blocks.
    Samples runRandom(CDSPModDelayBase& line, const Samples& in, std::mt19937& gen, int maxCall) {
        Samples out(in.size());
        std::uniform_int_distribution<int> size(1, maxCall);
        std::bernoulli_distribution shared(0.3);
        std::size_t done = 0;
        while (done < in.size()) {
            int c = std::min<int>(size(gen), int(in.size() - done));
            runBlock(line, in.data() + done, out.data() + done, c, shared(gen));
            done += std::size_t(c);
        }
        return out;
    }
};

}  // namespace

TEST_F(CDSPModDelayBaseTest, FadeLengthIsFifteenMillisecondsRoundedHalfAway) {
    const struct {
        double rate;
        int samples;
    } cases[] = {{44100, 662}, {48000, 720}, {96000, 1440}, {22050, 331}, {11025, 165}, {1.0, 1}};
    for (const auto& c : cases) EXPECT_EQ(CDSPModDelayBase::fadeLengthFor(c.rate), c.samples) << c.rate;
}

TEST_F(CDSPModDelayBaseTest, NewLineHasItsFirstRingAndDefaults) {
    auto line = makeLine();
    EXPECT_EQ(line->blockSize(), 1024);
    EXPECT_EQ(line->fadeLength(), 662);
    EXPECT_EQ(line->minLength(), 662);
    EXPECT_TRUE(line->isFresh());
    EXPECT_EQ(line->blockCount(), 1);
    EXPECT_EQ(line->ringLength(), 1024);
    EXPECT_EQ(line->writeBlock(), 0);
    EXPECT_EQ(line->writePosition(), 1024);
    EXPECT_EQ(line->slotBlock(0), nullptr);  // taken on first use
    EXPECT_EQ(line->tapA().delay, 0);
    EXPECT_EQ(line->tapA().gain, 0.5);
    EXPECT_FALSE(line->hasTwoTaps());
    EXPECT_TRUE(line->mode() == &CDSPModDelayBase::processSingle);
}

TEST_F(CDSPModDelayBaseTest, DelayZeroIsTheIdentity) {
    auto line = makeLine();
    std::mt19937 gen(5);
    Samples in = noise(20000, 1);
    Samples out = runRandom(*line, in, gen, 3000);
    EXPECT_EQ(out, in);
}

TEST_F(CDSPModDelayBaseTest, RingHoldsTheDelayPlusOneChunk) {
    const struct {
        int delay;
        int blocks;
    } cases[] = {{0, 1}, {768, 1}, {769, 2}, {1792, 2}, {1793, 3}, {7936, 8}, {7937, 9}, {20000, 20}};
    for (const auto& c : cases) {
        auto line = makeLine();
        line->setDelay(c.delay);  // fresh: at once
        EXPECT_EQ(line->blockCount(), c.blocks) << c.delay;
        EXPECT_EQ(line->ringLength(), c.blocks * 1024);
        EXPECT_FALSE(line->tapA().fading);
    }
    // The minimum length counts like a delay.
    std::unique_ptr<CDSPModDelay> longMin(new CDSPModDelay(pool, 1024, 100, 0.0, false, 2000));
    EXPECT_EQ(longMin->blockCount(), 3);
}

// Beyond the slots kept inside the object the ring has its own slot array;
// the output is the same delayed signal.
TEST_F(CDSPModDelayBaseTest, LongDelayOutputIsTheDelayedInput) {
    for (int delay : {1, 255, 256, 257, 1023, 1024, 9000}) {
        auto line = makeLine();
        line->setDelay(delay);
        RefLine ref(662, false);
        ref.setDelay(delay);
        std::mt19937 gen(delay);
        Samples in = noise(30000, unsigned(delay));
        EXPECT_EQ(runRandom(*line, in, gen, 2000), ref.run(in)) << delay;
    }
}

TEST_F(CDSPModDelayBaseTest, FirstOutputsAreTheFillValueAfterCreationAndReset) {
    for (bool prefill : {false, true}) {
        SCOPED_TRACE(prefill);
        auto line = makeLine(44100.0, prefill);
        line->setDelay(50);
        Samples empty;
        run(*line, empty);  // a run of no samples leaves a prefilling line fresh
        EXPECT_EQ(line->isFresh(), prefill);

        Samples first = run(*line, rampSamples(200, 0.7));
        for (int i = 0; i < 50; ++i) ASSERT_EQ(first[i], prefill ? 0.7 : 0.0) << i;
        EXPECT_EQ(first[50], 0.7);

        line->reset();
        EXPECT_TRUE(line->isFresh());
        for (int s = 0; s < line->blockCount(); ++s) EXPECT_EQ(line->slotBlock(s), nullptr);
        Samples second = run(*line, rampSamples(200, -0.3));
        for (int i = 0; i < 50; ++i) ASSERT_EQ(second[i], prefill ? -0.3 : 0.0) << i;
        EXPECT_EQ(second[50], -0.3);
    }
}

// A ramp makes every sample of the fade visible: the old delay's sample is
// above the new one's, so the fade runs strictly between them for exactly
// N - 1 samples after its first (which is still all old).
TEST_F(CDSPModDelayBaseTest, DelayChangeCrossfadesOverExactlyFifteenMilliseconds) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        auto line = makeLine(rate);
        const int n = CDSPModDelayBase::fadeLengthFor(rate);
        line->setDelay(10);
        Samples in = rampSamples(6000);
        run(*line, Samples(in.begin(), in.begin() + 2000));
        line->setDelay(40);
        EXPECT_TRUE(line->tapA().fading);
        EXPECT_TRUE(line->mode() == &CDSPModDelayBase::processSingleFade);
        Samples out = run(*line, Samples(in.begin() + 2000, in.end()));
        for (int m = 0; m < 4000; ++m) {
            const double oldValue = in[2000 + m - 10], newValue = in[2000 + m - 40];
            if (m == 0) {
                ASSERT_EQ(out[m], oldValue);
            } else if (m < n) {
                ASSERT_LT(out[m], oldValue) << m;
                ASSERT_GT(out[m], newValue) << m;
                // Old weight 0.5 + 0.5 cos(pi m / N).
                ASSERT_NEAR((out[m] - newValue) / 30.0, 0.5 + 0.5 * std::cos(std::numbers::pi * m / n), 1e-9);
            } else {
                ASSERT_EQ(out[m], newValue) << m;
            }
        }
        EXPECT_FALSE(line->tapA().fading);
        EXPECT_TRUE(line->mode() == &CDSPModDelayBase::processSingle);
    }
}

// Growing the ring for a longer delay keeps the history that the old side of
// the fade reads, and shrinking it after the fade keeps what the new delay
// reads: the output follows the model sample for sample.
TEST_F(CDSPModDelayBaseTest, RingCoversBothDelaysDuringAFadeAndShrinksAfter) {
    auto line = makeLine();
    RefLine ref(662, false);
    line->setDelay(100);
    ref.setDelay(100);
    Samples in = noise(20000, 3);
    auto segment = [&](int from, int to) {
        Samples part(in.begin() + from, in.begin() + to);
        ASSERT_EQ(run(*line, part), ref.run(part)) << from;
    };
    segment(0, 1100);  // write offset 76 < 100: the old side reads behind the write block
    EXPECT_EQ(line->blockCount(), 1);

    ref.setDelay(3000);
    line->setDelay(3000);
    EXPECT_EQ(line->blockCount(), 4);
    segment(1100, 1101);  // first fade sample: all old, from before the growth
    segment(1101, 1500);
    EXPECT_TRUE(line->tapA().fading);
    segment(1500, 6000);
    EXPECT_FALSE(line->tapA().fading);
    EXPECT_EQ(line->blockCount(), 4);

    ref.setDelay(100);
    line->setDelay(100);
    EXPECT_EQ(line->blockCount(), 4);
    EXPECT_EQ(line->tapA().previousDelay, 3000);
    segment(6000, 6500);
    EXPECT_EQ(line->blockCount(), 4);
    segment(6500, 9000);
    EXPECT_EQ(line->blockCount(), 1);
    segment(9000, 20000);
}

TEST_F(CDSPModDelayBaseTest, ChangeDuringAFadeWaitsForItsEnd) {
    auto line = makeLine();
    RefLine ref(662, false);
    line->setDelay(2000);
    ref.setDelay(2000);
    Samples in = noise(12000, 4);
    auto segment = [&](int from, int to) {
        Samples part(in.begin() + from, in.begin() + to);
        ASSERT_EQ(run(*line, part), ref.run(part)) << from;
    };
    segment(0, 3000);
    line->setDelay(100);
    ref.setDelay(100);
    segment(3000, 3300);
    line->setDelay(1500);
    ref.setDelay(1500);
    EXPECT_EQ(line->tapA().pendingDelay, 1500);
    EXPECT_EQ(line->tapA().delay, 100);
    segment(3300, 3662);  // the first fade ends here; the second starts
    EXPECT_TRUE(line->tapA().fading);
    EXPECT_EQ(line->tapA().previousDelay, 100);
    EXPECT_EQ(line->tapA().delay, 1500);
    EXPECT_EQ(line->tapA().pendingDelay, -1);
    EXPECT_EQ(line->blockCount(), 2);  // sized for 1500 and 100
    segment(3662, 8000);
    EXPECT_FALSE(line->tapA().fading);

    // Asking for the current target during a fade cancels a waiting change.
    line->setDelay(600);
    ref.setDelay(600);
    segment(8000, 8100);
    line->setDelay(900);
    ref.setDelay(900);
    line->setDelay(600);
    ref.setDelay(600);
    EXPECT_EQ(line->tapA().pendingDelay, -1);
    segment(8100, 8762);
    EXPECT_FALSE(line->tapA().fading);
    EXPECT_EQ(line->tapA().delay, 600);
    segment(8762, 12000);
}

TEST_F(CDSPModDelayBaseTest, ResetEndsAFadeOnItsPendingTarget) {
    auto line = makeLine();
    line->setDelay(300);
    run(*line, noise(2000, 6));
    line->setDelay(500);
    run(*line, noise(100, 7));
    line->setDelay(700);
    line->reset();
    EXPECT_FALSE(line->tapA().fading);
    EXPECT_EQ(line->tapA().delay, 700);
    EXPECT_EQ(line->tapA().pendingDelay, -1);
    EXPECT_TRUE(line->mode() == &CDSPModDelayBase::processSingle);
    EXPECT_EQ(line->writePosition(), line->ringLength());

    // Fresh again: a change takes effect at once and the history is gone.
    line->setDelay(20);
    EXPECT_FALSE(line->tapA().fading);
    Samples in = rampSamples(100);
    Samples out = run(*line, in);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(out[i], i < 20 ? 0.0 : in[i - 20]) << i;
}

TEST_F(CDSPModDelayBaseTest, SharedLinkBlockIsReplacedNotModified) {
    auto line = makeLine();
    line->setDelay(5);
    Samples in = rampSamples(64);
    Samples out = run(*line, in, true);  // checks that the shared block kept its samples
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], i < 5 ? 0.0 : in[i - 5]);

    // An unshared block is worked on in place.
    double* block = pool->alloc(64 * 8);
    std::copy(in.begin(), in.end(), block);
    double* original = block;
    line->run(block, 64);
    EXPECT_EQ(block, original);
    EXPECT_EQ(block[0], 60.0);
    CAudioBlockPool::release(block);
}

// Splitting a run into calls of other sizes (crossing block ends, through
// fades, pending changes, ring growth and shrinking, shared and unshared
// blocks) gives the output of one long run, and that is the model's.
TEST_F(CDSPModDelayBaseTest, RandomCallSizesMatchOneLongRun) {
    struct Event {
        int at;
        int delay;
    };
    const Event events[] = {{0, 700},     {3000, 2500}, {3400, 300},  {4200, 300},  {9000, 5000},
                            {9100, 9000}, {20000, 0},   {20300, 40},  {26000, 40}};
    const int total = 40000;
    Samples in = noise(total, 11);
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        auto whole = makeLine(48000.0, seed % 2 == 0);
        auto pieces = makeLine(48000.0, seed % 2 == 0);
        RefLine ref(720, seed % 2 == 0);
        std::mt19937 gen(seed);
        Samples outWhole, outPieces, outRef;
        for (std::size_t e = 0; e < std::size(events); ++e) {
            ref.setDelay(events[e].delay);
            whole->setDelay(events[e].delay);
            pieces->setDelay(events[e].delay);
            const int end = e + 1 < std::size(events) ? events[e + 1].at : total;
            Samples part(in.begin() + events[e].at, in.begin() + end);
            Samples a = run(*whole, part);
            Samples b = runRandom(*pieces, part, gen, seed == 1 ? 40 : 3000);
            Samples r = ref.run(part);
            outWhole.insert(outWhole.end(), a.begin(), a.end());
            outPieces.insert(outPieces.end(), b.begin(), b.end());
            outRef.insert(outRef.end(), r.begin(), r.end());
        }
        for (int i = 0; i < total; ++i) {
            ASSERT_EQ(outPieces[i], outWhole[i]) << i;
            ASSERT_EQ(outWhole[i], outRef[i]) << i;
        }
    }
}

TEST_F(CDSPModDelayBaseTest, SteadyRunningAllocatesNothing) {
    auto line = makeLine();
    line->setDelay(700);
    Samples in = noise(512, 8);
    // One link block per call, as the process base hands them over; half of
    // them shared, so that the line takes its output blocks from the pool.
    auto block = [&](bool shared) {
        double* b = pool->alloc(512 * 8);
        std::copy(in.begin(), in.end(), b);
        if (shared) CAudioBlockPool::addRef(b);
        double* original = b;
        line->run(b, 512);
        CAudioBlockPool::release(b);
        if (shared) CAudioBlockPool::release(original);
    };
    for (int i = 0; i < 8; ++i) block(i % 2 == 0);
    const std::uint32_t made = pool->madeCount();
    {
        AudioAllocProbe probe;
        for (int i = 0; i < 200; ++i) block(i % 2 == 0);
        EXPECT_EQ(probe.mallocCount(), 0u);
        EXPECT_EQ(probe.chunkGrowth(), 0u);
    }
    EXPECT_EQ(pool->madeCount(), made);

    // Delay changes back and forth, including rings beyond the inline slots:
    // once every size has been seen, blocks and slot arrays come from the pools.
    auto cycle = [&] {
        for (int d : {2600, 700, 9500, 700}) {
            line->setDelay(d);
            for (int i = 0; i < 30; ++i) block(i % 2 == 0);
        }
    };
    cycle();
    cycle();
    const std::uint32_t madeAfterCycles = pool->madeCount();
    {
        AudioAllocProbe probe;
        cycle();
        EXPECT_EQ(probe.mallocCount(), 0u);
        EXPECT_EQ(probe.chunkGrowth(), 0u);
    }
    EXPECT_EQ(pool->madeCount(), madeAfterCycles);
}

// ---- the feedback tap ----

namespace {

// Model of the two-tap line without fades of tap A: the ring holds
// y[n] = x[n] + g y[n - dB] (faded between the old and new feedback while
// tap B fades), the output is y[n - dA].
struct RefFeedback {
    int dA, dB, dBPrev = 0;
    double g, gPrev = 0;
    Samples y;

    RefFeedback(int tapA, int tapB, double gain) : dA(tapA), dB(tapB), g(gain) {}
    bool fading = false;
    int remaining = 0;
    double w = 0, pw = 0, k = 0;

    double at(long m) const { return m < 0 ? 0.0 : y[m]; }
    void change(int d, double gain, int n) {
        dBPrev = dB;
        gPrev = g;
        dB = d;
        g = gain;
        fading = true;
        remaining = n;
        const double step = std::numbers::pi / n;
        w = 0.5;
        pw = 0.5 * std::sin(std::numbers::pi / 2.0 - step);
        k = 2.0 * std::cos(step);
    }
    double step(double in) {
        const long n = long(y.size());
        if (!fading) {
            y.push_back(in + at(n - dB) * g);
        } else {
            const double mix = (w + 0.5) * (gPrev * at(n - dBPrev)) + (0.5 - w) * (g * at(n - dB));
            y.push_back(mix + in);
            double next = k * w - pw;
            pw = w;
            w = next;
            if (--remaining == 0) fading = false;
        }
        return at(n - dA);
    }
};

}  // namespace

TEST_F(CDSPModDelayBaseTest, FeedbackTapRecursesExactlyInAnyCallSize) {
    const struct {
        int dA, dB;
        double g;
    } cases[] = {{0, 3, 0.5}, {500, 3, -0.9}, {0, 300, 0.7}, {200, 1, 0.25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dB);
        auto line = makeLine();
        line->setDelay(c.dA);
        line->setFeedback(c.dB, c.g);
        EXPECT_TRUE(line->hasTwoTaps());
        EXPECT_TRUE(line->mode() == &CDSPModDelayBase::processDual);
        RefFeedback ref(c.dA, c.dB, c.g);
        std::mt19937 gen(unsigned(c.dB));
        Samples in = noise(12000, 9);
        Samples out = runRandom(*line, in, gen, 1500);
        for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], ref.step(in[i])) << i;
    }
}

TEST_F(CDSPModDelayBaseTest, FeedbackChangeCrossfadesTheFedBackSignal) {
    auto line = makeLine();
    line->setDelay(100);
    line->setFeedback(400, 0.3);
    RefFeedback ref(100, 400, 0.3);
    Samples in = noise(10000, 10);
    std::mt19937 gen(12);
    Samples first(in.begin(), in.begin() + 3000);
    Samples out = runRandom(*line, first, gen, 700);
    for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(out[i], ref.step(first[i])) << i;

    line->setFeedback(600, 0.6);
    ref.change(600, 0.6, 662);
    EXPECT_TRUE(line->tapB().fading);
    EXPECT_TRUE(line->mode() == &CDSPModDelayBase::processDualFade);
    Samples rest(in.begin() + 3000, in.end());
    out = runRandom(*line, rest, gen, 700);
    for (std::size_t i = 0; i < rest.size(); ++i) ASSERT_EQ(out[i], ref.step(rest[i])) << i;
    EXPECT_FALSE(line->tapB().fading);
    EXPECT_TRUE(line->mode() == &CDSPModDelayBase::processDual);

    line->clearFeedback();
    EXPECT_FALSE(line->hasTwoTaps());
    EXPECT_TRUE(line->mode() == &CDSPModDelayBase::processSingle);
}
