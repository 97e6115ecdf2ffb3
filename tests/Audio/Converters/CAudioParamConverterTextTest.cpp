/*
 * Tests the text converter, whose value is the id of an item in a CAudioParamData. valueToText
 * returns the string of a string item for every form and otherwise returns an empty text, while
 * every typed text parses to 0.
 */
#include <gtest/gtest.h>

#include "Audio/CAudioParamData.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/ParamObjectTestSupport.h"

using namespace prmtest;

namespace {

class CAudioParamConverterTextTest : public ParamObjectFixture {};

TEST_F(CAudioParamConverterTextTest, ValueNamesATextItem) {
    CAudioParamInfo info;
    describe(info, "shared::audio.paramcvt.text", 0.0, CAudioParamInfo::kItemRangeMax);
    const CAudioParamConverter* cvt = info.converters[0];
    CAudioParamData items;
    // addString returns the new item's id as a double, which is then used directly as the
    // parameter value.
    const double hello = items.addString(CString("hello"));
    const double raw = items.addRaw();
    for (int form = 0; form <= 3; ++form) EXPECT_EQ(narrowOf(cvt->valueToText(info, 0, &items, form, hello)), "hello");
    // The value is rounded to an id before the lookup, so 0.4 past the id still names the same
    // item.
    EXPECT_EQ(narrowOf(cvt->valueToText(info, 0, &items, 0, hello + 0.4)), "hello");  // rounded id
    // A raw item, an id with no item behind it, and a missing data set all give an empty text.
    EXPECT_EQ(narrowOf(cvt->valueToText(info, 0, &items, 0, raw)), "");
    EXPECT_EQ(narrowOf(cvt->valueToText(info, 0, &items, 0, 77.0)), "");
    EXPECT_EQ(narrowOf(cvt->valueToText(info, 0, nullptr, 0, hello)), "");
}

TEST_F(CAudioParamConverterTextTest, EveryTextParsesToZero) {
    CAudioParamInfo info;
    describe(info, "shared::audio.paramcvt.text", 0.0, CAudioParamInfo::kItemRangeMax);
    const CAudioParamConverter* cvt = info.converters[0];
    for (const char* input : {"", "abc", "12"}) {
        bool ok = false;
        // Parsing always reports success and yields 0, whether the result is clamped or unclamped.
        EXPECT_EQ(cvt->textToValue(info, 0, CString(input), &ok), 0.0);
        EXPECT_TRUE(ok);
        ok = false;
        EXPECT_EQ(cvt->textToValueUnclamped(info, 0, CString(input), &ok), 0.0);
        EXPECT_TRUE(ok);
    }
}

}  // namespace
