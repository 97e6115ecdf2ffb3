#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "Audio/Processes/CModMix2.h"
#include "ModuleTestSupport.h"

using modtest::Rig;

namespace {

double wet(std::int64_t n) { return std::sin(0.02 * double(n)); }
double dry(std::int64_t n) { return 0.3 * std::cos(0.005 * double(n)) - 0.1; }

TEST(CModMix2ModuleTest, MixLawAndMidGain) {
    enum Result { kWetBlock, kDryBlock, kMixed };
    struct Case {
        double mix, midGain;
        Result result;
        double weight;  // of the dry input (0 when a block is passed)
        double gain;    // extra factor
    };
    const double mid = std::pow(10.0, 2.67 / 20.0);  // 1.35988
    const Case cases[] = {
        {0.0, 2.67, kWetBlock, 0.0, 1.0},   // 0 %: the wet input block itself
        {1.0, 2.67, kDryBlock, 0.0, 1.0},   // 100 %: the dry input block itself
        {0.5, 2.67, kMixed, 0.5, mid},      // +2.67 dB in the middle
        {0.5, 0.0, kMixed, 0.5, 1.0},
        {0.25, 0.0, kMixed, 0.5 - 0.5 * std::cos(3.141592653589793 * 0.25), 1.0},
        {0.25, 6.0, kMixed, 0.5 - 0.5 * std::cos(3.141592653589793 * 0.25),
         std::pow(10.0, 6.0 * std::pow(std::sin(3.141592653589793 * 0.25), 4) / 20.0)},
        {1e-6, 2.67, kWetBlock, 0.0, 1.0},  // w below 1e-10
        {0.999999, 2.67, kDryBlock, 0.0, 1.0},  // w at least 0.9999999999
        {0.9999, 0.0, kMixed, 0.5 - 0.5 * std::cos(3.141592653589793 * 0.9999), 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mix " << c.mix << " mid " << c.midGain);
        Rig<CModMix2> rig;
        modtest::setValue(rig.param(0, true), 0, c.mix);
        rig.process->setMidGain(c.midGain);
        rig.init();
        rig.channels({{0, 0, 0}});
        rig.secondChannels({{0, 0, 0}});
        rig.source->signal.push_back(wet);
        rig.second->signal.push_back(dry);
        rig.source->keep = rig.second->keep = true;
        rig.run(2);
        const double* block = rig.sink->seen[0].block;
        EXPECT_EQ(block == rig.source->kept[0], c.result == kWetBlock);
        EXPECT_EQ(block == rig.second->kept[0], c.result == kDryBlock);
        const std::vector<double>& out = rig.out(0);
        for (std::size_t j = 0; j < out.size(); ++j) {
            const double a = wet(std::int64_t(j)), b = dry(std::int64_t(j));
            const double expected = c.result == kWetBlock ? a : c.result == kDryBlock ? b : ((b - a) * c.weight + a) * c.gain;
            ASSERT_NEAR(out[j], expected, 1e-14) << j;
        }
    }
}

TEST(CModMix2ModuleTest, MixIsWrittenIntoTheWetBlockOnlyWhenNothingElseHoldsIt) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(testing::Message() << "wet block held elsewhere: " << held);
        Rig<CModMix2> rig;
        modtest::setValue(rig.param(0, true), 0, 0.5);
        rig.init();
        rig.channels({{0, 0, 0}});
        rig.secondChannels({{0, 0, 0}});
        rig.source->signal.push_back(wet);
        rig.second->signal.push_back(dry);
        std::vector<const double*> wetBlocks;
        for (int b = 0; b < 2; ++b) {
            // Without a further holder the source gives the wet block's only
            // reference to the mix.
            rig.source->keep = held;
            rig.runBlock();
            wetBlocks.push_back(rig.sink->seen.back().block);
            if (held) {
                ASSERT_EQ(rig.source->kept.size(), 1u);
                const double* kept = rig.source->kept[0];
                EXPECT_NE(wetBlocks.back(), kept);
                // The held wet block still carries the wet signal.
                for (std::uint32_t j = 0; j < 512; ++j)
                    ASSERT_EQ(kept[j], wet(std::int64_t(b) * 512 + j)) << j;
            }
        }
        const std::vector<double>& out = rig.out(0);
        ASSERT_EQ(out.size(), 1024u);
        for (std::size_t j = 0; j < out.size(); ++j) {
            const double a = wet(std::int64_t(j)), b = dry(std::int64_t(j));
            ASSERT_NEAR(out[j], (b - a) * 0.5 + a, 1e-14) << j;
        }
    }
}

TEST(CModMix2ModuleTest, MixIsExactAtEveryBlockLength) {
    // Short blocks and lengths with every remainder of the vector groups,
    // mixed in place and into a new block, with and without the mid gain:
    // each sample is the scalar mix of the weight and gain factor.
    for (const std::uint32_t len : {8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 33u, 39u}) {
        for (const bool held : {false, true}) {
            for (const double midGain : {0.0, 2.67}) {
                SCOPED_TRACE(testing::Message() << "length " << len << " held " << held << " mid " << midGain);
                Rig<CModMix2> rig(44100.0, len);
                modtest::setValue(rig.param(0, true), 0, 0.3);
                rig.process->setMidGain(midGain);
                rig.init();
                rig.channels({{0, 0, 0}});
                rig.secondChannels({{0, 0, 0}});
                rig.second->setBlockLength(len);
                rig.source->signal.push_back(wet);
                rig.second->signal.push_back(dry);
                rig.source->keep = held;
                rig.run(2);
                const auto* m = static_cast<CModMix2Module*>(rig.process->slot(0)->module);
                const double w = m->getWeight(), g = m->getGainFactor();
                EXPECT_EQ(g == 1.0, midGain == 0.0);
                const std::vector<double>& out = rig.out(0);
                ASSERT_EQ(out.size(), 2u * len);
                for (std::size_t j = 0; j < out.size(); ++j) {
                    const double a = wet(std::int64_t(j)), b = dry(std::int64_t(j));
                    ASSERT_EQ(out[j], ((b - a) * w + a) * g) << j;
                }
            }
        }
    }
}

// A stereo mix runs both channels in one call while both modules mix in
// place with the same weight and gain: the flag must follow every change of
// either channel's weight or pass, and the shared call must give each channel
// its own scalar mix (a held wet block leaves each module to its own block).
TEST(CModMix2ModuleTest, StereoPairMixesTogetherOnlyWhileBothChannelsMixAlike) {
    struct Step {
        std::int32_t group;  // the group whose mix changes (-1: none)
        double mix;
        bool keep;  // the wet source holds its blocks as well
        bool pair;
    };
    const Step steps[] = {
        {-1, 0.0, false, true},  // both at 0.3
        {1, 0.6, false, false},  // the weights differ
        {1, 0.3, false, true},   // alike again
        {-1, 0.0, true, true},   // wet blocks held elsewhere: each mixes into a new block
        {0, 0.0, false, false},  // channel 0 passes its wet block
        {0, 0.3, false, true},
    };
    auto wetOf = [](int c) { return [c](std::int64_t n) { return std::sin(0.02 * double(n) + c); }; };
    auto dryOf = [](int c) { return [c](std::int64_t n) { return 0.3 * std::cos(0.005 * double(n) * (c + 1)) - 0.1; }; };
    // Without a mid gain both channels' gain factors are 1: only the weights
    // tell them apart. The lengths cover the short form and, in the vector
    // form, every remainder past the groups of four, with and without a
    // single group before the steps of eight.
    for (const auto& [len, midGain] :
         {std::pair{1u, 2.67}, std::pair{5u, 0.0}, std::pair{7u, 2.67}, std::pair{8u, 2.67}, std::pair{10u, 0.0},
          std::pair{11u, 2.67}, std::pair{12u, 2.67}, std::pair{13u, 0.0}, std::pair{13u, 2.67}, std::pair{15u, 0.0},
          std::pair{32u, 0.0}, std::pair{32u, 2.67}, std::pair{33u, 2.67}, std::pair{39u, 0.0}}) {
        SCOPED_TRACE(testing::Message() << "length " << len << " mid " << midGain);
        Rig<CModMix2> rig(44100.0, len);
        CAudioParamStorage& mix = rig.param(CModMix2Module::kParamMix);
        modtest::setValue(mix, 0, 0.3);
        modtest::setValue(mix, 1, 0.3);
        rig.process->setMidGain(midGain);
        rig.init();
        rig.channels({{0, 0, 0}, {1, 1, 0}});
        rig.secondChannels({{0, 0, 0}, {1, 1, 0}});
        rig.second->setBlockLength(len);
        for (int c = 0; c < 2; ++c) {
            rig.source->signal.push_back(wetOf(c));
            rig.second->signal.push_back(dryOf(c));
        }
        std::int64_t done = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(testing::Message() << "step at " << done);
            if (step.group >= 0) rig.change(CModMix2Module::kParamMix, step.group, step.mix);
            rig.source->keep = step.keep;
            rig.clearOutput();
            rig.run(2);
            EXPECT_EQ(rig.process->mixesAsPair(), step.pair);
            for (int c = 0; c < 2; ++c) {
                const auto* m = static_cast<const CModMix2Module*>(rig.process->slot(c)->module);
                const double w = m->getWeight(), g = m->getGainFactor();
                const std::vector<double>& out = rig.out(std::size_t(c));
                ASSERT_EQ(out.size(), 2u * len);
                for (std::size_t j = 0; j < out.size(); ++j) {
                    const double a = wetOf(c)(done + std::int64_t(j)), b = dryOf(c)(done + std::int64_t(j));
                    ASSERT_EQ(out[j], m->passesFirst() ? a : ((b - a) * w + a) * g) << "channel " << c << " at " << j;
                }
                if (step.keep) {
                    // The held wet block is left as the source made it.
                    const double* kept = rig.source->kept.at(std::size_t(c));
                    for (std::uint32_t j = 0; j < len; ++j)
                        ASSERT_EQ(kept[j], wetOf(c)(done + std::int64_t(len + j))) << "channel " << c << " at " << j;
                }
            }
            done += 2 * std::int64_t(len);
        }
    }
}

TEST(CModMix2ModuleTest, MixAtHalfWeighsEachInputWithTheMidGain) {
    Rig<CModMix2> rig;
    modtest::setValue(rig.param(0, true), 0, 0.5);
    rig.process->setMidGain(2.67);
    rig.init();
    rig.channels({{0, 0, 0}});
    rig.secondChannels({{0, 0, 0}});
    rig.source->signal.push_back([](std::int64_t) { return 1.0; });
    rig.second->signal.push_back([](std::int64_t) { return 0.0; });
    rig.run(1);
    EXPECT_NEAR(rig.out(0)[0], 0.5 * 1.35988, 1e-5);
    auto* m = static_cast<CModMix2Module*>(rig.process->slot(0)->module);
    EXPECT_NEAR(m->getGainFactor(), std::pow(10.0, 2.67 / 20.0), 1e-15);
}

TEST(CModMix2ModuleTest, SecondInputChannelIsFoundByGroupAndId) {
    struct Case {
        std::vector<TestChannelSpec> port1;
        double expected;  // the output: which port-1 channel is mixed in (100 %)
    };
    // Port 0 carries channel 1 of group 1; port 1's channel k carries k + 10.
    const Case cases[] = {
        {{{1, 1, 0}, {2, 1, 0}}, 11.0},  // same id and group
        {{{0, 1, 0}, {2, 1, 0}}, 12.0},  // no id match: the last of the group
        {{{1, 0, 0}}, 1.0},              // none in the group: port 0 passes whatever the mix
    };
    for (const Case& c : cases) {
        Rig<CModMix2> rig;
        modtest::setValue(rig.param(0, true), 1, 1.0);
        rig.init();
        rig.channels({{1, 1, 0}});
        if (c.port1.size() == 1) rig.secondChannels({c.port1[0]});
        else rig.secondChannels({c.port1[0], c.port1[1]});
        rig.source->signal.assign(2, [](std::int64_t) { return 1.0; });
        for (const TestChannelSpec& chanDesc : c.port1) {
            const double value = 10.0 + chanDesc.id;
            rig.second->signal.push_back([value](std::int64_t) { return value; });
        }
        rig.run(1);
        EXPECT_EQ(rig.out(0)[100], c.expected);
    }
}

TEST(CModMix2ModuleTest, DryMixGlidesOverTheCrossfade) {
    Rig<CModMix2> rig;
    modtest::setValue(rig.param(0, true), 0, 0.0);
    rig.process->setCrossfadeSeconds(0.015);
    rig.init();
    rig.channels({{0, 0, 0}});
    rig.secondChannels({{0, 0, 0}});
    rig.source->signal.push_back([](std::int64_t) { return 1.0; });
    rig.second->signal.push_back([](std::int64_t) { return -1.0; });
    rig.run(1);
    rig.clearOutput();
    rig.change(0, 0, 1.0);
    rig.run(3);
    const std::vector<double>& out = rig.out(0);
    for (std::size_t j = 0; j < 662; ++j)
        ASSERT_NEAR(out[j], std::cos(3.141592653589793 * double(j) / 662.0), 1e-11) << j;
    EXPECT_EQ(out.back(), -1.0);
}

// While the module is its first input's only reader, that input is left out
// of the process's release list: the in-place mix, the mix into a new block
// (the first block held elsewhere) and the passes of either input must each
// leave it empty, and a crossfade, whose two modules read it, gives it back
// to the list.
TEST(CModMix2ModuleTest, InputBlocksAreReleasedOnceThroughMixChangesAndFades) {
    Rig<CModMix2> rig;
    modtest::setValue(rig.param(CModMix2Module::kParamMix, true), 0, 0.5);
    rig.process->setCrossfadeSeconds(0.015);
    rig.init();
    rig.channels({{0, 0, 0}, {1, 0, 0}});
    rig.secondChannels({{0, 0, 0}, {1, 0, 0}});
    modtest::expectBlocksReleasedOnce(rig, {
                                               {-1, 0, 0.0, false, 3},  // mixed in place
                                               {-1, 0, 0.0, true, 3},   // mixed into a new block
                                               {CModMix2Module::kParamMix, 0, 0.0, false, 1},  // fade starts
                                               {CModMix2Module::kParamMix, 0, 1.0, true, 1},   // changed mid-fade
                                               {-1, 0, 0.0, false, 6},  // second input passed
                                               {CModMix2Module::kParamMix, 0, 0.0, false, 6},  // first passed
                                               {-1, 0, 0.0, true, 3},
                                               {CModMix2Module::kParamMix, 0, 0.3, false, 6},
                                           });
    EXPECT_EQ(rig.process->fadingCount(), 0);
}

}  // namespace
