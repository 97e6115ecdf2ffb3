/*
 * Checks that a composite process definition sorts its children into child processes, parameters,
 * bypass states, link states and link groups. The expected names, orders and counts are those of
 * the definitions that GraphFixture loads. Link groups map a state id to the links shown in that
 * state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/CAudioProcessBypassStateDef.h"
#include "Audio/CAudioProcessDef.h"
#include "Audio/CAudioProcessLinkDef.h"
#include "Audio/CAudioProcessLinkStateDef.h"
#include "AudioGraphTestSupport.h"

using graphtest::GraphFixture;
using graphtest::narrowText;

using CAudioProcessDefTest = GraphFixture;

TEST_F(CAudioProcessDefTest, SortsChildrenLinksAndStates) {
    const auto* main = def<CAudioProcessDef>("audio.modMain");
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isAutoLinks);
    std::vector<std::string> children;
    for (const CAudioProcessDefBase* child : main->childDefs) children.push_back(narrowText(child->getName()));
    // This expected order is the order in which childDefs holds the children.
    EXPECT_EQ(children, (std::vector<std::string>{"modA", "junction", "modWet", "modB"}));
    EXPECT_EQ(main->paramDefs.count(), 1);

    const auto* wet = def<CAudioProcessDef>("audio.modMain.modWet");
    ASSERT_NE(wet, nullptr);
    EXPECT_FALSE(wet->isAutoLinks);
    // Bypass states are kept in index order, so index 1 is the one with id 1.
    ASSERT_EQ(wet->bypassStates.count(), 2);
    EXPECT_EQ(wet->bypassStates[1]->id, 1);
    EXPECT_TRUE(wet->bypassStates[1]->isInverted);
    ASSERT_EQ(wet->linkGroups.count(), 1);
    // Key -1 holds the links that have no state id, the default that CAudioProcessLinkDef gives a
    // link.
    const CArray<CAudioProcessLinkDef*>* always = wet->linkGroups.findValue(-1);
    ASSERT_NE(always, nullptr);
    std::vector<std::string> links;
    for (const CAudioProcessLinkDef* link : *always) links.push_back(narrowText(link->getName()));
    EXPECT_EQ(links, (std::vector<std::string>{"in-lp", "lp-chorus", "in-chorus", "chorus-out"}));

    // Groups by state id, ascending.
    const auto* states = def<CAudioProcessDef>("audio.linkStates");
    ASSERT_NE(states, nullptr);
    ASSERT_EQ(states->linkStates.count(), 1);
    EXPECT_EQ(narrowText(states->linkStates[0]->getParam()), "plugin.route");
    std::vector<int> ids;
    // Link groups are visited by ascending state id, here 0 and then 1, with two links each.
    for (auto* node = states->linkGroups.first(); node; node = node->next()) {
        ids.push_back(node->key);
        EXPECT_EQ(node->value.count(), 2);
    }
    EXPECT_EQ(ids, (std::vector<int>{0, 1}));
}
