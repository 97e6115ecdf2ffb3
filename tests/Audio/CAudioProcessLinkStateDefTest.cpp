/*
 * Tests how the link-state definition is built from attributes: "param" supplies its parameter,
 * "state-ids" leaves stateIds empty, and a missing "param" fails.
 */
#include <gtest/gtest.h>

#include "Audio/CAudioProcessLinkStateDef.h"
#include "Audio/ParamObjectTestSupport.h"
#include "AudioGraphTestSupport.h"

using graphtest::GraphFixture;

using CAudioProcessLinkStateDefTest = GraphFixture;

TEST_F(CAudioProcessLinkStateDefTest, NeedsAParameterAndIgnoresStateIds) {
    auto* def = dynamic_cast<CAudioProcessLinkStateDef*>(prmtest::makeObject(
        shared, "test:graph-link-state", "selector", {{"param", "plugin.route"}, {"state-ids", "0,,1"}}));
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(graphtest::narrowText(def->getParam()), "plugin.route");
    EXPECT_TRUE(def->stateIds.isEmpty());

    CError* error = nullptr;
    // No "param" attribute is given here, so construction reports its error through error.
    prmtest::makeObject(shared, "test:graph-link-state", "empty", {{"state-ids", "1"}}, &error);
    EXPECT_EQ(prmtest::takeMessage(error), "Invalid parameter name specified.");
}
