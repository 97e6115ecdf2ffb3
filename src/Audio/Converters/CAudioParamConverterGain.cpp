/*
 * Maps linear gain factors to decibels and back for texts and display values, leaving the
 * normalized position to the logarithmic base. valueToText and normalizedToDisplay go into
 * decibels through toDecibels. The parsing and displayToNormalized paths come back through exp(dB
 * / kDecibelsPerLogUnit). init sets decimals, which only the full text uses.
 */
#include "Audio/Converters/CAudioParamConverterGain.h"

#include <cmath>
#include <limits>

#include "Audio/CAudioParamInfo.h"

TRV_CLASS_INFO_BEGIN(CAudioParamConverterGain)
TRV_CLASS_INFO_END

CError* CAudioParamConverterGain::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());
    const std::int32_t d = getAttrInt("decimals");
    // On a rejected value, decimals keeps whatever it held before.
    if (d < 0 || d > 10)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CAudioParamConverterGain_init_InvalidDecimals Invalid 'decimals' attribute value %1 specified.",
                             getAttrStr("decimals"));
    decimals = d;
    return nullptr;
}

double CAudioParamConverterGain::toDecibels(const CAudioParamInfo& info, std::int32_t i, double v) {
    if (v <= 0.0) {
        v = lowerEnd(info, i);
        // The smallest normal double: also a finite logarithm where
        // denormals count as zero.
        if (v <= 0.0) v = std::numeric_limits<double>::min();
    }
    // A factor of 2 gives ln 2 * 8.686, about 6.02 dB; a factor of 1 gives 0 dB.
    return std::log(v) * kDecibelsPerLogUnit;
}

double CAudioParamConverterGain::textToValue(const CAudioParamInfo& info, std::int32_t i, const CString& text,
                                             bool* ok) const {
    bool parsed = false;
    const double dB = parseDouble(text, &parsed);
    if (ok) *ok = parsed;
    // "-6" gives exp(-6 / 8.686), about 0.501, before it is clamped to the range.
    return clamp(info, i, std::exp(dB / kDecibelsPerLogUnit));
}

double CAudioParamConverterGain::textToValueUnclamped(const CAudioParamInfo&, std::int32_t, const CString& text,
                                                      bool* ok) const {
    bool parsed = false;
    double dB = parseDouble(text, &parsed);
    // An unreadable text falls back to 0 dB, which is a factor of 1.
    if (!parsed) dB = 0.0;
    if (ok) *ok = parsed;
    return std::exp(dB / kDecibelsPerLogUnit);
}

CString CAudioParamConverterGain::valueToText(const CAudioParamInfo& info, std::int32_t i, const CAudioParamData*,
                                              std::int32_t form, double value) const {
    const double g = toDecibels(info, i, value);
    if (form == kFormShort) {
        const double magnitude = std::fabs(g);
        // One decimal is used only when r10 of the magnitude is under 100 and the magnitude is not
        // 0.00 at two places; -0.004 dB falls through to intText(0).
        if (r10(magnitude) < 100 && roundToInt64(100.0 * magnitude) > 0) return fixed(roundToInt64(10.0 * g), 1);
        return intText(roundToInt64(g));
    }
    if (form == kFormPrecise) return fixed(roundToInt64(100.0 * g), 2);
    if (decimals > 0) return fixed(roundToInt64(g * pow10(decimals)), std::uint32_t(decimals));
    // Without decimals, the full text is the value rounded to whole decibels.
    return intText(roundToInt64(g));
}

double CAudioParamConverterGain::normalizedToDisplay(const CAudioParamInfo& info, std::int32_t i, double n) const {
    return toDecibels(info, i, normalizedToValue(info, i, n));
}

double CAudioParamConverterGain::displayToNormalized(const CAudioParamInfo& info, std::int32_t i, double d) const {
    // Decibels beyond the range are clamped to its ends before the position is taken.
    return valueToNormalized(info, i, clamp(info, i, std::exp(d / kDecibelsPerLogUnit)));
}
