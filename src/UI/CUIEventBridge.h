#pragma once

#include <cstdint>

#include "Core/CObjectEventBridge.h"

class CAttrMap;
class CError;
class CObjectEventBridgeHandler;
class CRunLoop;

// The event bridge of a user-interface subtree: carries bridged calls to
// the run loop of the thread that created it (the bridge thread), where
// they reach the handler object (the bridge's owner) one at a time, in post
// order, at the loop's next pump.
//
// Every bridge is entered in one registry (one lock) that keeps, per bridge,
// its pending calls by call id; ids come from one counter starting at 1. A
// posted call carries only the bridge and the id, so a call that arrives
// after its bridge was drained or destroyed finds nothing and does nothing.
class CUIEventBridge : public CObjectEventBridge {
public:
    // Creates (or shares) the run loop of the current thread, which becomes
    // the bridge thread, and enters the bridge in the registry.
    explicit CUIEventBridge(CObjectEventBridgeHandler* handler);
    // Drains, releases the run loop, then ends the idle threads of the
    // worker pool (CWorkerThreadPool::releaseFreeThreads).
    ~CUIEventBridge() override;

    // Any thread: keeps a copy of args under a new call id and posts the
    // call to the run loop without waiting. A bridge that is no longer
    // registered drops the call. Always null.
    CError* postEvent(CAttrMap& args) override;
    // Bridge thread: runs the call of that id (none: nothing) through the
    // handler's onBridgedEvent and destroys its copy; the error, with a
    // frame, is returned (the run loop's callback logs it).
    static CError* handlePostedEvent(CUIEventBridge* bridge, std::int32_t id);
    // Leaves the registry and destroys every pending copy without running
    // it; later posts are dropped.
    void drainPending();

    CObjectEventBridgeHandler* getHandler() const { return mHandler; }
    CRunLoop* getRunLoop() const { return mRunLoop; }
    // Calls posted and not yet run or drained.
    int pendingCount() const;

private:
    static void runPosted(void* context, std::int64_t id);

    CObjectEventBridgeHandler* mHandler;
    CRunLoop* mRunLoop;
};
