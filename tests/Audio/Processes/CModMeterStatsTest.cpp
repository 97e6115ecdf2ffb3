#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <random>
#include <vector>

#include "Audio/Processes/CModMeterStats.h"

namespace {

// The routines, by the flags that select them.
struct Mode {
    const char* name;
    std::uint8_t diff, compression, bias;
    std::int32_t window;
};
const Mode kModes[] = {
    {"level", 0, 0, 0, 0},       {"loudness", 0, 0, 0, 480},  {"compression", 0, 1, 0, 0},
    {"compression+bias", 0, 1, 1, 0}, {"difference", 1, 0, 0, 0}, {"difference+bias", 1, 0, 1, 0},
};

// Statistics set up for a routine with its own history and window memory.
struct StatsRig {
    StatsRig(double rate, std::int32_t holdCount, std::int32_t chunkLength, std::int32_t windowLength = 0) {
        stats = CModMeterStats{};
        stats.gain = 1.0;
        stats.peakGain = 1.0;
        stats.holdCount = holdCount;
        stats.chunkLength = chunkLength;
        stats.timeA = 0.01;
        stats.timeB = 0.05;
        stats.timeC = 0.2;
        history.assign(std::size_t(holdCount), -1.0);
        // Exactly sized, so that any write outside the window is caught.
        window.assign(std::size_t(windowLength > 0 ? windowLength : 0), -1.0);
        stats.useLoudness = windowLength > 0 ? 1 : 0;
        this->rate = rate;
        this->windowLength = windowLength;
    }
    void start() {
        stats.setup(history.data(), window.empty() ? nullptr : window.data(), windowLength, rate);
        stats.restart();
    }
    void start(const Mode& mode) {
        stats.isDiff = mode.diff;
        stats.isCompression = mode.compression;
        stats.useBias = mode.bias;
        start();
    }

    CModMeterStats stats;
    std::vector<double> history, window;
    double rate;
    std::int32_t windowLength;
};

// Two rigs that must agree: the same readings (numbers, not NaN), history
// and window.
void expectSameState(const StatsRig& a, const StatsRig& b) {
    double l1, p1, l2, p2;
    a.stats.getReadings(&l1, &p1);
    b.stats.getReadings(&l2, &p2);
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(a.history, b.history);
    EXPECT_EQ(a.window, b.window);
    EXPECT_TRUE(std::isfinite(l1) && std::isfinite(p1)) << l1 << " " << p1;
}

TEST(CModMeterStatsTest, CoefficientIsTheExactOnePoleOfTheTime) {
    struct Case {
        double t;
        bool allowBypass;
        double expected;
    };
    const Case cases[] = {
        {0.1, true, 0.000960623},
        {3.0, true, 0.0000320356},
        {0.00009, true, 1.0},  // times A and B below 0.1 ms do not smooth
        {0.0, true, 1.0},
    };
    for (const Case& c : cases) {
        const double k = CModMeterStats::coefficient(c.t, 48000.0, c.allowBypass);
        EXPECT_NEAR(k, c.expected, c.expected * 5e-6) << c.t;
    }
    // Time C is always computed: 0.09 ms is a real (fast) low-pass.
    const double fast = CModMeterStats::coefficient(0.00009, 48000.0, false);
    EXPECT_GT(fast, 0.5);
    EXPECT_LT(fast, 1.0);
}

TEST(CModMeterStatsTest, LoudnessStagesAt48000) {
    const CModMeterStats::Stage shelf = CModMeterStats::shelfStage(48000.0);
    const CModMeterStats::Stage high = CModMeterStats::highPassStage(48000.0);
    const double got[] = {shelf.b0, shelf.b1, shelf.b2, shelf.c1, shelf.c2,
                          high.b0,  high.b1,  high.b2,  high.c1,  high.c2};
    const double want[] = {1.535107, -2.691530, 1.198271, 1.690588, -0.732436,
                           0.995030, -1.990060, 0.995030, 1.990047, -0.990072};
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(got[i], want[i], 5e-7) << i;
    EXPECT_EQ(shelf.z1, 0.0);
    EXPECT_EQ(high.z2, 0.0);
}

// The held extreme after each chunk equals the extreme of the last N chunk
// values, for maxima and minima, with many ties.
TEST(CModMeterStatsTest, SlidingExtremeMatchesTheLastNChunks) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, 6);
    for (std::int32_t n : {1, 2, 5, 40}) {
        for (bool maximum : {true, false}) {
            SCOPED_TRACE(testing::Message() << "N=" << n << (maximum ? " max" : " min"));
            StatsRig rig(48000.0, n, 1200);
            rig.stats.isCompression = maximum ? 0 : 1;
            rig.start();
            std::deque<double> last(std::size_t(n), rig.stats.initialValue);
            for (int i = 0; i < 400; ++i) {
                const double v = double(pick(random));
                if (maximum)
                    rig.stats.closeChunkMax(v);
                else
                    rig.stats.closeChunkMin(v);
                last.pop_front();
                last.push_back(v);
                const double want =
                    maximum ? *std::max_element(last.begin(), last.end()) : *std::min_element(last.begin(), last.end());
                // The start value counts as held for the first N chunks.
                if (i >= n) {
                    ASSERT_EQ(rig.stats.heldExtreme, want) << i;
                }
            }
        }
    }
}

TEST(CModMeterStatsTest, EqualChunkValueRestartsTheHoldAge) {
    StatsRig rig(48000.0, 4, 1200);
    rig.start();
    rig.stats.closeChunkMax(5.0);
    EXPECT_EQ(rig.stats.holdAge, 3);
    rig.stats.closeChunkMax(1.0);
    EXPECT_EQ(rig.stats.holdAge, 2);
    rig.stats.closeChunkMax(5.0);  // a tie goes to the newer value
    EXPECT_EQ(rig.stats.holdAge, 3);
    rig.stats.closeChunkMax(1.0);
    rig.stats.closeChunkMax(1.0);
    rig.stats.closeChunkMax(1.0);
    EXPECT_EQ(rig.stats.heldExtreme, 5.0);  // the second 5 is still in the window
    rig.stats.closeChunkMax(1.0);
    EXPECT_EQ(rig.stats.heldExtreme, 1.0);
}

// The loudness power is the sum of the squared weighted samples over the
// last W samples (fewer while the window fills), also for W = 1.
TEST(CModMeterStatsTest, LoudnessSumsTheLastWindowOfWeightedSquares) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    for (std::int32_t w : {1, 3, 64}) {
        SCOPED_TRACE(w);
        StatsRig rig(48000.0, 40, 1200, w);
        rig.start();
        ASSERT_EQ(rig.stats.routine, CModMeterStats::kRoutineLoudness);
        CModMeterStats::Stage hp = CModMeterStats::highPassStage(48000.0);
        CModMeterStats::Stage shelf = CModMeterStats::shelfStage(48000.0);
        std::deque<double> squares;
        for (int i = 0; i < 500; ++i) {
            const double x = sample(random);
            rig.stats.run(&x, &x, 1);
            const double y = shelf.run(hp.run(x));
            squares.push_back(y * y);
            if (squares.size() > std::size_t(w)) squares.pop_front();
            double sum = 0.0;
            for (double e : squares) sum += e;
            ASSERT_NEAR(rig.stats.reading, sum, 1e-12 * (1.0 + sum)) << i;
        }
        double level = 0.0, peak = 0.0;
        rig.stats.getReadings(&level, &peak);
        EXPECT_TRUE(std::isfinite(level));
        EXPECT_NEAR(level, CModMeterStats::kLoudnessScale * std::sqrt(rig.stats.reading / double(w)), 1e-12);
    }
}

// Cutting the samples into runs of any length (the publication points)
// changes nothing: chunks close across run boundaries.
TEST(CModMeterStatsTest, RunsInPiecesEqualOneRun) {
    std::vector<double> x(20000), r(20000);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = 0.5 * std::sin(0.01 * double(i)) * (i > 9000 ? 0.1 : 1.0);
        r[i] = 0.3 * std::cos(0.013 * double(i));
    }
    const std::int32_t pieces[] = {1, 7, 300, 1471, 2};
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.name);
        StatsRig whole(48000.0, 8, 250, m.window), cut(48000.0, 8, 250, m.window);
        for (StatsRig* rig : {&whole, &cut}) rig->start(m);
        whole.stats.run(x.data(), r.data(), std::int32_t(x.size()));
        std::int32_t at = 0, p = 0;
        while (at < std::int32_t(x.size())) {
            const std::int32_t n = std::min(pieces[p++ % 5], std::int32_t(x.size()) - at);
            cut.stats.run(x.data() + at, r.data() + at, n);
            at += n;
        }
        expectSameState(whole, cut);
    }
}

// A sample that is not a finite number, in the input or the reference,
// counts as 0: every routine reads exactly as for 0 in its place, and stays
// a number.
TEST(CModMeterStatsTest, NonFiniteSamplesCountAsZero) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> x(6000), r(6000);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = 0.5 * std::sin(0.01 * double(i));
        r[i] = 0.3 * std::cos(0.013 * double(i));
    }
    for (std::size_t at : {100u, 2000u, 2001u}) x[at] = r[at] = 0.0;
    std::vector<double> xBad = x, rBad = r;
    xBad[100] = nan;
    xBad[2000] = inf;
    rBad[2001] = -inf;
    rBad[100] = nan;
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.name);
        StatsRig clean(48000.0, 8, 250, m.window), bad(48000.0, 8, 250, m.window);
        for (StatsRig* rig : {&clean, &bad}) rig->start(m);
        clean.stats.run(x.data(), r.data(), std::int32_t(x.size()));
        bad.stats.run(xBad.data(), rBad.data(), std::int32_t(xBad.size()));
        expectSameState(clean, bad);
    }
}

// With flush-to-zero on, a long silence drains the slow average to zero: the
// compression reading must stay a number, and come back with the signal.
TEST(CModMeterStatsTest, CompressionWithBiasSurvivesADrainedAverage) {
    StatsRig rig(48000.0, 8, 250);
    rig.stats.isCompression = 1;
    rig.stats.useBias = 1;
    rig.start();
    rig.stats.biasAverage = 0.0;  // what a flushed average becomes
    std::vector<double> silence(4000, 0.0), tone(4000);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5 * std::sin(0.05 * double(i));
    double level = 0.0, peak = 0.0;
    rig.stats.run(silence.data(), silence.data(), std::int32_t(silence.size()));
    rig.stats.getReadings(&level, &peak);
    EXPECT_TRUE(std::isfinite(level) && std::isfinite(peak)) << level << " " << peak;
    rig.stats.run(tone.data(), tone.data(), std::int32_t(tone.size()));
    rig.stats.getReadings(&level, &peak);
    EXPECT_TRUE(std::isfinite(level) && std::isfinite(peak)) << level << " " << peak;
}

}  // namespace
