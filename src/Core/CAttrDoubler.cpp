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
        if (!findObject(names[i]))
            return TRV_ERROR_CTX(getFullName(), "@trvstr_CAttrDoubler_init_TargetNotFound Target object '%1' not found.",
                                 names[i]);
        mTargets.addNew()->init(this, names[i], CString::emptyString, nullptr, CString::emptyString);
    }
    mAttrName = &getAttrStr("attr");
    return nullptr;
}

CError* CAttrDoubler::attrValue(const CAttrValue&) {
    if (mTargets.isEmpty()) return nullptr;
    if (mIsPassingOn)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CAttrDoubler_attrValue_Cycle Target cycle: '%1' was set again while passing its "
                             "value on.",
                             getFullName());
    const CString& name = mAttrName ? *mAttrName : CString::emptyString;
    // The value was expanded when it was set here; passing it on raw keeps
    // text from outside unexpanded in the targets too. A copy: a target may
    // set this doubler's value while it is passed on.
    const CString value = getAttrStr("value");
    mIsPassingOn = true;
    CError* error = nullptr;
    for (CTarget<CObject>* target : mTargets) {
        CObject* object = target->resolve();
        if (!object) continue;
        if ((error = object->setAttributeRaw(name, value, true))) break;
    }
    mIsPassingOn = false;
    return error ? TRV_FRAME_CTX(error, getFullName()) : nullptr;
}
