/*
 * Parses and formats frequencies in hertz on top of the logarithmic mapping. parse checks the
 * description's switch name first, then reads a number with an optional thousands suffix. The two
 * textToValue variants differ only in clamping and in the 0 fallback. valueToText likewise prefers
 * the switch name before formatFrequency's rounding, which depends on the form.
 */
#include "Audio/Converters/CAudioParamConverterFreq.h"

#include "Audio/CAudioParamInfo.h"

TRV_CLASS_INFO_BEGIN(CAudioParamConverterFreq)
TRV_CLASS_INFO_END

double CAudioParamConverterFreq::parse(const CAudioParamInfo& info, std::int32_t i, const CString& text, bool* ok) {
    double value = 0.0;
    if (info.matchSwitchName(text, &value)) {
        *ok = true;
        return clamp(info, i, value);
    }
    const int n = text.length();
    // Only the final character is checked: "1.5k" parses "1.5" and gives 1500.
    if (n > 0 && (text.charAt(n - 1) == U'k' || text.charAt(n - 1) == U'K'))
        return parseDouble(text.substring(0, n - 1).trimmed(), ok) * 1000.0;
    return parseDouble(text, ok);
}

double CAudioParamConverterFreq::textToValue(const CAudioParamInfo& info, std::int32_t i, const CString& text,
                                             bool* ok) const {
    bool parsed = false;
    const double value = parse(info, i, text, &parsed);
    if (ok) *ok = parsed;
    return clamp(info, i, value);
}

double CAudioParamConverterFreq::textToValueUnclamped(const CAudioParamInfo& info, std::int32_t i,
                                                      const CString& text, bool* ok) const {
    bool parsed = false;
    double value = parse(info, i, text, &parsed);
    // A failed parse yields 0 Hz, whatever parse returned.
    if (!parsed) value = 0.0;
    if (ok) *ok = parsed;
    return value;
}

CString CAudioParamConverterFreq::valueToText(const CAudioParamInfo& info, std::int32_t, const CAudioParamData*,
                                              std::int32_t form, double value) const {
    CString name;
    if (info.matchSwitchValue(value, &name)) return name;
    return formatFrequency(form, value);
}

CString CAudioParamConverterFreq::formatFrequency(std::int32_t form, double f) {
    // The products are evaluated left to right ((10 * f) * 0.001): the
    // boundary texts ("9.99k" below 9995 Hz, "10.0k" from it on) depend on it.
    if (form == kFormPrecise) return fixed(roundToInt64(100.0 * f), 2);
    // In the precise form, 440 Hz gives fixed(44000, 2), "440.00".
    const std::int32_t tenths = r10(f);
    if (form == kFormShort) {
        if (tenths <= 99) return fixed(roundToInt64(10.0 * f), 1);
        if (tenths <= 9999) return intText(roundToInt64(f));
        // In the short form, 1500 Hz reaching this branch gives fixed(15, 1) plus "k", "1.5k".
        if (tenths <= 99999) return fixed(roundToInt64(10.0 * f * 0.001), 1) + "k";
        return intText(roundToInt64(f * 0.001)) + "k";
    }
    if (tenths <= 999) return fixed(roundToInt64(10.0 * f), 1);
    // Full form past the first branch: 440 Hz gives intText(440). 1000 Hz fails round(f) <= 999
    // but has round(0.1 * f) = 100, so it gives fixed(100, 2) plus "k", "1.00k". 21000 Hz falls
    // through to fixed(210, 1) plus "k", "21.0k".
    if (roundToInt64(f) <= 999) return intText(roundToInt64(f));
    if (roundToInt64(0.1 * f) <= 999) return fixed(roundToInt64(100.0 * f * 0.001), 2) + "k";
    return fixed(roundToInt64(10.0 * f * 0.001), 1) + "k";
}
