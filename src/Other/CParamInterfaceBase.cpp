/*
 * Handles the undo messages and the message routing of the audio-side parameter endpoint. The
 * class-info table maps each client message name to its handler. init finds the connector and the
 * collector by attribute and registers with the connector; releaseLinks reverses that. Undo
 * handlers read their payload from messageReader and keep open transactions in mPendingUndo by
 * undo id, under mutex. A transaction that is replaced, removed or submitted first has its begun
 * edits ended by endPendingEdits; the history goes out as "update-undo-history" through the
 * connector.
 */
#include "Other/CParamInterfaceBase.h"

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/CScopedLock.h"
#include "Core/CStringArray.h"
#include "Other/CParamInterface.h"
#include "Other/CParamInterfaceMessage.h"

TRV_CLASS_INFO_BEGIN(CParamInterfaceBase)
    TRV_BIND_EVENT("create-undo-data", onCreateUndoData);
    TRV_BIND_EVENT("remove-undo-data", onRemoveUndoData);
    TRV_BIND_EVENT("submit-undo-data", onSubmitUndoData);
    TRV_BIND_EVENT("request-undo-history", onRequestUndoHistory);
    TRV_BIND_EVENT("set-undo-history-pos", onSetUndoHistoryPos);
    TRV_BIND_EVENT("listen-param", onListenParam);
    TRV_BIND_EVENT("unlisten-param", onUnlistenParam);
    TRV_BIND_EVENT("change-param", onChangeParam);
    TRV_BIND_EVENT("reset-param", onResetParam);
    // The registry and preset messages are added to this same table by a static helper.
    bindRegistryMessages(info);
TRV_CLASS_INFO_END

CParamInterfaceBase::~CParamInterfaceBase() {
    destroyRegistryListeners();
    // Transactions still open here are deleted without endPendingEdits, unlike in the handlers.
    for (auto& pending : mPendingUndo) delete pending.value;
    mPendingUndo.clear();
}

CError* CParamInterfaceBase::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());
    CParamInterfaceBaseConnector* connector = nullptr;
    TRV_CHECK_CTX(findObjectByAttr(&connector, CString("base-connector"), true), getFullName());
    CAudioParamCollector* paramCollector = nullptr;
    TRV_CHECK_CTX(findObjectByAttr(&paramCollector, CString("param-collector"), true), getFullName());
    collector = paramCollector;
    // The release store pairs with the acquire load in getBaseConnector, so a sender on another
    // thread that sees the pointer also sees it stored after a complete init.
    mConnector.store(connector, std::memory_order_release);
    connector->setBase(this);
    return nullptr;
}

void CParamInterfaceBase::releaseLinks() {
    releaseParamListeners();
    // exchange hands the pointer to one caller only; after it, getBaseConnector returns null and
    // every sender returns early.
    if (CParamInterfaceBaseConnector* connector = mConnector.exchange(nullptr, std::memory_order_acq_rel))
        connector->setBase(nullptr);
    releaseRegistryListeners();
    Super::releaseLinks();
}

void CParamInterfaceBase::onHistoryChanged() { sendUndoHistory(CParamInterfaceBaseConnector::kAllClients); }

void CParamInterfaceBase::beginParamEdit(CAudioParam*, std::int32_t, std::int32_t) {}

void CParamInterfaceBase::endParamEdit(CAudioParam*, std::int32_t, std::int32_t) {}

CError* CParamInterfaceBase::onCreateUndoData() {
    std::uint32_t id = 0, mergeFlag = 0, mergeKey = 0;
    CString title;
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &id), getFullName());
    TRV_CHECK_CTX(messageReader.readString(title), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &mergeFlag), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &mergeKey), getFullName());

    auto* data = new CAudioParamUndoData(title, mergeFlag != 0, std::int32_t(mergeKey));
    CScopedLock<CRecursiveMutex> guard(mutex);
    // A new id gets a node with a null value; an existing id returns its node, so the old
    // transaction is replaced in place.
    auto* node = mPendingUndo.findOrInsert(std::int32_t(id));
    if (CAudioParamUndoData* previous = node->value) {
        // The id is reused while open: the host edits that it began end
        // before it goes, as when it is removed.
        endPendingEdits(*previous);
        delete previous;
    }
    node->value = data;
    return nullptr;
}

CError* CParamInterfaceBase::onRemoveUndoData() {
    std::uint32_t id = 0;
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &id), getFullName());
    CScopedLock<CRecursiveMutex> guard(mutex);
    auto* node = mPendingUndo.find(std::int32_t(id));
    if (!node) return nullptr;
    CAudioParamUndoData* data = node->value;
    // The node is erased before the edits end, so findPendingUndo no longer finds this id while
    // endParamEdit runs.
    mPendingUndo.eraseNode(node);
    if (data) {
        endPendingEdits(*data);
        delete data;
    }
    return nullptr;
}

CError* CParamInterfaceBase::onSubmitUndoData() {
    std::uint32_t id = 0;
    CString title;
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &id), getFullName());
    TRV_CHECK_CTX(messageReader.readString(title), getFullName());
    CScopedLock<CRecursiveMutex> guard(mutex);
    auto* node = mPendingUndo.find(std::int32_t(id));
    if (!node) return nullptr;
    CAudioParamUndoData* data = node->value;
    mPendingUndo.eraseNode(node);
    // A node holding null is dropped and nothing is submitted.
    if (!data) return nullptr;
    endPendingEdits(*data);
    if (!title.isEmpty()) data->name = title;
    // data is not deleted here after submit.
    submit(data);
    return nullptr;
}

CError* CParamInterfaceBase::onRequestUndoHistory() {
    std::uint32_t client = 0;
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &client), getFullName());
    sendUndoHistory(std::int32_t(client));
    return nullptr;
}

CError* CParamInterfaceBase::onSetUndoHistoryPos() {
    std::uint32_t position = 0;
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &position), getFullName());
    // The u32 is reinterpreted as signed: 0xFFFFFFFF arrives as -1.
    setHistoryPosition(std::int32_t(position), true);
    return nullptr;
}

void CParamInterfaceBase::resendClientState(std::int32_t client) {
    sendUndoHistory(client);
    resendParams(client);
    resendRegistryLists(client);
}

void CParamInterfaceBase::sendUndoHistory(std::int32_t client) {
    CParamInterfaceBaseConnector* connector = getBaseConnector();
    if (!connector) return;
    CStringArray names;
    std::int32_t position = 0;
    getHistory(names, &position);
    CParamInterfaceMessage message("update-undo-history");
    message.writeU32(std::uint32_t(position));
    message.writeU32(std::uint32_t(names.count()));
    // A null name is written as the empty string, so the count written above still matches the
    // names that follow.
    for (const CString* name : names) message.writeName(name ? *name : CString::emptyString);
    connector->sendToClient(client, message.buffer());
}

void CParamInterfaceBase::endPendingEdits(CAudioParamUndoData& data) {
    for (auto& entry : data.entries)
        for (auto& mark : entry.value.editMarks)
            endParamEdit(mark.value, CAudioParamUndoEntry::editGroup(mark.key),
                         CAudioParamUndoEntry::editElement(mark.key));
}

CAudioParamUndoData* CParamInterfaceBase::findPendingUndo(std::int32_t undoId) {
    CScopedLock<CRecursiveMutex> guard(mutex);
    // The pointer is returned after the guard is released, so callers take the recursive mutex
    // themselves to keep it alive.
    CAudioParamUndoData** data = mPendingUndo.findValue(undoId);
    return data ? *data : nullptr;
}

std::int32_t CParamInterfaceBase::getPendingUndoCount() {
    CScopedLock<CRecursiveMutex> guard(mutex);
    return mPendingUndo.count();
}
