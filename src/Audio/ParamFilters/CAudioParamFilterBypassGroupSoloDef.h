#pragma once

#include "Audio/ParamFilters/CAudioParamFilterDef.h"

// "audio:param-filter-bypass-group-solo": the destination is 1 while no
// group of the source (the channel groups' solo switches) is on, 0 as soon
// as one is.
class CAudioParamFilterBypassGroupSoloDef : public CAudioParamFilterDef {
    TRV_OBJECT_CLASS(CAudioParamFilterBypassGroupSoloDef, CAudioParamFilterDef)

public:
    CAudioParamFilter* createFilter() override;
};
