/*
 * Sets the bypass destination from the solo source. Every group of the first source is scanned,
 * and if any group's first value is at least 0.5 the destination gets 0.0, otherwise 1.0. The
 * result goes into element 0 of group 0, and the element's other components keep their current
 * values.
 */
#include "Audio/ParamFilters/CAudioParamFilterBypassGroupSolo.h"

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/ParamFilters/CAudioParamFilterParam.h"
#include "Core/CBuffer.h"

void CAudioParamFilterBypassGroupSolo::apply(CAudioParamFilterParam* src, CAudioParamFilterParam* dst,
                                             const CAudioParamValueBlock& block, CAudioParamWriteContext& context) {
    const CAudioParamStorage& solo = *src[0].values;
    double result = 1.0;
    for (std::int32_t g = 0; g < solo.getGroupCount(); ++g) {
        const double* values = solo.getGroupValues(g);
        // The first soloed group settles the result, so the scan stops there.
        if (solo.getElementCount(g) >= 1 && values && values[0] >= 0.5) {
            result = 0.0;
            break;
        }
    }

    // One element; a wider one keeps its other components.
    const CAudioParamFormat format = dst[0].info->getFormat();
    const std::int32_t esize = format.elementSize > 0 ? format.elementSize : 1;
    CBuffer<double> element;
    element.allocate(std::uint32_t(esize));
    // Components from 1 up are copied from group 0, element 0 of the destination, or from its
    // default.
    for (std::int32_t c = 1; c < esize; ++c) element[std::size_t(c)] = valueAt(*dst[0].values, 0, 0, c);
    element[0] = result;

    CAudioParamValueBlock write;
    write.group = 0;
    write.first = 0;
    write.count = 1;
    write.resize = true;
    write.source = block.source;
    write.format = format;
    write.values = element.data();
    write.data = nullptr;
    dst[0].param->setValues(write, &dst[0].lock, context);
}
