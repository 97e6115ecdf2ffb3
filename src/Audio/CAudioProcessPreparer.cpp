/*
 * Moves spare records from a lock-free intake stack, which addSpare pushes from any thread, into a
 * list that only the holder of mMutex walks, and builds, publishes or deletes their processes
 * there. prepare, clear and spareCount each drain the intake first under the lock, so they see
 * every record pushed before the call.
 */
#include "Audio/CAudioProcessPreparer.h"

#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Core/CScopedLock.h"

void* CAudioProcessSpare::operator new(std::size_t size) { return memAlloc(size); }

void CAudioProcessSpare::operator delete(void* block) noexcept { memFree(block); }

CAudioProcessPreparer::~CAudioProcessPreparer() { clear(); }

CAudioProcessSpare* CAudioProcessPreparer::addSpare(const CAudioProcessDefBase* definition,
                                                    CAudioProcessContext* context, std::uint32_t group,
                                                    std::uint32_t element, CAudioBlockPool* pool,
                                                    const CString& path) {
    CAudioProcessSpare* spare = new CAudioProcessSpare();
    spare->definition = definition;
    spare->context = context;
    spare->group = group;
    spare->element = element;
    spare->pool = pool;
    spare->path = path;
    // Lock-free push: a failed compare_exchange_weak reloads head and the loop points mNext at it
    // again; the release order makes the filled-in build arguments visible to the acquire exchange
    // in takeIntake.
    CAudioProcessSpare* head = mIntake.load(std::memory_order_relaxed);
    do {
        spare->mNext = head;
    } while (!mIntake.compare_exchange_weak(head, spare, std::memory_order_release, std::memory_order_relaxed));
    return spare;
}

void CAudioProcessPreparer::releaseSpare(CAudioProcessSpare* spare) {
    if (spare) spare->mReleased.store(true, std::memory_order_release);
}

void CAudioProcessPreparer::takeIntake() {
    // Takes the whole stack in one exchange and pushes each record onto mList's front, which
    // undoes the stack's reversal: records added A, B, C sit as C, B, A in the intake and end as
    // A, B, C ahead of older records.
    CAudioProcessSpare* taken = mIntake.exchange(nullptr, std::memory_order_acquire);
    while (taken) {
        CAudioProcessSpare* next = taken->mNext;
        taken->mNext = mList;
        mList = taken;
        taken = next;
    }
}

void CAudioProcessPreparer::destroy(CAudioProcessSpare* spare) {
    // A process still in the record never joined the graph: nothing of the
    // audio side refers to it.
    delete spare->mProcess.exchange(nullptr, std::memory_order_acq_rel);
    delete spare;
}

void CAudioProcessPreparer::prepare(bool topUpReserves) {
    CScopedLock<CMutex> guard(mMutex);
    takeIntake();
    // link points at the pointer that holds the current record, so a released record is cut out
    // without a previous-node variable.
    CAudioProcessSpare** link = &mList;
    while (CAudioProcessSpare* spare = *link) {
        if (spare->mReleased.load(std::memory_order_acquire)) {
            *link = spare->mNext;
            destroy(spare);
            continue;
        }
        link = &spare->mNext;
        // A failed record is skipped for good, so its error is logged once; a record that holds a
        // process is not built again.
        if (!spare->isWanted() || spare->isReady() || spare->hasFailed() || !spare->definition) continue;
        CAudioProcessBase* process = nullptr;
        if (CError* error = CAudioProcessDefBase::buildProcess(*spare->definition, &process, &spare->path,
                                                               spare->context, spare->group, spare->element,
                                                               spare->pool, false, false)) {
            CError::log(error);
            CError::destroy(error);
            delete process;
            spare->mFailed.store(true, std::memory_order_release);
            continue;
        }
        // The process is prepared for the composite's channel count before the release store
        // publishes it, so a composite that sees it through isReady or take gets it fully
        // prepared.
        process->prepareAhead(spare->mChannels.load(std::memory_order_relaxed));
        spare->mProcess.store(process, std::memory_order_release);
    }
    if (topUpReserves) memPoolsTopUpReserves();
}

void CAudioProcessPreparer::clear() {
    CScopedLock<CMutex> guard(mMutex);
    takeIntake();
    while (CAudioProcessSpare* spare = mList) {
        mList = spare->mNext;
        destroy(spare);
    }
}

std::int32_t CAudioProcessPreparer::spareCount() {
    CScopedLock<CMutex> guard(mMutex);
    takeIntake();
    std::int32_t n = 0;
    for (const CAudioProcessSpare* spare = mList; spare; spare = spare->mNext) ++n;
    return n;
}

bool CAudioProcessPreparer::isRealtimeThread() { return threadScopeDepths().realtime > 0; }
