/*
 * Tests the converter base. Product converters are resolved by path through parseConverterNames,
 * and an absent label or discreteness has a default. The linear mapping also works over an
 * inverted range, and clamping picks the smaller end as its lower bound. The saturating
 * round-half-away helpers are checked, and a typed text can have the converter's unit stripped
 * before it is parsed. Most tests build a CAudioParamInfo with the fixture's describe helper and
 * take the converter from converters[0].
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/ParamObjectTestSupport.h"

using namespace prmtest;

namespace {

class CAudioParamConverterTest : public ParamObjectFixture {};

// The product's converter objects are found by path and carry the class,
// label and discreteness of their data set entry.
TEST_F(CAudioParamConverterTest, ProductConvertersAreFoundByPath) {
    // Expected label and discreteness of each product converter entry, keyed by the last part of
    // its path.
    struct Case {
        const char* name;
        const char* label;
        bool discrete;
    };
    const Case cases[] = {
        {"gain", "dB", false},  {"freq", "Hz", false},   {"text", "", true},
        {"real", "", false},    {"percent", "%", false}, {"time", "ms", false},
        {"time-sec", "s", false}, {"enum", "", true},    {"enum-enable", "", true},
    };
    for (const Case& c : cases) {
        CAudioParamInfo info;
        std::string path = std::string("shared::audio.paramcvt.") + c.name;
        // The converter is named by its full path, and parseConverterNames resolves that name into
        // the converters list; its result reads as "<no error>" on success.
        info.converterNames.addCopy(path.c_str());
        info.elementSize = 1;
        ASSERT_EQ(takeMessage(info.parseConverterNames()), "<no error>") << c.name;
        ASSERT_EQ(info.converters.count(), 1);
        // The parsed pointer is the same object the fixture finds by the short name.
        EXPECT_EQ(info.converters[0], converter(c.name));
        EXPECT_EQ(narrowOf(info.converters[0]->label), c.label) << c.name;
        EXPECT_EQ(info.converters[0]->isDiscrete, c.discrete) << c.name;
    }
}

TEST_F(CAudioParamConverterTest, MissingLabelAndDiscreteReadAsEmptyAndFalse) {
    // A converter created with no attributes reads as an empty label and as continuous.
    CAudioParamConverter* plain = makeConverter("audio:cvt-percent", "plain", {});
    EXPECT_TRUE(plain->label.isEmpty());
    EXPECT_FALSE(plain->isDiscrete);
}

// Base mapping with an inverted range (lo 10, hi 0), through the real-number
// converter, which keeps the base operations.
TEST_F(CAudioParamConverterTest, BaseMappingWithInvertedRange) {
    CAudioParamInfo info;
    describe(info, "shared::audio.paramcvt.real", 10.0, 0.0);
    const CAudioParamConverter* real = info.converters[0];
    // value = lo + n * (hi - lo) = 10 + 0.25 * (0 - 10) = 7.5, and the inverse (7.5 - 10) / (0 -
    // 10) gives back 0.25.
    EXPECT_DOUBLE_EQ(real->normalizedToValue(info, 0, 0.25), 7.5);
    EXPECT_DOUBLE_EQ(real->valueToNormalized(info, 0, 7.5), 0.25);
    EXPECT_DOUBLE_EQ(real->normalizedToDisplay(info, 0, 0.25), 7.5);
    // 12 is clamped to the upper end 10, which is lo here, so the position is 0.
    EXPECT_DOUBLE_EQ(real->displayToNormalized(info, 0, 12.0), 0.0);  // clamped to 10
    EXPECT_DOUBLE_EQ(real->displayToNormalized(info, 0, -3.0), 1.0);  // clamped to 0
    // Neither direction is clamped by itself.
    EXPECT_DOUBLE_EQ(real->normalizedToValue(info, 0, 1.5), -5.0);
    // (20 - 10) / (0 - 10) = -1: positions outside 0..1 come out of values outside the range.
    EXPECT_DOUBLE_EQ(real->valueToNormalized(info, 0, 20.0), -1.0);
}

// clamp orders the ends itself, so lo 10 and hi 0 bound values to 0..10. A NaN fails every
// comparison and is returned as NaN.
TEST_F(CAudioParamConverterTest, ClampUsesTheSmallerEndAsLowerAndPassesNaN) {
    CAudioParamInfo info;
    describe(info, "shared::audio.paramcvt.real", 10.0, 0.0);
    EXPECT_EQ(CAudioParamConverter::clamp(info, 0, -1.0), 0.0);
    EXPECT_EQ(CAudioParamConverter::clamp(info, 0, 11.0), 10.0);
    EXPECT_EQ(CAudioParamConverter::clamp(info, 0, 4.0), 4.0);
    EXPECT_TRUE(std::isnan(CAudioParamConverter::clamp(info, 0, std::nan(""))));
    EXPECT_EQ(CAudioParamConverter::lowerEnd(info, 0), 0.0);
}

// Ties go away from zero in both signs: 2.5 gives 3 and -1.5 gives -2, where round-half-even would
// give 2 and -2.
TEST(CAudioParamConverterRounding, HalfAwayFromZero) {
    const struct {
        double x;
        double r;
    } cases[] = {{0.5, 1.0}, {1.5, 2.0}, {2.5, 3.0}, {-0.5, -1.0}, {-1.5, -2.0}, {-2.4, -2.0}, {2.4, 2.0}, {0.0, 0.0}};
    for (const auto& c : cases) {
        EXPECT_EQ(CAudioParamConverter::roundHalfAway(c.x), c.r) << c.x;
        // The integer forms agree with roundHalfAway for every value inside their type's range.
        EXPECT_EQ(CAudioParamConverter::roundToInt64(c.x), std::int64_t(c.r)) << c.x;
        EXPECT_EQ(CAudioParamConverter::roundToInt32(c.x), std::int32_t(c.r)) << c.x;
    }
}

// Non-finite and out-of-range numbers never reach an undefined conversion.
TEST(CAudioParamConverterRounding, NonFiniteAndHugeValuesSaturate) {
    // Infinities map to the type's limits and NaN maps to 0. Finite values beyond the type
    // saturate too: 3e9 is above the largest int32 (about 2.147e9), so it gives INT32_MAX.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(CAudioParamConverter::roundToInt64(inf), INT64_MAX);
    EXPECT_EQ(CAudioParamConverter::roundToInt64(-inf), INT64_MIN);
    EXPECT_EQ(CAudioParamConverter::roundToInt64(std::nan("")), 0);
    EXPECT_EQ(CAudioParamConverter::roundToInt64(1e300), INT64_MAX);
    EXPECT_EQ(CAudioParamConverter::roundToInt32(inf), INT32_MAX);
    EXPECT_EQ(CAudioParamConverter::roundToInt32(-inf), INT32_MIN);
    EXPECT_EQ(CAudioParamConverter::roundToInt32(std::nan("")), 0);
    EXPECT_EQ(CAudioParamConverter::roundToInt32(3e9), INT32_MAX);
    EXPECT_EQ(CAudioParamConverter::roundToInt32(-3e9), INT32_MIN);
}

// A typed value may carry the unit its readout shows: the product's
// converters take "50 %" as they take "50", in any case and spacing.
TEST_F(CAudioParamConverterTest, TypedTextsMayCarryTheUnitOfTheReadout) {
    // withoutUnit removes the converter's label when it ends the text, ignoring case and
    // surrounding spaces. A text that is only the unit, or that has another ending, keeps its
    // other characters. With the label "Hz", "1.5 kHz" leaves "1.5 k", and with the label "s", "5
    // ms" leaves "5 m".
    struct Case {
        const char* converter;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"percent", "50%", "50"},    {"percent", " 50 % ", "50"}, {"percent", "50", "50"},
        {"gain", "-3 dB", "-3"},     {"gain", "-3db", "-3"},      {"time", "12 ms", "12"},
        {"freq", "1.5 kHz", "1.5 k"}, {"freq", "Off", "Off"},     {"percent", "%", "%"},
        {"real", " 7 ", "7"},        {"time-sec", "5 ms", "5 m"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(narrowOf(converter(c.converter)->withoutUnit(CString(c.text))), c.expected)
            << c.converter << " '" << c.text << "'";
    // Through the frequency converter the kilo prefix still counts.
    CAudioParamInfo info;
    describe(info, "shared::audio.paramcvt.freq", 20.0, 21000.0);
    bool ok = false;
    const CAudioParamConverter* freq = info.converters[0];
    // The stripped "1.5 k" is read with k as a factor of 1000, giving 1500 Hz inside 20..21000.
    EXPECT_DOUBLE_EQ(freq->textToValue(info, 0, freq->withoutUnit(CString("1.5 kHz")), &ok), 1500.0);
    EXPECT_TRUE(ok);
}

}  // namespace
