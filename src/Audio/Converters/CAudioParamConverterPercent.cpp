/*
 * Converts between fractional values and percent texts and display values. Both directions check
 * the description's switch entry before any number. The parsing paths scale by 0.01 and the
 * formatting and display paths by 100. The display mapping goes through the inherited normalized
 * mapping.
 */
#include "Audio/Converters/CAudioParamConverterPercent.h"

#include "Audio/CAudioParamInfo.h"

TRV_CLASS_INFO_BEGIN(CAudioParamConverterPercent)
TRV_CLASS_INFO_END

double CAudioParamConverterPercent::textToValue(const CAudioParamInfo& info, std::int32_t i, const CString& text,
                                                bool* ok) const {
    double value = 0.0;
    if (info.matchSwitchName(text, &value)) {
        if (ok) *ok = true;
        return clamp(info, i, value);
    }
    bool parsed = false;
    const double percent = parseDouble(text, &parsed);
    if (ok) *ok = parsed;
    // "50" gives 0.5, which is then clamped to the range.
    return clamp(info, i, percent * 0.01);
}

double CAudioParamConverterPercent::textToValueUnclamped(const CAudioParamInfo& info, std::int32_t i,
                                                         const CString& text, bool* ok) const {
    double value = 0.0;
    if (info.matchSwitchName(text, &value)) {
        if (ok) *ok = true;
        // Even the unclamped variant clamps a switch value.
        return clamp(info, i, value);
    }
    bool parsed = false;
    const double percent = parseDouble(text, &parsed);
    if (ok) *ok = parsed;
    return parsed ? percent * 0.01 : 0.0;
}

CString CAudioParamConverterPercent::valueToText(const CAudioParamInfo& info, std::int32_t, const CAudioParamData*,
                                                 std::int32_t form, double value) const {
    CString name;
    if (info.matchSwitchValue(value, &name)) return name;
    const double p = value * 100.0;
    if (form == kFormShort) return intText(roundToInt64(p));
    // A value of 0.5 gives p = 50: the short form is intText(50), "50", and any other form is
    // fixed(500, 1), "50.0".
    return fixed(roundToInt64(10.0 * p), 1);
}

double CAudioParamConverterPercent::normalizedToDisplay(const CAudioParamInfo& info, std::int32_t i,
                                                        double n) const {
    return normalizedToValue(info, i, n) * 100.0;
}

double CAudioParamConverterPercent::displayToNormalized(const CAudioParamInfo& info, std::int32_t i,
                                                        double d) const {
    // A display value of 150 is clamped as 1.5 before its position is taken.
    return valueToNormalized(info, i, clamp(info, i, d * 0.01));
}
