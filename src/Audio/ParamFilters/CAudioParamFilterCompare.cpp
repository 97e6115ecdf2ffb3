/*
 * Compares the first source's value, normalized through its converter, with a threshold read from
 * the definition at init, giving 1.0 or 0.0 per element for the first destination. Each element
 * picks its converter by index; without converters the raw value is compared.
 */
#include "Audio/ParamFilters/CAudioParamFilterCompare.h"

#include "Audio/CAudioParamInfo.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Audio/ParamFilters/CAudioParamFilterParam.h"
#include "Core/CError.h"

CError* CAudioParamFilterCompare::init(CAudioParamFilterDef* definitionNode, CAudioParamCollector* collectorObject,
                                       const CStringArray& srcNames, const CStringArray& dstNames) {
    TRV_CHECK(CAudioParamFilter::init(definitionNode, collectorObject, srcNames, dstNames));
    // With no definition the threshold is 0.0, so only normalized values below 0 give 1.0.
    threshold = definition ? definition->getAttrDouble("threshold") : 0.0;
    return nullptr;
}

std::int32_t CAudioParamFilterCompare::computeElement(const CAudioParamFilterParam* src, std::int32_t g,
                                                      std::int32_t e, double* out) {
    const CAudioParamInfo& info = *src[0].info;
    const double v = valueAt(*src[0].values, g, e, 0);
    // The converter of the element's index; elements past the converters
    // use the first. Without any, the value is taken as normalized.
    double x = v;
    const std::int32_t converterCount = info.converters.count();
    if (converterCount > 0) {
        // For example, element 5 with two converters uses converter 0.
        const std::int32_t i = e >= 0 && e < converterCount ? e : 0;
        // A null converter leaves the raw value in x.
        if (const CAudioParamConverter* converter = info.converters[i])
            x = converter->valueToNormalizedCached(info, i, v, mRangeTerms);
    }
    // With threshold 0.7, x 0.8 gives 1.0 and x 0.7 gives 0.0; with threshold 0.2, x 0.1 gives
    // 1.0.
    if (threshold >= 0.5) out[0] = x > threshold ? 1.0 : 0.0;
    else out[0] = x < threshold ? 1.0 : 0.0;
    return 1;
}
