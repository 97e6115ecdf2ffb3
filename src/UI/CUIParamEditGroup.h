#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

class CAudioInterfaceClient;
class CUIParam;

// Several UI params changed by one gesture under one undo step (the drag
// controller's linked controls). The group always holds one open
// transaction of the interface client; each member's bridge adopts it (the
// members run their edits with no-undo and end them with skip-submit), and
// end submits it, titled after what changed, or drops it when nothing did,
// then opens the next one.
//
// Without an interface client the group does nothing (undo id -1) until a
// client is given again, or a member's bridge brings one when it is added.
// Members need their bridge's description (others are not added). Editor
// thread only.
class CUIParamEditGroup {
public:
    CUIParamEditGroup() = default;
    ~CUIParamEditGroup() = default;
    CUIParamEditGroup(const CUIParamEditGroup&) = delete;
    CUIParamEditGroup& operator=(const CUIParamEditGroup&) = delete;

    // Binds the client and opens the first transaction (an open one of
    // another client is dropped; the same client keeps it).
    void init(CAudioInterfaceClient* client);
    // Makes a UI param with a bridge a member (once) and gives its bridge
    // the group's transaction.
    void add(CUIParam* uiParam);
    // Ends the gesture: submits (or drops) the transaction and opens the
    // next; the members go.
    void end(const CString& title);
    // Submits under buildTitle(title), or drops when nothing changed.
    void submit(const CString& title);
    // The first changed parameter's name and " change" (or title when given
    // and several names changed in the first group), followed by
    // " (<group name>)" for every group unless group names are omitted.
    CString buildTitle(const CString& title) const;
    // The members go; the transaction stays open.
    void clear();
    // The transaction is dropped, the members go, the next one opens.
    void abort();
    // The owner goes: the open transaction is dropped (through the client
    // only while clientAlive) and nothing opens again. The members are
    // forgotten without being touched, since they may be gone already.
    void release(bool clientAlive);
    // A new transaction with that merge flag (the old id is not dropped).
    void renewTransaction(bool mergeable);
    // end with an empty title, then a new mergeable transaction.
    void restart();

    std::int32_t getUndoId() const { return mUndoId; }
    CAudioInterfaceClient* getClient() const { return mClient; }
    const CArray<CUIParam*>& getMembers() const { return mMembers; }
    bool isGroupNameOmitted() const { return mIsGroupNameOmitted; }
    const CMap<CString, CStringArray>& getChangedNames() const { return mChangedNames; }

private:
    void open(bool mergeable);
    // end, opening the next transaction with that merge flag.
    void endWith(const CString& title, bool mergeable);
    // Every member's bridge forgets the transaction; the members go.
    void releaseMembers();

    CArray<CUIParam*> mMembers;
    CAudioInterfaceClient* mClient = nullptr;
    CMap<CString, CStringArray> mChangedNames;
    bool mIsGroupNameOmitted = true;
    std::int32_t mUndoId = -1;
};
