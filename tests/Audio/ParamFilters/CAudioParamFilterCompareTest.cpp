/*
 * Checks the compare filter, which turns mod.wetcut-disable on (1) only when the normalized value
 * of mod.wetcut lies strictly above the threshold attribute. It turns the switch off otherwise,
 * and whenever no threshold is given. The tests cover the rule case by case, the path through a
 * frequency converter, that an unchanged result writes nothing to the switch, and that undoing the
 * source alone brings the switch back.
 */
#include <gtest/gtest.h>

#include "Audio/ParamFilters/CAudioParamFilterCompare.h"
#include "Audio/ParamFilters/ParamFilterTestSupport.h"

using namespace prm4;

namespace {

class CAudioParamFilterCompareTest : public FilterFixture {
protected:
    // "wetcut" over 0 .. 1 with a linear converter (normalized = value),
    // "wetcut-disable" a switch; a filter of the given threshold text.
    CAudioParamFilter* wetcut(const char* threshold, const char* name = "cmp") {
        InfoSetup chanDesc;
        chanDesc.minValue = 0.0;
        chanDesc.maxValue = 1.0;
        chanDesc.converter = converter("real");
        chanDesc.groups = {{0.5}};
        // The parameters are made only on the first call, so later calls in a loop attach new
        // filters to the same pair.
        if (!src) src = param("mod.wetcut", chanDesc);
        chanDesc.groups = {{0.0}};
        if (!dst) dst = param("mod.wetcut-disable", chanDesc);
        return threshold ? filter(definition("compare", name,
                                             {{"src", "mod.wetcut"}, {"dst", "mod.wetcut-disable"},
                                              {"threshold", threshold}}))
                         : filter(definition("compare", name, {{"src", "mod.wetcut"}, {"dst", "mod.wetcut-disable"}}));
    }
    CAudioParam* src = nullptr;
    CAudioParam* dst = nullptr;
};

TEST_F(CAudioParamFilterCompareTest, ThresholdRule) {
    struct Case {
        const char* threshold;
        double value;
        double expected;
    } cases[] = {
        {"0.994", 0.995, 1.0}, {"0.994", 0.994, 0.0}, {"0.994", 0.5, 0.0}, {"0.994", 1.0, 1.0},
        {"0.2", 0.1, 1.0},     {"0.2", 0.2, 0.0},     {"0.2", 0.9, 0.0},
        {nullptr, 0.0, 0.0},   {nullptr, 0.5, 0.0},   {nullptr, 1.0, 0.0},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Each case gets a distinct filter name (cmp0, cmp1, ...) and its filter is destroyed at
        // the end of the iteration, so only one filter drives the switch at a time.
        CAudioParamFilter* made = wetcut(c.threshold, ("cmp" + std::to_string(i++)).c_str());
        ASSERT_NE(made, nullptr);
        // With threshold 0.994, a value of 0.995 gives 1 but 0.994 itself gives 0, so equality
        // does not turn the switch on.
        write(src, {c.value});
        EXPECT_EQ(values(dst), std::vector<double>{c.expected})
            << "threshold " << (c.threshold ? c.threshold : "missing") << " value " << c.value;
        destroy(made);
    }
}

// The product's rule through its frequency converter: the switch turns on
// only near the top of the cut-off range.
TEST_F(CAudioParamFilterCompareTest, FollowsTheFrequencyConverter) {
    InfoSetup chanDesc;
    chanDesc.minValue = 20.0;
    chanDesc.maxValue = 20000.0;
    chanDesc.converter = converter("freq");
    chanDesc.groups = {{20000.0}};
    src = param("mod.wetcut", chanDesc);
    chanDesc.converter = converter("real");
    chanDesc.minValue = 0.0;
    chanDesc.maxValue = 1.0;
    chanDesc.groups = {{0.0}};
    dst = param("mod.wetcut-disable", chanDesc);
    ASSERT_NE(filter(definition("compare", "cmp",
                                {{"src", "mod.wetcut"}, {"dst", "mod.wetcut-disable"}, {"threshold", "0.994"}})),
              nullptr);
    // The source starts at its top, 20000 Hz, so the comparison made at attach already turns the
    // switch on.
    EXPECT_EQ(values(dst), std::vector<double>{1.0});  // at attach
    const CAudioParamConverter* freq = converter("freq");
    for (double hz : {1000.0, 19000.0, 20000.0}) {
        write(src, {hz});
        // The expected state is derived from the same converter's normalized value, so the check
        // holds for whatever curve freq uses.
        const double x = freq->valueToNormalized(*src->info, 0, hz);
        EXPECT_EQ(values(dst), std::vector<double>{x > 0.994 ? 1.0 : 0.0}) << hz;
    }
}

// A source write whose result the switch already holds leaves the switch
// unwritten (its listeners hear nothing); one that turns it writes it once.
TEST_F(CAudioParamFilterCompareTest, UnchangedResultLeavesTheSwitchUnwritten) {
    ASSERT_NE(wetcut("0.994"), nullptr);
    prm3::RecordingListener listener;
    world->collector->attachListener(&listener, dst);
    // At attach 0.5 already gave 0, so 0.3 and 0.7 leave the result at 0 and the listener hears
    // nothing.
    write(src, {0.3});
    write(src, {0.7});
    EXPECT_TRUE(listener.calls.empty());
    write(src, {1.0});
    // 0.999 is still above 0.994, so the switch stays 1 and no second call is made.
    write(src, {0.999});
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].values, std::vector<double>{1.0});
    write(src, {0.2});
    world->collector->detachListener(&listener, dst);
    ASSERT_EQ(listener.calls.size(), 2u);
    EXPECT_EQ(listener.calls[1].values, std::vector<double>{0.0});
    EXPECT_EQ(values(dst), std::vector<double>{0.0});
}

TEST_F(CAudioParamFilterCompareTest, UndoOfTheSourceRestoresTheSwitch) {
    ASSERT_NE(wetcut("0.994"), nullptr);
    TestUndo* undo = makeUndo("32");
    auto* data = new CAudioParamUndoData(CString("Wet cut"), true, 1);
    write(src, {1.0}, data);
    undo->submit(data);
    EXPECT_EQ(values(dst), std::vector<double>{1.0});
    // Only the source is in the history.
    ASSERT_EQ(undo->history->entries.count(), 1);
    EXPECT_EQ(undo->history->entries.at(0)->entries.count(), 1);
    EXPECT_NE(undo->history->entries.at(0)->entries.findValue(CString("mod.wetcut")), nullptr);

    // Going back to position 0 returns the source to 0.5 and the filter works the switch out again
    // as 0; position 1 redoes the write and the switch follows.
    undo->setHistoryPosition(0, true);
    EXPECT_EQ(values(src), std::vector<double>{0.5});
    EXPECT_EQ(values(dst), std::vector<double>{0.0});
    undo->setHistoryPosition(1, true);
    EXPECT_EQ(values(dst), std::vector<double>{1.0});
}

}  // namespace
