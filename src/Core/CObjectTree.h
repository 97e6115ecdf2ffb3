#pragma once

#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CRecursiveMutex.h"
#include "Core/CSpinLock.h"

// The record shared by the objects of one instance or editor tree (the
// shared tree has none): the serial counter and the listener registry. It is
// owned by the root object and destroyed with it.
//
// Every record is entered in the global tree registry under an id that
// counts up from 1 and is never reused. Code that may outlive a tree keeps
// the id and looks the record up later:
//
//   CScopedLock<CRecursiveMutex> lock(CObjectTree::registryMutex());
//   if (CObjectTree* tree = CObjectTree::findTree(id)) { ... use it under the lock ... }
class CObjectTree : public CCheckedObject {
public:
    // Takes the next id and enters the record in the global tree registry.
    CObjectTree();
    // Removes the record from the global tree registry.
    ~CObjectTree() override;
    CObjectTree(const CObjectTree&) = delete;
    CObjectTree& operator=(const CObjectTree&) = delete;

    std::uint32_t getId() const { return mId; }
    // The serial of the next object linked into the tree (counts from 0).
    std::uint32_t takeSerial();
    // Guards the listener registry.
    CRecursiveMutex& listenerLock() { return mRegistryLock; }

    // ---- Global tree registry ----
    // Guards the registry; hold it while using a record found by findTree.
    static CRecursiveMutex& registryMutex();
    // The record of an id, or null when the tree is gone; the caller holds
    // registryMutex().
    static CObjectTree* findTree(std::int32_t id);
    // Number of ids issued so far.
    static std::uint32_t issuedIdCount();

private:
    std::uint32_t mId;
    CSpinLock mSerialLock;
    std::uint32_t mNextSerial = 0;
    CRecursiveMutex mRegistryLock;
    // The listener registry (sender map) follows here.
};
