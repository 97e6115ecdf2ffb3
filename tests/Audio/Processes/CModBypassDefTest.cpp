/*
 * Builds a bypass process from a definition that turns smooth updates on and sets a 0.015 s
 * crossfade, then drives its enable and group-solo parameters through group values and checks the
 * three channels' output. Port 0 carries 1.0 on every channel and port 1 carries -1.0, so each
 * output sample shows which input reached it, or whether the channel was silenced.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Audio/Processes/CModBypass.h"
#include "ModuleDefTestSupport.h"

namespace {

using moddeftest::ModuleDefFixture;

class CModBypassDefTest : public ModuleDefFixture {};

TEST_F(CModBypassDefTest, SoloOfOneGroupSilencesTheOthers) {
    CAudioProcessDefBase* def =
        makeDef("audio:modBypass", "modGroupSolo", {{"is-smooth-update", "true"}, {"xfade-length", "0.015"}},
                {{"enable", 0, true, "0", "1"}, {"group-solo", 1, true, "0", "1", true}});
    CModBypass* bypass = buildWired<CModBypass>(def, "plugin.modGroupSolo", {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}, true);
    ASSERT_NE(bypass, nullptr);
    source->signal.assign(3, [](std::int64_t) { return 1.0; });
    second->signal.assign(3, [](std::int64_t) { return -1.0; });
    runBlock();
    setGroupValue("plugin.modGroupSolo.group-solo", 1, 1.0);
    // Four blocks let the solo crossfade finish, and the samples are then cleared, so index 100
    // below comes from one settled block.
    for (int i = 0; i < 4; ++i) runBlock();
    for (auto& s : sink->seen) s.samples.clear();
    runBlock();
    ASSERT_EQ(sink->seen.size(), 3u);
    EXPECT_LE(std::fabs(sink->seen[0].samples[100]), 2.28e-13);
    EXPECT_EQ(sink->seen[1].samples[100], 1.0);
    EXPECT_LE(std::fabs(sink->seen[2].samples[100]), 2.28e-13);

    // "enable" is watched in the process's group (0) only: bypassing group 0
    // routes its unprocessed input (port 1) once no other group is soloed.
    setGroupValue("plugin.modGroupSolo.enable", 0, 1.0);
    for (int i = 0; i < 4; ++i) runBlock();
    EXPECT_LE(std::fabs(sink->seen[0].samples.back()), 2.28e-13);  // still silenced by the solo
    setGroupValue("plugin.modGroupSolo.group-solo", 1, 0.0);
    for (int i = 0; i < 4; ++i) runBlock();
    // With the solo gone, channel 0 takes port 1's -1.0, while channel 2, though in another group,
    // keeps its unprocessed 1.0 because enable was set for group 0 only.
    EXPECT_EQ(sink->seen[0].samples.back(), -1.0);
    EXPECT_EQ(sink->seen[1].samples.back(), 1.0);
    EXPECT_EQ(sink->seen[2].samples.back(), 1.0);
}

}  // namespace
