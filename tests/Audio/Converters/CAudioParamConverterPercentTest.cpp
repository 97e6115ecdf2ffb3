/*
 * Tests the percent converter over -1..1, which shows a value times 100. Forms 0, 2 and 3 share a
 * one-decimal text, and form 1 rounds to an integer. Parsing takes percent figures back to
 * fractions.
 */
#include <gtest/gtest.h>

#include <string>

#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/ParamObjectTestSupport.h"

using namespace prmtest;

namespace {

class CAudioParamConverterPercentTest : public ParamObjectFixture {
protected:
    void SetUp() override {
        ParamObjectFixture::SetUp();
        describe(info, "shared::audio.paramcvt.percent", -1.0, 1.0);
    }
    std::string text(int form, double value) {
        return narrowOf(info.converters[0]->valueToText(info, 0, nullptr, form, value));
    }

    CAudioParamInfo info;
};

TEST_F(CAudioParamConverterPercentTest, Texts) {
    const struct {
        double value;
        const char* full;
        const char* shortText;
    } cases[] = {
        {0.5, "50.0", "50"}, {0.0, "0.0", "0"}, {-0.333, "-33.3", "-33"}, {0.12345, "12.3", "12"},
        {1.0, "100.0", "100"}, {-0.005, "-0.5", "-1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(0, c.value), c.full) << c.value;
        EXPECT_EQ(text(2, c.value), c.full) << c.value;
        EXPECT_EQ(text(3, c.value), c.full) << c.value;
        EXPECT_EQ(text(1, c.value), c.shortText) << c.value;
    }
}

TEST_F(CAudioParamConverterPercentTest, Parsing) {
    const CAudioParamConverter* cvt = info.converters[0];
    bool ok = false;
    EXPECT_NEAR(cvt->textToValue(info, 0, CString("-33.3"), &ok), -0.333, 1e-12);
    EXPECT_TRUE(ok);
    // 250 % is 2.5, clamped to 1.0; the unclamped form below keeps 2.5.
    EXPECT_EQ(cvt->textToValue(info, 0, CString("250"), &ok), 1.0);
    cvt->textToValue(info, 0, CString("50%"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(cvt->textToValueUnclamped(info, 0, CString("-100.0"), nullptr), -1.0);
    EXPECT_EQ(cvt->textToValueUnclamped(info, 0, CString("250"), nullptr), 2.5);
    EXPECT_EQ(cvt->textToValueUnclamped(info, 0, CString("50%"), &ok), 0.0);
    EXPECT_FALSE(ok);
}

TEST_F(CAudioParamConverterPercentTest, DisplayIsPercentOfTheLinearValue) {
    const CAudioParamConverter* cvt = info.converters[0];
    // Position 0.75 on -1..1 is value 0.5, which displays as 50.
    EXPECT_DOUBLE_EQ(cvt->normalizedToDisplay(info, 0, 0.75), 50.0);
    EXPECT_DOUBLE_EQ(cvt->displayToNormalized(info, 0, 50.0), 0.75);
    EXPECT_DOUBLE_EQ(cvt->displayToNormalized(info, 0, 150.0), 1.0);
    EXPECT_DOUBLE_EQ(cvt->normalizedToValue(info, 0, 0.25), -0.5);
}

TEST_F(CAudioParamConverterPercentTest, SwitchEntry) {
    info.switchValues.add(-1.0);
    info.switchNames.addCopy("Off");
    // For a negative switch value only the absolute tolerance 0.005 matches.
    EXPECT_EQ(text(0, -1.004), "Off");
    EXPECT_EQ(text(1, -1.0), "Off");
    EXPECT_EQ(text(0, -1.01), "-101.0");
    const CAudioParamConverter* cvt = info.converters[0];
    bool ok = false;
    // The switch name parses to its value, -1.0, which lies within the range.
    EXPECT_EQ(cvt->textToValue(info, 0, CString("Off"), &ok), -1.0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(cvt->textToValueUnclamped(info, 0, CString("Off"), &ok), -1.0);
}

}  // namespace
