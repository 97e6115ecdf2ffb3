/*
 * Picks the audio group the editor shows. The group comes from the registered ".ui-param-group" UI
 * param while it is present and active, else from a group kept here, and is then checked against
 * the labels of the active-groups value list. Every trigger (the client's and list's events, param
 * updates and "group-index") ends in notifyGroupChange, which fires "group-change" only when the
 * computed group differs from the last one announced.
 */
#include "UI/CParamGroupSelector.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CError.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"

TRV_CLASS_INFO_BEGIN(CParamGroupSelector)
    TRV_BIND_ATTR("group-index", attrGroupIndex);
    TRV_BIND_EVENT("update-group-count", onUpdateGroupCount);
TRV_CLASS_INFO_END

CError* CParamGroupSelector::init() {
    TRV_CHECK_CTX(CObject::init(), getFullName());
    isDisabledWhenAbsent = false;
    // The returned id is the key findGroupParam looks up in the registrations.
    mGroupParamId = registerUIParam(CString(".ui-param-group"), true);
    // Starting at -1 makes the first announcement of any non-negative group go out.
    mLastGroup = -1;
    mInterfaceClient.init(this, CString::emptyString, CString::emptyString, nullptr, CString("interface-client"));
    mInterfaceClient.isRequired = true;
    mInterfaceClient.listen(CString("update-group-count"), CString("update-group-count"));
    mActiveGroupsList.init(this, CString::emptyString, CString("update-group-count"), nullptr,
                           CString("active-groups-list"));
    // A change of the list's values re-runs the selection just as a change of the list itself
    // does.
    mActiveGroupsList.listen(CString("values-changed"), CString("update-group-count"));
    return nullptr;
}

CError* CParamGroupSelector::initChilds() {
    TRV_CHECK_CTX(CObject::initChilds(), getFullName());
    // Binds the list before "group-selector-ready" goes out, so handlers of that event already see
    // the active groups.
    mActiveGroupsList.resolve();
    TRV_CHECK_CTX(fireEvent(CString("group-selector-ready"), false), getFullName());
    return nullptr;
}

void CParamGroupSelector::releaseLinks() {
    mInterfaceClient.reset();
    mActiveGroupsList.reset();
    CObject::releaseLinks();
}

CError* CParamGroupSelector::attrGroupIndex(const CAttrValue& value) {
    TRV_CHECK_CTX(setCurrentGroup(value.getInt()), getFullName());
    return nullptr;
}

CError* CParamGroupSelector::onUpdateGroupCount() {
    TRV_CHECK_CTX(notifyGroupChange(), getFullName());
    return nullptr;
}

CError* CParamGroupSelector::onRegisteredUIParamUpdate(const CUIParamUpdateInfo&) {
    TRV_CHECK_CTX(notifyGroupChange(), getFullName());
    return nullptr;
}

std::int32_t CParamGroupSelector::parseGroupNumber(const CString& text) {
    const std::int32_t at = text.findLast(CString(";"));
    // Example: "Left;3" gives 2. "Left" gives 0. "Left;x" gives toInt's fallback 0 minus 1, so -1,
    // which callers skip.
    if (at < 0) return 0;
    return text.substring(at + 1, -1).toInt(0) - 1;
}

CString CParamGroupSelector::getItemLabel(const CString& text) {
    const std::int32_t at = text.findLast(CString(";"));
    return at < 0 ? text : text.substring(0, at);
}

CUIParam* CParamGroupSelector::findGroupParam() {
    if (!isRegistrationMode) return nullptr;
    const auto* node = registrations.find(mGroupParamId);
    CUIParam* uiParam = node ? node->value.uiParam : nullptr;
    return uiParam && uiParam->isActive() ? uiParam : nullptr;
}

std::int32_t CParamGroupSelector::getCurrentGroup() {
    std::int32_t group;
    if (CUIParam* param = findGroupParam()) {
        group = CUIParamValue::toWholeNumber(param->getValue(0, -1)[0]);
    } else {
        group = mDefaultGroup;
        // A negative kept group skips the list check and is returned as it is.
        if (group < 0) return group;
    }
    CValueList* list = mActiveGroupsList.resolve();
    // Without a list or with no labels, every group passes unchecked.
    if (!list || list->getLabels().isEmpty()) return group;
    std::int32_t first = -1;
    const CStringArray& labels = list->getLabels();
    // Example: labels "A;2" and "B;4" list groups 1 and 3. For group 1 the loop returns 1; for
    // group 2 it returns the first listed group, 1.
    for (int i = 0; i < labels.count(); ++i) {
        const std::int32_t listed = parseGroupNumber(labels[i]);
        if (listed < 0) continue;
        if (listed == group) return group;
        if (first < 0) first = listed;
    }
    // Labels that name no valid group leave 0.
    return first >= 0 ? first : 0;
}

void CParamGroupSelector::getActiveGroups(CArray<std::int32_t>& groups) {
    groups.clear();
    CValueList* list = mActiveGroupsList.resolve();
    if (!list) return;
    const CStringArray& labels = list->getLabels();
    for (int i = 0; i < labels.count(); ++i) {
        const std::int32_t group = parseGroupNumber(labels[i]);
        if (group >= 0 && groups.indexOf(group) < 0) groups.add(group);
    }
}

CError* CParamGroupSelector::setCurrentGroup(std::int32_t group) {
    if (CUIParam* param = findGroupParam()) {
        // The parameter's update announces the change.
        CUIParamValue value;
        value[0] = double(group);
        param->setValue(0, -1, value);
        return nullptr;
    }
    // Kept only when there is no group parameter, so it counts only while the parameter is absent
    // or inactive.
    mDefaultGroup = group;
    TRV_CHECK_CTX(notifyGroupChange(), getFullName());
    return nullptr;
}

CError* CParamGroupSelector::notifyGroupChange() {
    const std::int32_t group = getCurrentGroup();
    // Repeated triggers with an unchanged group fire nothing.
    if (group == mLastGroup) return nullptr;
    mLastGroup = group;
    CAttrMap args;
    args.getOrCreate("index")->value.setInt(group);
    TRV_CHECK_CTX(fireEvent(CString("group-change"), args, false), getFullName());
    return nullptr;
}
