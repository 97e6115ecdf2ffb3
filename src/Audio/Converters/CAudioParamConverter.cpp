/*
 * Base for the parameter converters. It reads the unit label and the discrete flag during init and
 * maps a component linearly between its normalized position and its stored value, using that
 * component's two range ends. The display value is the stored value. It also provides static
 * helpers that concrete converters use: clamping to a range that may be reversed, half-away
 * rounding with saturating integer conversion, exact powers of ten, and stripping the unit from
 * typed text.
 */
#include "Audio/Converters/CAudioParamConverter.h"

#include <cmath>
#include <cstdint>

#include "Audio/CAudioParamInfo.h"

TRV_CLASS_INFO_BEGIN(CAudioParamConverter)
TRV_CLASS_INFO_END

CError* CAudioParamConverter::initChilds() {
    TRV_CHECK_CTX(Super::initChilds(), getFullName());
    label = getAttrStr("label");
    isDiscrete = getAttrBool("is-discrete");
    return nullptr;
}

double CAudioParamConverter::normalizedToValue(const CAudioParamInfo& info, std::int32_t i, double n) const {
    const double lo = minOf(info, i);
    const double hi = maxOf(info, i);
    // n is not clamped, and a reversed range works unchanged: with lo = 20, hi = 0 and n = 0.25,
    // the result is 20 + 0.25 x (-20) = 15.
    return lo + n * (hi - lo);
}

double CAudioParamConverter::valueToNormalized(const CAudioParamInfo& info, std::int32_t i, double v) const {
    const double lo = minOf(info, i);
    const double hi = maxOf(info, i);
    // With lo = -60, hi = 0 and v = -15, the result is 45 / 60 = 0.75.
    return (v - lo) / (hi - lo);
}

double CAudioParamConverter::normalizedToDisplay(const CAudioParamInfo& info, std::int32_t i, double n) const {
    return normalizedToValue(info, i, n);
}

double CAudioParamConverter::displayToNormalized(const CAudioParamInfo& info, std::int32_t i, double d) const {
    // Clamping first keeps a typed display value outside the range at position 0 or 1.
    return valueToNormalized(info, i, clamp(info, i, d));
}

double CAudioParamConverter::minOf(const CAudioParamInfo& info, std::int32_t i) { return info.minValues[i]; }

double CAudioParamConverter::maxOf(const CAudioParamInfo& info, std::int32_t i) { return info.maxValues[i]; }

double CAudioParamConverter::lowerEnd(const CAudioParamInfo& info, std::int32_t i) {
    const double lo = info.minValues[i];
    const double hi = info.maxValues[i];
    return hi < lo ? hi : lo;
}

double CAudioParamConverter::clamp(const CAudioParamInfo& info, std::int32_t i, double v) {
    double lower = info.minValues[i];
    double upper = info.maxValues[i];
    // The ends are swapped so a reversed range clamps the same way as a forward one. NaN fails
    // both comparisons below and is returned as is.
    if (upper < lower) {
        const double t = lower;
        lower = upper;
        upper = t;
    }
    if (v < lower) return lower;
    if (v > upper) return upper;
    return v;
}

double CAudioParamConverter::roundHalfAway(double x) {
    // For 2.5 this gives floor(3.0) = 3; for -2.5 it gives -floor(3.0) = -3.
    return x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
}

std::int64_t CAudioParamConverter::roundToInt64(double x) {
    const double r = roundHalfAway(x);
    if (std::isnan(r)) return 0;
    // 2^63 is the first double beyond the range; -2^63 itself fits.
    if (r >= 9223372036854775808.0) return INT64_MAX;
    if (r < -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(r);
}

std::int32_t CAudioParamConverter::roundToInt32(double x) {
    const double r = roundHalfAway(x);
    if (std::isnan(r)) return 0;
    // A rounded value is a whole number, so anything from the limit outward saturates.
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(r);
}

double CAudioParamConverter::pow10(std::int32_t d) {
    static const double kPowers[] = {1.0,   1e1,   1e2,   1e3,    1e4,    1e5,   1e6,
                                     1e7,   1e8,   1e9,   1e10,   1e11,   1e12};
    // d is held to the table's 0..12 range, so the index always stays within it.
    if (d < 0) d = 0;
    if (d > 12) d = 12;
    return kPowers[d];
}

CString CAudioParamConverter::withoutUnit(const CString& text) const {
    const CString trimmed = text.trimmed();
    const int n = trimmed.length(), u = label.length();
    // A text no longer than the label comes back trimmed but unstripped: with the label "dB", the
    // text "dB" stays "dB" instead of becoming empty.
    if (u == 0 || n <= u) return trimmed;
    const CString tail = trimmed.substring(n - u, u);
    if (tail.toLower() != label.toLower()) return trimmed;
    return trimmed.substring(0, n - u).trimmed();
}
