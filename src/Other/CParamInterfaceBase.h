#pragma once

#include <atomic>
#include <cstdint>

#include "Audio/CAudioParamListener.h"
#include "Audio/CAudioParamUndo.h"
#include "Core/CMap.h"
#include "Core/CMemoryReader.h"
#include "Core/CRecursiveMutex.h"

class CAudioParam;
class CAudioParamRegistry;
class CAudioParamInfo;
class CAudioParamUndoData;
class CAudioParamValueBlock;
class CParamInterfaceBaseConnector;

// The audio-side endpoint of a plug-in instance's parameter interface and
// the instance's undo history. It runs the messages of every editor (the
// base connector calls its handlers with the message mutex held and the
// message reader on the payload) and sends answers and change notifications
// to the editors through the base connector. Created as its audio
// subclass, CAudioInterfaceBase.
//
// Attributes: "base-connector" (path of the base connector) and
// "param-collector" (the instance's parameter collector), both required;
// "undo-count-max" (CAudioParamUndo).
//
// Undo: editors open transactions ("create-undo-data") under undo ids of
// their own making (the client id in the upper 16 bits), record parameter changes
// into them and submit or remove them; the history goes to the editors as
// "update-undo-history" (position, count, names) after every change, and to
// one editor on its request. Open transactions live in a table under the
// undo mutex until they end or the endpoint is destroyed.
//
// Parameters: editors subscribe to live parameters by full name under listen
// ids of their own making; each subscription is a listener of the
// parameter collector, which turns every write of the parameter, in the
// writer's thread, into "update-param" (or "update-param-info" for a write
// of all groups) for the subscribing client.
// Registries: editors subscribe to a parameter registry by its full name
// under listen ids of their own making and get its preset lists as
// "update-registry" (on subscription, then after every change the registry
// notifies), switch programs, rename, activate, fetch and store presets and
// compare states A and B through it. A fetch is answered as "registry-data".
class CParamInterfaceBase : public CAudioParamUndo {
    TRV_OBJECT_CLASS(CParamInterfaceBase, CAudioParamUndo)

public:
    class CParamListener;

    CParamInterfaceBase() = default;
    // Destroys the transactions still open.
    ~CParamInterfaceBase() override;

    // CAudioParamUndo::init, then the connector and the collector; registers
    // at the connector.
    CError* init() override;
    // Detaches the parameter subscriptions and leaves the connector: from
    // then on client messages fail and nothing more is sent. Then
    // CObject::releaseLinks.
    void releaseLinks() override;

    // Sends the history to every client.
    void onHistoryChanged() override;
    // An editor begins or ends changing an element of a parameter within a
    // transaction. Nothing here.
    virtual void beginParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element);
    virtual void endParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element);

    // Message handlers (payloads little-endian):
    // "create-undo-data": u32 undo id, string title, u32 merge flag, u32
    // merge key. An id still open is ended as by "remove-undo-data" first.
    virtual CError* onCreateUndoData();
    // "remove-undo-data": u32 undo id. Ends the transaction's edits and
    // drops it; its values stay.
    virtual CError* onRemoveUndoData();
    // "submit-undo-data": u32 undo id, string title (empty: keep the title
    // given at creation). Ends the edits and submits the transaction to the
    // history.
    virtual CError* onSubmitUndoData();
    // "request-undo-history": u32 client id; the history to that client.
    virtual CError* onRequestUndoHistory();
    // "set-undo-history-pos": u32 position (signed); undoes or redoes to it.
    virtual CError* onSetUndoHistoryPos();

    // Registry and preset messages (CParamInterfaceBaseRegistry.cpp).
    virtual CError* onListenRegistry();
    virtual CError* onUnlistenRegistry();
    virtual CError* onSetCurrentProgram();
    virtual CError* onRenamePreset();
    virtual CError* onActivateFactoryPreset();
    virtual CError* onActivatePreset();
    virtual CError* onRequestPreset();
    virtual CError* onRequestBank();
    virtual CError* onSetDefaultPreset();
    virtual CError* onActivateDefaultPreset();
    virtual CError* onExchangeShadowPreset();
    virtual CError* onUpdateShadowPreset();

    // Sends everything an editor mirrors to one client again, after its
    // connector had to drop messages for it: the undo history, the
    // subscribed parameters and the lists of its registry subscriptions.
    virtual void resendClientState(std::int32_t client);
    // "update-undo-history" to one client (or all: -1). A name longer than a
    // receiver reads is cut to that length, so that the history arrives
    // whole.
    void sendUndoHistory(std::int32_t client);
    // endParamEdit for every element that the transaction began, by
    // parameter name and then element and group.
    void endPendingEdits(CAudioParamUndoData& data);

    // Parameter messages (CParamInterfaceBaseParams.cpp):
    // "listen-param": string parameter name, u32 listen id. Answers with
    // "update-param-info" and, with a description, "update-param" per group.
    virtual CError* onListenParam();
    // "unlisten-param": u32 listen id.
    virtual CError* onUnlistenParam();
    // "change-param": u32 listen id, u32 undo id, value block.
    virtual CError* onChangeParam();
    // "reset-param": u32 listen id, u32 group, u32 element, u32 undo id, u32
    // first-default flag.
    virtual CError* onResetParam();
    // "update-param-info" (description and block each optional) and
    // "update-param" to the client of the listen id. Any thread.
    void sendParamInfo(std::int32_t listenId, const CAudioParamInfo* info, const CAudioParamValueBlock* block);
    void sendParamUpdate(std::int32_t listenId, const CAudioParamValueBlock& block);
    // The description and every group of each of the client's subscriptions.
    void resendParams(std::int32_t client);
    // A client has gone: its open transactions end (their host edits with
    // them) and are dropped.
    virtual void releaseClient(std::int32_t client);
    // Parameter subscriptions (for inspection).
    std::int32_t getParamListenCount();

    // The open transaction of an undo id, or null. Take mutex around its use.
    CAudioParamUndoData* findPendingUndo(std::int32_t undoId);
    std::int32_t getPendingUndoCount();

    // The registry of a registry subscription. "No param registry object
    // '%1' found." for an unknown listen id, "Param registry object '%1' is
    // NULL." when the subscribed name named no registry.
    CError* getRegistry(std::uint32_t listenId, CAudioParamRegistry** registry);
    // Reads a listen id from the message, then getRegistry.
    CError* readRegistry(CAudioParamRegistry** registry);
    // "update-registry" of a subscription: its registry's session list
    // (factory false) or Factory ROM list (true, master only).
    void sendRegistryUpdate(std::uint32_t listenId, bool factory);
    std::int32_t getRegistryListenerCount();

    class CRegistryListener;
    CParamInterfaceBaseConnector* getBaseConnector() const { return mConnector.load(std::memory_order_acquire); }

    // Held by the connector while a client message runs.
    CRecursiveMutex messageMutex;
    // The payload of the message being run.
    CMemoryReader messageReader{nullptr, 0};
    // Sample-rate messages sent so far (the audio subclass numbers them).
    std::uint32_t sampleRateSequence = 0;

protected:
    std::atomic<CParamInterfaceBaseConnector*> mConnector{nullptr};
    // Open transactions by undo id (owned).
    CMap<std::int32_t, CAudioParamUndoData*> mPendingUndo;
    // Registry subscriptions by listen id (owned); under mutex.
    CMap<std::int32_t, CRegistryListener*> mRegistryListeners;

    // Parameter subscriptions by listen id; guarded by mutex.
    CMap<std::int32_t, CParamListener> mParamListeners;

private:
    static void bindRegistryMessages(CClassInfo* info);
    void releaseRegistryListeners();
    void destroyRegistryListeners();
    void resendRegistryLists(std::int32_t client);
    // Detaches every parameter subscription (releaseLinks).
    void releaseParamListeners();
};

// One editor's subscription to a parameter: filed with the collector under
// the parameter, it sends each write to the subscribing client. Touches
// only its own fields and the connector's queue lock, so it may run on the
// audio thread.
class CParamInterfaceBase::CParamListener final : public CAudioParamListener {
public:
    CParamListener() = default;
    ~CParamListener() { detach(); }
    CParamListener(const CParamListener&) = delete;
    CParamListener& operator=(const CParamListener&) = delete;

    void onParamUpdate(const CAudioParamUpdateInfo& info) override;
    void attach();
    void detach();

    CParamInterfaceBase* base = nullptr;
    CAudioParam* param = nullptr;
    std::int32_t listenId = 0;

private:
    bool mAttached = false;
};
