/*
 * Reads a parameter-allocation definition's attributes into its fields after the base init: a
 * non-empty parameter name, a non-negative index and three flags.
 */
#include "Audio/CAudioParamAllocDef.h"

TRV_CLASS_INFO_BEGIN(CAudioParamAllocDef)
TRV_CLASS_INFO_END

CError* CAudioParamAllocDef::init() {
    // A base-class failure returns with this object's full name as context.
    TRV_CHECK_CTX(Super::init(), getFullName());
    paramName = &getAttrStr("param-name");
    // An empty name or a negative index returns an error naming this object, and the flags are
    // then left unread.
    if (paramName->isEmpty())
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CAudioParamAllocDef_init_InvalidParamName Invalid parameter name specified.");
    index = getAttrInt("index");
    if (index < 0)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CAudioParamAllocDef_init_InvalidIndex Invalid parameter's '%1' index '%2' specified.",
                             *paramName, CString::fromInt(index));
    useAllGroups = getAttrBool("use-all-groups");
    useAllElements = getAttrBool("use-all-elements");
    isSmoothUpdate = getAttrBool("is-smooth-update");
    return nullptr;
}
