/*
 * Gives text parameters their text by looking up the item whose id is the rounded value. Both
 * parsers set ok to true whenever it is given and return 0.0.
 */
#include "Audio/Converters/CAudioParamConverterText.h"

#include "Audio/CAudioParamData.h"

TRV_CLASS_INFO_BEGIN(CAudioParamConverterText)
TRV_CLASS_INFO_END

double CAudioParamConverterText::textToValue(const CAudioParamInfo&, std::int32_t, const CString&, bool* ok) const {
    if (ok) *ok = true;
    return 0.0;
}

double CAudioParamConverterText::textToValueUnclamped(const CAudioParamInfo&, std::int32_t, const CString&,
                                                      bool* ok) const {
    if (ok) *ok = true;
    return 0.0;
}

CString CAudioParamConverterText::valueToText(const CAudioParamInfo&, std::int32_t, const CAudioParamData* items,
                                              std::int32_t, double value) const {
    // Without an item store there is nothing to look up, so the text is empty.
    if (!items) return CString::emptyString;
    // The value is rounded to an int32 id first, so 2.6 reads item 3.
    return items->getString(roundToInt32(value));
}
