#include "Other/CParamInterfaceUni.h"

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
    std::uint8_t* ring;
    std::uint32_t capacity;
    std::uint32_t head;
    std::uint32_t tail;
    std::uint32_t count;
    // Messages taken so far: a reader that let go of the lock checks that
    // the oldest message is still the one it measured.
    std::uint32_t taken;
    bool wrapped;
    bool overflowed;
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

std::int32_t CParamInterfaceBaseConnectorUni::registerClient(CParamInterfaceClientConnectorUni* client) {
    // The storage is reserved before the lock is taken.
    auto* queue = ::new (memAlloc(sizeof(CClientQueue))) CClientQueue{};
    queue->client = client;
    queue->capacity = mBudget;
    queue->ring = static_cast<std::uint8_t*>(memAlloc(mBudget));

    CAudioSpinLockGuard guard(mQueueLock);
    queue->id = ++mCounter;
    CClientQueue** link = &mQueues;
    while (*link) link = &(*link)->next;
    *link = queue;
    return queue->id;
}

void CParamInterfaceBaseConnectorUni::unregisterClient(std::int32_t client) {
    CClientQueue* found = nullptr;
    {
        CAudioSpinLockGuard guard(mQueueLock);
        for (CClientQueue** link = &mQueues; *link; link = &(*link)->next) {
            if ((*link)->id != client) continue;
            found = *link;
            *link = found->next;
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

void CParamInterfaceBaseConnectorUni::dropFront(CClientQueue& queue, std::uint32_t size) {
    queue.head += 4 + size;
    ++queue.taken;
    if (--queue.count == 0) {
        queue.head = queue.tail = 0;
        queue.wrapped = false;
    }
}

void CParamInterfaceBaseConnectorUni::queue(std::int32_t client, const std::uint8_t* bytes, const CWriteSeqBuffer* seq,
                                            std::uint32_t size) {
    auto put = [&](CClientQueue& queue) {
        std::uint8_t* destination = reserve(queue, size);
        if (!destination) {
            queue.overflowed = true;
            return;
        }
        if (seq)
            seq->copyTo(destination);
        else
            std::memcpy(destination, bytes, size);
    };
    CAudioSpinLockGuard guard(mQueueLock);
    if (client == kAllClients) {
        for (CClientQueue* queue = mQueues; queue; queue = queue->next) put(*queue);
    } else if (CClientQueue* queue = findQueue(client)) {
        put(*queue);
    }
}

void CParamInterfaceBaseConnectorUni::sendToClient(std::int32_t client, CByteBuffer& message) {
    if (message.size() > 0) queue(client, message.data(), nullptr, message.size());
    message.clear();
}

void CParamInterfaceBaseConnectorUni::sendToClient(std::int32_t client, const CWriteSeqBuffer& message) {
    const std::uint32_t size = message.getSize();
    if (size > 0) queue(client, nullptr, &message, size);
}

void CParamInterfaceBaseConnectorUni::sendToClient(std::int32_t client, const std::uint8_t* bytes,
                                                   std::uint32_t size) {
    if (size > 0) queue(client, bytes, nullptr, size);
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
        std::uint32_t size = CClientQueue::kWrapMark;
        if (queue.capacity - at >= 4) std::memcpy(&size, queue.ring + at, 4);
        if (size == CClientQueue::kWrapMark) {
            at = 0;
            std::memcpy(&size, queue.ring, 4);
        }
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
    mClientId = base->registerClient(this);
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
        base->resyncClient(mClientId);
        drain(base, base->getClientDataCount(mClientId));
    }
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

CError* CParamInterfaceClientConnectorUni::onTimer() { return pullBaseData(); }
