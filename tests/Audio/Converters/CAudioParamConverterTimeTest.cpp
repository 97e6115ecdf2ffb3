/*
 * Tests the time converter, which holds values in seconds and scales them for display. Under the
 * product's paths, "time" shows milliseconds and "time-sec" shows seconds. Its text formats depend
 * on the magnitude, the form and the exact or precise flags. Positions map quadratically by
 * default, or linearly or logarithmically when configured. A scale that is not positive makes
 * creation fail with a framed error. The fixture keeps one CAudioParamInfo that each describe call
 * refills, and text() formats a value through whichever converter was described last.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Audio/ParamObjectTestSupport.h"

using namespace prmtest;

namespace {

class CAudioParamConverterTimeTest : public ParamObjectFixture {
protected:
    // Formats with element 0 and no data set, which the time converter does not need.
    std::string text(int form, double value) {
        return narrowOf(info.converters[0]->valueToText(info, 0, nullptr, form, value));
    }

    CAudioParamInfo info;
};

// "time": seconds shown as milliseconds.
TEST_F(CAudioParamConverterTimeTest, MillisecondTexts) {
    describe(info, "shared::audio.paramcvt.time", 0.0, 30.0);
    // Forms 0 and 3 keep at least three significant digits with at most two decimals. Form 1 keeps
    // about two digits and switches to seconds marked "*" from 1000 ms. Ties round away from zero,
    // so 10.5 ms gives "11" and 12.5 s gives "13*".
    const struct {
        double value;
        const char* full;
        const char* shortText;
    } cases[] = {
        {0.0075, "7.50", "7.5"},    {0.0105, "10.5", "11"},     {0.25, "250", "250"},
        {0.005, "5.00", "5.0"},     {1.5, "1500", "1.5*"},      {12.5, "12500", "13*"},
        {0.00004, "0.04", "0"},     {0.0994, "99.4", "99"},     {-0.0075, "-7.50", "-7.5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(0, c.value), c.full) << c.value;
        EXPECT_EQ(text(3, c.value), c.full) << c.value;
        EXPECT_EQ(text(1, c.value), c.shortText) << c.value;
    }
}

TEST_F(CAudioParamConverterTimeTest, ExactAndPreciseTexts) {
    // is-exact forces two decimals (250.00), is-precise adds one digit to the default (250.0,
    // 5.000), and both together give three decimals (250.000).
    makeConverter("audio:cvt-time", "exact", {{"scale", "0.001"}, {"is-exact", "true"}});
    makeConverter("audio:cvt-time", "precise", {{"scale", "0.001"}, {"is-precise", "true"}});
    makeConverter("audio:cvt-time", "both", {{"scale", "0.001"}, {"is-exact", "true"}, {"is-precise", "true"}});
    describe(info, "shared::audio.paramcvt.exact", 0.0, 30.0);
    EXPECT_EQ(text(0, 0.25), "250.00");
    EXPECT_EQ(text(0, 0.0105), "10.50");
    describe(info, "shared::audio.paramcvt.precise", 0.0, 30.0);
    EXPECT_EQ(text(0, 0.25), "250.0");
    EXPECT_EQ(text(0, 0.0105), "10.50");
    EXPECT_EQ(text(0, 0.005), "5.000");
    describe(info, "shared::audio.paramcvt.both", 0.0, 30.0);
    EXPECT_EQ(text(0, 0.25), "250.000");
}

TEST_F(CAudioParamConverterTimeTest, QuadraticMappingWithMillisecondDisplay) {
    // Quadratic mapping: value = hi * n^2 = 0.03 * 0.25 = 0.0075 s, which displays as 7.5 ms.
    describe(info, "shared::audio.paramcvt.time", 0.0, 0.03);
    const CAudioParamConverter* cvt = info.converters[0];
    EXPECT_DOUBLE_EQ(cvt->normalizedToValue(info, 0, 0.5), 0.0075);
    EXPECT_DOUBLE_EQ(cvt->normalizedToDisplay(info, 0, 0.5), 7.5);
    EXPECT_EQ(text(0, cvt->normalizedToValue(info, 0, 0.5)), "7.50");
    EXPECT_DOUBLE_EQ(cvt->valueToNormalized(info, 0, 0.0075), 0.5);
    // Display 7.5 ms is 0.0075 s, and sqrt(0.0075 / 0.03) = 0.5.
    EXPECT_DOUBLE_EQ(cvt->displayToNormalized(info, 0, 7.5), 0.5);
    // 100 ms exceeds the 30 ms top and is clamped, giving position 1.
    EXPECT_DOUBLE_EQ(cvt->displayToNormalized(info, 0, 100.0), 1.0);
    bool ok = false;
    // Typed text is read in display units (ms) and divided by the scale to get seconds.
    EXPECT_DOUBLE_EQ(cvt->textToValue(info, 0, CString("7.5"), &ok), 0.0075);
    EXPECT_TRUE(ok);
    EXPECT_DOUBLE_EQ(cvt->textToValue(info, 0, CString("100"), &ok), 0.03);
    // textToValue does not strip the unit itself, so "7.5 ms" fails; withoutUnit is the step that
    // removes it.
    cvt->textToValue(info, 0, CString("7.5 ms"), &ok);
    EXPECT_FALSE(ok);
    // Without clamping, 100 ms stays 0.1 s although the range ends at 0.03 s.
    EXPECT_DOUBLE_EQ(cvt->textToValueUnclamped(info, 0, CString("100"), &ok), 0.1);
    // Unparsable text gives 0.
    EXPECT_EQ(cvt->textToValueUnclamped(info, 0, CString("ms"), &ok), 0.0);
}

TEST_F(CAudioParamConverterTimeTest, LinearAndLogarithmicMappings) {
    // A scale of 1.0 shows seconds unscaled. is-exact selects the linear mapping (0.25 * 2 = 0.5),
    // and is-log selects lo * (hi / lo)^n.
    makeConverter("audio:cvt-time", "linear", {{"scale", "1.0"}, {"is-exact", "true"}});
    makeConverter("audio:cvt-time", "log", {{"scale", "1.0"}, {"is-log", "true"}});
    describe(info, "shared::audio.paramcvt.linear", 0.0, 2.0);
    EXPECT_DOUBLE_EQ(info.converters[0]->normalizedToValue(info, 0, 0.25), 0.5);
    EXPECT_DOUBLE_EQ(info.converters[0]->valueToNormalized(info, 0, 0.5), 0.25);
    describe(info, "shared::audio.paramcvt.log", 0.001, 1.0);
    const CAudioParamConverter* log = info.converters[0];
    // 0.001 * (1000)^0.5 equals sqrt(0.001).
    EXPECT_NEAR(log->normalizedToValue(info, 0, 0.5), std::sqrt(0.001), 1e-15);
    EXPECT_NEAR(log->valueToNormalized(info, 0, std::sqrt(0.001)), 0.5, 1e-12);
    // No logarithm of a value at or below zero: the lowest position.
    EXPECT_EQ(log->valueToNormalized(info, 0, 0.0), 0.0);
    EXPECT_EQ(log->valueToNormalized(info, 0, -3.0), 0.0);
}

TEST_F(CAudioParamConverterTimeTest, SecondsConverter) {
    // time-sec shows seconds: 1.5 s gives "1.50", and the quadratic display at position 0.5 is 10
    // * 0.25 = 2.5 s.
    describe(info, "shared::audio.paramcvt.time-sec", 0.0, 10.0);
    EXPECT_EQ(text(0, 1.5), "1.50");
    EXPECT_DOUBLE_EQ(info.converters[0]->normalizedToDisplay(info, 0, 0.5), 2.5);
}

TEST_F(CAudioParamConverterTimeTest, ScaleMustBePositive) {
    // A missing or unparsable scale reads as 0. The message prints the scale with four decimals.
    const struct {
        const char* scale;  // null: attribute missing
        const char* message;
    } cases[] = {
        {nullptr, "Invalid scale 0.0000 specified."},
        {"0", "Invalid scale 0.0000 specified."},
        {"-0.5", "Invalid scale -0.5000 specified."},
        {"abc", "Invalid scale 0.0000 specified."},
    };
    // The serial number gives each converter its own name and path, so the error can be matched to
    // it.
    int serial = 0;
    for (const auto& c : cases) {
        CError* error = nullptr;
        const std::string name = "bad" + std::to_string(serial++);
        if (c.scale) makeConverter("audio:cvt-time", name.c_str(), {{"scale", c.scale}}, &error);
        else makeConverter("audio:cvt-time", name.c_str(), {{"label", "ms"}}, &error);
        const auto lines = takeLines(error);
        // The error holds the message line, followed by a line naming the object's path.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        EXPECT_NE(lines[1].find("// audio.paramcvt." + name), std::string::npos) << lines[1];
    }
}

}  // namespace
