#pragma once

#include "Audio/ParamFilters/CAudioParamFilterDef.h"

// "audio:param-filter-compare": one source, one destination switch that is
// 1 when the source's normalized value lies beyond "threshold" (above a
// threshold of 0.5 or more, below a smaller one), else 0.
class CAudioParamFilterCompareDef : public CAudioParamFilterDef {
    TRV_OBJECT_CLASS(CAudioParamFilterCompareDef, CAudioParamFilterDef)

public:
    CAudioParamFilter* createFilter() override;
};
