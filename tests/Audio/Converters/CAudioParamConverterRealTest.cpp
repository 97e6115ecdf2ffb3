/*
 * Tests the real-number converter: the shared "real" converter shows two decimals, and one made
 * with no attributes shows integers. It also checks parsing and the errors for an invalid decimals
 * attribute.
 */
#include <gtest/gtest.h>

#include <string>

#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/ParamObjectTestSupport.h"

using namespace prmtest;

namespace {

class CAudioParamConverterRealTest : public ParamObjectFixture {
protected:
    std::string text(const CAudioParamInfo& info, int form, double value) {
        return narrowOf(info.converters[0]->valueToText(info, 0, nullptr, form, value));
    }
};

TEST_F(CAudioParamConverterRealTest, TextsWithTwoDecimals) {
    CAudioParamInfo info;
    describe(info, "shared::audio.paramcvt.real", 0.0, 1000.0);
    const struct {
        double value;
        const char* full;
        const char* shortText;
    } cases[] = {
        {748.0, "748.00", "748"}, {5.25, "5.25", "5.3"}, {12.3, "12.30", "12"},  {-5.25, "-5.25", "-5.3"},
        {9.94, "9.94", "9.9"},    {9.96, "9.96", "10"},  {0.005, "0.01", "0.0"}, {-0.004, "0.00", "0.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(info, 0, c.value), c.full) << c.value;
        EXPECT_EQ(text(info, 3, c.value), c.full) << c.value;
        EXPECT_EQ(text(info, 1, c.value), c.shortText) << c.value;
    }
}

TEST_F(CAudioParamConverterRealTest, NoDecimalsGivesIntegers) {
    makeConverter("audio:cvt-real", "whole", {});
    CAudioParamInfo info;
    describe(info, "shared::audio.paramcvt.whole", -10.0, 10.0);
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    EXPECT_EQ(text(info, 0, 2.5), "3");
    EXPECT_EQ(text(info, 0, -2.5), "-3");
    // 1e12 prints all 13 digits, so the integer conversion is 64 bits wide.
    EXPECT_EQ(text(info, 0, 1e12), "1000000000000");  // 64-bit
}

TEST_F(CAudioParamConverterRealTest, ParsingAndDecimalsErrors) {
    CAudioParamInfo info;
    describe(info, "shared::audio.paramcvt.real", 0.0, 10.0);
    const CAudioParamConverter* cvt = info.converters[0];
    bool ok = false;
    // A comma counts as a decimal point, and exponent notation is accepted; 1e3 clamps to 10.
    EXPECT_EQ(cvt->textToValue(info, 0, CString("2,5"), &ok), 2.5);
    EXPECT_TRUE(ok);
    EXPECT_EQ(cvt->textToValue(info, 0, CString("1e3"), &ok), 10.0);
    // Trailing spaces make the text fail.
    cvt->textToValue(info, 0, CString("2.5 "), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(cvt->textToValueUnclamped(info, 0, CString("1e3"), &ok), 1000.0);
    EXPECT_EQ(cvt->textToValueUnclamped(info, 0, CString("x"), &ok), 0.0);
    EXPECT_FALSE(ok);

    for (const char* bad : {"11", "-1"}) {
        CError* error = nullptr;
        makeConverter("audio:cvt-real", (std::string("bad") + bad).c_str(), {{"decimals", bad}}, &error);
        // The message wording differs from the gain converter's "Invalid 'decimals' attribute
        // value".
        EXPECT_EQ(takeMessage(error), std::string("Invalid decimals ") + bad + " specified.");
    }
}

}  // namespace
