#include "Other/CParamInterfaceUni.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "Core/CByteBuffer.h"
#include "Core/CLog.h"
#include "Core/CMemPool.h"
#include "Core/CMemoryReader.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

// ---------------------------------------------------------------------------
// CParamInterfaceBaseConnectorUni
// ---------------------------------------------------------------------------

// One client's queue: a ring of records [u32 size][size bytes], oldest at
// head. A record never wraps: when it does not fit before the end, the
// writer leaves a wrap mark (kWrapMark, or just the end when fewer than 4
// bytes are left) and starts again at 0. wrapped: the writer is behind the
// reader (free room is [tail, head)); otherwise the free room is
// [tail, capacity) and [0, head).
struct CParamInterfaceBaseConnectorUni::CClientQueue {
    static constexpr std::uint32_t kWrapMark = 0xFFFFFFFFu;

    CClientQueue* next;
    std::int32_t id;
    CParamInterfaceClientConnectorUni* client;
    pthread_t thread;  // the client's: it registered there
    std::uint8_t* ring;
    std::uint32_t capacity;
    // The capacity given at registration, which a grown ring returns to.
    std::uint32_t budget;
    std::uint32_t head;
    std::uint32_t tail;
    std::uint32_t count;
    // Messages taken so far: a reader that let go of the lock checks that
    // the oldest message is still the one it measured.
    std::uint32_t taken;
    bool wrapped;
    bool overflowed;
    // The client's state is being sent again: whatever does not fit makes
    // the ring grow (where the sender may allocate).
    bool catchingUp;
};

TRV_CLASS_INFO_BEGIN(CParamInterfaceBaseConnectorUni)
TRV_CLASS_INFO_END

CParamInterfaceBaseConnectorUni::~CParamInterfaceBaseConnectorUni() { detachClients(); }

void CParamInterfaceBaseConnectorUni::releaseLinks() {
    detachClients();
    Super::releaseLinks();
}

void CParamInterfaceBaseConnectorUni::detachClients() {
    CClientQueue* queues = nullptr;
    {
        CAudioSpinLockGuard guard(mQueueLock);
        queues = mQueues;
        mQueues = nullptr;
        std::memset(mIdsInUse, 0, sizeof(mIdsInUse));
        // A client still in the list cannot have finished unregistering (it
        // needs this lock), so it is alive here.
        for (CClientQueue* queue = queues; queue; queue = queue->next)
            if (queue->client) queue->client->mBaseConnector.store(nullptr, std::memory_order_release);
    }
    while (queues) {
        CClientQueue* next = queues->next;
        freeQueue(queues);
        queues = next;
    }
}

void CParamInterfaceBaseConnectorUni::freeQueue(CClientQueue* queue) {
    if (queue->ring) memFree(queue->ring);
    memFree(queue);
}

void CParamInterfaceBaseConnectorUni::setClientBudget(std::uint32_t bytes) { mBudget = bytes < 64 ? 64 : bytes; }

void CParamInterfaceBaseConnectorUni::setClientLimit(std::uint32_t bytes) {
    constexpr std::uint32_t kMaxLimit = 1u << 30;
    mLimit = bytes < 64 ? 64 : bytes > kMaxLimit ? kMaxLimit : bytes;
}

std::int32_t CParamInterfaceBaseConnectorUni::freeClientId() const {
    // Ids count up; past the highest, the first free one after the last
    // given, so that an id that came free waits as long as it can.
    for (std::int32_t step = 1; step <= kMaxClientId + 1; ++step) {
        const std::int32_t id = (mCounter + step) % (kMaxClientId + 1);
        if (!(mIdsInUse[id / 64] & (1ull << (id % 64)))) return id;
    }
    return -1;
}

std::int32_t CParamInterfaceBaseConnectorUni::registerClient(CParamInterfaceClientConnectorUni* client) {
    // The storage is reserved before the lock is taken.
    auto* queue = ::new (memAlloc(sizeof(CClientQueue))) CClientQueue{};
    queue->client = client;
    queue->thread = pthread_self();
    queue->capacity = mBudget;
    queue->budget = mBudget;
    queue->ring = static_cast<std::uint8_t*>(memAlloc(mBudget));
    {
        CAudioSpinLockGuard guard(mQueueLock);
        queue->id = freeClientId();
        if (queue->id >= 0) {
            mCounter = queue->id;
            mIdsInUse[queue->id / 64] |= 1ull << (queue->id % 64);
            CClientQueue** link = &mQueues;
            while (*link && (*link)->id < queue->id) link = &(*link)->next;
            queue->next = *link;
            *link = queue;
            return queue->id;
        }
    }
    freeQueue(queue);
    return -1;
}

void CParamInterfaceBaseConnectorUni::unregisterClient(std::int32_t client) {
    CClientQueue* found = nullptr;
    {
        CAudioSpinLockGuard guard(mQueueLock);
        for (CClientQueue** link = &mQueues; *link; link = &(*link)->next) {
            if ((*link)->id != client) continue;
            found = *link;
            *link = found->next;
            mIdsInUse[client / 64] &= ~(1ull << (client % 64));
            break;
        }
    }
    if (found) freeQueue(found);
}

CParamInterfaceBaseConnectorUni::CClientQueue* CParamInterfaceBaseConnectorUni::findQueue(std::int32_t client) const {
    for (CClientQueue* queue = mQueues; queue; queue = queue->next)
        if (queue->id == client) return queue;
    return nullptr;
}

std::uint8_t* CParamInterfaceBaseConnectorUni::reserve(CClientQueue& queue, std::uint32_t size) {
    const std::uint64_t need = 4ull + size;
    if (queue.count == 0) {
        queue.head = queue.tail = 0;
        queue.wrapped = false;
    }
    if (!queue.wrapped) {
        if (queue.tail + need > queue.capacity) {
            // Start again at 0 when the record fits before the oldest one.
            if (need > queue.head) return nullptr;
            if (queue.capacity - queue.tail >= 4) std::memcpy(queue.ring + queue.tail, &CClientQueue::kWrapMark, 4);
            queue.tail = 0;
            queue.wrapped = true;
        }
    } else if (queue.tail + need > queue.head) {
        return nullptr;
    }
    std::uint8_t* record = queue.ring + queue.tail;
    std::memcpy(record, &size, 4);
    queue.tail += std::uint32_t(need);
    ++queue.count;
    return record + 4;
}

const std::uint8_t* CParamInterfaceBaseConnectorUni::front(CClientQueue& queue, std::uint32_t* size) {
    // The oldest record lies at head unless the writer wrapped there.
    if (queue.capacity - queue.head >= 4) {
        std::memcpy(size, queue.ring + queue.head, 4);
        if (*size != CClientQueue::kWrapMark) return queue.ring + queue.head + 4;
    }
    queue.head = 0;
    queue.wrapped = false;
    std::memcpy(size, queue.ring, 4);
    return queue.ring + 4;
}

std::uint32_t CParamInterfaceBaseConnectorUni::recordAt(const CClientQueue& queue, std::uint32_t at,
                                                       std::uint32_t* size) {
    *size = CClientQueue::kWrapMark;
    if (queue.capacity - at >= 4) std::memcpy(size, queue.ring + at, 4);
    if (*size != CClientQueue::kWrapMark) return at;
    std::memcpy(size, queue.ring, 4);
    return 0;
}

std::uint32_t CParamInterfaceBaseConnectorUni::usedBytes(const CClientQueue& queue) {
    std::uint32_t used = 0;
    std::uint32_t at = queue.head;
    for (std::uint32_t i = 0; i < queue.count; ++i) {
        std::uint32_t size = 0;
        at = recordAt(queue, at, &size) + 4 + size;
        used += 4 + size;
    }
    return used;
}

std::uint8_t* CParamInterfaceBaseConnectorUni::moveRing(CClientQueue& queue, std::uint8_t* ring,
                                                        std::uint32_t capacity) {
    std::uint32_t at = queue.head;
    std::uint32_t to = 0;
    for (std::uint32_t i = 0; i < queue.count; ++i) {
        std::uint32_t size = 0;
        at = recordAt(queue, at, &size);
        std::memcpy(ring + to, queue.ring + at, 4 + std::size_t(size));
        at += 4 + size;
        to += 4 + size;
    }
    std::uint8_t* old = queue.ring;
    queue.ring = ring;
    queue.capacity = capacity;
    queue.head = 0;
    queue.tail = to;
    queue.wrapped = false;
    return old;
}

void CParamInterfaceBaseConnectorUni::dropFront(CClientQueue& queue, std::uint32_t size) {
    queue.head += 4 + size;
    ++queue.taken;
    if (--queue.count == 0) {
        queue.head = queue.tail = 0;
        queue.wrapped = false;
    }
}

CParamInterfaceBaseConnectorUni::CClientQueue* CParamInterfaceBaseConnectorUni::nextAddressee(std::int32_t client,
                                                                                             std::int32_t after) const {
    if (client != kAllClients) return after < client ? findQueue(client) : nullptr;
    for (CClientQueue* queue = mQueues; queue; queue = queue->next)
        if (queue->id > after) return queue;
    return nullptr;
}

bool CParamInterfaceBaseConnectorUni::queue(std::int32_t client, const std::uint8_t* bytes, const CWriteSeqBuffer* seq,
                                            std::uint32_t size) {
    const std::uint64_t need = 4ull + size;
    // Only a thread that may allocate from the system gives a ring more
    // room (not the audio thread while it processes).
    const bool mayGrow = !CMemReserveScope::isActive();
    bool delivered = true;
    std::int32_t tooLarge = -1;
    // The addressees up to this id are done with (they are served in id
    // order; the lock is let go while a larger ring is allocated).
    std::int32_t after = -2;
    std::uint8_t* spare = nullptr;
    std::uint32_t spareCapacity = 0;
    for (;;) {
        std::uint64_t want = 0;
        std::uint8_t* retired = nullptr;
        {
            CAudioSpinLockGuard guard(mQueueLock);
            CClientQueue* queue = nextAddressee(client, after);
            if (!queue) break;
            std::uint8_t* destination = reserve(*queue, size);
            if (!destination && (need > queue->capacity || queue->catchingUp) && need <= mLimit && mayGrow) {
                // Never fits this ring, or is part of the state sent again:
                // a larger ring holds what is queued, this message and a
                // budget more.
                const std::uint64_t grown = usedBytes(*queue) + need + queue->budget;
                if (spare && spareCapacity >= grown) {
                    retired = moveRing(*queue, spare, spareCapacity);
                    spare = nullptr;
                    destination = reserve(*queue, size);
                } else {
                    want = grown;
                }
            }
            if (want == 0) {
                after = queue->id;
                if (destination) {
                    if (seq)
                        seq->copyTo(destination);
                    else
                        std::memcpy(destination, bytes, size);
                } else {
                    delivered = false;
                    // A message beyond the limit would be as large when
                    // sent again: it is dropped without a mark.
                    if (need > mLimit && mayGrow)
                        tooLarge = queue->id;
                    else
                        queue->overflowed = true;
                }
            }
        }
        if (retired) memFree(retired);
        if (want > 0) {
            if (spare) memFree(spare);
            spare = static_cast<std::uint8_t*>(memAlloc(std::size_t(want)));
            spareCapacity = std::uint32_t(want);
        }
    }
    if (spare) memFree(spare);
    if (tooLarge >= 0)
        logFormat(getFullName(), "A message of %u bytes for client %d exceeds the limit of %u bytes; it is dropped.",
                  unsigned(size), int(tooLarge), unsigned(mLimit));
    if (mayGrow) wakeClientsOfThisThread(client);
    return delivered;
}

void CParamInterfaceBaseConnectorUni::wakeClientsOfThisThread(std::int32_t client) {
    // Clients of this thread unregister only on it: they stay while woken.
    constexpr int kMaxWoken = 16;
    CParamInterfaceClientConnectorUni* woken[kMaxWoken];
    int count = 0;
    {
        CAudioSpinLockGuard guard(mQueueLock);
        const pthread_t self = pthread_self();
        for (CClientQueue* queue = mQueues; queue && count < kMaxWoken; queue = queue->next)
            if ((client == kAllClients || queue->id == client) && queue->client && queue->count > 0 &&
                pthread_equal(queue->thread, self))
                woken[count++] = queue->client;
    }
    for (int i = 0; i < count; ++i) woken[i]->wake();
}

bool CParamInterfaceBaseConnectorUni::sendToClient(std::int32_t client, CByteBuffer& message) {
    const bool delivered = message.size() == 0 || queue(client, message.data(), nullptr, message.size());
    message.clear();
    return delivered;
}

bool CParamInterfaceBaseConnectorUni::sendToClient(std::int32_t client, const CWriteSeqBuffer& message) {
    const std::uint32_t size = message.getSize();
    return size == 0 || queue(client, nullptr, &message, size);
}

bool CParamInterfaceBaseConnectorUni::sendToClient(std::int32_t client, const std::uint8_t* bytes,
                                                   std::uint32_t size) {
    return size == 0 || queue(client, bytes, nullptr, size);
}

bool CParamInterfaceBaseConnectorUni::popClientData(std::int32_t client, CByteBuffer& out) {
    out.clear();
    for (;;) {
        std::uint32_t size = 0;
        std::uint32_t taken = 0;
        {
            CAudioSpinLockGuard guard(mQueueLock);
            CClientQueue* queue = findQueue(client);
            if (!queue || queue->count == 0) return false;
            const std::uint8_t* bytes = front(*queue, &size);
            if (size <= CByteBuffer::kInlineSize) {
                // Inline in the buffer: nothing to allocate under the lock.
                out.reallocate(size);
                std::memcpy(out.data(), bytes, size);
                dropFront(*queue, size);
                return true;
            }
            taken = queue->taken;
        }
        // Larger messages: the storage is allocated without the lock, then
        // the message is copied if it is still the oldest.
        out.reallocate(size);
        CAudioSpinLockGuard guard(mQueueLock);
        CClientQueue* queue = findQueue(client);
        if (!queue || queue->count == 0) {
            out.clear();
            return false;
        }
        if (queue->taken != taken) continue;
        const std::uint8_t* bytes = front(*queue, &size);
        std::memcpy(out.data(), bytes, size);
        dropFront(*queue, size);
        return true;
    }
}

void CParamInterfaceBaseConnectorUni::measureBatch(const CClientQueue& queue, std::uint32_t maxCount,
                                                   std::uint32_t maxBytes, std::uint32_t* count,
                                                   std::uint32_t* bytes) {
    // The records from the oldest on, as front and dropFront walk them.
    std::uint32_t at = queue.head;
    *count = 0;
    *bytes = 0;
    while (*count < queue.count && *count < maxCount) {
        std::uint32_t size = 0;
        at = recordAt(queue, at, &size);
        const std::uint64_t total = std::uint64_t(*bytes) + 4 + size;
        if (*count > 0 && total > maxBytes) break;
        *bytes = std::uint32_t(total);
        ++*count;
        at += 4 + size;
    }
}

std::uint32_t CParamInterfaceBaseConnectorUni::popClientBatch(std::int32_t client, CByteBuffer& out,
                                                             std::uint32_t maxCount, std::uint32_t maxBytes) {
    out.clear();
    for (;;) {
        std::uint32_t count = 0, bytes = 0, taken = 0;
        {
            CAudioSpinLockGuard guard(mQueueLock);
            CClientQueue* queue = findQueue(client);
            if (!queue || queue->count == 0 || maxCount == 0) return 0;
            measureBatch(*queue, maxCount, maxBytes, &count, &bytes);
            if (bytes <= CByteBuffer::kInlineSize) {
                // Inline in the buffer: nothing to allocate under the lock.
                out.reallocate(bytes);
                takeBatch(*queue, count, out.data());
                return count;
            }
            taken = queue->taken;
        }
        // The storage is allocated without the lock; then the messages are
        // copied if they are still the oldest.
        out.reallocate(bytes);
        CAudioSpinLockGuard guard(mQueueLock);
        CClientQueue* queue = findQueue(client);
        if (!queue || queue->count < count) {
            out.clear();
            return 0;
        }
        if (queue->taken != taken) continue;
        takeBatch(*queue, count, out.data());
        return count;
    }
}

void CParamInterfaceBaseConnectorUni::takeBatch(CClientQueue& queue, std::uint32_t count, std::uint8_t* out) {
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t size = 0;
        const std::uint8_t* record = front(queue, &size);
        std::memcpy(out, &size, 4);
        std::memcpy(out + 4, record, size);
        out += 4 + size;
        dropFront(queue, size);
    }
}

std::uint32_t CParamInterfaceBaseConnectorUni::getClientDataSize(std::int32_t client) {
    CAudioSpinLockGuard guard(mQueueLock);
    CClientQueue* queue = findQueue(client);
    if (!queue || queue->count == 0) return 0;
    std::uint32_t size = 0;
    front(*queue, &size);
    return size;
}

std::uint32_t CParamInterfaceBaseConnectorUni::getClientDataCount(std::int32_t client) {
    CAudioSpinLockGuard guard(mQueueLock);
    CClientQueue* queue = findQueue(client);
    return queue ? queue->count : 0;
}

bool CParamInterfaceBaseConnectorUni::takeOverflow(std::int32_t client) {
    CAudioSpinLockGuard guard(mQueueLock);
    CClientQueue* queue = findQueue(client);
    if (!queue || !queue->overflowed) return false;
    queue->overflowed = false;
    return true;
}

std::uint32_t CParamInterfaceBaseConnectorUni::getClientCapacity(std::int32_t client) {
    CAudioSpinLockGuard guard(mQueueLock);
    CClientQueue* queue = findQueue(client);
    return queue ? queue->capacity : 0;
}

void CParamInterfaceBaseConnectorUni::resyncClientWhole(std::int32_t client) {
    auto mark = [&](bool on) {
        CAudioSpinLockGuard guard(mQueueLock);
        if (CClientQueue* queue = findQueue(client)) queue->catchingUp = on;
    };
    mark(true);
    resyncClient(client);
    mark(false);
}

void CParamInterfaceBaseConnectorUni::trimClient(std::int32_t client) {
    std::uint32_t budget = 0;
    {
        CAudioSpinLockGuard guard(mQueueLock);
        CClientQueue* queue = findQueue(client);
        if (!queue || queue->capacity <= queue->budget || queue->count > 0) return;
        budget = queue->budget;
    }
    auto* ring = static_cast<std::uint8_t*>(memAlloc(budget));
    {
        CAudioSpinLockGuard guard(mQueueLock);
        CClientQueue* queue = findQueue(client);
        if (queue && queue->capacity > queue->budget && queue->count == 0) ring = moveRing(*queue, ring, budget);
    }
    memFree(ring);
}

// ---------------------------------------------------------------------------
// CParamInterfaceClientConnectorUni
// ---------------------------------------------------------------------------

TRV_CLASS_INFO_BEGIN(CParamInterfaceClientConnectorUni)
    TRV_BIND_ATTR("fps", attrFps);
    TRV_BIND_EVENT("timer", onTimer);
TRV_CLASS_INFO_END

CError* CParamInterfaceClientConnectorUni::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());
    CObject* start = getRoot() ? getRoot() : this;
    // The editor view stores the address of its instance-root field: one
    // dereference reaches the instance's root.
    if (const CAttrValue* pointer = start->attributes().findAttr("BaseConnectorRootPtr"))
        if (auto* field = static_cast<CObject* const*>(pointer->getPointer()); field && *field) start = *field;
    CParamInterfaceBaseConnectorUni* base = nullptr;
    TRV_CHECK_CTX(start->findObjectChecked(&base, getAttrStr("base-connector")), getFullName());
    const std::int32_t id = base->registerClient(this);
    if (id < 0)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CParamInterfaceClientConnectorUni_init_NoClientId No free client id at '%1'.",
                             base->getFullName());
    mClientId = id;
    mBaseConnector.store(base, std::memory_order_release);
    return nullptr;
}

void CParamInterfaceClientConnectorUni::detachFromParent() {
    if (CParamInterfaceBaseConnectorUni* base = mBaseConnector.exchange(nullptr, std::memory_order_acq_rel)) {
        base->releaseClient(mClientId);
        base->unregisterClient(mClientId);
    }
    Super::detachFromParent();
}

bool CParamInterfaceClientConnectorUni::sendToBase(const CByteBuffer& message) {
    observe(CParamInterfaceObserver::kToAudio, message.data(), message.size());
    CParamInterfaceBaseConnectorUni* base = getBaseConnector();
    if (!base) return false;
    CMemoryReader reader(message.data(), std::int32_t(message.size()));
    CError* error = base->processClientData(reader);
    if (!error) return true;
    CError::destroy(error);
    return false;
}

void CParamInterfaceClientConnectorUni::drain(CParamInterfaceBaseConnectorUni* base, std::uint32_t count) {
    // Each batch waits in the pending list as a whole and runs with one
    // firing of "process-base-data-proxy".
    CByteBuffer batch;
    while (count > 0) {
        const std::uint32_t taken = base->popClientBatch(mClientId, batch, count, kBatchBytes);
        if (taken == 0) return;
        count -= taken;
        const std::uint8_t* at = batch.data();
        for (std::uint32_t i = 0; i < taken; ++i) {
            std::uint32_t size = 0;
            std::memcpy(&size, at, 4);
            CByteBuffer message(at + 4, size);
            queueBaseData(message, false);
            at += 4 + size;
        }
        runPendingBaseData();
    }
}

CError* CParamInterfaceClientConnectorUni::pullBaseData() {
    CParamInterfaceBaseConnectorUni* base = getBaseConnector();
    if (!base) return nullptr;
    // The mark is taken first: what is dropped from now on is marked again
    // and made good at the next poll.
    const bool resync = base->takeOverflow(mClientId);
    // Messages that arrive while these run wait for the next poll, so that
    // a sender faster than the editor cannot hold the editor's thread here.
    drain(base, base->getClientDataCount(mClientId));
    if (resync) {
        base->resyncClientWhole(mClientId);
        drain(base, base->getClientDataCount(mClientId));
    }
    base->trimClient(mClientId);
    return nullptr;
}

CObject* CParamInterfaceClientConnectorUni::getTimer() const { return findChild(CString("timer")); }

CError* CParamInterfaceClientConnectorUni::attrFps(const CAttrValue& value) {
    bool ok = false;
    double fps = value.getReal(&ok);
    if (!ok || !(fps > 0.0)) {
        // A rate of 0 would all but stop the polls while the queue fills.
        CString text;
        CString::toNarrow(text, value.getText());
        logFormat(getFullName(), "Invalid frames per second '%s', using %.0f.", text.cText(), kDefaultFps);
        fps = kDefaultFps;
    }
    mFps = fps;
    TRV_CHECK_CTX(applyRate(), getFullName());
    return nullptr;
}

CError* CParamInterfaceClientConnectorUni::applyRate() {
    const double fps = mSlowed ? std::min(mFps, kSlowFps) : mFps;
    if (CObject* timer = getTimer()) {
        TRV_CHECK_CTX(timer->setAttrDouble(CString("fps"), fps, true), getFullName());
        return nullptr;
    }
    CAttrMap attrs;
    attrs.getOrCreate("fps")->value.setReal(fps);
    CObject* timer = nullptr;
    TRV_CHECK_CTX(createChild(&timer, getAttrStr("timer-tag"), CString("timer"), false, nullptr, &attrs),
                  getFullName());
    listenObject(timer->getFullName(), CString("tick"), CString("timer"));
    return nullptr;
}

CError* CParamInterfaceClientConnectorUni::setSlowed(bool slowed) {
    if (slowed == mSlowed) return nullptr;
    mSlowed = slowed;
    // Before the first rate there is no timer to change.
    if (!getTimer()) return nullptr;
    TRV_CHECK_CTX(applyRate(), getFullName());
    return nullptr;
}

void CParamInterfaceClientConnectorUni::wake() {
    mQuietPolls = 0;
    CError::logAndDestroy(setSlowed(false));
}

CError* CParamInterfaceClientConnectorUni::onTimer() {
    CParamInterfaceBaseConnectorUni* base = getBaseConnector();
    const bool found = base && base->getClientDataCount(mClientId) > 0;
    TRV_CHECK_CTX(pullBaseData(), getFullName());
    if (found) {
        wake();
    } else if (!mSlowed && ++mQuietPolls >= kQuietPollsToSlow) {
        TRV_CHECK_CTX(setSlowed(true), getFullName());
    }
    return nullptr;
}
