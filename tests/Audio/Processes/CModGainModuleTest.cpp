#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../AudioAllocProbe.h"
#include "Audio/CDenormNoiseState.h"
#include "Audio/Processes/CModGain.h"
#include "ModuleTestSupport.h"

using modtest::Rig;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double input(std::int64_t n) { return 0.5 * std::sin(0.01 * double(n)) + 0.25; }

// A gain process with the three parameters (smooth, as the product's
// definitions have them) holding the given values; NaN leaves a storage
// without values.
struct GainRig {
    GainRig(double gain, double mute, double invert, std::uint32_t blockLength = 512) : rig(44100.0, blockLength) {
        const double values[3] = {gain, mute, invert};
        for (int i = 0; i < 3; ++i) {
            CAudioParamStorage& s = rig.param(i, true);
            if (!std::isnan(values[i])) modtest::setValue(s, 0, values[i]);
        }
        rig.process->setCrossfadeSeconds(0.015);
        rig.init();
        rig.channels({{0, 0, 0}});
        rig.source->signal.push_back(input);
        rig.source->keep = true;
    }
    CModGainModule* module() { return static_cast<CModGainModule*>(rig.process->slot(0)->module); }
    Rig<CModGain> rig;
};

TEST(CModGainModuleTest, GainMuteAndPhaseInvert) {
    enum Result { kSameBlock, kScaled, kNoise };
    struct Case {
        double gain, mute, invert;
        Result result;
        double factor;
    };
    const Case cases[] = {
        {1.0, 0.0, 0.0, kSameBlock, 1.0},        // 0 dB passes the input block itself
        {1.0, 0.0, 1.0, kScaled, -1.0},          // phase invert: a new block
        {2.0, 0.0, 0.0, kScaled, 2.0},
        {0.5, 0.0, 0.7, kScaled, -0.5},          // invert from 0.5 on
        {2.0, 0.0, 0.49, kScaled, 2.0},
        {1.0 + 1e-16, 0.0, 0.0, kSameBlock, 1.0 + 1e-16},  // within rounding of unity
        {kNaN, kNaN, kNaN, kSameBlock, 1.0},     // nothing stored: the module defaults
        {2.0, 1.0, 0.0, kNoise, 0.0},            // muted
        {1.0, 0.5, 1.0, kNoise, 0.0},
        {2.0, 0.49, 0.0, kScaled, 2.0},
    };
    for (const Case& c : cases) {
        GainRig g(c.gain, c.mute, c.invert);
        g.rig.run(2);
        SCOPED_TRACE(testing::Message() << "gain " << c.gain << " mute " << c.mute << " invert " << c.invert);
        EXPECT_EQ(g.module()->getFactor(), c.factor);
        EXPECT_EQ(g.module()->isMuted(), c.result == kNoise);
        const double* passed = g.rig.source->kept.at(0);
        EXPECT_EQ(g.rig.sink->seen[0].block == passed, c.result == kSameBlock);
        const std::vector<double>& out = g.rig.out(0);
        ASSERT_EQ(out.size(), 1024u);
        for (std::size_t j = 0; j < out.size(); ++j) {
            if (c.result == kNoise) {
                ASSERT_LE(std::fabs(out[j]), 2.28e-13) << j;
            } else {
                ASSERT_EQ(out[j], input(std::int64_t(j)) * c.factor) << j;
            }
        }
        if (c.result == kNoise) {
            int zeros = 0;
            for (double v : out) zeros += v == 0.0;
            EXPECT_LT(zeros, 3);
        }
    }
}

TEST(CModGainModuleTest, ScalesBlocksOfEveryLength) {
    // Lengths around the vector steps: each sample is the input times the
    // factor.
    for (const std::uint32_t length : {1u, 3u, 4u, 7u, 8u, 13u, 33u}) {
        GainRig g(-0.75, 0.0, 0.0, length);
        g.rig.run(3);
        const std::vector<double>& out = g.rig.out(0);
        ASSERT_EQ(out.size(), 3u * length);
        for (std::size_t j = 0; j < out.size(); ++j) {
            ASSERT_EQ(out[j], input(std::int64_t(j)) * -0.75) << length << " " << j;
        }
    }
}

TEST(CModGainModuleTest, MuteEmitsTheModulesOwnSeededNoise) {
    setDenormNoiseSeed(9000);
    GainRig g(1.0, 1.0, 0.0);
    g.rig.run(1);
    setDenormNoiseSeed(9000);
    CDenormNoiseState expected{};
    seedDenormNoise(expected);
    std::vector<double> noise(512);
    fillDenormNoise(expected, noise.data(), 512);
    EXPECT_EQ(g.rig.out(0), noise);
}

TEST(CModGainModuleTest, MutingFadesIntoNoise) {
    GainRig g(2.0, 0.0, 0.0);
    g.rig.run(1);
    g.rig.clearOutput();
    g.rig.change(CModGainModule::kParamMute, 0, 1.0);
    g.rig.run(4);
    const std::vector<double>& out = g.rig.out(0);
    // 662 samples of raised-cosine crossfade, then noise only.
    for (std::size_t j = 0; j < 662; ++j) {
        const double w = 0.5 + 0.5 * std::cos(3.141592653589793 * double(j) / 662.0);
        ASSERT_NEAR(out[j], w * 2.0 * input(std::int64_t(512 + j)), 1e-11) << j;
    }
    for (std::size_t j = 662; j < out.size(); ++j) ASSERT_LE(std::fabs(out[j]), 2.28e-13) << j;
    EXPECT_TRUE(g.module()->isMuted());
    EXPECT_EQ(g.rig.process->fadingCount(), 0);
}

TEST(CModGainModuleTest, MuteTogglesDoNotAllocate) {
    GainRig g(1.0, 0.0, 0.0);
    g.rig.sink->record = false;
    g.rig.source->keep = false;
    for (int i = 0; i < 4; ++i) {  // warm up: two modules circulate
        g.rig.change(CModGainModule::kParamMute, 0, double(i & 1));
        g.rig.run(3);
    }
    for (int i = 0; i < 20; ++i) {
        g.rig.change(CModGainModule::kParamMute, 0, double(i & 1));  // the parameter side
        AudioAllocProbe probe;
        g.rig.run(3);
        ASSERT_TRUE(probe.allocatedNothing()) << i << ": " << probe.mallocCount() << " mallocs, "
                                              << probe.chunkGrowth() << " chunks";
    }
}

// While the module is its input's only reader, the input is left out of the
// process's release list: passing at unity, scaling (also with the input
// block held elsewhere) and muting must each leave it empty, and a crossfade,
// whose two modules read it, gives it back to the list.
TEST(CModGainModuleTest, InputBlocksAreReleasedOnceThroughGainChangesAndFades) {
    GainRig g(1.0, 0.0, 0.0);
    modtest::expectBlocksReleasedOnce(g.rig, {
                                                 {-1, 0, 0.0, false, 3},                          // unity: passed
                                                 {CModGainModule::kParamGain, 0, 2.0, false, 1},  // fade starts
                                                 {CModGainModule::kParamGain, 0, 0.5, false, 1},  // changed mid-fade
                                                 {-1, 0, 0.0, false, 6},                          // fades run out
                                                 {-1, 0, 0.0, true, 3},                           // scaled, input held
                                                 {CModGainModule::kParamMute, 0, 1.0, false, 6},
                                                 {CModGainModule::kParamMute, 0, 0.0, true, 6},
                                                 {CModGainModule::kParamGain, 0, 1.0, false, 6},
                                                 {-1, 0, 0.0, true, 3},  // unity, input held
                                             });
    EXPECT_FALSE(g.module()->isActive());
    EXPECT_EQ(g.rig.process->fadingCount(), 0);
}

}  // namespace
