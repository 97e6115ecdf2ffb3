// The group selector against the shipped instance: the group it reports
// from the group parameter ("groupsel") or its own "group-index", the
// restriction by a list of active groups, and when it announces a change.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Plugin/BindingLinkSupport.h"

using bindinglink::TestEventLog;
using uiparamlink::TestParamOwner;
using wrappertest::errorLines;
using wrappertest::writeNumbers;

class ParamGroupSelectorLinkTest : public bindinglink::BindingLinkTest {};

TEST_F(ParamGroupSelectorLinkTest, TheGroupParameterChoosesAmongTheListedGroups) {
    CValueList* listed = valueList("listed", {"A;1", "B;3"});
    CParamGroupSelector* restricted = groupSelector("restricted", true, "ui.listed");
    CParamGroupSelector* free = groupSelector("free", true);
    ASSERT_TRUE(listed && restricted && free);

    struct Case {
        double held;
        std::int32_t restricted, free;
    };
    const Case cases[] = {
        {1.0, 0, 1},  // not listed: the first listed group
        {2.0, 2, 2},
        {1.6, 2, 2},  // rounded half away from zero
        {2.5, 0, 3},
        {0.0, 0, 0},
        {-1.0, 0, -1},  // without a list: as it is, even negative
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        writeNumbers(groupSel, {c.held});
        editor->tick();
        EXPECT_EQ(restricted->getCurrentGroup(), c.restricted);
        EXPECT_EQ(free->getCurrentGroup(), c.free);
    }

    // Repeated, unparsable and unnumbered labels.
    CValueList* odd = valueList("odd", {"A;1", "A;1", "C;0", "D", "E;x", "F;4"});
    CParamGroupSelector* oddSelector = groupSelector("odd-selector", false, "ui.odd");
    ASSERT_TRUE(odd && oddSelector);
    CArray<std::int32_t> groups;
    groups.add(7);
    oddSelector->getActiveGroups(groups);
    ASSERT_EQ(groups.count(), 2);
    EXPECT_EQ(groups[0], 0);
    EXPECT_EQ(groups[1], 3);
    free->getActiveGroups(groups);
    EXPECT_EQ(groups.count(), 0);
}

TEST_F(ParamGroupSelectorLinkTest, WithoutTheGroupParameterTheSelectorKeepsTheGroup) {
    TestEventLog* log = eventLog("log", "ui.selector", {"group-selector-ready", "group-change"});
    CParamGroupSelector* selector = groupSelector("selector", false);
    ASSERT_TRUE(log && selector);
    // Binding the (missing) list counts as a change of the list: group 0 is
    // announced before the selector is ready.
    EXPECT_EQ(log->take(), (std::vector<std::string>{"group-change 0", "group-selector-ready"}));

    struct Step {
        const char* index;
        std::vector<std::string> events;
        std::int32_t current;
    };
    const Step steps[] = {
        {"3", {"group-change 3"}, 3},
        {"3", {}, 3},
        {"-2", {"group-change -2"}, -2},  // negative: as it is
        {"abc", {"group-change 0"}, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.index);
        ASSERT_EQ(errorLines(selector->setAttribute(CString("group-index"), CString(s.index), true)), "");
        EXPECT_EQ(log->take(), s.events);
        EXPECT_EQ(selector->getCurrentGroup(), s.current);
    }

    // A list restricts a kept group too, and a change of its values is
    // announced.
    TestEventLog* listedLog = eventLog("listed-log", "ui.listed-selector", {"group-change"});
    CValueList* listed = valueList("listed", {"A;2"});
    CParamGroupSelector* listedSelector = groupSelector("listed-selector", false, "ui.listed");
    ASSERT_TRUE(listedLog && listed && listedSelector);
    EXPECT_EQ(listedSelector->getCurrentGroup(), 1);
    EXPECT_EQ(listedLog->take(), std::vector<std::string>{"group-change 1"});
    CStringArray items;
    items.addCopy(CString("B;5"));
    ASSERT_EQ(errorLines(listed->setItems(items)), "");
    EXPECT_EQ(listedLog->take(), std::vector<std::string>{"group-change 4"});
}

TEST_F(ParamGroupSelectorLinkTest, AChangeOfTheGroupParameterIsAnnouncedAndFollowed) {
    TestEventLog* log = eventLog("log", "ui.selector", {"group-change"});
    CParamGroupSelector* selector = groupSelector("selector", true);
    ASSERT_TRUE(log && selector);
    // The first announcement goes out even for group 0.
    EXPECT_EQ(log->take(), std::vector<std::string>{"group-change 0"});

    CParamBridge* depthBridge = bridge("depth", uiparamlink::kDepth);
    TestParamOwner* knob = owner("knob");
    CUIParam* follower = uiParam(knob, "ui-param", {{"bridge", "ui.depth"}, {"group-selector", "ui.selector"}});
    ASSERT_TRUE(depthBridge && follower);
    EXPECT_EQ(follower->getGroup(), 0);

    // Written by the audio side (as an undo would).
    writeNumbers(groupSel, {4});
    editor->tick();
    EXPECT_EQ(log->take(), std::vector<std::string>{"group-change 4"});
    EXPECT_EQ(follower->getGroup(), 4);
    // Another update of the same value announces nothing.
    writeNumbers(groupSel, {4});
    editor->tick();
    EXPECT_TRUE(log->take().empty());

    // Set through the selector: the parameter holds it, and its update
    // announces it.
    ASSERT_EQ(errorLines(selector->setAttrInt(CString("group-index"), 6, true)), "");
    EXPECT_EQ(wrappertest::numbersOf(groupSel), std::vector<double>{6.0});
    EXPECT_EQ(log->take(), std::vector<std::string>{"group-change 6"});
    EXPECT_EQ(follower->getGroup(), 6);
}
