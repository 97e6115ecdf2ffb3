/*
 * Reads a link state definition in the first pass. The "state-ids" text is split and discarded,
 * and an empty "param" is an error.
 */
#include "Audio/CAudioProcessLinkStateDef.h"

#include "Core/CStringArray.h"

TRV_CLASS_INFO_BEGIN(CAudioProcessLinkStateDef)
TRV_CLASS_INFO_END

CError* CAudioProcessLinkStateDef::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());
    CStringArray ignored;
    CString::split(getAttrStr("state-ids"), ignored, U',', true, true);
    param = &getAttrStr("param");
    if (param->isEmpty())
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CAudioProcessLinkStateDef_init Invalid parameter name specified.");
    return nullptr;
}
