#pragma once

#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/ParamFilters/CAudioParamFilter.h"

// The compare filter: the destination is 1.0 where the source's normalized
// value lies beyond threshold, else 0.0. A threshold of 0.5 or more detects
// values above it, a smaller one values below it; equality gives 0.0.
class CAudioParamFilterCompare : public CAudioParamFilter {
public:
    // The base init, then "threshold" of the definition (0 when missing).
    CError* init(CAudioParamFilterDef* definitionNode, CAudioParamCollector* collectorObject,
                 const CStringArray& srcNames, const CStringArray& dstNames) override;
    std::int32_t getRequiredSrcCount() const override { return 1; }
    std::int32_t getRequiredDstCount() const override { return 1; }
    // Reads the first source only (further sources are locked, not read).
    std::int32_t computeElement(const CAudioParamFilterParam* src, std::int32_t g, std::int32_t e,
                                double* out) override;

    double threshold = 0.0;

private:
    // The converter's range terms (read and made under the source's lock).
    CAudioParamConverter::CRangeTerms mRangeTerms;
};
