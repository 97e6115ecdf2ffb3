#pragma once

#include <atomic>
#include <cstdint>

#include "Other/CParamInterface.h"

class CParamInterfaceClientConnectorUni;

// "other:param-interface-base-connector-uni": the base connector of an
// instance whose editors run in the same process. Clients register and get
// ids 0, 1, 2, ... in order, up to kMaxClientId; after that the lowest free
// id above the last one given (wrapping round), so that an id comes back as
// late as possible. With every id in use, registering is refused.
//
// Each client's queue is a byte ring reserved when it registers (its budget,
// getClientBudget): a send copies the message into the ring under the queue
// lock and never allocates, so the audio thread can send. A message that
// does not fit is dropped and marks the client; the client's next poll sees
// the mark (takeOverflow) and has the base endpoint send its state again, so
// memory stays bounded and the editor is never left stale.
//
// A message larger than the whole ring would be dropped at every try, so a
// sender that may allocate (any thread but the audio thread while it
// processes) gives that client a ring large enough for it and a budget
// more, outside the queue lock; so does the state sent again after a drop
// (resyncClientWhole), which could otherwise overflow again at every poll.
// The client's poll gives the larger ring back once it has emptied it. The
// audio thread marks the client instead, and the state sent again from the
// editor's thread grows the ring. A message larger than getClientLimit is
// never queued: it is logged and dropped without a mark (a state sent again
// would be as large).
//
// Teardown (releaseLinks, or destruction) detaches the clients still
// registered: from then on their sends fail and their polls find nothing.
// It must run on the thread that drives those editors (the host's main
// thread), as the editors' own calls do.
class CParamInterfaceBaseConnectorUni : public CParamInterfaceBaseConnector {
    TRV_OBJECT_CLASS(CParamInterfaceBaseConnectorUni, CParamInterfaceBaseConnector)

public:
    // Bytes reserved per client unless set otherwise.
    static constexpr std::uint32_t kDefaultClientBudget = 1u << 20;
    // The largest message queued unless set otherwise.
    static constexpr std::uint32_t kDefaultClientLimit = 64u << 20;
    // The highest client id: an id shifted by 16 bits stays a positive i32,
    // as the listen and undo ids that carry it are.
    static constexpr std::int32_t kMaxClientId = 0x7FFF;

    CParamInterfaceBaseConnectorUni() = default;
    // Detaches the remaining clients and frees their queues.
    ~CParamInterfaceBaseConnectorUni() override;

    // Detaches the remaining clients, then CObject::releaseLinks.
    void releaseLinks() override;

    bool sendToClient(std::int32_t client, CByteBuffer& message) override;
    bool sendToClient(std::int32_t client, const CWriteSeqBuffer& message) override;
    bool sendToClient(std::int32_t client, const std::uint8_t* bytes, std::uint32_t size) override;

    // Registers a client connector and returns its id, or -1 when every id
    // is in use. Reserves its queue.
    std::int32_t registerClient(CParamInterfaceClientConnectorUni* client);
    // Removes the id (if registered) with every message still queued for it.
    void unregisterClient(std::int32_t client);
    // Moves the oldest message of the client into out (emptied first);
    // false when there is none. Messages of up to 64 bytes are taken without
    // allocating.
    bool popClientData(std::int32_t client, CByteBuffer& out);
    // Moves up to maxCount of the client's oldest messages into out, each as
    // [u32 size][bytes], in order (out is emptied first), together at most
    // maxBytes unless the first alone is larger; returns how many. One lock
    // round for many messages, so that a reader disturbs the senders little;
    // a batch of up to 64 bytes is taken without allocating.
    std::uint32_t popClientBatch(std::int32_t client, CByteBuffer& out, std::uint32_t maxCount,
                                 std::uint32_t maxBytes);
    // Size of the oldest queued message, 0 when there is none.
    std::uint32_t getClientDataSize(std::int32_t client);
    // Messages queued for the client.
    std::uint32_t getClientDataCount(std::int32_t client);
    // Whether messages were dropped for the client since the last call;
    // clears the mark.
    bool takeOverflow(std::int32_t client);
    // Bytes the client's ring holds now (its budget unless a large message
    // made it grow).
    std::uint32_t getClientCapacity(std::int32_t client);
    // Gives a grown ring of the client back for one of its budget when it
    // is empty. Not on the audio thread.
    void trimClient(std::int32_t client);
    // resyncClient, during which the client's ring grows for each message
    // of this thread that does not fit: the state sent again arrives whole
    // even when it is larger than the ring, instead of being dropped and
    // marked again at every poll. Not on the audio thread.
    void resyncClientWhole(std::int32_t client);

    // Bytes reserved for each client that registers from now on (at least
    // 64; messages take their size plus 4 bytes).
    void setClientBudget(std::uint32_t bytes);
    std::uint32_t getClientBudget() const { return mBudget; }
    // The largest message that a client's ring grows for (at least the
    // budget's worth, at most 1 GiB).
    void setClientLimit(std::uint32_t bytes);
    std::uint32_t getClientLimit() const { return mLimit; }

private:
    struct CClientQueue;

    // Under the queue lock: the queue of an id, or null.
    CClientQueue* findQueue(std::int32_t client) const;
    // Under the queue lock: room for a message of size bytes at the end of
    // the queue, or null (the client is marked).
    static std::uint8_t* reserve(CClientQueue& queue, std::uint32_t size);
    // Under the queue lock: the oldest message and its size.
    static const std::uint8_t* front(CClientQueue& queue, std::uint32_t* size);
    // Under the queue lock: drops the oldest message.
    static void dropFront(CClientQueue& queue, std::uint32_t size);
    // Under the queue lock: where the record that starts at (or wraps from)
    // offset at lies, and its size.
    static std::uint32_t recordAt(const CClientQueue& queue, std::uint32_t at, std::uint32_t* size);
    // Under the queue lock: the bytes the queued records take.
    static std::uint32_t usedBytes(const CClientQueue& queue);
    // Under the queue lock: moves the records into ring (of capacity bytes,
    // which holds them) and returns the old ring.
    static std::uint8_t* moveRing(CClientQueue& queue, std::uint8_t* ring, std::uint32_t capacity);
    // Under the queue lock: how many of the oldest messages (up to maxCount)
    // a batch of maxBytes holds (at least one), and their bytes as a batch.
    static void measureBatch(const CClientQueue& queue, std::uint32_t maxCount, std::uint32_t maxBytes,
                             std::uint32_t* count, std::uint32_t* bytes);
    // Under the queue lock: moves the count oldest messages to out as a
    // batch.
    static void takeBatch(CClientQueue& queue, std::uint32_t count, std::uint8_t* out);
    // Queues bytes (or a builder's contents when seq is set) for one client
    // or for all, under the queue lock; false when an addressee missed it.
    bool queue(std::int32_t client, const std::uint8_t* bytes, const CWriteSeqBuffer* seq, std::uint32_t size);
    // Tells the addressees registered on the calling thread that a message
    // waits (their polls may have slowed down). Not on the audio thread.
    void wakeClientsOfThisThread(std::int32_t client);
    // Under the queue lock: the client after id `after` in id order for a
    // broadcast, or the addressee (once) for one client; null when done.
    CClientQueue* nextAddressee(std::int32_t client, std::int32_t after) const;
    // Under the queue lock: a free id, or -1.
    std::int32_t freeClientId() const;
    static void freeQueue(CClientQueue* queue);
    void detachClients();

    // Last id given; the next client gets the first free one after it.
    std::int32_t mCounter = -1;
    // The ids in use, one bit each.
    std::uint64_t mIdsInUse[(kMaxClientId + 1) / 64] = {};
    // The registered clients' queues in ascending id order.
    CClientQueue* mQueues = nullptr;
    std::uint32_t mBudget = kDefaultClientBudget;
    std::uint32_t mLimit = kDefaultClientLimit;
};

// "other:param-interface-client-connector-uni": the client connector of an
// editor in the same process as its instance.
//
// Attributes: "base-connector" (path of the base connector, resolved from
// the object reached by dereferencing once the editor root's pointer
// attribute "BaseConnectorRootPtr" (the address of a field that holds the
// instance's root), else from the editor root), "timer-tag" (class tag of the timer
// child, read when the child is created), "fps" (polls per second; a value
// that is not a number above 0 gives 40). Event: "timer" (the timer child's
// "tick") polls.
class CParamInterfaceClientConnectorUni : public CParamInterfaceClientConnector {
    TRV_OBJECT_CLASS(CParamInterfaceClientConnectorUni, CParamInterfaceClientConnector)

public:
    static constexpr double kDefaultFps = 40.0;
    // After this many polls in a row found nothing, the timer polls at
    // kSlowFps (when its own rate is higher) until a message comes: an
    // editor whose instance is not processing does not wake the process at
    // the frame rate. A message sent on the editor's own thread (a host's
    // edit, an answer) brings the full rate back at once; the first message
    // of an audio thread that starts processing waits up to one slow poll.
    static constexpr std::uint32_t kQuietPollsToSlow = 12;
    static constexpr double kSlowFps = 4.0;

    CParamInterfaceClientConnectorUni() = default;
    ~CParamInterfaceClientConnectorUni() override = default;

    // The base connector's init, then finds the base connector and registers
    // ("No free client id ..." when every id is in use).
    CError* init() override;
    // Ends what the editor left open on the audio side (releaseClient),
    // unregisters (which drops this client's queue), then
    // CObject::detachFromParent.
    void detachFromParent() override;

    // Runs the message on the audio side in this thread; false without a base
    // connector (none found, or its instance was torn down).
    bool sendToBase(const CByteBuffer& message) override;
    // Runs, in order, the messages queued for this client when the poll
    // starts; after dropped messages, has the instance send its state again
    // (resyncClientWhole) and runs that too. Then gives a grown ring back
    // (trimClient).
    CError* pullBaseData() override;

    // "fps": sets the rate of the timer child, creating it at the first value.
    virtual CError* attrFps(const CAttrValue& value);
    // "timer": polls, and slows the timer down or back up.
    virtual CError* onTimer();
    // Whether the timer polls at the slow rate.
    bool isSlowed() const { return mSlowed; }
    // A message waits: polls at the full rate again.
    void wake();

    // The base connector; null before init, after a failed init and after
    // the instance's teardown.
    CParamInterfaceBaseConnectorUni* getBaseConnector() const { return mBaseConnector.load(std::memory_order_acquire); }
    // The timer child, or null.
    CObject* getTimer() const;

private:
    friend class CParamInterfaceBaseConnectorUni;

    // Runs at most count messages of the queue, fetched in batches of at most
    // kBatchBytes.
    void drain(CParamInterfaceBaseConnectorUni* base, std::uint32_t count);
    static constexpr std::uint32_t kBatchBytes = 4000;
    // Sets the timer's rate: mFps, or the slow rate while slowed.
    CError* applyRate();
    CError* setSlowed(bool slowed);

    double mFps = kDefaultFps;
    std::uint32_t mQuietPolls = 0;
    bool mSlowed = false;

    std::atomic<CParamInterfaceBaseConnectorUni*> mBaseConnector{nullptr};
};
