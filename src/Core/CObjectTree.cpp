#include "Core/CObjectTree.h"

#include <new>

#include "Core/CMap.h"
#include "Core/CScopedLock.h"

namespace {

struct TreeRegistry {
    CRecursiveMutex mutex;
    CMap<std::int32_t, CObjectTree*> trees;
    std::uint32_t issued = 0;
};

// Made at first use in a pool block and never destroyed: trees may be looked
// up until the library is unloaded.
TreeRegistry& registry() {
    static TreeRegistry* instance = ::new (memAlloc(sizeof(TreeRegistry))) TreeRegistry();
    return *instance;
}

}  // namespace

CObjectTree::CObjectTree() {
    TreeRegistry& r = registry();
    CScopedLock<CRecursiveMutex> lock(r.mutex);
    mId = ++r.issued;
    r.trees.findOrInsert(static_cast<std::int32_t>(mId))->value = this;
}

CObjectTree::~CObjectTree() {
    TreeRegistry& r = registry();
    CScopedLock<CRecursiveMutex> lock(r.mutex);
    r.trees.erase(static_cast<std::int32_t>(mId));
}

std::uint32_t CObjectTree::takeSerial() {
    CScopedLock<CSpinLock> lock(mSerialLock);
    return mNextSerial++;
}

CRecursiveMutex& CObjectTree::registryMutex() { return registry().mutex; }

CObjectTree* CObjectTree::findTree(std::int32_t id) {
    CObjectTree** slot = registry().trees.findValue(id);
    return slot ? *slot : nullptr;
}

std::uint32_t CObjectTree::issuedIdCount() {
    TreeRegistry& r = registry();
    CScopedLock<CRecursiveMutex> lock(r.mutex);
    return r.issued;
}
