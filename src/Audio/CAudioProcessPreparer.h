#pragma once

#include <atomic>
#include <cstdint>

#include "Core/CMemPool.h"
#include "Core/CMutex.h"
#include "Core/CString.h"

class CAudioBlockPool;
class CAudioProcessBase;
class CAudioProcessDefBase;
struct CAudioProcessContext;

// A process built ahead for a child of a composite that is out of the graph,
// so that the audio thread can connect the child without building anything:
// the child's build arguments, and the process once it is ready. The
// composite that made the record sets and reads the flags on the audio
// thread; the preparer builds on another thread and owns the record, which
// outlives the composite until the preparer has seen it released.
class CAudioProcessSpare {
public:
    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    // Build arguments.
    const CAudioProcessDefBase* definition = nullptr;
    CAudioProcessContext* context = nullptr;
    std::uint32_t group = 0;
    std::uint32_t element = 0;
    CAudioBlockPool* pool = nullptr;
    CString path;

    // The composite takes the ready process (null: none ready).
    CAudioProcessBase* take() { return mProcess.exchange(nullptr, std::memory_order_acq_rel); }
    bool isReady() const { return mProcess.load(std::memory_order_acquire) != nullptr; }
    // The child is out of the graph: a process is to be ready for its return.
    void setWanted(bool wanted) { mWanted.store(wanted, std::memory_order_release); }
    bool isWanted() const { return mWanted.load(std::memory_order_acquire); }
    // Building failed (logged once by the preparer); the child never joins.
    bool hasFailed() const { return mFailed.load(std::memory_order_acquire); }
    // Channels the composite passes to the child: the process makes as many
    // modules ahead.
    void setChannels(std::int32_t channels) { mChannels.store(channels, std::memory_order_relaxed); }

private:
    friend class CAudioProcessPreparer;

    std::atomic<CAudioProcessBase*> mProcess{nullptr};
    std::atomic<bool> mWanted{false};
    std::atomic<bool> mFailed{false};
    std::atomic<bool> mReleased{false};
    std::atomic<std::int32_t> mChannels{0};
    // Intake stack (pushed by any thread), then the preparer's own list.
    CAudioProcessSpare* mNext = nullptr;
};

// Builds the processes of composite children ahead, off the audio thread
// (one per plug-in instance, in its audio environment). While the audio
// thread processes in real time it connects such a child only when its spare
// process is ready, and otherwise keeps the wiring it has until a later
// block: building takes the parameter collector's mutex and system memory,
// neither of which the audio thread may wait for. The instance enables it
// once its graph exists and runs prepare on its main thread (after start-up
// and on its timer).
class CAudioProcessPreparer {
public:
    CAudioProcessPreparer() = default;
    ~CAudioProcessPreparer();
    CAudioProcessPreparer(const CAudioProcessPreparer&) = delete;
    CAudioProcessPreparer& operator=(const CAudioProcessPreparer&) = delete;

    // Spares exist only once enabled (a graph built without an instance,
    // as in the graph's own tests, builds every child in place).
    void enable() { mEnabled.store(true, std::memory_order_release); }
    bool isEnabled() const { return mEnabled.load(std::memory_order_acquire); }

    // Any thread, the audio thread included (pool memory, no lock): a record
    // for a child with these build arguments.
    CAudioProcessSpare* addSpare(const CAudioProcessDefBase* definition, CAudioProcessContext* context,
                                 std::uint32_t group, std::uint32_t element, CAudioBlockPool* pool,
                                 const CString& path);
    // The composite of the record is gone (any thread); the preparer deletes
    // the record and its process.
    static void releaseSpare(CAudioProcessSpare* spare);

    // Any thread but the audio thread: builds a process for every wanted
    // record that has none, deletes released records, and (unless
    // topUpReserves is false) gives the memory pools' size classes their
    // reserve chunks (CMemReserveScope) back.
    void prepare(bool topUpReserves = true);
    // Deletes every record and process; no audio may run, and every
    // composite that made a record must be gone.
    void clear();

    // Records held (for inspection).
    std::int32_t spareCount();

    // Marks the calling thread, for the scope's life, as the audio thread
    // processing in real time (scopes nest; active false changes nothing):
    // composites connect only children built ahead, and the memory pools
    // grow from their reserve chunks.
    class CRealtimeScope {
    public:
        explicit CRealtimeScope(bool active) : CRealtimeScope(active, threadScopeDepths()) {}
        // With the calling thread's record, looked up by the caller.
        CRealtimeScope(bool active, CThreadScopeDepths& depths) : mReserve(active, depths) {
            if (active) ++depths.realtime;
        }
        ~CRealtimeScope() {
            if (CThreadScopeDepths* depths = mReserve.depths()) --depths->realtime;
        }
        CRealtimeScope(const CRealtimeScope&) = delete;
        CRealtimeScope& operator=(const CRealtimeScope&) = delete;

    private:
        CMemReserveScope mReserve;
    };
    static bool isRealtimeThread();

private:
    void takeIntake();
    static void destroy(CAudioProcessSpare* spare);

    std::atomic<bool> mEnabled{false};
    std::atomic<CAudioProcessSpare*> mIntake{nullptr};
    // Serialises prepare and clear; guards mList.
    CMutex mMutex;
    CAudioProcessSpare* mList = nullptr;
};
