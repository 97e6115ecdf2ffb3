/*
 * Converts time values between stored units, texts and normalized positions, with the display
 * value being value / scale. init fills the four fields once, and every other method only reads
 * them, so scale must be set before any conversion runs.
 */
#include "Audio/Converters/CAudioParamConverterTime.h"

#include <cmath>

#include "Audio/CAudioParamInfo.h"

TRV_CLASS_INFO_BEGIN(CAudioParamConverterTime)
TRV_CLASS_INFO_END

CError* CAudioParamConverterTime::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());
    isLog = getAttrBool("is-log");
    scale = getAttrDouble("scale");
    isExact = getAttrBool("is-exact");
    isPrecise = getAttrBool("is-precise");
    // Written as !(scale > 0.0) so that a NaN scale is rejected along with zero and negative ones.
    if (!(scale > 0.0))
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CAudioParamConverterTime_init_InvalidScale Invalid scale %1 specified.",
                             fixed(roundToInt64(scale * 10000.0), 4));
    return nullptr;
}

double CAudioParamConverterTime::textToValue(const CAudioParamInfo& info, std::int32_t i, const CString& text,
                                             bool* ok) const {
    bool parsed = false;
    const double u = parseDouble(text, &parsed);
    if (ok) *ok = parsed;
    // Parsed text is in display units, so it is multiplied by scale back into a value and then
    // clamped to the range.
    return clamp(info, i, u * scale);
}

double CAudioParamConverterTime::textToValueUnclamped(const CAudioParamInfo&, std::int32_t, const CString& text,
                                                      bool* ok) const {
    bool parsed = false;
    const double u = parseDouble(text, &parsed);
    if (ok) *ok = parsed;
    // Unparsed text gives 0.0 rather than the scaled parse result, and no clamping is applied.
    return parsed ? u * scale : 0.0;
}

CString CAudioParamConverterTime::valueToText(const CAudioParamInfo&, std::int32_t, const CAudioParamData*,
                                              std::int32_t form, double value) const {
    const double u = value / scale;
    // r is the magnitude of the display value rounded to a whole number, and it picks the format.
    // The sign stays in u.
    const std::int32_t r = roundToInt32(std::fabs(u));
    const std::int32_t e = isPrecise ? 1 : 0;
    if (form == kFormShort) {
        if (r10(std::fabs(u)) <= 0) return intText(roundToInt64(u));
        // Below ten display units the text is in tenths with one decimal, so u = 3.456 becomes 35,
        // printed as 3.5.
        if (r <= 9) return fixed(roundToInt64(10.0 * u), 1);
        if (r <= 999) return intText(roundToInt64(u));
        // Thousands of display units, marked with "*".
        const double w = value * 0.001 / scale;
        if (r < 10000) return fixed(roundToInt64(10.0 * w), 1) + "*";
        return intText(roundToInt64(w)) + "*";
    }
    // Without "is-exact", more than 99 units shows a whole number, or one decimal with
    // "is-precise".
    if (!isExact && r > 99) {
        if (e == 0) return intText(roundToInt64(u));
        return fixed(roundToInt64(10.0 * u), 1);
    }
    // From 10 to 99 units, e + 1 decimals are shown.
    if (!isExact && r >= 10) return fixed(roundToInt64(u * pow10(e + 1)), std::uint32_t(e + 1));
    // Below 10 units, or always with "is-exact", e + 2 decimals are shown: u = 0.1234 gives 0.12,
    // or 0.123 with "is-precise".
    return fixed(roundToInt64(u * pow10(e + 2)), std::uint32_t(e + 2));
}

double CAudioParamConverterTime::normalizedToValue(const CAudioParamInfo& info, std::int32_t i, double n) const {
    const double lo = minOf(info, i);
    const double hi = maxOf(info, i);
    // This equals lo * (hi / lo)^n, so lo and hi must both be positive. For lo = 0.001, hi = 1 and
    // n = 0.5 it gives about 0.0316.
    if (isLog) return std::exp(std::log(hi / lo) * n + std::log(lo));
    if (isExact) return lo + n * (hi - lo);
    // The quadratic mapping puts n = 0.5 at a quarter of the range.
    return lo + n * n * (hi - lo);
}

double CAudioParamConverterTime::valueToNormalized(const CAudioParamInfo& info, std::int32_t i, double v) const {
    const double lo = minOf(info, i);
    const double hi = maxOf(info, i);
    if (isLog) {
        if (v <= 0.0) {
            // No logarithm: the lowest position the range has.
            v = lowerEnd(info, i);
            // If even the lower end is not positive, position 0 is returned.
            if (v <= 0.0) return 0.0;
        }
        return std::log(v / lo) / std::log(hi / lo);
    }
    const double t = (v - lo) / (hi - lo);
    // The square root undoes the quadratic mapping. The absolute value keeps it defined for values
    // below lo.
    return isExact ? t : std::sqrt(std::fabs(t));
}

double CAudioParamConverterTime::normalizedToDisplay(const CAudioParamInfo& info, std::int32_t i, double n) const {
    return normalizedToValue(info, i, n) / scale;
}

double CAudioParamConverterTime::displayToNormalized(const CAudioParamInfo& info, std::int32_t i, double d) const {
    // The display value is scaled back to a value and clamped before it is mapped.
    return valueToNormalized(info, i, clamp(info, i, d * scale));
}
