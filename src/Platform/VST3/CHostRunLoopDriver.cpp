#include "Platform/VST3/CHostRunLoopDriver.h"

#include <atomic>
#include <new>

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CMemPool.h"
#include "Core/CMutex.h"
#include "Core/CScopedLock.h"
#include "Platform/CRunLoop.h"
#include "Platform/VST3/FObject.h"

using namespace Steinberg;

namespace {

using Engine = CHostRunLoopDriver::Engine;

// What a host call-back is about.
enum class Callback { kWake, kWatch, kTimer };

// Pumps after a call-back's first one for calls its calls posted.
constexpr int kFollowUpPumps = 4;

// A descriptor handler that the host keeps counted references to. It may
// outlive its registration: the engine disconnects it before it lets go of
// it, and a disconnected handler does nothing.
class LoopEventHandler final : public FObject, public Linux::IEventHandler {
public:
    LoopEventHandler(Engine* engine, CRunLoop::WatchId watch) : mEngine(engine), mWatch(watch) {}

    tresult queryInterface(const TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        if (queryInterfaceAs<Linux::IEventHandler>(this, iid, obj)) return kResultOk;
        if (queryInterfaceAs<FUnknown, Linux::IEventHandler>(this, iid, obj)) return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    VST3_FORWARD_REFCOUNT(FObject)

    void onFDIsSet(Linux::FileDescriptor fd) override;
    void disconnect() { mEngine = nullptr; }

private:
    Engine* mEngine;
    CRunLoop::WatchId mWatch;  // 0: the loop's wake-up descriptor
};

class LoopTimerHandler final : public FObject, public Linux::ITimerHandler {
public:
    explicit LoopTimerHandler(Engine* engine) : mEngine(engine) {}

    tresult queryInterface(const TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        if (queryInterfaceAs<Linux::ITimerHandler>(this, iid, obj)) return kResultOk;
        if (queryInterfaceAs<FUnknown, Linux::ITimerHandler>(this, iid, obj)) return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    VST3_FORWARD_REFCOUNT(FObject)

    void onTimer() override;
    void disconnect() { mEngine = nullptr; }

private:
    Engine* mEngine;
};

}  // namespace

// The shared state of the drivers of one run loop. Lives from the first
// attach to the last detach; everything but the registry entry is touched on
// the loop's thread only.
struct CHostRunLoopDriver::Engine {
    struct Attachment {
        std::uint32_t id;
        Linux::IRunLoop* host;  // counted; null for a driver without one
    };
    struct WatchRegistration {
        CRunLoop::WatchId id;
        int fd;
        LoopEventHandler* handler;  // counted
        bool registered;
    };

    CRunLoop* loop;  // retained
    CArray<Attachment> attachments;
    // Attachments that a detach on another thread left for the loop's
    // thread to drop (guarded by the registry's mutex).
    CArray<std::uint32_t> pending;
    Linux::IRunLoop* registered = nullptr;  // counted: the host loop holding our handlers
    LoopEventHandler* wake = nullptr;       // counted
    bool wakeRegistered = false;
    CArray<WatchRegistration> watches;
    LoopTimerHandler* timer = nullptr;  // counted
    std::uint64_t timerMs = 0;          // the period last asked for (0: none)
    bool timerRegistered = false;
    int depth = 0;  // host call-backs and fallback pumps running
    bool dirty = false;

    explicit Engine(CRunLoop* runLoop) : loop(runLoop) {
        loop->retain();
        loop->setChangeHook(&Engine::onLoopChanged, this);
    }
    ~Engine() {
        loop->setChangeHook(nullptr, nullptr);
        loop->release();
    }

    static void* operator new(std::size_t size) { return memAlloc(size); }
    static void operator delete(void* block) noexcept { memFree(block); }

    // ---- Registry of the engines by loop ----
    struct Registry {
        CMutex mutex;
        CMap<CRunLoop*, Engine*> engines;
    };
    static Registry& registry() {
        static Registry* instance = ::new (memAlloc(sizeof(Registry))) Registry();
        return *instance;
    }
    // The loop's engine, made at the first call (loop thread).
    static Engine* acquire(CRunLoop* loop) {
        CScopedLock<CMutex> lock(registry().mutex);
        Engine*& slot = registry().engines.findOrInsert(loop)->value;
        if (!slot) slot = new Engine(loop);
        return slot;
    }

    // ---- Attachments ----
    // Ids are unique in the process, so that a removal posted for an engine
    // that ended meanwhile never drops an attachment of a later one.
    std::uint32_t add(Linux::IRunLoop* host) {
        static std::atomic<std::uint32_t> nextAttachment{1};
        if (host) host->addRef();
        const std::uint32_t id = nextAttachment.fetch_add(1, std::memory_order_relaxed);
        attachments.add(Attachment{id, host});
        return id;
    }
    // Loop thread: drops the attachment; the engine may be gone afterwards.
    void remove(std::uint32_t id) {
        for (int i = 0; i < attachments.count(); ++i) {
            if (attachments[i].id != id) continue;
            Linux::IRunLoop* host = attachments[i].host;
            attachments.remove(i);
            settle();  // unregisters from host while we still hold it
            if (host) host->release();
            return;
        }
    }
    // A detach on another thread: the attachment is listed as pending and
    // its removal posted to the loop (the context is the loop, which lives
    // while the call is queued; the engine may end before it runs).
    static void removeLater(CRunLoop* loop, Engine* engine, std::uint32_t id) {
        {
            CScopedLock<CMutex> lock(registry().mutex);
            engine->pending.add(id);
        }
        loop->post(&Engine::runPosted, loop, std::int64_t(id));
    }
    static void runPosted(void* context, std::int64_t id) {
        if (Engine* engine = takePending(static_cast<CRunLoop*>(context), std::uint32_t(id)))
            engine->remove(std::uint32_t(id));
    }
    // The engine of loop when the attachment id is still pending there (no
    // longer pending then), else null.
    static Engine* takePending(CRunLoop* loop, std::uint32_t id) {
        CScopedLock<CMutex> lock(registry().mutex);
        Engine* const* slot = registry().engines.findValue(loop);
        if (!slot || !*slot) return nullptr;
        CArray<std::uint32_t>& ids = (*slot)->pending;
        for (int i = 0; i < ids.count(); ++i) {
            if (ids[i] != id) continue;
            ids.remove(i);
            return *slot;
        }
        return nullptr;
    }
    // Some pending attachment of an engine that this thread may finish
    // (its loop's thread, or any with anyThread): taken off the pending
    // list into *id. Null when there is none.
    static Engine* takeFinishable(bool anyThread, std::uint32_t* id) {
        CScopedLock<CMutex> lock(registry().mutex);
        for (auto* node = registry().engines.first(); node; node = node->next()) {
            Engine* engine = node->value;
            if (!engine || engine->pending.isEmpty()) continue;
            if (!anyThread && !engine->loop->isCurrentThread()) continue;
            *id = engine->pending[0];
            engine->pending.remove(0);
            return engine;
        }
        return nullptr;
    }

    // The host loop to register with: the latest attachment's that has one.
    Linux::IRunLoop* activeHost() const {
        for (int i = attachments.count() - 1; i >= 0; --i)
            if (attachments[i].host) return attachments[i].host;
        return nullptr;
    }

    // Outside call-backs: registers what changed, or ends the engine when no
    // driver is left. Inside one, waits for its end.
    void settle() {
        if (depth > 0) {
            dirty = true;
            return;
        }
        dirty = false;
        if (attachments.isEmpty()) {
            finish();
            return;
        }
        sync();
    }

    void finish() {
        unregisterAll();
        {
            CScopedLock<CMutex> lock(registry().mutex);
            registry().engines.erase(loop);
        }
        delete this;
    }

    static void onLoopChanged(void* context) { static_cast<Engine*>(context)->settle(); }

    // ---- Registration with the host (loop thread) ----
    void sync() {
        if (!loop->isCurrentThread()) return;
        Linux::IRunLoop* want = activeHost();
        if (want != registered) {
            unregisterAll();
            if (!want) return;
            registered = want;
            registered->addRef();
            if (loop->getWakeFd() >= 0) {
                wake = new LoopEventHandler(this, 0);
                wakeRegistered = registered->registerEventHandler(wake, loop->getWakeFd()) == kResultOk;
            }
        }
        if (!registered) return;
        syncWatches();
        syncTimer();
    }

    void syncWatches() {
        CArray<CRunLoop::WatchInfo> live;
        loop->getWatches(live);
        auto isLive = [&live](CRunLoop::WatchId id) {
            for (const CRunLoop::WatchInfo& watch : live)
                if (watch.id == id) return true;
            return false;
        };
        for (int i = watches.count() - 1; i >= 0; --i) {
            if (isLive(watches[i].id)) continue;
            WatchRegistration gone = watches[i];
            watches.remove(i);
            drop(gone);
        }
        for (const CRunLoop::WatchInfo& watch : live) {
            bool known = false;
            for (const WatchRegistration& registration : watches) known = known || registration.id == watch.id;
            if (known) continue;
            LoopEventHandler* handler = new LoopEventHandler(this, watch.id);
            const bool ok = registered->registerEventHandler(handler, watch.fd) == kResultOk;
            watches.add(WatchRegistration{watch.id, watch.fd, handler, ok});
        }
    }

    void syncTimer() {
        const std::int64_t periodNs = loop->getDrivePeriodNs();
        std::uint64_t ms = 0;
        if (periodNs >= 0) {
            ms = std::uint64_t(periodNs) / 1000000u;
            if (ms < kMinPeriodMs) ms = kMinPeriodMs;
        }
        if (ms == timerMs) return;
        if (timer && timerRegistered) registered->unregisterTimer(timer);
        timerRegistered = false;
        timerMs = ms;
        if (ms == 0) {
            releaseTimer();
            return;
        }
        if (!timer) timer = new LoopTimerHandler(this);
        timerRegistered = registered->registerTimer(timer, ms) == kResultOk;
    }

    void drop(const WatchRegistration& registration) {
        if (registration.registered) registered->unregisterEventHandler(registration.handler);
        registration.handler->disconnect();
        registration.handler->release();
    }

    void releaseTimer() {
        if (!timer) return;
        timer->disconnect();
        timer->release();
        timer = nullptr;
    }

    void unregisterAll() {
        if (!registered) return;
        for (const WatchRegistration& registration : watches) drop(registration);
        watches.clear();
        if (wake) {
            if (wakeRegistered) registered->unregisterEventHandler(wake);
            wake->disconnect();
            wake->release();
            wake = nullptr;
            wakeRegistered = false;
        }
        if (timer && timerRegistered) registered->unregisterTimer(timer);
        timerRegistered = false;
        timerMs = 0;
        releaseTimer();
        Linux::IRunLoop* host = registered;
        registered = nullptr;
        host->release();
    }

    // ---- Host call-backs (loop thread) ----
    void onCallback(Callback kind, CRunLoop::WatchId watch) {
        ++depth;
        bool pumped = false;
        switch (kind) {
            case Callback::kWake:
                loop->pump();
                pumped = true;
                break;
            case Callback::kWatch:
                // A descriptor unregistered earlier in the host's turn finds
                // no watch and does nothing.
                if (loop->runWatch(watch)) {
                    loop->pump();
                    pumped = true;
                }
                break;
            case Callback::kTimer:
                pumped = loop->pumpIfDue();
                break;
        }
        // What the calls posted runs in this call-back too, not in a wake-up
        // of its own: the ticks of the timers reach their listeners through
        // posted calls, and the paint a render tick asks for is one more.
        // Bounded, so that calls that keep posting cannot hold the host.
        for (int round = 0; pumped && round < kFollowUpPumps && loop->pendingCallCount() > 0; ++round) loop->pump();
        --depth;
        // Calls from other threads only woke the loop: register now.
        if (depth == 0) {
            dirty = true;
            settle();
        }
    }
};

void LoopEventHandler::onFDIsSet(Linux::FileDescriptor) {
    if (!mEngine) return;
    addRef();  // the engine may let go of this handler meanwhile
    mEngine->onCallback(mWatch == 0 ? Callback::kWake : Callback::kWatch, mWatch);
    release();
}

void LoopTimerHandler::onTimer() {
    if (!mEngine) return;
    addRef();
    mEngine->onCallback(Callback::kTimer, 0);
    release();
}

// ---------------------------------------------------------------------------
// CHostRunLoopDriver
// ---------------------------------------------------------------------------

CHostRunLoopDriver::~CHostRunLoopDriver() {
    detach();
}

Linux::IRunLoop* CHostRunLoopDriver::queryRunLoop(FUnknown* context) {
    if (!context) return nullptr;
    void* face = nullptr;
    if (context->queryInterface(Linux::IRunLoop::iid, &face) != kResultOk || !face) return nullptr;
    return static_cast<Linux::IRunLoop*>(face);
}

void CHostRunLoopDriver::attach(Linux::IRunLoop* hostLoop) {
    detach();
    CRunLoop* loop = CRunLoop::acquireCurrent();
    // The host's main thread runs the main-loop timers from now on.
    if (CRunLoop::getMain() != loop) CRunLoop::setMain(loop);
    mLoop = loop;
    mHostLoop = hostLoop;
    mEngine = Engine::acquire(loop);
    mAttachment = mEngine->add(hostLoop);
    mEngine->settle();
}

void CHostRunLoopDriver::attachFromContext(FUnknown* context, FUnknown* fallbackContext) {
    Linux::IRunLoop* host = queryRunLoop(context);
    if (!host) host = queryRunLoop(fallbackContext);
    attach(host);
    if (host) host->release();
}

void CHostRunLoopDriver::detach() {
    if (!mLoop) return;
    Engine* engine = mEngine;
    const std::uint32_t attachment = mAttachment;
    CRunLoop* loop = mLoop;
    mEngine = nullptr;
    mAttachment = 0;
    mHostLoop = nullptr;
    mLoop = nullptr;
    if (loop->isCurrentThread())
        engine->remove(attachment);
    else
        // Never call the host from here: the loop's thread lets go (the
        // engine lives until then, its attachment still listed), at its
        // next turn or at finishPendingRemovals, whichever comes first.
        Engine::removeLater(loop, engine, attachment);
    loop->release();
}

void CHostRunLoopDriver::finishPendingRemovals(bool anyThread) {
    std::uint32_t id = 0;
    // One at a time: a removal may end its engine.
    while (Engine* engine = Engine::takeFinishable(anyThread, &id)) engine->remove(id);
}

bool CHostRunLoopDriver::isHostDriven() const {
    return mEngine && mEngine->registered;
}

void CHostRunLoopDriver::pumpFallback() {
    if (!mLoop || !mLoop->isCurrentThread()) return;
    if (!mEngine || mEngine->depth > 0 || mEngine->registered) return;
    // What runs may detach this driver: the engine (and its loop) lives
    // until the end of this call.
    Engine* engine = mEngine;
    ++engine->depth;
    engine->loop->runReadyWatches();
    engine->loop->pumpIfDue();
    --engine->depth;
    if (engine->depth == 0 && engine->dirty) engine->settle();
}
