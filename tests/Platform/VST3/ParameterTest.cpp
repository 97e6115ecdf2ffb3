/*
 * Checks the Parameter base through a subclass whose plain value is the normalised value times
 * 200. The tests cover the constructor's fields in ParameterInfo, and setNormalized clamping into
 * 0..1 and calling changed() only when the stored value moves. They also cover text conversion,
 * which goes normalised → plain → text and back. Each test owns one heap Parameter and ends with
 * release() rather than delete.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Platform/VST3/Parameter.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Plain range 0..200 so that conversions are visible.
class PercentParameter : public Parameter {
public:
    // Id 7, default 0.25 (plain 50), one decimal digit in texts.
    PercentParameter() : Parameter(u"Depth", 7, u"%", 0.25) { setPrecision(1); }
    void changed() override { ++changes; }
    ParamValue toPlain(ParamValue v) const override { return v * 200.; }
    ParamValue toNormalized(ParamValue plain) const override { return plain / 200.; }
    int changes = 0;
};

// Units passed as nullptr come back as an empty string, and the flags word is kCanAutomate (1)
// ORed with kIsBypass (0x10000).
TEST(VST3Parameter, InfoFromTheConstructor) {
    Parameter* p = new Parameter(u"Bypass", 3, nullptr, 1., 1,
                                 ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass, kRootUnitId, u"Byp");
    const ParameterInfo& info = p->getInfo();
    EXPECT_EQ(info.id, 3u);
    EXPECT_EQ(std::u16string(info.title), u"Bypass");
    EXPECT_EQ(std::u16string(info.shortTitle), u"Byp");
    EXPECT_EQ(std::u16string(info.units), u"");
    EXPECT_EQ(info.stepCount, 1);
    EXPECT_EQ(info.defaultNormalizedValue, 1.);
    EXPECT_EQ(info.flags, 0x10001);
    EXPECT_EQ(p->getNormalized(), 1.);
    EXPECT_TRUE(p->isTypeOf("FObject"));
    p->release();
}

TEST(VST3Parameter, SetNormalizedClampsAndNotifiesOnlyOnChange) {
    PercentParameter* p = new PercentParameter;
    struct Step {
        ParamValue in;
        bool changed;
        ParamValue stored;
    };
    // Each row gives the input, the expected return and the stored value afterwards. 2.0 clamps to
    // the 1 already stored and NaN is refused, so neither counts as a change, which leaves four
    // changed() calls in all.
    const Step steps[] = {
        {0.5, true, 0.5}, {0.5, false, 0.5}, {1.7, true, 1.}, {2.0, false, 1.},
        {-3., true, 0.},  {NAN, false, 0.},  {0.125, true, 0.125},
    };
    int expectedChanges = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(p->setNormalized(s.in), s.changed) << s.in;
        EXPECT_EQ(p->getNormalized(), s.stored) << s.in;
        expectedChanges += s.changed;
    }
    EXPECT_EQ(p->changes, expectedChanges);
    p->release();
}

TEST(VST3Parameter, TextsGoThroughThePlainValue) {
    PercentParameter* p = new PercentParameter;
    String128 text;
    p->toString(0.25, text);
    EXPECT_EQ(std::u16string(text), u"50.0");
    p->setPrecision(0);
    p->toString(0.0078125, text);  // plain 1.5625
    EXPECT_EQ(std::u16string(text), u"2");

    ParamValue v = -1.;
    // Surrounding spaces are accepted; 150 / 200 gives 0.75.
    EXPECT_TRUE(p->fromString(u" 150 ", v));
    EXPECT_EQ(v, 0.75);
    EXPECT_TRUE(p->fromString(u"1000", v));  // clamped into the normalised range
    EXPECT_EQ(v, 1.);
    v = 0.3;
    // Failed parses, including a null text, leave the output value untouched.
    EXPECT_FALSE(p->fromString(u"deep", v));
    EXPECT_FALSE(p->fromString(nullptr, v));
    EXPECT_EQ(v, 0.3);
    p->release();
}

}  // namespace
