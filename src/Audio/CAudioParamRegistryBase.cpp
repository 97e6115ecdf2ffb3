/*
 * Classifies a parameter, by its description, as kept or not kept in the registry's presets. The
 * parameter overload forwards the parameter's own description.
 */
#include "Audio/CAudioParamRegistryBase.h"

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamInfo.h"

TRV_CLASS_INFO_BEGIN(CAudioParamRegistryBase)
TRV_CLASS_INFO_END

bool CAudioParamRegistryBase::isStored(const CAudioParam* param, bool includePersistent) const {
    return isStored(param->info, includePersistent);
}

// The checks run in order of priority. A storable description is always kept. A persistent one is
// kept only when includePersistent is set. A description that is only global is kept when
// isGlobalParamStorable is set. A null description is never kept.
bool CAudioParamRegistryBase::isStored(const CAudioParamInfo* info, bool includePersistent) const {
    if (!info) return false;
    if (info->isStorable) return true;
    if (info->isPersistent) return includePersistent;
    return info->isGlobal && isGlobalParamStorable;
}
