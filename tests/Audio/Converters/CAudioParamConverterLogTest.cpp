#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Audio/Converters/CAudioParamConverterLog.h"
#include "Audio/ParamObjectTestSupport.h"

using namespace prmtest;

namespace {

class CAudioParamConverterLogTest : public ParamObjectFixture {
protected:
    // A frequency converter (logarithmic mapping, base display) with the
    // given power and threshold texts, described over lo .. hi.
    const CAudioParamConverterLog* make(const char* name, const char* power, const char* threshold, double lo,
                                        double hi) {
        auto* cvt = dynamic_cast<CAudioParamConverterLog*>(
            makeConverter("audio:cvt-freq", name, {{"scale-power", power}, {"scale-threshold", threshold}}));
        describe(info, (std::string("shared::audio.paramcvt.") + name).c_str(), lo, hi);
        return cvt;
    }

    CAudioParamInfo info;
};

TEST_F(CAudioParamConverterLogTest, WithoutThresholdThePowerBendsTheCurve) {
    const auto* linear = make("log1", "1.0", "-1.0", 20.0, 21000.0);
    const double mid = 20.0 * std::sqrt(1050.0);  // 648.07...
    EXPECT_NEAR(linear->normalizedToValue(info, 0, 0.5), mid, 1e-9);
    EXPECT_NEAR(linear->valueToNormalized(info, 0, mid), 0.5, 1e-12);
    EXPECT_NEAR(linear->normalizedToValue(info, 0, 0.0), 20.0, 1e-9);
    EXPECT_NEAR(linear->normalizedToValue(info, 0, 1.0), 21000.0, 1e-7);

    const auto* squared = make("log2", "2", "-1.0", 20.0, 21000.0);
    EXPECT_NEAR(squared->normalizedToValue(info, 0, 0.25), mid, 1e-9);
    EXPECT_NEAR(squared->valueToNormalized(info, 0, mid), 0.25, 1e-12);
}

TEST_F(CAudioParamConverterLogTest, ThresholdPinsUnityToItsPosition) {
    const auto* cvt = make("logt", "1", "0.5", 0.1, 10.0);
    const struct {
        double n;
        double v;
    } cases[] = {{0.5, 1.0}, {0.75, std::sqrt(10.0)}, {0.25, std::sqrt(0.1)}, {0.0, 0.1}, {1.0, 10.0}};
    for (const auto& c : cases) {
        EXPECT_NEAR(cvt->normalizedToValue(info, 0, c.n), c.v, 1e-12) << c.n;
        EXPECT_NEAR(cvt->valueToNormalized(info, 0, c.v), c.n, 1e-12) << c.v;
    }
    EXPECT_EQ(cvt->valueToNormalized(info, 0, 1.0), 0.5);
}

TEST_F(CAudioParamConverterLogTest, PowerWithinRoundingOfOneSkipsThePowerSteps) {
    EXPECT_TRUE(CAudioParamConverterLog::isUnitPower(1.0000000000000002));
    EXPECT_TRUE(CAudioParamConverterLog::isUnitPower(1.0));
    EXPECT_FALSE(CAudioParamConverterLog::isUnitPower(1.000001));
    const auto* unit = make("logu", "1", "-1", 20.0, 21000.0);
    const double exact = unit->normalizedToValue(info, 0, 0.3);
    const auto* almost = make("loga", "1.0000000000000002", "-1", 20.0, 21000.0);
    EXPECT_EQ(almost->normalizedToValue(info, 0, 0.3), exact);
}

TEST_F(CAudioParamConverterLogTest, ScaleAttributesAreValidated) {
    const struct {
        const char* power;
        const char* threshold;
        const char* message;  // "" = accepted
        double p;
        double t;
    } cases[] = {
        {"0", "-1", "Invalid 'scale-power' attribute value 0 specified.", 0, 0},
        {"-2", "-1", "Invalid 'scale-power' attribute value -2 specified.", 0, 0},
        {"abc", "-1", "", 1.0, -1.0},
        {"", "", "", 1.0, -1.0},
        {"2", "1.5", "Invalid 'scale-threshold' attribute value 1.5 specified.", 0, 0},
        {"2", "1", "", 2.0, 1.0},
        {"0.5", "xyz", "", 0.5, -1.0},
        // A bad power ends the pass before the threshold is read.
        {"0", "1.5", "Invalid 'scale-power' attribute value 0 specified.", 0, 0},
    };
    int serial = 0;
    for (const auto& c : cases) {
        const std::string name = "check" + std::to_string(serial++);
        CError* error = nullptr;
        auto* cvt = dynamic_cast<CAudioParamConverterLog*>(makeConverter(
            "audio:cvt-gain", name.c_str(), {{"scale-power", c.power}, {"scale-threshold", c.threshold}}, &error));
        if (*c.message) {
            const auto lines = takeLines(error);
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[0], c.message);
            EXPECT_NE(lines[1].find("Converters/CAudioParamConverterLog.cpp"), std::string::npos) << lines[1];
            EXPECT_NE(lines[1].find("// audio.paramcvt." + name), std::string::npos) << lines[1];
        } else {
            EXPECT_EQ(takeMessage(error), "<no error>");
            EXPECT_EQ(cvt->scalePower, c.p);
            EXPECT_EQ(cvt->scaleThreshold, c.t);
        }
    }
}

// With the threshold at 1 the upper segment is empty: the top keeps 1.0.
TEST_F(CAudioParamConverterLogTest, ThresholdOfOneEndsAtUnity) {
    const auto* cvt = make("logone", "1", "1", 0.1, 10.0);
    EXPECT_EQ(cvt->normalizedToValue(info, 0, 1.0), 1.0);
    EXPECT_NEAR(cvt->normalizedToValue(info, 0, 0.5), std::sqrt(0.1), 1e-12);
    EXPECT_EQ(cvt->valueToNormalized(info, 0, 1.0), 1.0);
}

// A value at or below zero has no logarithm: it maps like the lower end of
// the range, never to an infinite or NaN position.
TEST_F(CAudioParamConverterLogTest, ValuesAtOrBelowZeroMapToTheLowestPosition) {
    const auto* plain = make("logz", "1", "-1", 20.0, 21000.0);
    const auto* bent = make("logzt", "2", "0.5", 0.1, 10.0);
    for (double v : {0.0, -0.0, -1.0, -1e300}) {
        // info now describes 0.1 .. 10 (the last make).
        EXPECT_EQ(plain->valueToNormalized(info, 0, v), 0.0) << v;
        EXPECT_EQ(bent->valueToNormalized(info, 0, v), 0.0) << v;
    }
    // Lower end given as the maximum (inverted range).
    describe(info, "shared::audio.paramcvt.logz", 21000.0, 20.0);
    EXPECT_NEAR(plain->valueToNormalized(info, 0, 0.0), 1.0, 1e-12);
    // A range that is not positive at all: the lowest position.
    describe(info, "shared::audio.paramcvt.logz", 0.0, 10.0);
    EXPECT_EQ(plain->valueToNormalized(info, 0, -2.0), 0.0);
}

// One converter serves many ranges, in turn and changed in place: each
// conversion follows the range it is given (more ranges than a short memo
// of recent ones holds, and ranges that share one end).
TEST_F(CAudioParamConverterLogTest, ConversionsFollowTheRangeOfEachCall) {
    const auto* cvt = make("logr", "1", "-1", 20.0, 21000.0);
    const struct {
        double lo;
        double hi;
    } ranges[] = {{20.0, 21000.0}, {0.1, 10.0}, {20.0, 2000.0}, {1.0, 21000.0}, {0.5, 4.0}, {21000.0, 20.0}};
    for (int round = 0; round < 3; ++round) {
        for (const auto& r : ranges) {
            describe(info, "shared::audio.paramcvt.logr", r.lo, r.hi);
            for (double n : {0.0, 0.3, 1.0}) {
                const double v = r.lo * std::pow(r.hi / r.lo, n);
                EXPECT_NEAR(cvt->normalizedToValue(info, 0, n), v, v * 1e-12) << r.lo << " " << r.hi << " " << n;
                EXPECT_NEAR(cvt->valueToNormalized(info, 0, v), n, 1e-12) << r.lo << " " << r.hi << " " << n;
            }
        }
    }
}

}  // namespace

namespace {

// The range terms one caller keeps: conversions both ways through them
// equal the plain ones bit for bit, and they are made again when the range changes in
// place (either end) or another converter uses them.
TEST_F(CAudioParamConverterLogTest, KeptRangeTermsFollowTheRangeAndTheConverter) {
    const auto* plain = make("logk1", "1", "-1", 20.0, 21000.0);
    const auto* bent = make("logk2", "2", "0.5", 0.1, 10.0);
    const struct {
        const CAudioParamConverterLog* cvt;
        const char* name;
        double lo;
        double hi;
    } steps[] = {{plain, "logk1", 20.0, 21000.0}, {plain, "logk1", 20.0, 2000.0}, {plain, "logk1", 1.0, 2000.0},
                 {bent, "logk2", 1.0, 2000.0},    {bent, "logk2", 0.1, 10.0},    {plain, "logk1", 0.1, 10.0},
                 {plain, "logk1", 0.1, 20.0},     {plain, "logk1", 20.0, 21000.0}};
    CAudioParamConverter::CRangeTerms terms;
    for (const auto& s : steps) {
        describe(info, (std::string("shared::audio.paramcvt.") + s.name).c_str(), s.lo, s.hi);
        for (double n : {0.0, 0.3, 0.5, 0.8, 1.0}) {
            const double kept = s.cvt->normalizedToValueCached(info, 0, n, terms);
            const double direct = s.cvt->normalizedToValue(info, 0, n);
            EXPECT_EQ(kept, direct) << s.name << " " << s.lo << " " << s.hi << " " << n;
            EXPECT_EQ(s.cvt->valueToNormalizedCached(info, 0, direct, terms), s.cvt->valueToNormalized(info, 0, direct))
                << s.name << " " << s.lo << " " << s.hi << " " << n;
            if (s.cvt == plain) {
                const double v = s.lo * std::pow(s.hi / s.lo, n);
                EXPECT_NEAR(kept, v, v * 1e-12) << s.lo << " " << s.hi << " " << n;
            }
        }
    }
}

}  // namespace
