/*
 * Checks the bypass process at module level. BypassRig stores enable and per-group solo values and
 * wires three channels on port 0, and optionally the same three on port 1. For each output,
 * resultOf tells whether the sink got the source's own block, port 1's own block or a silent
 * block. A table of cases covers enable, storage without values and the solo threshold. Further
 * tests check the raised-cosine crossfade when enable changes, that a solo change fades every
 * group, and that input blocks are released once across switches and fades.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Audio/Processes/CModBypass.h"
#include "ModuleTestSupport.h"

using modtest::Rig;

namespace {

constexpr double kNone = -1.0;  // storage left without values

// kFirst and kSecond mean the sink received port 0's or port 1's block itself, compared by pointer
// and not as a copy; kNoise means neither, and then every sample must be near zero.
enum Result { kFirst, kSecond, kNoise };

// Three channels in groups 0, 1, 2 on port 0 (values 1, 2, 3), and, when
// wanted, the same channels on port 1 (values -1, -2, -3).
struct BypassRig {
    BypassRig(double enable, std::vector<double> solo, bool port1) {
        CAudioParamStorage& e = rig.param(CModBypassModule::kParamEnable, true);
        CAudioParamStorage& s = rig.param(CModBypassModule::kParamGroupSolo, true, true);
        if (enable != kNone)
            for (int g = 0; g < 3; ++g) modtest::setValue(e, g, enable);
        // A shorter solo vector leaves the later groups without values, as in the
        // bypassed-and-soloed case, where group 2 stores nothing.
        for (std::size_t g = 0; g < solo.size(); ++g) modtest::setValue(s, std::int32_t(g), solo[g]);
        rig.process->setCrossfadeSeconds(0.015);
        rig.init();
        rig.channels({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}});
        for (int k = 0; k < 3; ++k) rig.source->signal.push_back([k](std::int64_t) { return 1.0 + k; });
        // keep makes the source hold its blocks in kept, which resultOf compares against the
        // sink's blocks by pointer.
        rig.source->keep = true;
        if (port1) {
            rig.secondChannels({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}});
            for (int k = 0; k < 3; ++k) rig.second->signal.push_back([k](std::int64_t) { return -1.0 - k; });
            rig.second->keep = true;
        }
    }
    Result resultOf(std::size_t j) {
        const double* block = rig.sink->seen[j].block;
        if (block == rig.source->kept[j]) return kFirst;
        if (rig.second && block == rig.second->kept[j]) return kSecond;
        for (double v : rig.out(j)) {
            EXPECT_LE(std::fabs(v), 2.28e-13);
            // Stops at the first loud sample, so each output reports at most one failure.
            if (std::fabs(v) > 2.28e-13) break;
        }
        return kNoise;
    }
    Rig<CModBypass> rig;
};

TEST(CModBypassModuleTest, EnableAndGroupSolo) {
    struct Case {
        const char* what;
        double enable;
        std::vector<double> solo;
        bool port1;
        Result expected[3];
    };
    // Solo counts from 0.5 up (0.5 solos group 0, 0.49 does not), any number of groups may be
    // soloed, and a group left out by a solo is silent even when bypassed; a bypass without port 1
    // is silent too.
    const Case cases[] = {
        {"off", 0.0, {}, true, {kFirst, kFirst, kFirst}},
        {"nothing stored", kNone, {}, true, {kFirst, kFirst, kFirst}},
        {"bypassed", 1.0, {}, true, {kSecond, kSecond, kSecond}},
        {"bypassed without port 1", 1.0, {}, false, {kNoise, kNoise, kNoise}},
        {"group 1 soloed", 0.0, {0.0, 1.0, 0.0}, true, {kNoise, kFirst, kNoise}},
        {"solo from 0.5", 0.0, {0.5, 0.49, 0.0}, true, {kFirst, kNoise, kNoise}},
        {"two groups soloed", 0.0, {1.0, 0.0, 1.0}, true, {kFirst, kNoise, kFirst}},
        {"no group soloed", 0.0, {0.0, 0.0, 0.0}, true, {kFirst, kFirst, kFirst}},
        {"bypassed and soloed", 1.0, {0.0, 1.0}, true, {kNoise, kSecond, kNoise}},
        {"solo without enable values", kNone, {0.0, 0.0, 1.0}, true, {kNoise, kNoise, kFirst}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BypassRig b(c.enable, c.solo, c.port1);
        b.rig.run(2);
        for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(b.resultOf(j), c.expected[j]) << "group " << j;
    }
}

TEST(CModBypassModuleTest, BypassingCrossfadesToTheUnprocessedInput) {
    BypassRig b(0.0, {}, true);
    b.rig.run(1);
    b.rig.clearOutput();
    b.rig.change(CModBypassModule::kParamEnable, -1, 1.0);
    b.rig.run(3);
    for (std::size_t k = 0; k < 3; ++k) {
        const std::vector<double>& out = b.rig.out(k);
        const double first = 1.0 + double(k), second = -first;
        for (std::size_t j = 0; j < 662; ++j) {
            // The weight falls along a raised cosine from 1 to 0 over 662 samples. At j = 0 the
            // output is the port 0 value; at j = 331 the weight is 0.5 and the output is 0 on
            // every channel, since second is -first.
            const double w = 0.5 + 0.5 * std::cos(3.141592653589793 * double(j) / 662.0);
            ASSERT_NEAR(out[j], w * first + (1.0 - w) * second, 1e-11) << j;
        }
        // Once the fade is over, the last sample is exactly port 1's value.
        EXPECT_EQ(out.back(), second);
    }
}

TEST(CModBypassModuleTest, SoloChangeFadesEveryGroup) {
    // "group-solo" is read for all groups: a solo change marks every module.
    BypassRig b(0.0, {0.0, 0.0, 0.0}, true);
    b.rig.run(1);
    b.rig.change(CModBypassModule::kParamGroupSolo, 1, 1.0);
    b.rig.run(1);
    // One block after the change, all three modules are fading; four blocks later none are.
    EXPECT_EQ(b.rig.process->fadingCount(), 3);
    b.rig.run(3);
    b.rig.clearOutput();
    b.rig.run(1);
    EXPECT_EQ(b.rig.process->fadingCount(), 0);
    EXPECT_EQ(b.resultOf(0), kNoise);
    EXPECT_EQ(b.resultOf(1), kFirst);
    EXPECT_EQ(b.resultOf(2), kNoise);
}

// While the module is its input's only reader, the input is left out of the
// process's release list: passing it, passing port 1's channel and muting
// must each leave it empty, and a crossfade, whose two modules read it,
// gives it back to the list.
TEST(CModBypassModuleTest, InputBlocksAreReleasedOnceThroughSwitchesAndFades) {
    BypassRig b(0.0, {0.0, 0.0, 0.0}, true);
    // Each step gives a parameter (-1 for none), a group, a value, a flag and a block count; the
    // trailing notes say what passes during that step.
    modtest::expectBlocksReleasedOnce(b.rig, {
                                                 {-1, 0, 0.0, false, 3},  // first passed
                                                 {CModBypassModule::kParamEnable, -1, 1.0, false, 1},  // fade starts
                                                 {-1, 0, 0.0, true, 6},  // second passed
                                                 {CModBypassModule::kParamGroupSolo, 1, 1.0, false, 6},  // 0, 2 muted
                                                 {CModBypassModule::kParamEnable, -1, 0.0, true, 6},
                                                 {CModBypassModule::kParamGroupSolo, 1, 0.0, false, 6},
                                                 {-1, 0, 0.0, true, 3},
                                             });
    // The last steps clear the solo and enable, so no fade may remain.
    EXPECT_EQ(b.rig.process->fadingCount(), 0);
}

}  // namespace
