/*
 * Registers the class info and makes a new group-solo bypass filter for each createFilter call.
 */
#include "Audio/ParamFilters/CAudioParamFilterBypassGroupSoloDef.h"

#include "Audio/ParamFilters/CAudioParamFilterBypassGroupSolo.h"

TRV_CLASS_INFO_BEGIN(CAudioParamFilterBypassGroupSoloDef)
TRV_CLASS_INFO_END

CAudioParamFilter* CAudioParamFilterBypassGroupSoloDef::createFilter() {
    return new CAudioParamFilterBypassGroupSolo();
}
