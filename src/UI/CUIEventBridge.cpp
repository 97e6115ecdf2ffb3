#include "UI/CUIEventBridge.h"

#include <new>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CMap.h"
#include "Core/CMutex.h"
#include "Core/CObjectEventBridgeHandler.h"
#include "Core/CScopedLock.h"
#include "Core/CWorkerThreadPool.h"
#include "Platform/CRunLoop.h"

namespace {

using PendingMap = CMap<std::uint32_t, CAttrMap*>;

// All bridges and their pending calls. Made at first use in a pool block and
// never destroyed.
struct BridgeRegistry {
    CMutex mutex;
    CMap<CUIEventBridge*, PendingMap> bridges;
    std::uint32_t nextId = 1;
};

BridgeRegistry& registry() {
    static BridgeRegistry* instance = ::new (memAlloc(sizeof(BridgeRegistry))) BridgeRegistry();
    return *instance;
}

CAttrMap* copyArgs(const CAttrMap& args) { return ::new (memAlloc(sizeof(CAttrMap))) CAttrMap(args); }

void destroyArgs(CAttrMap* args) {
    if (!args) return;
    args->~CAttrMap();
    memFree(args);
}

}  // namespace

CUIEventBridge::CUIEventBridge(CObjectEventBridgeHandler* handler)
    : mHandler(handler), mRunLoop(CRunLoop::acquireCurrent()) {
    BridgeRegistry& r = registry();
    CScopedLock<CMutex> lock(r.mutex);
    r.bridges.findOrInsert(this);
}

CUIEventBridge::~CUIEventBridge() {
    drainPending();
    mRunLoop->release();
    // The editor is going: the idle render workers end with it.
    CWorkerThreadPool::releaseFreeThreads();
}

CError* CUIEventBridge::postEvent(CAttrMap& args) {
    CAttrMap* copy = copyArgs(args);
    BridgeRegistry& r = registry();
    CScopedLock<CMutex> lock(r.mutex);
    PendingMap* pending = r.bridges.findValue(this);
    if (!pending) {
        destroyArgs(copy);
        return nullptr;
    }
    const std::uint32_t id = r.nextId++;
    if (r.nextId == 0) r.nextId = 1;
    CAttrMap*& slot = pending->findOrInsert(id)->value;
    destroyArgs(slot);
    slot = copy;
    // Posted under the registry lock: a bridge drained meanwhile on its own
    // thread could otherwise release the run loop before this post reaches
    // it. The post takes only the loop's short queue lock.
    mRunLoop->post(&CUIEventBridge::runPosted, this, static_cast<std::int64_t>(id));
    return nullptr;
}

void CUIEventBridge::runPosted(void* context, std::int64_t id) {
    if (CError* error = handlePostedEvent(static_cast<CUIEventBridge*>(context), static_cast<std::int32_t>(id))) {
        CError::log(error);
        CError::destroy(error);
    }
}

CError* CUIEventBridge::handlePostedEvent(CUIEventBridge* bridge, std::int32_t id) {
    // The bridge is only a key until the registry confirms that it lives.
    CAttrMap* args = nullptr;
    {
        BridgeRegistry& r = registry();
        CScopedLock<CMutex> lock(r.mutex);
        PendingMap* pending = r.bridges.findValue(bridge);
        if (!pending) return nullptr;
        PendingMap::Node* node = pending->find(static_cast<std::uint32_t>(id));
        if (!node) return nullptr;
        args = node->value;
        pending->eraseNode(node);
    }
    CError* error = bridge->mHandler->onBridgedEvent(*args);
    destroyArgs(args);
    if (error) return TRV_FRAME(error);
    return nullptr;
}

void CUIEventBridge::drainPending() {
    PendingMap pending;
    {
        BridgeRegistry& r = registry();
        CScopedLock<CMutex> lock(r.mutex);
        auto* node = r.bridges.find(this);
        if (!node) return;
        pending.swap(node->value);
        r.bridges.eraseNode(node);
    }
    for (auto& call : pending) destroyArgs(call.value);
}

int CUIEventBridge::pendingCount() const {
    BridgeRegistry& r = registry();
    CScopedLock<CMutex> lock(r.mutex);
    const PendingMap* pending = r.bridges.findValue(const_cast<CUIEventBridge*>(this));
    return pending ? pending->count() : 0;
}
