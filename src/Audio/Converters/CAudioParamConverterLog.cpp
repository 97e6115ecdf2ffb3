/*
 * Maps between normalized positions and positive values on a logarithmic scale, with an optional
 * power curve and an optional threshold that pins unity to a position. init reads both settings
 * once, and the four mapping methods then combine them with the range's ends. The cached variants
 * repeat the plain ones step for step. They take the range's logarithms from a cache owned by the
 * caller, which rangeTerms refills when the converter or either end changes. Any change to one
 * mapping must be mirrored in its twin.
 */
#include "Audio/Converters/CAudioParamConverterLog.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Audio/CAudioParamInfo.h"

TRV_CLASS_INFO_BEGIN(CAudioParamConverterLog)
TRV_CLASS_INFO_END

CError* CAudioParamConverterLog::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());

    const CString& powerText = getAttrStr("scale-power");
    bool ok = false;
    double power = parseDouble(powerText, &ok);
    // A missing or unreadable power means plain logarithmic; zero or negative powers are errors.
    if (!ok) power = 1.0;
    if (power <= 0.0)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CAudioParamConverterLog_init_InvalidScalePower Invalid 'scale-power' attribute value %1 specified.",
                             powerText);
    scalePower = power;

    const CString& thresholdText = getAttrStr("scale-threshold");
    double threshold = parseDouble(thresholdText, &ok);
    // A threshold at or below 0 selects the single-segment mapping; a threshold above 1 is an
    // error.
    if (!ok) threshold = -1.0;
    if (threshold > 1.0)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CAudioParamConverterLog_init_InvalidScaleThreshold Invalid 'scale-threshold' attribute value %1 specified.",
                             thresholdText);
    scaleThreshold = threshold;
    return nullptr;
}

bool CAudioParamConverterLog::isUnitPower(double p) {
    // The tolerance is scaled by |p| + 1, so a power parsed as 1.0000000000000002 still skips
    // std::pow.
    return std::fabs(p - 1.0) <= (std::fabs(p) + 1.0) * 2.2204461e-16;
}

double CAudioParamConverterLog::normalizedToValue(const CAudioParamInfo& info, std::int32_t i, double n) const {
    const double lo = minOf(info, i);
    const double hi = maxOf(info, i);
    const double p = scalePower;
    const double t = scaleThreshold;
    const bool unit = isUnitPower(p);
    if (t <= 0.0) {
        const double m = unit ? n : std::pow(n, 1.0 / p);
        // With lo = 0.001, hi = 10, p = 1 and n = 0.5: ln(10000) * 0.5 + ln(0.001) = ln(0.1), so
        // the value is 0.1.
        return std::exp(std::log(hi / lo) * m + std::log(lo));
    }
    if (n >= t) {
        // With t = 1 the upper segment is empty: the top position keeps the
        // value 1.0 that the lower segment ends in.
        if (t >= 1.0) return 1.0;
        const double m = (n - t) / (1.0 - t);
        // The upper segment ignores the power: with t = 0.75 and hi = 4, n = 1 gives 4 and n =
        // 0.75 gives 1.
        return std::exp(std::log(hi) * m);
    }
    const double m = unit ? n / t : std::pow(n / t, 1.0 / p);
    // With t = 0.75, lo = 0.001 and p = 1, n = 0.375 gives 0.001 * sqrt(1000), about 0.0316.
    return std::exp(std::log(1.0 / lo) * m + std::log(lo));
}

namespace {

bool sameBits(double a, double b) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    // The comparison is bitwise, so a NaN end equals its own bits and does not force a refill on
    // every call, while -0.0 and 0.0 count as different.
    return x == y;
}

}  // namespace

const double* CAudioParamConverterLog::rangeTerms(const CAudioParamInfo& info, std::int32_t i,
                                                  CRangeTerms& cache) const {
    const double lo = minOf(info, i);
    const double hi = maxOf(info, i);
    // An entry filled by another converter is also refilled.
    if (cache.converter != this || !sameBits(cache.lo, lo) || !sameBits(cache.hi, hi)) {
        cache.converter = this;
        cache.lo = lo;
        cache.hi = hi;
        cache.terms[0] = std::log(hi / lo);
        cache.terms[1] = std::log(lo);
        cache.terms[2] = std::log(hi);
        cache.terms[3] = std::log(1.0 / lo);
    }
    return cache.terms;
}

double CAudioParamConverterLog::normalizedToValueCached(const CAudioParamInfo& info, std::int32_t i, double n,
                                                        CRangeTerms& cache) const {
    const double* terms = rangeTerms(info, i, cache);
    // normalizedToValue's steps, the range's logarithms taken from the cache.
    const double p = scalePower;
    const double t = scaleThreshold;
    const bool unit = isUnitPower(p);
    if (t <= 0.0) {
        const double m = unit ? n : std::pow(n, 1.0 / p);
        return std::exp(terms[0] * m + terms[1]);
    }
    if (n >= t) {
        if (t >= 1.0) return 1.0;
        const double m = (n - t) / (1.0 - t);
        return std::exp(terms[2] * m);
    }
    const double m = unit ? n / t : std::pow(n / t, 1.0 / p);
    return std::exp(terms[3] * m + terms[1]);
}

double CAudioParamConverterLog::valueToNormalizedCached(const CAudioParamInfo& info, std::int32_t i, double v,
                                                        CRangeTerms& cache) const {
    // valueToNormalized's steps, the range's logarithms taken from the cache.
    if (v <= 0.0) {
        v = lowerEnd(info, i);
        if (v <= 0.0) return 0.0;
    }
    const double* terms = rangeTerms(info, i, cache);
    const double lo = cache.lo;
    const double p = scalePower;
    const double t = scaleThreshold;
    const bool unit = isUnitPower(p);
    if (t <= 0.0) {
        const double r = std::log(v / lo) / terms[0];
        // The inverse of the power curve: r^p undoes n^(1/p).
        return unit ? r : std::pow(r, p);
    }
    // Factors at or above unity use the upper segment: with t = 0.75 and hi = 4, v = 2 gives 0.25
    // * 0.5 + 0.75 = 0.875.
    if (v >= 1.0) return (1.0 - t) * (std::log(v) / terms[2]) + t;
    const double r = std::log(v / lo) / terms[3];
    return t * (unit ? r : std::pow(r, p));
}

double CAudioParamConverterLog::valueToNormalized(const CAudioParamInfo& info, std::int32_t i, double v) const {
    if (v <= 0.0) {
        // No logarithm: the lowest position the range has.
        v = lowerEnd(info, i);
        if (v <= 0.0) return 0.0;
    }
    const double lo = minOf(info, i);
    const double hi = maxOf(info, i);
    const double p = scalePower;
    const double t = scaleThreshold;
    const bool unit = isUnitPower(p);
    if (t <= 0.0) {
        // With lo = 0.001 and hi = 10, v = 0.1 gives ln(100) / ln(10000) = 0.5, the inverse of
        // normalizedToValue's example.
        const double r = std::log(v / lo) / std::log(hi / lo);
        return unit ? r : std::pow(r, p);
    }
    if (v >= 1.0) return (1.0 - t) * (std::log(v) / std::log(hi)) + t;
    const double r = std::log(v / lo) / std::log(1.0 / lo);
    return t * (unit ? r : std::pow(r, p));
}
