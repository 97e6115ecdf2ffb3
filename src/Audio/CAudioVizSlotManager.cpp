#include "Audio/CAudioVizSlotManager.h"

#include <new>

#include "Core/CMemPool.h"

CAudioVizSlotManager* CAudioVizSlotManager::sTable = nullptr;

namespace {

CRecursiveMutex* gProcessMutex = nullptr;  // a pool block from start-up to unload

}  // namespace

CRecursiveMutex& CAudioVizSlotManager::processMutex() {
    if (!gProcessMutex) initProcessState();
    return *gProcessMutex;
}

void CAudioVizSlotManager::initProcessState() {
    sTable = nullptr;
    if (!gProcessMutex) gProcessMutex = ::new (memAlloc(sizeof(CRecursiveMutex))) CRecursiveMutex();
}

void CAudioVizSlotManager::releaseProcessState() {
    delete sTable;
    sTable = nullptr;
    if (gProcessMutex) {
        gProcessMutex->~CRecursiveMutex();
        memFree(gProcessMutex);
        gProcessMutex = nullptr;
    }
}
