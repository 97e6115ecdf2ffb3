/*
 * Converts plain real values, parsing texts as numbers and formatting them with the configured
 * count of decimals. init reads "decimals" (0 to 10), which only the full text uses; the short
 * form has its own rounding.
 */
#include "Audio/Converters/CAudioParamConverterReal.h"

#include <cmath>

#include "Audio/CAudioParamInfo.h"

TRV_CLASS_INFO_BEGIN(CAudioParamConverterReal)
TRV_CLASS_INFO_END

CError* CAudioParamConverterReal::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());
    const std::int32_t d = getAttrInt("decimals");
    // A value outside 0 to 10 fails init and leaves decimals as it was.
    if (d < 0 || d > 10)
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CAudioParamConverterReal_init_InvalidDecimals Invalid decimals %1 specified.",
                             getAttrStr("decimals"));
    decimals = d;
    return nullptr;
}

double CAudioParamConverterReal::textToValue(const CAudioParamInfo& info, std::int32_t i, const CString& text,
                                             bool* ok) const {
    bool parsed = false;
    const double value = parseDouble(text, &parsed);
    if (ok) *ok = parsed;
    return clamp(info, i, value);
}

double CAudioParamConverterReal::textToValueUnclamped(const CAudioParamInfo&, std::int32_t, const CString& text,
                                                      bool* ok) const {
    bool parsed = false;
    const double value = parseDouble(text, &parsed);
    if (ok) *ok = parsed;
    return parsed ? value : 0.0;
}

CString CAudioParamConverterReal::valueToText(const CAudioParamInfo&, std::int32_t, const CAudioParamData*,
                                              std::int32_t form, double value) const {
    if (form == kFormShort) {
        // The short form drops the decimal once r10 of the magnitude reaches 100, and otherwise
        // keeps one: 2.34 gives fixed(23, 1).
        if (r10(std::fabs(value)) >= 100) return intText(roundToInt64(value));
        return fixed(roundToInt64(10.0 * value), 1);
    }
    if (decimals > 0) return fixed(roundToInt64(value * pow10(decimals)), std::uint32_t(decimals));
    // With decimals at 0, the full text is the rounded integer: 2.6 gives intText(3).
    return intText(roundToInt64(value));
}
