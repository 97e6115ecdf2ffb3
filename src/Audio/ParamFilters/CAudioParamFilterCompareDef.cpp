/*
 * Registers the compare definition's class info; createFilter hands back a new, unattached compare
 * filter.
 */
#include "Audio/ParamFilters/CAudioParamFilterCompareDef.h"

#include "Audio/ParamFilters/CAudioParamFilterCompare.h"

TRV_CLASS_INFO_BEGIN(CAudioParamFilterCompareDef)
TRV_CLASS_INFO_END

CAudioParamFilter* CAudioParamFilterCompareDef::createFilter() { return new CAudioParamFilterCompare(); }
