/*
 * Builds chorus processes from definitions and checks that the definition's attributes and
 * parameter bindings reach the process and its modules. The first test reads slot 0's engine after
 * the first block. It then changes the one live parameter, which must reach the existing modules
 * without a crossfade. The second test builds one process for each module tag and checks its
 * class.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <functional>

#include "Audio/Processes/CModBypass.h"
#include "Audio/Processes/CModChorus.h"
#include "Audio/Processes/CModGain.h"
#include "Audio/Processes/CModMix2.h"
#include "ModuleDefTestSupport.h"

namespace {

using moddeftest::ModuleDefFixture;

class CModChorusDefTest : public ModuleDefFixture {};

TEST_F(CModChorusDefTest, BuildsAChorusBoundToItsParameters) {
    // depth is a live parameter; freq, delay and feedback are bound to
    // nothing and read the module's defaults.
    CAudioProcessDefBase* def = makeDef("audio:modChorus", "modChorus", {{"xfade-length", "0.015"}},
                                        {{"freq", 0, false, "1", "10"},
                                         {"depth", 1, true, "0.01", "0.03"},
                                         {"delay", 2, false, "0", "0.03"},
                                         {"feedback", 3, false, "0", "1"}});
    ASSERT_NE(def, nullptr);
    CModChorus* chorus = buildWired<CModChorus>(def, "plugin.modChorus", {{0, 0, 0}, {1, 0, 0}});
    ASSERT_NE(chorus, nullptr);
    // Four bindings with highest index 3. With no is-smooth-update attribute the process does not
    // update smoothly, unlike the bypass definition, which sets it to true.
    EXPECT_EQ(chorus->paramCount(), 4);
    EXPECT_EQ(chorus->highestParamIndex(), 3);
    EXPECT_EQ(chorus->crossfadeSeconds(), 0.015);
    EXPECT_FALSE(chorus->isSmoothUpdate());
    // The two channels, keys 0 and 1, are both in group 0; slot count and crossfade length are
    // read after the first block.
    source->signal.assign(2, [](std::int64_t n) { return std::sin(0.05 * double(n)); });
    runBlock();
    ASSERT_EQ(chorus->slotCount(), 2);
    EXPECT_EQ(chorus->crossfadeSamples(), 662);
    const CChorusEngine& e = static_cast<CModChorusModule*>(chorus->slot(0)->module)->getEngine();
    // Nothing is stored for any parameter, so each engine value is the module default: freq 1,
    // depth 0.01, delay 0, feedback 0, the same defaults the clamp test expects for empty storage.
    EXPECT_EQ(e.freq(), 1.0);
    EXPECT_EQ(e.depth(), 0.01);
    EXPECT_EQ(e.delay(), 0.0);
    EXPECT_EQ(e.feedback(), 0.0);

    // A change of the live parameter reaches both modules in place.
    CAudioModule* before = chorus->slot(0)->module;
    setGroupValue("plugin.modChorus.depth", 0, 0.025);
    runBlock();
    // The same module pointer and no fade show the change was applied in place, so e still refers
    // to slot 0's running engine.
    EXPECT_EQ(chorus->slot(0)->module, before);
    EXPECT_EQ(chorus->fadingCount(), 0);
    for (int s = 0; s < 2; ++s)
        EXPECT_EQ(static_cast<CModChorusModule*>(chorus->slot(s)->module)->getEngine().depth(), 0.025);
    EXPECT_GT(e.depthSamplesLeft(), 0);  // gliding
}

TEST_F(CModChorusDefTest, EachModuleTagBuildsItsProcess) {
    struct Case {
        const char* tag;
        std::function<bool(CAudioProcessBase*)> is;
    };
    const Case cases[] = {
        {"audio:modChorus", [](CAudioProcessBase* p) { return dynamic_cast<CModChorus*>(p) != nullptr; }},
        {"audio:modGain", [](CAudioProcessBase* p) { return dynamic_cast<CModGain*>(p) != nullptr; }},
        {"audio:modMix2", [](CAudioProcessBase* p) { return dynamic_cast<CModMix2*>(p) != nullptr; }},
        {"audio:modBypass", [](CAudioProcessBase* p) { return dynamic_cast<CModBypass*>(p) != nullptr; }},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each definition gets its own name, mod0 to mod3, and neither attributes nor parameters.
        CAudioProcessDefBase* def = makeDef(c.tag, ("mod" + std::to_string(n++)).c_str(), {}, {});
        ASSERT_NE(def, nullptr) << c.tag;
        CAudioProcessBase* made = def->createProcess();
        EXPECT_TRUE(c.is(made)) << c.tag;
        // Every module process is a leaf; the object createProcess returns is deleted here by the
        // test.
        EXPECT_TRUE(made->isLeaf());
        delete made;
    }
}

}  // namespace
