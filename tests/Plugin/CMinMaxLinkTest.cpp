// The min/max pair against the shipped instance: its attributes, its two
// kinds of source and when it announces a change.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Plugin/BindingLinkSupport.h"
#include "UI/CMinMax.h"

class MinMaxLinkTest : public bindinglink::BindingLinkTest {};

using bindinglink::TestEventLog;
using uiparamlink::kDepth;
using uiparamlink::value;
using wrappertest::errorLines;
using wrappertest::writeNumbers;

namespace {

const std::vector<std::string> kOneUpdate = {"min-max-update"};
const std::vector<std::string> kNone;

}  // namespace

TEST_F(MinMaxLinkTest, MinMaxAttributesAnnounceOnlyChanges) {
    TestEventLog* log = eventLog("log", "ui.range", {"min-max-ready", "min-max-update"});
    auto* pair = make<CMinMax>(editor->ui, "ui:min-max", "range", {{"is-log", "true"}});
    ASSERT_TRUE(log && pair);
    EXPECT_EQ(log->take(), std::vector<std::string>{"min-max-ready"});
    EXPECT_TRUE(pair->isLog());

    struct Step {
        const char* attr;
        const char* text;
        std::vector<std::string> events;
        double min, max, power;
    };
    const Step steps[] = {
        {"min", "0.5", kOneUpdate, 0.5, 0.0, 0.0},
        {"min", "0.5", kNone, 0.5, 0.0, 0.0},
        // Taken as it comes: the minimum stays above the maximum.
        {"max", "-2", kOneUpdate, 0.5, -2.0, 0.0},
        {"scale-power", "3", kOneUpdate, 0.5, -2.0, 3.0},
        {"scale-power", "3.0", kNone, 0.5, -2.0, 3.0},
        {"min", "x", kOneUpdate, 0.0, -2.0, 3.0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.attr) + "=" + s.text);
        ASSERT_EQ(errorLines(pair->setAttribute(CString(s.attr), CString(s.text), true)), "");
        EXPECT_EQ(log->take(), s.events);
        EXPECT_EQ(pair->getMin(), s.min);
        EXPECT_EQ(pair->getMax(), s.max);
        EXPECT_EQ(pair->getScalePower(), s.power);
    }
}

TEST_F(MinMaxLinkTest, MinMaxFollowsItsSources) {
    CParamBridge* depthBridge = bridge("depth", kDepth);
    CParamBridge* freqBridge = bridge("freq", bindinglink::kFreq);
    ASSERT_TRUE(depthBridge && freqBridge);
    auto display = [&](CParamBridge* b, double normalized) { return b->normalizedToDisplay(0, normalized); };
    TestEventLog* log = eventLog("log", "ui.range", {"min-max-update"});

    // Only a minimum parameter: no source, the attributes stand.
    auto* pair = make<CMinMax>(editor->ui, "ui:min-max", "range", {{"min", "7"}, {"max", "9"}});
    ASSERT_TRUE(pair);
    CUIParam* low = uiParam(pair, "ui-param-min", {{"bridge", "ui.depth"}, {"group-selector", "0"}});
    ASSERT_TRUE(low);
    low->setNormalizedValue(0, -1, value(0.8));
    EXPECT_EQ(pair->getMin(), 7.0);
    EXPECT_EQ(pair->getMax(), 9.0);
    log->take();

    // Both parameters: their display values, a minimum above the maximum
    // published as it is.
    CUIParam* high = uiParam(pair, "ui-param-max", {{"bridge", "ui.depth"}, {"group-selector", "1"}});
    ASSERT_TRUE(high);
    high->setNormalizedValue(0, -1, value(0.3));
    EXPECT_DOUBLE_EQ(pair->getMin(), display(depthBridge, 0.8));
    EXPECT_DOUBLE_EQ(pair->getMax(), display(depthBridge, 0.3));
    EXPECT_GT(pair->getMin(), pair->getMax());
    log->take();

    // A change from the audio side reaches the pair.
    writeNumbers(depth, {depthBridge->normalizedToValue(0, 0.5)}, 1);
    editor->tick();
    EXPECT_DOUBLE_EQ(pair->getMax(), display(depthBridge, 0.5));
    EXPECT_EQ(log->take(), kOneUpdate);

    // One source inactive: (0, 0), announced once.
    ASSERT_EQ(errorLines(high->setAttrInt(CString("element"), -1, true)), "");
    EXPECT_EQ(pair->getMin(), 0.0);
    EXPECT_EQ(pair->getMax(), 0.0);
    EXPECT_EQ(log->take(), kOneUpdate);
    ASSERT_EQ(errorLines(high->setAttrInt(CString("element"), 0, true)), "");
    EXPECT_DOUBLE_EQ(pair->getMin(), display(depthBridge, 0.8));
    log->take();

    // A range parameter wins over the complete pair of parameters.
    CUIParam* range = uiParam(pair, "ui-param-param-min-max", {{"bridge", "ui.freq"}});
    ASSERT_TRUE(range);
    EXPECT_DOUBLE_EQ(pair->getMin(), display(freqBridge, 0.0));
    EXPECT_DOUBLE_EQ(pair->getMax(), display(freqBridge, 1.0));
    EXPECT_EQ(log->take(), kOneUpdate);
    low->setNormalizedValue(0, -1, value(0.1));
    EXPECT_DOUBLE_EQ(pair->getMin(), display(freqBridge, 0.0));
    EXPECT_EQ(log->take(), kNone);
    // An inactive range parameter gives (0, 0) whatever the others hold.
    ASSERT_EQ(errorLines(range->setAttrInt(CString("element"), -1, true)), "");
    EXPECT_EQ(pair->getMin(), 0.0);
    EXPECT_EQ(pair->getMax(), 0.0);
}
