/*
 * Checks how a bypass range text is parsed and how values are tested against it. The first test
 * runs a table of accepted texts through parse and compares every bound flag, the step and the
 * bounds, then checks that each rejected text leaves the range unset. The second test shows that
 * contains compares in whole steps: a value is divided by the step and rounded before it meets the
 * bounds, so values near a bound fall on whichever side they round to.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Audio/CAudioProcessBypassRange.h"
#include "Core/CString.h"

namespace {

// One expected parse result; low and high are in units of the step, not in the written units.
struct RangeCase {
    const char* text;
    std::int32_t low;
    // lowOpen marks a '*' bound, while lowInclusive records the bracket, so an open bound still
    // carries a bracket flag.
    bool lowOpen, lowInclusive;
    std::int32_t high;
    bool highOpen, highInclusive;
    double step;
};

}  // namespace

TEST(CAudioProcessBypassRangeTest, RangeTexts) {
    // "[0.5;*]" stores low 50 because 0.5 / 0.01 is 50, and 0.01 is the step when none is written;
    // "( * ; 2,5 ; 0.5 ]" shows that spaces are skipped, that a comma works as the decimal sign,
    // and that 2.5 / 0.5 gives high 5.
    const RangeCase valid[] = {
        {"[0.5;*]", 50, false, true, 0, true, true, 0.01},
        {"(0;3;1)", 0, false, false, 3, false, false, 1.0},
        {"( * ; 2,5 ; 0.5 ]", 0, true, false, 5, false, true, 0.5},
        {"[1;1]", 100, false, true, 100, false, true, 0.01},
        {"[-1e1;;-2;1)", -10, false, true, -2, false, false, 1.0},  // empty parts dropped
        {"[*;*]", 0, true, true, 0, true, true, 0.01},
    };
    for (const RangeCase& c : valid) {
        CAudioProcessBypassRange range;
        ASSERT_TRUE(range.parse(CString(c.text))) << c.text;
        EXPECT_TRUE(range.set) << c.text;
        EXPECT_EQ(range.step, c.step) << c.text;
        EXPECT_EQ(range.lowOpen, c.lowOpen) << c.text;
        EXPECT_EQ(range.lowInclusive, c.lowInclusive) << c.text;
        EXPECT_EQ(range.highOpen, c.highOpen) << c.text;
        EXPECT_EQ(range.highInclusive, c.highInclusive) << c.text;
        // An open bound has no number, so its stored value is not checked.
        if (!c.lowOpen) {
            EXPECT_EQ(range.low, c.low) << c.text;
        }
        if (!c.highOpen) {
            EXPECT_EQ(range.high, c.high) << c.text;
        }
    }

    // Every text here must make parse return false and must leave set false, so a failed parse
    // never leaves a half-filled range.
    const char* invalid[] = {
        "[2;1]",             // low above high
        "[1;2",              // no closing bracket
        "[1;2;3;4]",         // four parts
        "[1;;]",             // one part
        "1;2;3]",            // no opening bracket
        "[x;2]",             // not a number
        "[1;2y]",
        "[]",                // too short
        "[1;2;0]",           // a zero step
        "[1;2;-1]",          // a negative step
        "[1;2;nan]",
        "[1e300;*;1e-300]",  // beyond the range of steps
    };
    for (const char* text : invalid) {
        CAudioProcessBypassRange range;
        EXPECT_FALSE(range.parse(CString(text))) << text;
        EXPECT_FALSE(range.set) << text;
    }
}

TEST(CAudioProcessBypassRangeTest, ValuesAreComparedInRoundedSteps) {
    CAudioProcessBypassRange atLeastHalf;
    ASSERT_TRUE(atLeastHalf.parse(CString("[0.5;*]")));
    // 0.495 / 0.01 rounds to 50 and meets the inclusive low of 50, while 0.494 rounds to 49 and
    // falls below it.
    EXPECT_TRUE(atLeastHalf.contains(0.495));  // rounds to 50
    EXPECT_FALSE(atLeastHalf.contains(0.494));
    EXPECT_TRUE(atLeastHalf.contains(1e12));

    CAudioProcessBypassRange open;
    ASSERT_TRUE(open.parse(CString("(0;3;1)")));
    // With step 1, 0.6 rounds to 1 and 2.4 to 2, both inside the open (0;3); 2.5 rounds up to 3
    // and is shut out by the open ')'.
    const std::vector<std::pair<double, bool>> values = {{0.0, false}, {0.6, true}, {1.0, true}, {2.0, true},
                                                         {2.4, true},  {2.5, false}, {3.0, false}, {-1.0, false}};
    for (const auto& [x, inside] : values) EXPECT_EQ(open.contains(x), inside) << x;

    CAudioProcessBypassRange closed;
    ASSERT_TRUE(closed.parse(CString("[0;3;1]")));
    EXPECT_TRUE(closed.contains(0.0));
    EXPECT_TRUE(closed.contains(3.0));
    EXPECT_FALSE(closed.contains(3.5));  // rounds to 4
}
