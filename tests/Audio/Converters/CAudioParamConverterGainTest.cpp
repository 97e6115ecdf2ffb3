/*
 * Tests the gain converter, which shows linear factors as decibels (20 log10). SetUp describes
 * 0.01..4. The tests cover the texts in each form, the decimals and scale-power attributes,
 * parsing decibels, a position linear in decibels, and factors with no logarithm.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/ParamObjectTestSupport.h"

using namespace prmtest;

namespace {

class CAudioParamConverterGainTest : public ParamObjectFixture {
protected:
    void SetUp() override {
        ParamObjectFixture::SetUp();
        describe(info, "shared::audio.paramcvt.gain", 0.01, 4.0);  // -40 dB .. +12.04 dB
    }
    std::string text(int form, double value) {
        return narrowOf(info.converters[0]->valueToText(info, 0, nullptr, form, value));
    }

    CAudioParamInfo info;
};

TEST_F(CAudioParamConverterGainTest, FactorLiteralIsTwentyOverLnTen) {
    // Compared exactly, so the constant must be this literal bit for bit.
    EXPECT_EQ(CAudioParamConverterGain::kDecibelsPerLogUnit, 8.685889638065037);
    // The literal, not the computed quotient (which lies one unit lower).
    EXPECT_NEAR(CAudioParamConverterGain::kDecibelsPerLogUnit, 20.0 / std::log(10.0), 4e-15);
}

TEST_F(CAudioParamConverterGainTest, TextsInEveryFormWithOneDecimal) {
    const struct {
        double value;
        const char* full;
        const char* shortText;
        const char* precise;
    } cases[] = {
        {1.0, "0.0", "0", "0.00"},
        {0.5, "-6.0", "-6.0", "-6.02"},
        {4.0, "12.0", "12", "12.04"},
        {2.0, "6.0", "6.0", "6.02"},
        {1.001, "0.0", "0.0", "0.01"},   // 0.0087 dB: short keeps a decimal while 100 |g| rounds above 0
        {1.0005, "0.0", "0", "0.00"},    // 0.0043 dB
        {0.1, "-20.0", "-20", "-20.00"},
        {0.35, "-9.1", "-9.1", "-9.12"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(0, c.value), c.full) << c.value;
        EXPECT_EQ(text(2, c.value), c.full) << c.value;
        EXPECT_EQ(text(1, c.value), c.shortText) << c.value;
        EXPECT_EQ(text(3, c.value), c.precise) << c.value;
    }
}

TEST_F(CAudioParamConverterGainTest, DecimalsShapeTheFullText) {
    // decimals sets the digits of the full text only; form 3 keeps two decimals ("-6.02")
    // regardless.
    makeConverter("audio:cvt-gain", "g0", {{"decimals", "0"}});
    makeConverter("audio:cvt-gain", "g3", {{"decimals", "3"}});
    describe(info, "shared::audio.paramcvt.g0", 0.01, 4.0);
    EXPECT_EQ(text(0, 0.5), "-6");
    EXPECT_EQ(text(3, 0.5), "-6.02");
    describe(info, "shared::audio.paramcvt.g3", 0.01, 4.0);
    EXPECT_EQ(text(0, 0.5), "-6.021");
}

TEST_F(CAudioParamConverterGainTest, DecimalsAreValidated) {
    // 11 and -1 are rejected, and 10 is accepted below.
    for (const char* bad : {"11", "-1"}) {
        CError* error = nullptr;
        makeConverter("audio:cvt-gain", (std::string("bad") + bad).c_str(), {{"decimals", bad}}, &error);
        EXPECT_EQ(takeMessage(error), std::string("Invalid 'decimals' attribute value ") + bad + " specified.");
    }
    CError* error = nullptr;
    // A zero scale-power is rejected here as well, with its own message.
    makeConverter("audio:cvt-gain", "badpower", {{"decimals", "1"}, {"scale-power", "0"}}, &error);
    EXPECT_EQ(takeMessage(error), "Invalid 'scale-power' attribute value 0 specified.");
    auto* ten = dynamic_cast<CAudioParamConverterGain*>(makeConverter("audio:cvt-gain", "ten", {{"decimals", "10"}}));
    EXPECT_EQ(ten->decimals, 10);
}

TEST_F(CAudioParamConverterGainTest, ParsesDecibels) {
    const CAudioParamConverter* cvt = info.converters[0];
    bool ok = false;
    // -6 dB is 10^(-6/20), about 0.501187. 24 dB (about 15.85) clamps to 4, and -100 dB (1e-5)
    // clamps to 0.01.
    EXPECT_NEAR(cvt->textToValue(info, 0, CString("-6"), &ok), 0.501187, 1e-6);
    EXPECT_TRUE(ok);
    EXPECT_EQ(cvt->textToValue(info, 0, CString("24"), &ok), 4.0);  // clamped
    EXPECT_EQ(cvt->textToValue(info, 0, CString("-100"), &ok), 0.01);
    cvt->textToValue(info, 0, CString("-6 dB"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_NEAR(cvt->textToValueUnclamped(info, 0, CString("24"), &ok), 15.848932, 1e-6);
    // Unparseable text gives factor 1.0 unclamped, with ok false.
    EXPECT_EQ(cvt->textToValueUnclamped(info, 0, CString("loud"), &ok), 1.0);  // 0 dB
    EXPECT_FALSE(ok);
}

TEST_F(CAudioParamConverterGainTest, PositionIsLinearInDecibels) {
    // 20 log10 of 0.1 and 10 give -20 and +20 dB, so position 0.25 is -10 dB.
    describe(info, "shared::audio.paramcvt.gain", 0.1, 10.0);  // -20 .. +20 dB
    const CAudioParamConverter* cvt = info.converters[0];
    const struct {
        double n, dB;
    } cases[] = {{0.0, -20.0}, {0.25, -10.0}, {0.5, 0.0}, {1.0, 20.0}};
    for (const auto& c : cases) {
        EXPECT_NEAR(cvt->normalizedToDisplay(info, 0, c.n), c.dB, 1e-9) << c.n;
        EXPECT_NEAR(cvt->displayToNormalized(info, 0, c.dB), c.n, 1e-12) << c.dB;
    }
    EXPECT_EQ(cvt->displayToNormalized(info, 0, 40.0), 1.0);   // clamped to the range
    EXPECT_EQ(cvt->displayToNormalized(info, 0, -1e9), 0.0);   // exp underflows to 0, clamped to 0.1
}

// A factor at or below zero has no decibel value: it shows the lowest text
// the parameter has, in every form, and never a conversion of -inf or NaN.
TEST_F(CAudioParamConverterGainTest, FactorsAtOrBelowZeroGiveTheLowestText) {
    // The lower end 0.01 is -40 dB, which is why -40.0 and -40 appear below.
    for (double v : {0.0, -0.0, -1.0, -1e300}) {
        for (int form = 0; form <= 3; ++form) EXPECT_EQ(text(form, v), text(form, 0.01)) << v << " form " << form;
        EXPECT_EQ(text(0, v), "-40.0");
        EXPECT_EQ(text(1, v), "-40");
    }
    EXPECT_EQ(info.converters[0]->valueToNormalized(info, 0, 0.0), 0.0);

    // A range whose lower end is not positive: the smallest positive double
    // stands in, a finite text.
    describe(info, "shared::audio.paramcvt.gain", 0.0, 4.0);
    const std::string lowest = text(0, 0.0);
    bool ok = false;
    // The lowest text must parse back as a number, so it is finite.
    const double dB = parseDouble(CString(lowest.c_str()), &ok);
    EXPECT_TRUE(ok) << lowest;
    EXPECT_NEAR(dB, std::log(2.2250738585072014e-308) * CAudioParamConverterGain::kDecibelsPerLogUnit, 0.05);
    EXPECT_EQ(text(3, -5.0), text(3, 0.0));
}

}  // namespace
