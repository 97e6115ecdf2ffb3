/*
 * Keeps one open undo transaction of an audio interface client and lends its id to the bridges of
 * the UI params that join a gesture. A client is bound by init, or taken from the first member's
 * bridge. endWith gathers the changed parameters' visual names per group name, submits or removes
 * the transaction through submit, returns the bridges to undo id -1 and opens the next
 * transaction. release unbinds the client, and nothing opens until init is called again.
 */
#include "UI/CUIParamEditGroup.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamInfo.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"

void CUIParamEditGroup::open(bool mergeable) {
    // An id of -1 marks "no transaction", and every other method checks for it.
    mUndoId = mClient ? std::int32_t(mClient->createUndoData(CString::emptyString, mergeable ? 1 : 0, 0xFFFFFFFFu))
                      : -1;
}

void CUIParamEditGroup::init(CAudioInterfaceClient* client) {
    // The same client with an open transaction keeps it, so a repeated init opens nothing new.
    if (client == mClient && mUndoId != -1) return;
    // A transaction of another client is forgotten, not dropped: that client
    // may be gone, and the audio side drops what a client leaves open.
    mClient = client;
    open(false);
}

void CUIParamEditGroup::add(CUIParam* uiParam) {
    CParamBridge* bridge = uiParam ? uiParam->getBridge() : nullptr;
    // Duplicates are rejected. So are members without a description, since endWith reads
    // visualName from it.
    if (!bridge || !bridge->getInfo() || mMembers.indexOf(uiParam) >= 0) return;
    if (!mClient) {
        init(bridge->getInterfaceClient());
        if (!mClient) return;
    }
    mMembers.add(uiParam);
    // Group names appear in the title once any member's parameter spans several groups.
    if (!bridge->getInfo()->isSingleGroup) mIsGroupNameOmitted = false;
    bridge->setUndoId(mUndoId);
}

void CUIParamEditGroup::releaseMembers() {
    for (CUIParam* member : mMembers)
        if (CParamBridge* bridge = member->getBridge()) bridge->setUndoId(-1);
    mMembers.clear();
    mIsGroupNameOmitted = true;
}

void CUIParamEditGroup::endWith(const CString& title, bool mergeable) {
    // Cleared first, so names from an earlier end never reach this title.
    mChangedNames.clear();
    if (mUndoId != -1 && mClient) {
        for (CUIParam* member : mMembers) {
            CParamBridge* bridge = member->getBridge();
            if (!bridge || !bridge->isChanged() || !bridge->getInfo()) continue;
            // Names are keyed by the client's name for the member's own group, and each name is
            // listed once per group.
            CStringArray& names = mChangedNames.findOrInsert(mClient->getGroupName(member->getGroup()))->value;
            if (!names.contains(bridge->getInfo()->visualName)) names.addCopy(bridge->getInfo()->visualName);
        }
        submit(title);
        mUndoId = -1;
    }
    releaseMembers();
    open(mergeable);
}

void CUIParamEditGroup::end(const CString& title) { endWith(title, false); }

void CUIParamEditGroup::submit(const CString& title) {
    if (!mClient || mUndoId == -1) return;
    // When nothing changed, the transaction is removed instead of becoming an empty undo step.
    if (mChangedNames.isEmpty())
        mClient->removeUndoData(std::uint32_t(mUndoId));
    else
        mClient->submitUndoData(std::uint32_t(mUndoId), buildTitle(title));
}

CString CUIParamEditGroup::buildTitle(const CString& title) const {
    CString result = title;
    const auto* first = mChangedNames.first();
    if (!first) return result;
    const CStringArray& names = first->value;
    // Example: names ["Gain"] with title "Sweep" give "Gain change"; names ["Gain", "Pan"] give
    // "Sweep", or "Gain change" with an empty title. The first map node decides this.
    if (names.count() >= 1 && (title.isEmpty() || names.count() == 1)) result = names[0] + " change";
    if (!mIsGroupNameOmitted) {
        for (const auto& node : mChangedNames) {
            result += " (";
            result += node.key;
            result += ")";
        }
    }
    return result;
}

void CUIParamEditGroup::clear() { releaseMembers(); }

void CUIParamEditGroup::abort() {
    // Cleared so that submit finds no names and removes the transaction.
    mChangedNames.clear();
    if (mUndoId != -1 && mClient) {
        submit(CString::emptyString);
        mUndoId = -1;
    }
    releaseMembers();
    open(false);
}

void CUIParamEditGroup::release(bool clientAlive) {
    if (clientAlive && mClient && mUndoId != -1) mClient->removeUndoData(std::uint32_t(mUndoId));
    mUndoId = -1;
    mClient = nullptr;
    mMembers.clear();
    mChangedNames.clear();
    mIsGroupNameOmitted = true;
}

void CUIParamEditGroup::renewTransaction(bool mergeable) { open(mergeable); }

void CUIParamEditGroup::restart() { endWith(CString::emptyString, true); }
