/*
 * Tests the serial adjust helper, which parses comma-separated factor and exponent lists and
 * applies them by position to a value vector. Each value is raised to its exponent and then
 * multiplied by its factor, and a missing entry acts as 1. Two small converters bridge CArray and
 * std::vector so results compare directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Audio/Filters/CFilterSerialAdjust.h"
#include "Core/CString.h"

namespace {
std::vector<double> toStd(const CArray<double>& a) { return std::vector<double>(a.begin(), a.end()); }
CArray<double> fromStd(const std::vector<double>& v) {
    CArray<double> a;
    for (double d : v) a.add(d);
    return a;
}
}  // namespace

TEST(CFilterSerialAdjust, ParseList) {
    const struct {
        const char* text;
        std::vector<double> list;
    } cases[] = {{"1.55380476", {1.55380476}},
                 {"", {}},
                 {"2,,3", {2, 3}},
                 {",4,", {4}},
                 {"x", {1.0}},
                 {"2,x,0.5", {2, 1.0, 0.5}},
                 {"-1.5,5e-1", {-1.5, 0.5}},
                 {" 2", {1.0}},
                 {"3abc", {1.0}}};
    // Empty fields are skipped and shift later entries down. A field that does not parse whole,
    // such as one with a leading space or trailing letters, becomes 1.0.
    for (const auto& c : cases) {
        CArray<double> list;
        CFilterSerialAdjust::parseList(CString(c.text), list);
        EXPECT_EQ(toStd(list), c.list) << '"' << c.text << '"';
    }
}

TEST(CFilterSerialAdjust, AppliesFactorsAndPowersByPosition) {
    const struct {
        const char* adjust;
        const char* adjustPow;
        std::vector<double> values, expected;
    } cases[] = {
        {"1.55380476", "", {1000}, {1553.80476}},
        {"2", "", {1000, 2, 3}, {2000, 2, 3}},         // short list: the rest unchanged
        {"2,,3", "", {10, 20, 30}, {20, 60, 30}},
        {"1.5,1,2", "1,2,0.5", {1000, 2, 9}, {1500, 4, 6}},
        {"", "", {7, -8}, {7, -8}},
        {"", "2", {3}, {9}},
    };
    // With factors "2,,3" the list parses to {2, 3}, so 10, 20, 30 become 20, 60, 30. The 3 lands
    // on position 1, and position 2 has no factor. With exponents "1,2,0.5", 9 becomes sqrt(9) * 2
    // = 6.
    for (const auto& c : cases) {
        CFilterSerialAdjust adjust;
        adjust.setTexts(CString(c.adjust), CString(c.adjustPow));
        CArray<double> adjusted;
        adjust.apply(fromStd(c.values), adjusted);
        ASSERT_EQ(adjusted.count(), int(c.expected.size()));
        for (int j = 0; j < adjusted.count(); ++j)
            EXPECT_DOUBLE_EQ(adjusted[j], c.expected[size_t(j)]) << c.adjust << " / " << c.adjustPow << " [" << j << "]";
    }
}

TEST(CFilterSerialAdjust, SetTextsReplacesBothLists) {
    CFilterSerialAdjust adjust;
    adjust.setTexts(CString("2,3"), CString("4"));
    adjust.setTexts(CString("5"), CString(""));
    // The second call replaces both lists rather than appending: factors hold only 5, and the
    // emptied exponent list reads as 1 at every position.
    EXPECT_EQ(toStd(adjust.factors), (std::vector<double>{5}));
    EXPECT_TRUE(adjust.exponents.isEmpty());
    EXPECT_EQ(adjust.getFactor(1), 1.0);
    EXPECT_EQ(adjust.getExponent(0), 1.0);
}

TEST(CFilterSerialAdjust, SmallVectorsStayInline) {
    CFilterSerialAdjust adjust;
    adjust.setTexts(CString("2"), CString(""));
    CArray<double> values, adjusted;
    for (int i = 0; i < 8; ++i) values.add(i + 1.0);
    adjust.apply(values, adjusted);
    // Eight results stay in the array's inline storage; a ninth value is still handled.
    EXPECT_TRUE(adjusted.storage().isInline());
    EXPECT_EQ(adjusted[0], 2.0);
    EXPECT_EQ(adjusted[7], 8.0);
    values.add(9.0);
    adjust.apply(values, adjusted);  // longer vectors work too
    EXPECT_EQ(adjusted.count(), 9);
    EXPECT_EQ(adjusted[8], 9.0);
}
