#include <gtest/gtest.h>

#include <cmath>

#include "Audio/Processes/CModGain.h"
#include "ModuleDefTestSupport.h"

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

}  // namespace
