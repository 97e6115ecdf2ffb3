/*
 * Checks that a process built from an "audio:modMix2" definition takes its mid gain in dB from the
 * "mid-gain" attribute, or 0 when the attribute is absent. It also checks that a wired instance
 * mixes the second input port into the first at the stored fraction. Both tests build definitions
 * through the fixture, which adds them under its shared root.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Audio/Processes/CModMix2.h"
#include "ModuleDefTestSupport.h"

namespace {

using moddeftest::ModuleDefFixture;

class CModMix2DefTest : public ModuleDefFixture {};

TEST_F(CModMix2DefTest, MidGainComesFromTheDefinition) {
    struct Case {
        const char* midGain;  // null: attribute absent
        double db;
    };
    const Case cases[] = {{"2.67", 2.67}, {nullptr, 0.0}};
    int n = 0;
    for (const Case& c : cases) {
        // A numbered name keeps each case's definition from sharing a name with the one before.
        const std::string name = "modDryMix" + std::to_string(n++);
        CAudioProcessDefBase* def =
            c.midGain ? makeDef("audio:modMix2", name.c_str(), {{"mid-gain", c.midGain}}, {{"mix", 0, true, "0.5", "1"}})
                      : makeDef("audio:modMix2", name.c_str(), {}, {{"mix", 0, true, "0.5", "1"}});
        CAudioProcessBase* made = nullptr;
        const CString path("plugin." + CString(name.c_str()));
        ASSERT_EQ(graphtest::takeErrorLines(CAudioProcessDefBase::buildProcess(*def, &made, &path, &context, 0, 0,
                                                                          poolSet.getPool(0), false, false)),
                  "");
        EXPECT_EQ(static_cast<CModMix2*>(made)->getMidGain(), c.db);
        // This process is built into a local rather than the fixture's member, so the fixture's
        // teardown never frees it.
        delete made;
    }
}

TEST_F(CModMix2DefTest, MixesTheSecondPortAtTheStoredFraction) {
    CAudioProcessDefBase* def = makeDef("audio:modMix2", "modDryMix", {{"mid-gain", "2.67"}},
                                        {{"mix", 0, true, "0.5", "1"}});
    // The last argument wires a second source into port 1, the dry input.
    CModMix2* mix = buildWired<CModMix2>(def, "plugin.modDryMix", {{0, 0, 0}}, true);
    ASSERT_NE(mix, nullptr);
    source->signal.push_back([](std::int64_t) { return 1.0; });
    second->signal.push_back([](std::int64_t) { return 0.0; });
    runBlock();
    // With a wet input of 1, a dry input of 0 and a mix of 0.5, the result is ((0 - 1) * 0.5 + 1)
    // * 10^(2.67/20), which is 0.5 * 1.35988.
    EXPECT_NEAR(sink->seen[0].samples[0], 0.5 * std::pow(10.0, 2.67 / 20.0), 1e-12);
}

}  // namespace
