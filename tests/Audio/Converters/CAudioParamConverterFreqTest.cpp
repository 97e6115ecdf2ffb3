/*
 * Tests the frequency converter over 20..21000 Hz, as set in SetUp. It checks texts in all four
 * forms, parsing with a thousands suffix, clamped and unclamped parsing, switch entries named by
 * value, and the logarithmic mapping. Form 3 always shows two decimals with no suffix, while forms
 * 0 and 2 give the same full text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/ParamObjectTestSupport.h"

using namespace prmtest;

namespace {

class CAudioParamConverterFreqTest : public ParamObjectFixture {
protected:
    void SetUp() override {
        ParamObjectFixture::SetUp();
        describe(info, "shared::audio.paramcvt.freq", 20.0, 21000.0);
    }
    std::string text(int form, double value) {
        return narrowOf(info.converters[0]->valueToText(info, 0, nullptr, form, value));
    }

    CAudioParamInfo info;
};

TEST_F(CAudioParamConverterFreqTest, TextsInEveryForm) {
    // Each row holds a frequency with its full (form 0 and 2), short (form 1) and precise (form 3)
    // text. Rows near 100, 1000 and 10000 test where the rounding moves the text into the next
    // format.
    const struct {
        double f;
        const char* full;
        const char* shortText;
        const char* precise;
    } cases[] = {
        {0.5, "0.5", "0.5", "0.50"},
        {5.0, "5.0", "5.0", "5.00"},
        {99.94, "99.9", "100", "99.94"},
        {99.96, "100", "100", "99.96"},
        {440.0, "440", "440", "440.00"},
        {999.4, "999", "999", "999.40"},
        {1000.0, "1.00k", "1.0k", "1000.00"},
        {1025.0, "1.03k", "1.0k", "1025.00"},  // (100 * f) * 0.001 is 102.5, 100 * (f * 0.001) below
        {1500.0, "1.50k", "1.5k", "1500.00"},
        {9994.0, "9.99k", "10.0k", "9994.00"},
        {9995.0, "10.0k", "10.0k", "9995.00"},  // (100 * 9995) * 0.001 rounds up
        {21000.0, "21.0k", "21k", "21000.00"},
        {-5.0, "-5.0", "-5.0", "-5.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(0, c.f), c.full) << c.f;
        EXPECT_EQ(text(2, c.f), c.full) << c.f;  // host texts are the full ones
        EXPECT_EQ(text(1, c.f), c.shortText) << c.f;
        EXPECT_EQ(text(3, c.f), c.precise) << c.f;
    }
}

// ',' counts as a decimal point and k or K multiplies by 1000. Leading spaces, units and a bare
// suffix fail, and "5" is accepted but clamped up to 20.
TEST_F(CAudioParamConverterFreqTest, ParsesThousandsSuffixAndRejectsUnits) {
    const struct {
        const char* input;
        bool ok;
        double value;
    } cases[] = {
        {"1.5k", true, 1500},  {"1,5K", true, 1500}, {"440", true, 440},   {"2k", true, 2000},
        {"30k", true, 21000},  // clamped
        {"5", true, 20},       {"440 Hz", false, 0}, {"k", false, 0},      {" 440", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        bool ok = !c.ok;
        const double value = info.converters[0]->textToValue(info, 0, CString(c.input), &ok);
        EXPECT_EQ(ok, c.ok) << '"' << c.input << '"';
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value) << '"' << c.input << '"';
        }
    }
    // After the upper end is redescribed as 1000, "2k" clamps to 1000, so clamping follows the
    // range of each call.
    describe(info, "shared::audio.paramcvt.freq", 20.0, 1000.0);
    bool ok = false;
    EXPECT_EQ(info.converters[0]->textToValue(info, 0, CString("2k"), &ok), 1000.0);
    EXPECT_TRUE(ok);
}

TEST_F(CAudioParamConverterFreqTest, UnclampedParsingFallsBackToZero) {
    const CAudioParamConverter* cvt = info.converters[0];
    bool ok = true;
    // Unclamped, 30k stays 30000 although the range ends at 21000.
    EXPECT_EQ(cvt->textToValueUnclamped(info, 0, CString("30k"), &ok), 30000.0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(cvt->textToValueUnclamped(info, 0, CString("0.1"), nullptr), 0.1);
    EXPECT_EQ(cvt->textToValueUnclamped(info, 0, CString("abc"), &ok), 0.0);
    EXPECT_FALSE(ok);
    // A suffix after text that is not a number still fails and gives 0.
    EXPECT_EQ(cvt->textToValueUnclamped(info, 0, CString("abck"), &ok), 0.0);
    EXPECT_FALSE(ok);
}

TEST_F(CAudioParamConverterFreqTest, SwitchEntryNamesItsValue) {
    // A switch value outside the range, named "Bypass"; name matching is case-sensitive, so
    // "bypass" below fails.
    info.switchValues.add(30000.0);
    info.switchNames.addCopy("Bypass");
    const CAudioParamConverter* cvt = info.converters[0];
    bool ok = false;
    EXPECT_EQ(cvt->textToValue(info, 0, CString("Bypass"), &ok), 21000.0);  // clamped
    EXPECT_TRUE(ok);
    // The switch value is clamped in the unclamped form as well.
    EXPECT_EQ(cvt->textToValueUnclamped(info, 0, CString("Bypass"), &ok), 21000.0);
    cvt->textToValue(info, 0, CString("bypass"), &ok);
    EXPECT_FALSE(ok);
    // 30100 is about 0.33 % above 30000, inside the tolerance; 21000 is far outside it and gets a
    // plain text.
    EXPECT_EQ(text(0, 30100.0), "Bypass");  // within 0.5 %
    EXPECT_EQ(text(1, 30000.0), "Bypass");
    EXPECT_EQ(text(0, 21000.0), "21.0k");
}

TEST_F(CAudioParamConverterFreqTest, LogarithmicMappingWithBaseDisplay) {
    const CAudioParamConverter* cvt = info.converters[0];
    // 21000 / 20 = 1050, so 20 * sqrt(1050) is the geometric mean of the ends, the value a
    // logarithmic mapping puts at position 0.5.
    const double mid = 20.0 * std::sqrt(1050.0);
    EXPECT_NEAR(cvt->normalizedToValue(info, 0, 0.5), mid, 1e-9);
    EXPECT_NEAR(cvt->normalizedToDisplay(info, 0, 0.5), mid, 1e-9);
    EXPECT_NEAR(cvt->displayToNormalized(info, 0, mid), 0.5, 1e-12);
    EXPECT_EQ(cvt->displayToNormalized(info, 0, 5.0), 0.0);  // clamped to 20
    EXPECT_EQ(cvt->valueToNormalized(info, 0, 0.0), 0.0);    // no logarithm of 0
}

}  // namespace
