#include "Core/CAttrDoubler.h"

#include "Core/CStringArray.h"

TRV_CLASS_INFO_BEGIN(CAttrDoubler)
    TRV_BIND_ATTR("value", attrValue);
TRV_CLASS_INFO_END

CError* CAttrDoubler::init() {
    TRV_CHECK_CTX(CObject::init(), getFullName());

    CStringArray names;
    CString::split(getAttrStr("target"), names, ' ', true, true);
    if (names.isEmpty())
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CAttrDoubler_init_NoTargets No target objects specified.");
    for (int i = 0; i < names.count(); ++i) {
        CObject* target = findObject(names[i]);
        if (!target)
            return TRV_ERROR_CTX(getFullName(), "@trvstr_CAttrDoubler_init_TargetNotFound Target object '%1' not found.",
                                 names[i]);
        mTargets.add(target);
    }
    mAttrName = &getAttrStr("attr");
    return nullptr;
}

CError* CAttrDoubler::attrValue(const CAttrValue&) {
    if (mTargets.isEmpty()) return nullptr;
    const CString& name = mAttrName ? *mAttrName : CString::emptyString;
    for (CObject* target : mTargets) {
        // The value was expanded when it was set here; passing it on raw
        // keeps text from outside unexpanded in the targets too.
        if (CError* error = target->setAttributeRaw(name, getAttrStr("value"), true))
            return TRV_FRAME_CTX(error, getFullName());
    }
    return nullptr;
}
