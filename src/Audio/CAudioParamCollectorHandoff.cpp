// Write batches, deferred notifications, the change hand-off to the audio
// thread and the watch-record pool of the parameter collector.
#include <new>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamFilterHook.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Core/CMemPool.h"
#include "Core/CScopedLock.h"

// ---------------------------------------------------------------------------
// Batches and deferred notifications
// ---------------------------------------------------------------------------

void CAudioParamCollector::beginBatch(std::int32_t kind) {
    CAudioSpinLockGuard guard(mBatchLock);
    if (kind == kRegistryBatch) ++mRegistryBatchCount;
    else ++mParamBatchCount;
}

namespace {

// The collector of the calling thread's CNoWaitRun, or null.
thread_local const CAudioParamCollector* tRunCollector = nullptr;

}  // namespace

void CAudioParamCollector::deliverDeferred() {
    beginBatch(kParamBatch);
    endBatch(kParamBatch);
}

void CAudioParamCollector::endBatch(std::int32_t kind) {
    const std::int32_t registryEnd = kind == kRegistryBatch ? 1 : 0;
    for (;;) {
        mBatchLock.lock();
        std::int32_t registries = mRegistryBatchCount - registryEnd;
        std::int32_t params = mParamBatchCount - (1 - registryEnd);
        // An end without its begin leaves the count at zero instead of
        // driving it below, where every later batch would look closed.
        if (registries < 0) registries = 0;
        if (params < 0) params = 0;
        if (registries > 0 || params > 0 || !mPendingFirst || threadScopeDepths().noDelivery != 0) {
            mRegistryBatchCount = registries;
            mParamBatchCount = params;
            mBatchLock.unlock();
            return;
        }
        // This batch stays counted while its thread delivers, so that what
        // is queued meanwhile waits for the next round (or for another
        // thread's last batch end).
        CPendingNotification* pending = mPendingFirst;
        mPendingFirst = mPendingLast = nullptr;
        mBatchLock.unlock();
        deliverPending(pending);
    }
}

void CAudioParamCollector::deliverPending(CPendingNotification* first) {
    while (first) {
        CPendingNotification* next = first->next;
        first->listener->deliverNotification(first->id, first->value);
        memFree(first);
        first = next;
    }
}

void CAudioParamCollector::queueNotification(CAudioParamDeferredListener* listener, std::uint32_t id, double value) {
    if (!listener) return;
    auto* record = static_cast<CPendingNotification*>(memAlloc(sizeof(CPendingNotification)));
    *record = CPendingNotification{listener, id, value, nullptr};
    CAudioSpinLockGuard guard(mBatchLock);
    if (mPendingLast) mPendingLast->next = record;
    else mPendingFirst = record;
    mPendingLast = record;
}

std::int32_t CAudioParamCollector::dropNotifications(const CAudioParamDeferredListener* listener) {
    CPendingNotification* dropped = nullptr;
    std::int32_t count = 0;
    {
        CAudioSpinLockGuard guard(mBatchLock);
        CPendingNotification** link = &mPendingFirst;
        mPendingLast = nullptr;
        while (CPendingNotification* record = *link) {
            if (record->listener == listener) {
                *link = record->next;
                record->next = dropped;
                dropped = record;
                ++count;
            } else {
                mPendingLast = record;
                link = &record->next;
            }
        }
    }
    while (dropped) {
        CPendingNotification* next = dropped->next;
        memFree(dropped);
        dropped = next;
    }
    return count;
}

std::int32_t CAudioParamCollector::getPendingNotificationCount() {
    CAudioSpinLockGuard guard(mBatchLock);
    std::int32_t n = 0;
    for (const CPendingNotification* record = mPendingFirst; record; record = record->next) ++n;
    return n;
}

void CAudioParamCollector::getBatchCounts(std::int32_t* paramBatches, std::int32_t* registryBatches) {
    CAudioSpinLockGuard guard(mBatchLock);
    if (paramBatches) *paramBatches = mParamBatchCount;
    if (registryBatches) *registryBatches = mRegistryBatchCount;
}

// ---------------------------------------------------------------------------
// The change hand-off
// ---------------------------------------------------------------------------

bool CAudioParamCollector::isProcessingActive() const {
    return mEnv && mEnv->processingActive.load(std::memory_order_acquire);
}

CAudioParamChangeList* CAudioParamCollector::newList() {
    return ::new (memAlloc(sizeof(CAudioParamChangeList))) CAudioParamChangeList();
}

void CAudioParamCollector::deleteList(CAudioParamChangeList* list) {
    if (!list) return;
    list->~CAudioParamChangeList();
    memFree(list);
}

bool CAudioParamCollector::keepSpare(CAudioParamChangeList* list) {
    for (std::atomic<CAudioParamChangeList*>& slot : mSpareLists) {
        CAudioParamChangeList* empty = nullptr;
        if (slot.load(std::memory_order_relaxed)) continue;
        if (slot.compare_exchange_strong(empty, list, std::memory_order_release, std::memory_order_relaxed))
            return true;
    }
    return false;
}

CAudioParamChangeList* CAudioParamCollector::obtainList() {
    for (std::atomic<CAudioParamChangeList*>& slot : mSpareLists) {
        if (!slot.load(std::memory_order_relaxed)) continue;
        if (CAudioParamChangeList* list = slot.exchange(nullptr, std::memory_order_acquire)) return list;
    }
    return newList();
}

void CAudioParamCollector::queueChange(CAudioParam* parameter, const CAudioParamValueBlock& block, bool immediate) {
    if (immediate) {
        CAudioSpinLockGuard guard(mWatchLock);
        parameter->applyAudioBlock(block);
        return;
    }
    CScopedLock<CRecursiveMutex> queue(mQueueMutex);
    freeAppliedLocked(kFreeAppliedPerCall);
    // A record the audio thread has given back is made anew in place: a
    // steady stream of writes (host automation) reuses a few records.
    CAudioParamChange* change = mRecycled;
    if (change) {
        mRecycled = change->next;
        --mRecycledCount;
        change->~CAudioParamChange();
        ::new (static_cast<void*>(change)) CAudioParamChange(parameter, block);
    } else {
        change = new CAudioParamChange(parameter, block);
    }
    change->next = nullptr;
    appendRecordsLocked(change);
}

void CAudioParamCollector::queueRecords(CAudioParamChange* first) {
    CScopedLock<CRecursiveMutex> queue(mQueueMutex);
    freeAppliedLocked(kFreeAppliedPerCall);
    appendRecordsLocked(first);
}

void CAudioParamCollector::appendRecordsLocked(CAudioParamChange* first) {
    // Taken out, extended and put back: meanwhile the audio thread finds no
    // list and gets these changes with its next block. Only writers holding
    // the queue mutex install a list, so the slot is still empty at the end.
    CAudioParamChangeList* list = mChangeList.exchange(nullptr, std::memory_order_acquire);
    if (!list) list = obtainList();
    // While processing runs every change is appended; otherwise changes of
    // one parameter and group fold together where the rules allow.
    const bool active = isProcessingActive();
    while (first) {
        CAudioParamChange* next = first->next;
        if (!active && list->mergeChange(first->parameter, first->block)) delete first;
        else list->append(first);
        first = next;
    }
    mChangeList.store(list, std::memory_order_release);
}

namespace {

CAudioParamValueBlock snapshotBlock(std::int32_t group, std::int32_t count, const CAudioParamFormat& format,
                                    const double* values, const CAudioParamData* data, void* source) {
    CAudioParamValueBlock block;
    block.group = group;
    block.first = 0;
    block.count = count;
    block.resize = true;
    block.source = source;
    block.format = format;
    block.values = count > 0 ? values : nullptr;
    block.data = data;
    return block;
}

}  // namespace

void CAudioParamCollector::submitChangeList(CAudioParamChangeList*& list) {
    if (!list || list->isEmpty()) return;
    CAudioParamChange* submitted = list->head;
    list->head = list->tail = nullptr;

    // The parameters in order of first appearance; per parameter whether
    // the list changes the whole storage, and which groups it touches.
    CArray<CAudioParam*> params;
    for (CAudioParamChange* change = submitted; change; change = change->next)
        if (params.indexOf(change->parameter) < 0) params.add(change->parameter);
    CArray<std::int32_t> groups;
    for (CAudioParam* parameter : params) {
        bool whole = false;
        groups.clear();
        for (CAudioParamChange* change = submitted; change; change = change->next) {
            if (change->parameter != parameter) continue;
            const std::int32_t g = change->block.group;
            if (g == CAudioParamValueBlock::kWholeStorage) whole = true;
            else if (g >= 0 && groups.indexOf(g) < 0) groups.add(g);
        }
        // The records are queued before the parameter's lock is released:
        // a later write of it queues after them.
        CScopedLock<CRecursiveMutex> guard(parameter->mutex);
        const CAudioParamStorage& values = parameter->values;
        if (!values.isFormatted()) continue;  // nothing the storages accept
        const CAudioParamFormat& format = values.getFormat();
        CAudioParamChange* first = nullptr;
        CAudioParamChange* last = nullptr;
        auto add = [&](const CAudioParamValueBlock& block) {
            auto* change = new CAudioParamChange(parameter, block);
            change->next = nullptr;
            if (last) last->next = change;
            else first = change;
            last = change;
        };
        if (whole) {
            const std::int32_t esize = format.elementSize > 0 ? format.elementSize : 1;
            add(snapshotBlock(CAudioParamValueBlock::kWholeStorage, values.getDefValueCount() / esize, format,
                              values.getDefValues(), &values.getData(), parameter));
            groups.clear();
            for (std::int32_t g = 0; g < values.getGroupCount(); ++g) groups.add(g);
        }
        for (std::int32_t g : groups)
            add(snapshotBlock(g, values.getElementCount(g), format, values.getGroupValues(g), &values.getData(),
                              parameter));
        if (first) queueRecords(first);
    }
    while (submitted) {
        CAudioParamChange* next = submitted->next;
        delete submitted;
        submitted = next;
    }
}

CAudioParamChangeList* CAudioParamCollector::takeChanges() {
    if (!mChangeList.load(std::memory_order_relaxed)) return nullptr;
    return mChangeList.exchange(nullptr, std::memory_order_acquire);
}

void CAudioParamCollector::applyChanges(CAudioParamChangeList*& list) {
    if (!list) return;
    for (CAudioParamChange* change = list->head; change; change = change->next) {
        CAudioSpinLockGuard guard(mWatchLock);
        change->parameter->applyAudioBlock(change->block);
    }
    // The records go onto the given-back stack (the writers free them), the
    // list object into a spare slot.
    CAudioParamChange* first = list->head;
    CAudioParamChange* last = list->tail;
    list->head = list->tail = nullptr;
    if (first) {
        CAudioParamChange* top = mApplied.load(std::memory_order_relaxed);
        do {
            last->next = top;
        } while (!mApplied.compare_exchange_weak(top, first, std::memory_order_release, std::memory_order_relaxed));
    }
    if (!keepSpare(list)) deleteList(list);
    list = nullptr;
}

void CAudioParamCollector::processChanges() {
    CAudioParamChangeList* list = takeChanges();
    applyChanges(list);
}

void CAudioParamCollector::freeAppliedChanges() {
    CScopedLock<CRecursiveMutex> queue(mQueueMutex);
    freeAppliedLocked(kFreeAppliedPerCall);
}

void CAudioParamCollector::freeAppliedLocked(int limit) {
    // Records given back join the backlog; a bounded share of it is freed
    // per call, so that a write (the audio thread's in-block automation
    // included) never pays for a whole preset's records at once.
    // A plain load first: most calls find nothing given back, and the
    // exchange is a full barrier.
    CAudioParamChange* taken = mApplied.load(std::memory_order_relaxed)
                                   ? mApplied.exchange(nullptr, std::memory_order_acquire)
                                   : nullptr;
    if (taken) {
        CAudioParamChange* tail = taken;
        while (tail->next) tail = tail->next;
        tail->next = mFreeBacklog;
        mFreeBacklog = taken;
    }
    for (int n = 0; mFreeBacklog && (limit < 0 || n < limit); ++n) {
        CAudioParamChange* record = mFreeBacklog;
        mFreeBacklog = record->next;
        if (limit >= 0 && mRecycledCount < kMaxRecycled) {
            record->next = mRecycled;
            mRecycled = record;
            ++mRecycledCount;
        } else {
            delete record;
        }
    }
    if (limit < 0) {
        while (CAudioParamChange* record = mRecycled) {
            mRecycled = record->next;
            delete record;
        }
        mRecycledCount = 0;
    }
}

std::int32_t CAudioParamCollector::getPendingChangeCount() {
    CScopedLock<CRecursiveMutex> queue(mQueueMutex);
    std::int32_t n = 0;
    if (CAudioParamChangeList* list = mChangeList.load(std::memory_order_acquire))
        for (CAudioParamChange* change = list->head; change; change = change->next) ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Writes that never wait
// ---------------------------------------------------------------------------

CAudioParamCollector::CNoWaitRun::CNoWaitRun(CAudioParamCollector* collector) {
    if (!collector || tRunCollector || !collector->mQueueMutex.tryLock()) return;
    // What other threads queued since the audio thread's last take goes into
    // the audio copies before the run's values.
    collector->applyQueuedLocked();
    // As for a single write: the batch opens once the lock is held.
    collector->beginBatch(kParamBatch);
    tRunCollector = collector;
    mCollector = collector;
}

bool CAudioParamCollector::CNoWaitRun::holds(const CAudioParamCollector* collector) {
    return collector && tRunCollector == collector;
}

CAudioParamCollector::CNoWaitRun::~CNoWaitRun() {
    if (!mCollector) return;
    tRunCollector = nullptr;
    mCollector->mQueueMutex.unlock();
    mCollector->endBatch(kParamBatch);
}

CAudioParamCollector::CNoWaitWrite::CNoWaitWrite(CAudioParam* parameter)
    : CNoWaitWrite(parameter, parameter && CNoWaitRun::holds(parameter->collector)) {}

CAudioParamCollector::CNoWaitWrite::CNoWaitWrite(CAudioParam* parameter, bool inRun) {
    if (!parameter) return;
    mCollector = parameter->collector;
    if (mCollector && inRun) {
        mInRun = true;
    } else if (mCollector) {
        mQueue = mCollector->mQueueMutex.tryLock();
        if (!mQueue) return;
        // What other threads queued since the audio thread's last take goes
        // into the audio copies before this value (in a run, the run did so).
        // Nothing can queue while the mutex is held; should a parameter
        // mutex be busy, the list was merely applied a little early.
        mCollector->applyQueuedLocked();
    }
    if (!take(parameter)) {
        release();
        return;
    }
    // The filters of a parameter held here cannot change; the list grows
    // while it is walked.
    for (std::int32_t i = 0; i < mCount; ++i) {
        const CAudioParam* held = mParams[i];
        for (const CAudioParamFilterHook* filter : held->filters) {
            const std::int32_t n = filter->lockedParamCount();
            for (std::int32_t k = 0; k < n; ++k) {
                if (take(filter->lockedParam(k))) continue;
                release();
                return;
            }
        }
    }
    mAcquired = true;
}

bool CAudioParamCollector::CNoWaitWrite::take(CAudioParam* parameter) {
    if (!parameter) return true;
    for (std::int32_t i = 0; i < mCount; ++i)
        if (mParams[i] == parameter) return true;
    if (mCount == kMaxParams || !parameter->mutex.tryLock()) return false;
    mParams[mCount++] = parameter;
    return true;
}

// ---------------------------------------------------------------------------
// Watch records
// ---------------------------------------------------------------------------

CAudioParamWatch* CAudioParamCollector::takeWatchRecord() {
    auto pop = [this]() -> CAudioParamWatch* {
        CAudioParamWatch* watch = mFreeWatches;
        if (watch) mFreeWatches = watch->next;
        return watch;
    };
    {
        CAudioSpinLockGuard guard(mWatchLock);
        if (CAudioParamWatch* watch = pop()) return watch;
    }
    // The pool grows by one page under the growth mutex alone: the new
    // records are not reachable before they are pushed, and records of
    // earlier pages never move, so the audio thread is not held up.
    CScopedLock<CMutex> grow(mWatchGrowMutex);
    {
        CAudioSpinLockGuard guard(mWatchLock);
        if (CAudioParamWatch* watch = pop()) return watch;
    }
    const std::uint32_t start = mWatchRecordCount;
    mWatchPages.setCapacity(start + CPagedArray<CAudioParamWatch>::kPageElements);
    mWatchRecordCount = start + CPagedArray<CAudioParamWatch>::kPageElements;
    // Pushed in index order: the page's last record becomes the first free.
    for (std::uint32_t i = start; i < mWatchRecordCount; ++i) {
        CAudioParamWatch* watch = mWatchPages.at(i);
        *watch = CAudioParamWatch{};
        watch->next = i > start ? mWatchPages.at(i - 1) : nullptr;
    }
    CAudioSpinLockGuard guard(mWatchLock);
    mWatchPages.at(start)->next = mFreeWatches;
    mFreeWatches = mWatchPages.at(mWatchRecordCount - 1);
    return pop();
}

void CAudioParamCollector::returnWatchRecord(CAudioParamWatch* watch) {
    if (!watch) return;
    CAudioSpinLockGuard guard(mWatchLock);
    watch->next = mFreeWatches;
    mFreeWatches = watch;
}
