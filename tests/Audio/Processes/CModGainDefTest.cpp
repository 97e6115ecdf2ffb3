#include <gtest/gtest.h>

#include <cmath>

#include "Audio/CAudioProcessStack.h"
#include "Audio/Processes/CModGain.h"
#include "ModuleDefTestSupport.h"
#include "ModuleTestSupport.h"

namespace {

using moddeftest::ModuleDefFixture;

class CModGainDefTest : public ModuleDefFixture {};

TEST_F(CModGainDefTest, SmoothDefinitionFadesAMuteIntoNoise) {
    // As the product's output gain: smooth update, 15 ms crossfade.
    CAudioProcessDefBase* def =
        makeDef("audio:modGain", "modOutGain", {{"is-smooth-update", "true"}, {"xfade-length", "0.015"}},
                {{"gain", 0, true, "1", "4"}, {"mute", 1, true, "0", "1"}, {"phase-invert", 2, true, "0", "1"}});
    CModGain* gain = buildWired<CModGain>(def, "plugin.modOutGain", {{0, 0, 0}});
    ASSERT_NE(gain, nullptr);
    EXPECT_TRUE(gain->isSmoothUpdate());
    source->signal.push_back([](std::int64_t) { return 0.5; });
    source->keep = true;
    runBlock();
    EXPECT_EQ(sink->seen[0].block, source->kept[0]);  // unity: the input block itself

    setGroupValue("plugin.modOutGain.mute", 0, 1.0);
    for (int i = 0; i < 4; ++i) runBlock();
    const std::vector<double>& out = sink->seen[0].samples;
    EXPECT_NEAR(out[512], 0.5, 1e-15);           // the fade starts at the old output
    EXPECT_NEAR(out[512 + 331], 0.25, 1e-3);     // half way
    for (std::size_t j = 512 + 662; j < out.size(); ++j) ASSERT_LE(std::fabs(out[j]), 2.28e-13) << j;
    EXPECT_EQ(gain->fadingCount(), 0);
}

// As the product's output gain, stacked: while the gain only passes its
// inputs on, the stack hands them straight to the gain's output link without
// running it. Every change must still reach the gain (a new factor, unity
// again, a second channel), and every block must give back every block but
// those the source keeps.
TEST_F(CModGainDefTest, StackedGainIsPassedOverOnlyWhileItPasses) {
    CAudioProcessStack::installFactory();
    CAudioProcessDefBase* def = makeDef("audio:modGain", "modOutGain", {{"is-stacked", "true"}},
                                        {{"gain", 0, true, "1", "4"}, {"mute", 1, true, "0", "1"},
                                         {"phase-invert", 2, true, "0", "1"}});
    auto* stack = buildWired<CAudioProcessStack>(def, "plugin.modOutGain", {{0, 0, 0}});
    ASSERT_NE(stack, nullptr);
    auto input = [](std::int64_t n) { return 0.25 + 0.001 * double(n % 97); };
    source->signal.assign(2, input);
    source->keep = true;
    runBlock();  // the stack's levels are made in its first block
    ASSERT_NE(stack->runList()[0], nullptr);
    auto* gain = dynamic_cast<CModGain*>(stack->runList()[0]);
    ASSERT_NE(gain, nullptr);
    const CAudioBlockPool* pool = poolSet.getPool(0);

    const struct {
        double gain;
        std::uint32_t channels;  // of the source from this step on
        double factor;           // of the output once settled
    } steps[] = {{1.0, 1, 1.0}, {2.0, 1, 2.0}, {1.0, 1, 1.0}, {1.0, 2, 1.0}, {0.5, 2, 0.5}, {1.0, 2, 1.0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "gain " << step.gain << " channels " << step.channels);
        setGroupValue("plugin.modOutGain.gain", 0, step.gain);
        if (step.channels == 2) source->setOutputs({{0, 0, 0}, {1, 0, 0}});
        for (int b = 0; b < 3; ++b) {
            for (auto& seen : sink->seen) seen.samples.clear();
            runBlock();
            ASSERT_EQ(sink->seen.size(), step.channels);
            for (std::uint32_t c = 0; c < step.channels; ++c) {
                // Unity passes the source's block itself.
                EXPECT_EQ(sink->seen[c].block == source->kept[c], step.factor == 1.0) << "block " << b;
                const std::vector<double>& out = sink->seen[c].samples;
                ASSERT_EQ(out.size(), 512u);
                for (std::size_t j = 0; j < out.size(); ++j)
                    ASSERT_EQ(out[j], input(source->position - 512 + std::int64_t(j)) * step.factor) << j;
                EXPECT_EQ(CAudioBlockPool::refCount(source->kept[c]), 1u) << "block " << b;
            }
            // Only the blocks the source keeps are out of the pool.
            EXPECT_EQ(modtest::liveBlocks(pool), std::int64_t(step.channels)) << "block " << b;
        }
        EXPECT_EQ(gain->passesOnly(), step.factor == 1.0);
    }
}

}  // namespace
