/*
 * Applies a group copy or a group reset to a list of parameter bridges, each as one undo step.
 * initChilds builds the list from the children's attributes and stores absolute paths;
 * releaseLinks empties it. Each event handler resolves the group selector and the interface
 * client, builds the undo title and opens one undo record. It then hands that record's id to every
 * bridge that still resolves, and submits the record only if one was opened.
 */
#include "UI/Controls/CParamGroupController.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CError.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"

TRV_CLASS_INFO_BEGIN(CParamGroupController)
    TRV_BIND_EVENT_ARGS("copy-group-from", onCopyGroupFrom);
    TRV_BIND_EVENT_ARGS("group-change", onGroupChange);
    TRV_BIND_EVENT("reset-group", onResetGroup);
TRV_CLASS_INFO_END

namespace {
// The id that means no undo record was opened; submitting is then skipped.
constexpr std::int32_t kNoUndo = -1;
}  // namespace

void CParamGroupController::addBridgeTarget(const CString& absolutePath) {
    CTarget<CParamBridge>* target = mBridges.addNew();
    target->init(this, absolutePath, CString::emptyString, nullptr, CString::emptyString);
}

CError* CParamGroupController::initChilds() {
    TRV_CHECK_CTX(CObject::initChilds(), getFullName());
    mInterfaceClient.init(this, CString::emptyString, CString::emptyString, nullptr, CString("interface-client"));
    mInterfaceClient.isRequired = true;
    mGroupSelector.init(this, CString::emptyString, CString::emptyString, nullptr, CString("group-selector"));
    mGroupSelector.isRequired = true;

    // Every path is kept in its absolute form, resolved from the object
    // that gave it, so that a list copied from another controller does not
    // depend on that controller's children living on.
    for (int i = 0; i < getChildCount(); ++i) {
        CObject* child = getChild(i);
        const CString& bridgePath = child->getAttrStr("bridge");
        if (!bridgePath.isEmpty()) {
            // A "bridge" path is resolved from the child that carries it, and that child's
            // "object" attribute is then not looked at.
            addBridgeTarget(child->resolvePath(bridgePath));
            continue;
        }
        const CString& objectPath = child->getAttrStr("object");
        if (objectPath.isEmpty()) continue;
        // An "object" path, by contrast, is looked up from this controller; anything that is not a
        // group controller is ignored.
        auto* other = dynamic_cast<CParamGroupController*>(findObject(objectPath));
        if (!other) continue;
        const COwnedArray<CTarget<CParamBridge>>& list = other->getBridgeTargets();
        // Copies the other controller's stored absolute paths, so later changes to its list do not
        // reach this one.
        for (int k = 0; k < list.count(); ++k) addBridgeTarget(list[k].getTargetName());
    }
    return nullptr;
}

void CParamGroupController::releaseLinks() {
    // The bridge targets go first, then the selector and the client, then the base links.
    mBridges.clear();
    mGroupSelector.reset();
    mInterfaceClient.reset();
    CObject::releaseLinks();
}

CError* CParamGroupController::onCopyGroupFrom(CAttrMap& args) {
    CString text = args.getOrCreate("text")->value.getText();
    const std::int32_t at = text.findLast(";");
    // Only the part after the last ";" counts: "Bass;3" gives 3, so source group 2; text without
    // ";" is parsed whole.
    if (at >= 0) text = text.substring(at + 1, -1);
    const std::int32_t number = text.toInt(0);
    CParamGroupSelector* selector = mGroupSelector.resolve();
    CAudioInterfaceClient* client = mInterfaceClient.resolve();
    // A number that does not parse gives 0 and is rejected here, like a missing selector or
    // client, before any undo record is opened.
    if (!selector || !client || number <= 0) return nullptr;
    const std::int32_t source = number - 1;
    const std::int32_t target = selector->getCurrentGroup();
    // Copying a group onto itself would change nothing, so no undo record is made.
    if (source == target) return nullptr;

    CString title("Group ");
    title += client->getGroupName(source);
    title += " to ";
    title += client->getGroupName(target);
    title += " copy";
    const CString& extra = getAttrStr("title");
    if (!extra.isEmpty()) {
        title += " (";
        title += extra;
        title += ")";
    }
    // The result is read as signed so that the kNoUndo check works; every bridge gets the same id,
    // so all their changes form one undo step.
    const auto undoId = std::int32_t(client->createUndoData(title, 0, 0xFFFFFFFFu));
    for (int i = 0; i < mBridges.count(); ++i)
        if (CParamBridge* bridge = mBridges[i].resolve()) bridge->copyGroupValues(source, target, undoId);
    if (undoId != kNoUndo) client->submitUndoData(std::uint32_t(undoId), CString::emptyString);
    return nullptr;
}

CError* CParamGroupController::onGroupChange(CAttrMap&) { return nullptr; }

CError* CParamGroupController::onResetGroup() {
    CParamGroupSelector* selector = mGroupSelector.resolve();
    CAudioInterfaceClient* client = mInterfaceClient.resolve();
    if (!selector || !client) return nullptr;
    const std::int32_t group = selector->getCurrentGroup();

    const CString& extra = getAttrStr("title");
    CString title;
    // With a title, the group name goes in brackets after it; without one, the generic "Group"
    // form is used.
    if (!extra.isEmpty()) {
        title = extra;
        title += " (";
        title += client->getGroupName(group);
        title += ") reset";
    } else {
        title = "Group ";
        title += client->getGroupName(group);
        title += " reset";
    }
    const auto undoId = std::int32_t(client->createUndoData(title, 0, 0xFFFFFFFFu));
    for (int i = 0; i < mBridges.count(); ++i)
        if (CParamBridge* bridge = mBridges[i].resolve()) bridge->resetToDefault(group, -1, undoId, false, false);
    if (undoId != kNoUndo) client->submitUndoData(std::uint32_t(undoId), CString::emptyString);
    return nullptr;
}
