// CUIParam: binding, activity and the notifications passed to the handler.

#include "UI/CUIParam.h"

#include "Audio/CAudioParamInfo.h"
#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/CSharedAttribute.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParamGroupSource.h"
#include "UI/CUIParamUpdateHandler.h"

// Binds the bridge, element and shared-attribute-value attributes and the group-change and
// param-change events to their handlers.
TRV_CLASS_INFO_BEGIN(CUIParam)
    TRV_BIND_ATTR("bridge", attrBridge);
    TRV_BIND_ATTR("element", attrElement);
    TRV_BIND_ATTR("shared-attribute-value", attrSharedAttributeValue);
    TRV_BIND_EVENT_ARGS("group-change", onGroupChange);
    TRV_BIND_EVENT_ARGS("param-change", onParamChange);
TRV_CLASS_INFO_END

CError* CUIParam::init() {
    // Any error from the base class init is returned first. Outside simple-attribute mode the
    // range is fixed at 0 to 1.
    TRV_CHECK_CTX(CObject::init(), getFullName());
    mIsUpdateOnAnyGroup = getAttrBool("is-update-on-any-group");
    mIsSimpleAttr = getAttrBool("is-simple-attr");
    if (mIsSimpleAttr) {
        mSimpleMinValue = getAttrDouble("simple-min-value");
        mSimpleMaxValue = getAttrDouble("simple-max-value");
    } else {
        mSimpleMinValue = 0.0;
        mSimpleMaxValue = 1.0;
    }

    // The parent must implement CUIParamUpdateHandler; any other parent ends init with an error.
    mHandler = dynamic_cast<CUIParamUpdateHandler*>(getParent());
    if (!mHandler)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CUIParam_init_InvalidParent Parent object does not support ui-param.");

    // With a shared attribute the param is active at once and skips the bridge, element and group
    // lookups.
    const CString sharedPath = getAttrStr("shared-attribute");
    if (!sharedPath.isEmpty()) {
        mSharedAttribute = dynamic_cast<CSharedAttribute*>(findObject(sharedPath));
        if (!mSharedAttribute)
            return TRV_ERROR_CTX(getFullName(),
                                 "@trvstr_CUIParam_init_NoSharedAttribute Invalid parameter shared attribute '%1'.",
                                 sharedPath);
        mIsActiveState = true;
    } else {
        // Without a bridge the param starts inactive.
        TRV_CHECK_CTX(lookUpBridge(), getFullName());
        mElementOffset = getAttrInt("element");
        mIsActiveState = mBridge != nullptr;

        bool isNumber = false;
        // A numeric group-selector fixes the group. Otherwise a selector object is looked up: its
        // current group is used and its group-change events are followed. Without a selector the
        // group is 0.
        const std::int32_t fixed = getAttrStr("group-selector").toInt(0, &isNumber);
        if (isNumber) {
            mGroup = fixed;
        } else {
            mGroupSelector = nullptr;
            TRV_CHECK_CTX(findObjectByAttr(&mGroupSelector, CString("group-selector"), false), getFullName());
            if (mGroupSelector) {
                mGroup = mGroupSelector->getCurrentGroup();
                if (auto* selector = dynamic_cast<CObject*>(mGroupSelector))
                    listenObject(selector->getFullName(), CString("group-change"), CString("group-change"));
            } else {
                mGroup = 0;
            }
        }
    }

    // The param is registered with the handler before any activity is reported. With a bridge,
    // activity is computed and reported as activated or deactivated. With a shared attribute,
    // activated is reported. With neither, nothing is reported.
    TRV_CHECK_CTX(mHandler->performRegisterUIParam(this), getFullName());
    if (mBridge) {
        mIsActiveState = computeActive();
        TRV_CHECK_CTX(reportActivity(), getFullName());
    } else if (mSharedAttribute) {
        TRV_CHECK_CTX(mHandler->handleUIParamActivated(this), getFullName());
    }
    return nullptr;
}

void CUIParam::addCreationAttrs(const CObject& owner, CAttrMap& attrs) {
    const CString& sharedAttribute = owner.getAttrStr("shared-attribute");
    // Copies the owner's bridge, group-selector and shared-attribute settings into the creation
    // attributes.
    attrs.getOrCreate("bridge")->value.setFromText(owner.getAttrStr("bridge"));
    attrs.getOrCreate("group-selector")->value.setFromText(owner.getAttrStr("group-selector"));
    attrs.getOrCreate("shared-attribute")->value.setFromText(sharedAttribute);
    const CString& sharedName = owner.getAttrStr("shared-attribute-name");
    if (sharedName.isEmpty()) return;
    CString reference("{*/");
    reference.append(sharedAttribute);
    reference.append(" ");
    reference.append(sharedName);
    reference.append("}");
    attrs.getOrCreate("shared-attribute-value")->value.setText(reference);
}

CError* CUIParam::initChilds() {
    TRV_CHECK_CTX(CObject::initChilds(), getFullName());
    // Param-change events are followed only after the children have initialised. The handler then
    // gets offset 0 and count 0 before ui-param-ready fires.
    if (mBridge) listenObject(mBridge->getFullName(), CString("param-change"), CString("param-change"));
    TRV_CHECK_CTX(mHandler->handleUIParam(this, 0, 0), getFullName());
    TRV_CHECK_CTX(fireEvent(CString("ui-param-ready"), false), getFullName());
    return nullptr;
}

CError* CUIParam::lookUpBridge() {
    // mBridge is cleared first and set only when the lookup reports no error, so a failed lookup
    // leaves it null.
    mBridge = nullptr;
    CParamBridge* found = nullptr;
    CError* error = findObjectByAttr(&found, CString("bridge"), false);
    if (!error) mBridge = found;
    return error;
}

// ---------------------------------------------------------------------------
// Activity
// ---------------------------------------------------------------------------

bool CUIParam::computeActive() {
    // Shared-attribute and simple params are always active. Otherwise the param needs a bridge
    // with info and a non-negative element.
    if (mSharedAttribute || mIsSimpleAttr) return true;
    if (!mBridge || mElementOffset < 0) return false;
    const CAudioParamInfo* info = mBridge->getInfo();
    if (!info) return false;
    // A CUIParamValue holds four components; wider elements are not edited
    // through UI params.
    if (info->elementSize > CUIParamValue::kComponents) {
        // The oversize element is logged once per param, but the param stays inactive each time.
        if (!mIsWideLogged) {
            mIsWideLogged = true;
            logFormat(getFullName(), "UI param: %i values per element, at most %i are supported",
                      int(info->elementSize), CUIParamValue::kComponents);
        }
        return false;
    }
    return true;
}

CError* CUIParam::reportActivity() {
    // Reports the cached mIsActiveState and does not recompute it.
    if (mIsActiveState) TRV_CHECK_CTX(mHandler->handleUIParamActivated(this), getFullName());
    else TRV_CHECK_CTX(mHandler->handleUIParamDeactivated(this), getFullName());
    return nullptr;
}

// Calls the handler only when activity changes. Errors are logged and destroyed here instead of
// returned.
bool CUIParam::isActive() {
    const bool active = computeActive();
    if (active != mIsActiveState) {
        mIsActiveState = active;
        if (mHandler) {
            CError* error = active ? mHandler->handleUIParamActivated(this) : mHandler->handleUIParamDeactivated(this);
            if (error) {
                CError::log(error);
                CError::destroy(error);
            }
        }
    }
    return active;
}

CError* CUIParam::notify(std::int32_t offset, std::int32_t count) {
    // Without a handler nothing is notified.
    if (!mHandler) return nullptr;
    TRV_CHECK_CTX(mHandler->handleUIParam(this, offset, count), getFullName());
    return nullptr;
}

// ---------------------------------------------------------------------------
// Attributes and events
// ---------------------------------------------------------------------------

CError* CUIParam::attrBridge(const CAttrValue& value) {
    (void)value;
    // Ignored until children are initialised, since init looks up the bridge itself. The old
    // bridge is dropped before the new one is looked up, reported and listened to.
    if (getState() < kStateInitChilds || !mHandler) return nullptr;
    if (mBridge) unlistenObject(mBridge->getFullName(), CString("param-change"));
    TRV_CHECK_CTX(lookUpBridge(), getFullName());
    mIsActiveState = computeActive();
    TRV_CHECK_CTX(reportActivity(), getFullName());
    TRV_CHECK_CTX(notify(0, 0), getFullName());
    if (mBridge) listenObject(mBridge->getFullName(), CString("param-change"), CString("param-change"));
    return nullptr;
}

CError* CUIParam::attrElement(const CAttrValue& value) {
    const std::int32_t element = value.getInt();
    // An unchanged element sends no notification.
    if (element == mElementOffset) return nullptr;
    mElementOffset = element;
    TRV_CHECK_CTX(notify(0, 0), getFullName());
    return nullptr;
}

CError* CUIParam::attrSharedAttributeValue(const CAttrValue& value) {
    const CString& text = value.getText();
    // The texts "false" and "true" become "0" and "1"; any other text is kept as it is.
    if (text == "false")
        mSharedValueText = CString("0");
    else if (text == "true")
        mSharedValueText = CString("1");
    else
        mSharedValueText = text;
    TRV_CHECK_CTX(notify(0, 0), getFullName());
    return nullptr;
}

CError* CUIParam::onGroupChange(CAttrMap& args) {
    bool ok = false;
    // A missing or non-numeric index becomes group -1. An unchanged group is ignored; otherwise
    // activity is refreshed before notifying.
    std::int32_t group = args.getOrCreate("index")->value.getText().toInt(-1, &ok);
    if (!ok) group = -1;
    if (group == mGroup) return nullptr;
    mGroup = group;
    isActive();
    TRV_CHECK_CTX(notify(0, 0), getFullName());
    return nullptr;
}

CError* CUIParam::onParamChange(CAttrMap& args) {
    const std::int32_t group = args.getOrCreate("group")->value.getInt();
    const CAudioParamInfo* info = mBridge ? mBridge->getInfo() : nullptr;
    // The change is accepted for group 9999, for the param's own group, when updates on any group
    // are on, or when the bridge's info is single-group.
    const bool accepted = group == 9999 || group == mGroup || mIsUpdateOnAnyGroup || (info && info->isSingleGroup);
    if (!accepted) return nullptr;
    isActive();
    const bool replacing = args.getOrCreate("is-replacing")->value.getBool();
    const std::int32_t offset = args.getOrCreate("element-offset")->value.getInt();
    // A replacing change passes count 0.
    const std::int32_t count = replacing ? 0 : args.getOrCreate("element-count")->value.getInt();
    TRV_CHECK_CTX(notify(offset, count), getFullName());
    return nullptr;
}
