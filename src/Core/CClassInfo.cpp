#include "Core/CClassInfo.h"

#include <mutex>
#include <new>

#include "Core/CObject.h"
#include "Core/COwnedArray.h"

namespace {

// The registry lives in a pool block made at first use and freed only by
// CClassRegistry::release, so no static destructor runs after the pools.
struct RegistryState {
    CMap<CString, CCreatorEntry> creators;
    COwnedArray<CClassInfo> infos;  // 8 entries inline
    CClassInfo plain;
};

RegistryState* gState = nullptr;

// Guards the filling of deferred class information (constant-initialised,
// nothing to destroy).
std::mutex gFillLock;

RegistryState& state() {
    if (!gState) gState = ::new (memAlloc(sizeof(RegistryState))) RegistryState();
    return *gState;
}

}  // namespace

CError* CClassRegistry::registerCreators(const CCreatorTableEntry* table) {
    for (const CCreatorTableEntry* row = table; row && row->creator; ++row) {
        CClassInfo* info = newClassInfo();
        info->deferFill(row->initClassInfo);
        if (CError* error = CObject::registerCreator(CString(row->tag), row->creator, info))
            return TRV_FRAME(error);
    }
    return nullptr;
}

CClassInfo* CClassRegistry::newClassInfo() { return state().infos.addOwned(new CClassInfo()); }

bool CClassRegistry::insertCreator(const CString& tag, CObjectCreator creator, CClassInfo* info) {
    CMap<CString, CCreatorEntry>& creators = state().creators;
    if (creators.find(tag)) return false;
    creators.findOrInsert(tag)->value = CCreatorEntry{creator, info};
    return true;
}

const CCreatorEntry* CClassRegistry::findCreator(const CString& tag) {
    const CCreatorEntry* entry = gState ? gState->creators.findValue(tag) : nullptr;
    if (entry) entry->info->ensureFilled();
    return entry;
}

void CClassInfo::fillPending() {
    std::lock_guard<std::mutex> guard(gFillLock);
    if (mFilled.load(std::memory_order_relaxed)) return;  // another thread filled it
    mPendingFill(this);
    mPendingFill = nullptr;
    mFilled.store(true, std::memory_order_release);
}

CClassInfo& CClassRegistry::plainClassInfo() { return state().plain; }

int CClassRegistry::creatorCount() { return gState ? gState->creators.count() : 0; }

void CClassRegistry::release() {
    if (!gState) return;
    gState->~RegistryState();
    memFree(gState);
    gState = nullptr;
}
