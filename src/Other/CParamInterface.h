#pragma once

#include <cstdint>

#include "Audio/CAudioSpinLock.h"
#include "Core/CObject.h"
#include "Core/COwnedArray.h"
#include "Core/CRecursiveMutex.h"

class CByteBuffer;
class CMemoryReader;
class CParamInterfaceBase;
class CParamInterfaceClient;
class CWriteSeqBuffer;

// The message link between the audio side of a plug-in instance and each
// editor open on it. A message is one byte block: the message name (u32 byte
// length, UTF-8) followed by its little-endian payload. The receiving
// endpoint runs it as the event of that name (CObject::runEvent), whose
// handler reads the payload from the endpoint's message reader.
//
// Editor to audio side is synchronous: the client connector hands the
// message to the base connector, which runs it on the base endpoint before
// the send returns. Audio side to editor is queued per client by the base
// connector (any thread, the audio thread included) and fetched by each
// client connector on its editor's timer.
//
// Lock order: client connector mutex, client endpoint message mutex, base
// connector mutex, base endpoint message mutex, undo mutex, then parameter
// locks. The base connector's queue lock and the client connector's pending
// lock are leaf locks.

// Sees every message that crosses one editor's link (a trace for
// diagnostics and tests). Called on the thread that sends (to the audio
// side) or fetches (to the editor) the message.
class CParamInterfaceObserver {
public:
    enum Direction { kToAudio, kToEditor };
    virtual void onLinkMessage(Direction direction, std::int32_t client, const std::uint8_t* bytes,
                               std::uint32_t size) = 0;

protected:
    ~CParamInterfaceObserver() = default;
};

// The audio-side connector of an instance: runs client messages on the base
// endpoint and queues the endpoint's messages for the clients. Created only
// as its in-process form, CParamInterfaceBaseConnectorUni.
class CParamInterfaceBaseConnector : public CObject {
    TRV_ABSTRACT_OBJECT_CLASS(CParamInterfaceBaseConnector, CObject)

public:
    // The client id that addresses every registered client.
    static constexpr std::int32_t kAllClients = -1;

    CParamInterfaceBaseConnector() = default;
    ~CParamInterfaceBaseConnector() override = default;

    // Queues a message for one client, or for every registered client
    // (kAllClients). A message for an id that is not registered, a message
    // of 0 bytes and a broadcast without clients are dropped. The bytes are
    // taken: message is left empty. Any thread, the audio thread included.
    // False when a registered addressee could not be given the message
    // (its queue had no room, or the message is too large ever to be
    // queued).
    virtual bool sendToClient(std::int32_t client, CByteBuffer& message) = 0;
    // The same for a message still in its builder, which keeps it.
    virtual bool sendToClient(std::int32_t client, const CWriteSeqBuffer& message) = 0;
    // The same for bytes that the caller keeps (a message built on the
    // stack). Here: through a CByteBuffer.
    virtual bool sendToClient(std::int32_t client, const std::uint8_t* bytes, std::uint32_t size);
    // Runs one client message (read from its current position) on the base
    // endpoint, under the connector mutex and the endpoint's message mutex;
    // "No base object defined." without an endpoint.
    virtual CError* processClientData(CMemoryReader& message);

    // Stores or clears the base endpoint (its init and releaseLinks).
    void setBase(CParamInterfaceBase* base);
    CParamInterfaceBase* getBase();
    // Has the base endpoint send its state to a client again (after the
    // client's messages had to be dropped), under the same locks as a client
    // message. Nothing without an endpoint.
    void resyncClient(std::int32_t client);
    // Has the base endpoint drop what a client that is going leaves open (its
    // undo transactions), under the same locks. Nothing without an endpoint.
    void releaseClient(std::int32_t client);

    // Guards the endpoint pointer; held while a client message runs.
    CRecursiveMutex mutex;

protected:
    // Guards the client queues and registry (leaf lock; the only lock that a
    // sender takes).
    CAudioSpinLock mQueueLock;
    CParamInterfaceBase* mBase = nullptr;
};

// The editor-side connector of one editor: hands the client endpoint's
// messages to the audio side and runs what the audio side queued for it on
// the client endpoint, on the editor's thread. Created only as its
// in-process form, CParamInterfaceClientConnectorUni.
//
// Event: "process-base-data" runs the fetched messages; the connector
// listens to its own "process-base-data-proxy" with it, so that messages
// fetched on another thread run on the editor's thread (through its event
// bridge).
class CParamInterfaceClientConnector : public CObject {
    TRV_ABSTRACT_OBJECT_CLASS(CParamInterfaceClientConnector, CObject)

public:
    CParamInterfaceClientConnector() = default;
    // Frees the messages still pending.
    ~CParamInterfaceClientConnector() override;

    // CObject::init, then the subscription to "process-base-data-proxy".
    CError* init() override;

    // Runs a message on the audio side; true when it ran without error.
    virtual bool sendToBase(const CByteBuffer& message) = 0;
    // Fetches the messages waiting for this client and runs them. Here:
    // nothing to fetch.
    virtual CError* pullBaseData();
    // "process-base-data": runs the pending messages on the client endpoint
    // in order. A message that fails (unreadable name, unknown name, handler
    // error) is logged and the next one runs. "No client object defined."
    // (the messages are dropped) without an endpoint.
    virtual CError* onProcessBaseData();

    // The client endpoint attaches (returns the client id) and detaches.
    std::int32_t attachClient(CParamInterfaceClient* client);
    void detachClient();
    // Takes a fetched message into the pending list and fires
    // "process-base-data-proxy"; an error of the firing is logged. With fire
    // false the message only waits: a fetch of many messages fires once,
    // after the last (runPendingBaseData).
    void queueBaseData(CByteBuffer& message, bool fire = true);
    void runPendingBaseData();

    std::int32_t getClientId() const { return mClientId; }
    // The trace of this link's messages (null: none). Set before messages
    // flow; the observer must outlive the connector or be removed first.
    void setObserver(CParamInterfaceObserver* observer) { mObserver = observer; }

protected:
    // Tells the observer about a message.
    void observe(CParamInterfaceObserver::Direction direction, const std::uint8_t* bytes, std::uint32_t size) {
        if (mObserver) mObserver->onLinkMessage(direction, mClientId, bytes, size);
    }

    std::int32_t mClientId = 0;
    // Guards the endpoint pointer; held while received messages run.
    CRecursiveMutex mMutex;
    CParamInterfaceClient* mClient = nullptr;
    // Guards mPending (leaf lock, held only to append or take the list).
    CAudioSpinLock mPendingLock;
    // Received messages waiting to run; null when there is none.
    COwnedArray<CByteBuffer>* mPending = nullptr;
    CParamInterfaceObserver* mObserver = nullptr;
};
