/*
 * Registers the class info; init runs the base init, splits the src and dst attributes into name
 * lists and fails when either is empty.
 */
#include "Audio/ParamFilters/CAudioParamFilterDef.h"

#include "Core/CError.h"

TRV_CLASS_INFO_BEGIN(CAudioParamFilterDef)
TRV_CLASS_INFO_END

CError* CAudioParamFilterDef::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());
    CString::split(getAttrStr("src"), srcNames, U',', true, true);
    CString::split(getAttrStr("dst"), dstNames, U',', true, true);
    // Source is checked before destination, so a node missing both reports only the source error.
    if (srcNames.isEmpty())
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CAudioParamFilterDef_init_NoSrcParams No source parameters defined.");
    if (dstNames.isEmpty())
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CAudioParamFilterDef_init_NoDstParams No destination parameters defined.");
    return nullptr;
}
