#pragma once

#include "Audio/Converters/CAudioParamConverter.h"

// Logarithmic mapping between normalized position and value, with an
// optional power curve p ("scale-power") and an optional threshold t
// ("scale-threshold") that pins the value 1.0 (unity gain) to the position
// t, with a logarithmic segment on either side:
//   t <= 0:          value = lo * (hi / lo)^(n^(1/p))
//   t > 0, n >= t:   value = hi^((n - t) / (1 - t))        (1.0 .. hi)
//   t > 0, n < t:    value = lo * (1 / lo)^((n / t)^(1/p))  (lo .. 1.0)
// The range must be positive (and, with a threshold, lo < 1 < hi). A value
// at or below zero has no position of its own: it maps like the lower end
// of the range.
class CAudioParamConverterLog : public CAudioParamConverter {
    TRV_ABSTRACT_OBJECT_CLASS(CAudioParamConverterLog, CAudioParamConverter)

public:
    // First pass: reads "scale-power" (1.0 when missing or not a number;
    // must be > 0) and "scale-threshold" (-1.0 when missing or not a number;
    // must not exceed 1).
    CError* init() override;

    double normalizedToValue(const CAudioParamInfo& info, std::int32_t i, double n) const override;
    // Keeps log(hi / lo), log(lo), log(hi) and log(1 / lo).
    double normalizedToValueCached(const CAudioParamInfo& info, std::int32_t i, double n,
                                   CRangeTerms& cache) const override;
    double valueToNormalizedCached(const CAudioParamInfo& info, std::int32_t i, double v,
                                   CRangeTerms& cache) const override;
    double valueToNormalized(const CAudioParamInfo& info, std::int32_t i, double v) const override;

    // True when p counts as 1 (the power steps are skipped).
    static bool isUnitPower(double p);

    double scalePower = 1.0;
    double scaleThreshold = -1.0;

private:
    // cache's terms, made again for another converter or range.
    const double* rangeTerms(const CAudioParamInfo& info, std::int32_t i, CRangeTerms& cache) const;
};
