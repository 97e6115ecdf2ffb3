/*
 * Tests the enum converter: boolean words, state names with short forms, integer fallback, names
 * taken from the description, the offset from the range's lower end, and attribute changes. The
 * fixture's text and parse helpers both go through the first converter of a description built by
 * describe. Form 0 and form 2 give full names, form 1 a shortened name and form 2 the short name,
 * as the cases show.
 */
#include <gtest/gtest.h>

#include <string>

#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/ParamObjectTestSupport.h"

using namespace prmtest;

namespace {

class CAudioParamConverterEnumTest : public ParamObjectFixture {
protected:
    std::string text(const CAudioParamInfo& info, int form, double value) {
        // valueToText with no extra context; forms 0 to 3 are the ones the tests use.
        return narrowOf(info.converters[0]->valueToText(info, 0, nullptr, form, value));
    }
    // textToValue; ok is returned through *ok.
    double parse(const CAudioParamInfo& info, const char* input, bool* ok) {
        return info.converters[0]->textToValue(info, 0, CString(input), ok);
    }
};

TEST_F(CAudioParamConverterEnumTest, BooleanStatesParseNamesAndWords) {
    CAudioParamInfo info;
    describe(info, "shared::audio.paramcvt.enum-enable", 0.0, 1.0);
    // "7" is accepted and reads 1 because integers are clamped to the 0..1 range; "0x1" is
    // accepted; "yes" and the empty text fail.
    const struct {
        const char* input;
        bool ok;
        double value;
    } cases[] = {
        {"true", true, 1}, {"TRUE", true, 1}, {"on", true, 1}, {" off ", true, 0}, {" 1 ", true, 1},
        {"0", true, 0},    {"1", true, 1},    {"On", true, 1}, {"7", true, 1},      // integers clamp
        {"0x1", true, 1},  {"yes", false, 0}, {"", false, 0},
    };
    for (const auto& c : cases) {
        // ok starts as the opposite of the expected flag, so each check proves that parse actually
        // wrote it.
        bool ok = !c.ok;
        const double value = parse(info, c.input, &ok);
        EXPECT_EQ(ok, c.ok) << '"' << c.input << '"';
        if (c.ok) {
            EXPECT_EQ(value, c.value) << '"' << c.input << '"';
        }
    }
}

TEST_F(CAudioParamConverterEnumTest, StateTextsInEveryForm) {
    CAudioParamInfo info;
    describe(info, "shared::audio.paramcvt.enum-enable", 0.0, 1.0);
    for (int form = 0; form <= 3; ++form) {
        EXPECT_EQ(text(info, form, 1.0), "On") << form;
        // A value of 0.4 still reads Off.
        EXPECT_EQ(text(info, form, 0.4), "Off") << form;
    }
    // 2.0 and -1.0 fall outside the two states and give Reserve, shortened to Rsv in form 1.
    EXPECT_EQ(text(info, 0, 2.0), "Reserve");
    EXPECT_EQ(text(info, 2, 2.0), "Reserve");
    EXPECT_EQ(text(info, 1, 2.0), "Rsv");
    EXPECT_EQ(text(info, 0, -1.0), "Reserve");
    EXPECT_EQ(text(info, 1, -1.0), "Rsv");
}

TEST_F(CAudioParamConverterEnumTest, ConverterStateNamesWithShortNames) {
    auto* cvt = dynamic_cast<CAudioParamConverterEnum*>(
        makeConverter("audio:cvt-enum", "channels", {{"state-names", "Mono|M;Stereo|St;Surround Wide"}}));
    ASSERT_EQ(cvt->stateNames.count(), 3);
    EXPECT_EQ(narrowOf(cvt->stateNames[0]), "Mono");
    EXPECT_EQ(narrowOf(cvt->stateShortNames[0]), "M");
    EXPECT_EQ(narrowOf(cvt->stateNames[1]), "Stereo");
    EXPECT_EQ(narrowOf(cvt->stateShortNames[1]), "St");
    EXPECT_EQ(narrowOf(cvt->stateShortNames[2]), "Surroun");
    EXPECT_FALSE(cvt->isBoolean);

    CAudioParamInfo info;
    describe(info, "shared::audio.paramcvt.channels", 0.0, 2.0);
    bool ok = false;
    EXPECT_EQ(parse(info, "st", &ok), 1.0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(parse(info, "SURROUND WIDE", &ok), 2.0);
    EXPECT_EQ(parse(info, "surround wider", &ok), 2.0);  // first 7 characters against the short names
    EXPECT_TRUE(ok);
    EXPECT_EQ(text(info, 0, 1.0), "Stereo");
    EXPECT_EQ(text(info, 2, 1.0), "St");
    // Form 1 cuts further, to three characters: "Sur" here, like "LP-" and "Rsv" elsewhere.
    EXPECT_EQ(text(info, 1, 2.0), "Sur");
    // Not a boolean converter: words are no states.
    parse(info, "true", &ok);
    EXPECT_FALSE(ok);
}

TEST_F(CAudioParamConverterEnumTest, WithoutStateNamesTextsAreIntegers) {
    CAudioParamInfo info;
    describe(info, "shared::audio.paramcvt.enum", -3.0, 3.0);
    for (int form = 0; form <= 3; ++form) EXPECT_EQ(text(info, form, -2.0), "-2") << form;
    EXPECT_EQ(text(info, 0, 12.0), "12");  // no clamping when writing
    bool ok = false;
    EXPECT_EQ(parse(info, "2", &ok), 2.0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(parse(info, "5", &ok), 3.0);
    EXPECT_EQ(parse(info, "-9", &ok), -3.0);
}

// The converter has no names of its own, so the description's stateNames and stateShortNames
// supply the texts.
TEST_F(CAudioParamConverterEnumTest, DescriptionStateNamesServeTheSharedConverter) {
    CAudioParamInfo info;
    describe(info, "shared::audio.paramcvt.enum", 0.0, 2.0);
    info.stateNames.addCopy("Off");
    info.stateNames.addCopy("LP-6dB");
    info.stateNames.addCopy("LP-12dB");
    for (const char* s : {"Off", "LP-6dB", "LP-12dB"}) info.stateShortNames.addCopy(s);
    EXPECT_EQ(text(info, 0, 2.0), "LP-12dB");
    EXPECT_EQ(text(info, 2, 2.0), "LP-12dB");
    EXPECT_EQ(text(info, 1, 2.0), "LP-");
    EXPECT_EQ(text(info, 3, 0.0), "Off");
    bool ok = false;
    EXPECT_EQ(parse(info, "lp-6db", &ok), 1.0);
    EXPECT_TRUE(ok);
}

// States count from the rounded lower end; the converter's own list comes
// before the description's.
TEST_F(CAudioParamConverterEnumTest, StatesCountFromTheLowerEnd) {
    // With the range 1..4 a state's index is value minus 1. The converter's A and B fill indices 0
    // and 1, and index 2 falls through to the description's third name, Z. Values 4 and 0 give
    // indices 3 and -1, which match no name and read Reserve. Parsing "x" finds the description's
    // index 0, which is 1.0.
    makeConverter("audio:cvt-enum", "two", {{"state-names", "A;B"}});
    CAudioParamInfo info;
    describe(info, "shared::audio.paramcvt.two", 1.0, 4.0);
    for (const char* s : {"X", "Y", "Z"}) {
        info.stateNames.addCopy(s);
        info.stateShortNames.addCopy(s);
    }
    EXPECT_EQ(text(info, 0, 1.0), "A");
    EXPECT_EQ(text(info, 0, 2.0), "B");
    EXPECT_EQ(text(info, 0, 3.0), "Z");  // third state: the description's third
    EXPECT_EQ(text(info, 0, 4.0), "Reserve");
    EXPECT_EQ(text(info, 0, 0.0), "Reserve");
    bool ok = false;
    EXPECT_EQ(parse(info, "b", &ok), 2.0);
    EXPECT_EQ(parse(info, "x", &ok), 1.0);  // description's first state, base 1
    EXPECT_TRUE(ok);
    // Unclamped parsing counts from 0 and falls back to 0.
    const CAudioParamConverter* cvt = info.converters[0];
    EXPECT_EQ(cvt->textToValueUnclamped(info, 0, CString("b"), &ok), 1.0);
    EXPECT_EQ(cvt->textToValueUnclamped(info, 0, CString("9"), &ok), 9.0);
    EXPECT_EQ(cvt->textToValueUnclamped(info, 0, CString("none"), &ok), 0.0);
    EXPECT_FALSE(ok);
}

TEST_F(CAudioParamConverterEnumTest, AttributeHandlersFollowLaterChanges) {
    auto* cvt = dynamic_cast<CAudioParamConverterEnum*>(converter("enum"));
    ASSERT_TRUE(cvt->stateNames.isEmpty());
    ASSERT_FALSE(cvt->isBoolean);
    // The empty entry between ";;" adds no state, leaving two; "Hi" gets no separate short name,
    // so its short name is "Hi".
    EXPECT_EQ(takeMessage(cvt->setAttribute(CString("state-names"), CString("Lo|L;;Hi"), true)), "<no error>");
    EXPECT_EQ(takeMessage(cvt->setAttribute(CString("is-boolean"), CString("1"), true)), "<no error>");
    ASSERT_EQ(cvt->stateNames.count(), 2);
    EXPECT_EQ(narrowOf(cvt->stateNames[0]), "Lo");
    EXPECT_EQ(narrowOf(cvt->stateShortNames[1]), "Hi");
    EXPECT_TRUE(cvt->isBoolean);
    // An unparseable value gives no error and clears the flag.
    EXPECT_EQ(takeMessage(cvt->setAttribute(CString("is-boolean"), CString("maybe"), true)), "<no error>");
    EXPECT_FALSE(cvt->isBoolean);
}

}  // namespace
