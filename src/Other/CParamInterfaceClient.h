#pragma once

#include <cstdint>

#include "Core/CMap.h"
#include "Core/CMemoryReader.h"
#include "Core/CObject.h"
#include "Core/CRecursiveMutex.h"
#include "Core/CStringArray.h"

class CAudioParamValueBlock;
class CAudioPreset;
class CParamInterfaceClientConnector;
class CParamInterfaceMessage;
class CParamInterfaceParamListener;
class CParamInterfaceRegistryListener;

// The editor-side endpoint of one editor: editor objects call its operations
// to reach the audio side, and it runs the messages that the audio side sent
// this editor (the client connector calls its handlers on the editor's
// thread with the message mutex held and the message reader on the payload).
// Created as its audio subclass, CAudioInterfaceClient. All operations run on
// the editor's thread.
//
// Attribute: "client-connector" (path of the client connector, required; it
// must be initialised first). Event: "undo-history-changed", fired after
// every "update-undo-history" that was read completely.
//
// Registry subscriptions keep their listener (not owned) under the listen
// id; answers for an id that is no longer subscribed are ignored.
//
// Ids: each kind (undo transactions, parameter, registry and visualisation
// subscriptions) numbers its ids (client id << 16) + n, n from 1 to 65535
// and round again, skipping the ids of its kind still open, so that the
// audio side finds the client in the upper bits. With all 65535 open, a new
// one is refused: the error is logged and kNoId returned.
class CParamInterfaceClient : public CObject {
    TRV_OBJECT_CLASS(CParamInterfaceClient, CObject)

public:
    // The undo id that names no transaction (callers keep it for "none" and
    // send nothing for it).
    static constexpr std::uint32_t kNoUndo = 0xFFFFFFFFu;
    // What a refused id request returns (as i32: -1).
    static constexpr std::uint32_t kNoId = 0xFFFFFFFFu;
    // Ids of one kind per client.
    static constexpr std::uint32_t kIdsPerClient = 0xFFFF;

    CParamInterfaceClient() = default;
    ~CParamInterfaceClient() override = default;

    // CObject::init, the connector (attaches, takes the client id), then asks
    // for the undo history.
    CError* init() override;
    // Ends every subscription on the audio side (the records stay until
    // destruction), detaches from the connector, then CObject::releaseLinks.
    void releaseLinks() override;

    // "update-undo-history": u32 position, u32 count n, n strings. The
    // history is replaced only by a whole one: a payload that ends early or
    // a position beyond the n - 1 entries (0 without names) changes nothing
    // and fires nothing (the error is returned, and logged by the
    // connector).
    virtual CError* onUpdateUndoHistory();

    // Undo transactions. createUndoData returns the new undo id (kNoUndo,
    // sending nothing, when refused); the merge flag travels as its low
    // byte. The id stays in use until it is removed or submitted.
    std::uint32_t createUndoData(const CString& title, std::uint32_t mergeFlag, std::uint32_t mergeKey);
    void removeUndoData(std::uint32_t undoId);
    void submitUndoData(std::uint32_t undoId, const CString& title);
    // Asks for the history for this client alone.
    void requestUndoHistory();
    // Undoes or redoes to a position (entries applied).
    void setUndoHistoryPos(std::uint32_t position);

    // Parameters (CParamInterfaceClientParams.cpp). listenParam subscribes a
    // listener to the live parameter of that full name and returns the listen
    // id (-1, sending nothing, when refused); the answers reach the listener at
    // the next poll, never during the call. The same listener may hold
    // several subscriptions.
    std::int32_t listenParam(const CString& name, CParamInterfaceParamListener* listener);
    // Ends a subscription; nothing for an id this client does not hold.
    void unlistenParam(std::int32_t listenId);
    // Writes a block of values, within an undo transaction or none (kNoUndo
    // or any id without an open transaction).
    void changeParam(std::int32_t listenId, const CAudioParamValueBlock& block, std::uint32_t undoId);
    // Resets to the defaults: group -1 every group, element -1 the whole
    // group; fromFirst gives one element the default of group 0 element 0
    // (its low 8 bits travel).
    void resetParam(std::int32_t listenId, std::int32_t group, std::int32_t element, std::uint32_t undoId,
                    std::uint32_t fromFirst);
    // "update-param-info": u32 listen id, then the listener reads the
    // description part; u32 has-values and, when 1, a value block.
    virtual CError* onUpdateParamInfo();
    // "update-param": u32 listen id, value block.
    // A block with a value that is not a finite number is refused (logged,
    // not handed to the listener).
    virtual CError* onUpdateParam();
    // The listener of a subscription (null: none).
    CParamInterfaceParamListener* findParamListener(std::int32_t listenId) const;

    // The audio side's history as last received: "Undo history start" and
    // the entries' names, oldest first (empty before the first one), and
    // how many entries are applied.
    const CStringArray& getUndoHistoryNames() const { return mHistoryNames; }
    std::int32_t getUndoHistoryPos() const { return mHistoryPos; }

    // Registry subscriptions and preset commands
    // (CParamInterfaceClientRegistry.cpp). listenRegistry takes a new listen
    // id, writes it to listenId, asks the audio side for the registry of that
    // full name and then calls the listener's onRegistryListen; the lists
    // follow as "update-registry". Refused, it writes kNoId and does nothing
    // else.
    void listenRegistry(const CString& registryName, CParamInterfaceRegistryListener* listener,
                        std::uint32_t* listenId);
    // Ends a subscription; an id that names none sends nothing.
    void unlistenRegistry(std::uint32_t listenId);
    void setCurrentProgram(std::uint32_t listenId, std::int32_t index);
    void renamePreset(std::uint32_t listenId, std::int32_t index, const CString& name);
    void activateFactoryPreset(std::uint32_t listenId, std::int32_t index);
    // Whether the audio side applied the preset (false for one that does
    // not read or belongs to another registry).
    bool activatePreset(std::uint32_t listenId, const CAudioPreset& preset, std::uint32_t group);
    // Asks for a preset (index -1: the current program; group 0xFFFFFFFF:
    // all groups) or a bank; the answer comes back with the tag as
    // "registry-data" to the listener's onPresetData or onBankData.
    void requestPreset(std::uint32_t listenId, std::uint32_t tag, bool factory, std::int32_t index,
                       std::uint32_t group);
    void requestBank(std::uint32_t listenId, std::uint32_t tag, bool factory);
    void setDefaultPreset(std::uint32_t listenId, const CAudioPreset& preset);
    void activateDefaultPreset(std::uint32_t listenId);
    // A/B: exchanges the current state with state B; copies A to B.
    void exchangeShadowPreset(std::uint32_t listenId);
    void updateShadowPreset(std::uint32_t listenId);

    // "update-registry": u32 listen id, u32 factory flag, string registry
    // id, u32 current index (signed), u32 count n, n strings.
    virtual CError* onUpdateRegistry();
    // "registry-data": u32 listen id, u32 tag, u32 type, then a bank (type
    // 0), the error text of a failed request (type 2, logged) or a preset.
    virtual CError* onRegistryData();

    // The listener of a registry subscription (null: none).
    CParamInterfaceRegistryListener* findRegistryListener(std::uint32_t listenId) const;
    std::int32_t getRegistrySubscriptionCount() const { return mRegistrySubscriptions.count(); }

    std::int32_t getClientId() const { return mClientId; }
    CParamInterfaceClientConnector* getClientConnector() const { return mConnector; }

    // Held by the connector while received messages run.
    CRecursiveMutex messageMutex;
    // The payload of the message being run.
    CMemoryReader messageReader{nullptr, 0};

protected:
    // Hands a finished message to the audio side; whether it ran without
    // error. Nothing without a connector.
    bool send(CParamInterfaceMessage& message);
    // The next id of a kind whose open ids are the keys of inUse (see the
    // class comment), or kNoId (logged) when all are open.
    template <class Value>
    std::uint32_t nextId(std::uint32_t& counter, const CMap<std::int32_t, Value>& inUse) {
        for (std::uint32_t tries = 0; tries < kIdsPerClient; ++tries) {
            counter = counter % kIdsPerClient + 1;
            const std::uint32_t id = (std::uint32_t(mClientId) << 16) | counter;
            if (!inUse.contains(std::int32_t(id))) return id;
        }
        logNoFreeId();
        return kNoId;
    }
    void logNoFreeId();

    std::int32_t mClientId = 0;
    CParamInterfaceClientConnector* mConnector = nullptr;
    CStringArray mHistoryNames;
    std::int32_t mHistoryPos = 0;
    std::uint32_t mUndoCounter = 0;
    // The undo ids created and not yet removed or submitted.
    CMap<std::int32_t, bool> mOpenUndo;

    // A parameter subscription of this editor.
    struct CParamSubscription {
        CString name;
        CParamInterfaceParamListener* listener = nullptr;
    };
    std::uint32_t mParamListenCounter = 0;
    CMap<std::int32_t, CParamSubscription> mParamSubscriptions;
    // A registry subscription of this editor.
    struct CRegistrySubscription {
        CString name;
        CParamInterfaceRegistryListener* listener = nullptr;
    };
    std::uint32_t mRegistryCounter = 0;
    CMap<std::int32_t, CRegistrySubscription> mRegistrySubscriptions;

private:
    // Logs and returns true for a received block with a value that is not
    // finite.
    bool refusesValues(const CAudioParamValueBlock& block, std::int32_t listenId);
    void sendListenParam(const CString& name, std::int32_t listenId);
    void sendUnlistenParam(std::int32_t listenId);
    // "unlisten-param" for every subscription, in ascending id order.
    void sendParamUnlistens();
    static void bindRegistryMessages(CClassInfo* info);
    // "unlisten-registry" for every subscription (releaseLinks).
    void unlistenRegistries();
};
