/*
 * Carries editor operations to the audio side as named messages and reads the audio side's undo
 * history replies. init binds the client to its connector, and the client id the connector hands
 * back fills the upper 16 bits of every id that nextId produces. Every outgoing message passes
 * through send, which drops it when there is no connector or the message was not written whole.
 * Undo ids stay in mOpenUndo from createUndoData until they are removed or submitted, so nextId
 * skips them while they are open. onUpdateUndoHistory replaces the stored names and position as
 * one unit.
 */
#include "Other/CParamInterfaceClient.h"

#include "Audio/CAudioStreamIO.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Other/CParamInterface.h"
#include "Other/CParamInterfaceMessage.h"

TRV_CLASS_INFO_BEGIN(CParamInterfaceClient)
    TRV_BIND_EVENT("update-undo-history", onUpdateUndoHistory);
    TRV_BIND_EVENT("update-param-info", onUpdateParamInfo);
    TRV_BIND_EVENT("update-param", onUpdateParam);
    // The registry message handlers are bound by a static helper declared in the class rather than
    // listed here.
    bindRegistryMessages(info);
TRV_CLASS_INFO_END

CError* CParamInterfaceClient::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());
    CParamInterfaceClientConnector* connector = nullptr;
    // A missing or unresolved "client-connector" attribute makes init fail with this object's name
    // as context, before any message is sent.
    TRV_CHECK_CTX(findObjectByAttr(&connector, CString("client-connector"), true), getFullName());
    mConnector = connector;
    // requestUndoHistory writes mClientId and needs mConnector to send, so both must be set before
    // that call.
    mClientId = connector->attachClient(this);
    requestUndoHistory();
    return nullptr;
}

void CParamInterfaceClient::releaseLinks() {
    // The unlisten messages go out while mConnector is still set; after the detach below, send
    // drops everything.
    sendParamUnlistens();
    unlistenRegistries();
    if (mConnector) mConnector->detachClient();
    mConnector = nullptr;
    Super::releaseLinks();
}

bool CParamInterfaceClient::send(CParamInterfaceMessage& message) {
    // A message that could not be written whole has been logged.
    if (!mConnector || !message.isWhole()) return false;
    CByteBuffer bytes;
    message.getData(bytes);
    return mConnector->sendToBase(bytes);
}

void CParamInterfaceClient::logNoFreeId() {
    CError* error = TRV_ERROR_CTX(
        getFullName(), "@trvstr_CParamInterfaceClient_nextId_NoFreeId No free id: all %1 ids of this kind are in use.",
        CString::fromInt(std::int32_t(kIdsPerClient)));
    CError::log(error);
    CError::destroy(error);
}

std::uint32_t CParamInterfaceClient::createUndoData(const CString& title, std::uint32_t mergeFlag,
                                                    std::uint32_t mergeKey) {
    // With client id 2 and mUndoCounter at 0, the id is (2 << 16) | 1 = 131073. After 65535 the
    // counter wraps back to 1.
    const std::uint32_t id = nextId(mUndoCounter, mOpenUndo);
    if (id == kNoId) return kNoUndo;
    // The id is marked open whether or not the send succeeds, so later calls never reuse it until
    // it is removed or submitted.
    mOpenUndo.findOrInsert(std::int32_t(id))->value = true;
    CParamInterfaceMessage message("create-undo-data");
    message.writeU32(id);
    message.writeName(title);
    // Only the low byte travels; for example, a merge flag of 0x1FF is sent as 0xFF.
    message.writeU32(mergeFlag & 0xFF);
    message.writeU32(mergeKey);
    send(message);
    return id;
}

void CParamInterfaceClient::removeUndoData(std::uint32_t undoId) {
    // The erase and the message happen even for an id that was never opened.
    mOpenUndo.erase(std::int32_t(undoId));
    CParamInterfaceMessage message("remove-undo-data");
    message.writeU32(undoId);
    send(message);
}

void CParamInterfaceClient::submitUndoData(std::uint32_t undoId, const CString& title) {
    mOpenUndo.erase(std::int32_t(undoId));
    CParamInterfaceMessage message("submit-undo-data");
    message.writeU32(undoId);
    message.writeName(title);
    send(message);
}

void CParamInterfaceClient::requestUndoHistory() {
    CParamInterfaceMessage message("request-undo-history");
    message.writeU32(std::uint32_t(mClientId));
    send(message);
}

void CParamInterfaceClient::setUndoHistoryPos(std::uint32_t position) {
    CParamInterfaceMessage message("set-undo-history-pos");
    message.writeU32(position);
    send(message);
}

CError* CParamInterfaceClient::onUpdateUndoHistory() {
    std::uint32_t position = 0, count = 0;
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &position), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &count), getFullName());
    // The names are "Undo history start" and one per entry, and the position
    // counts the entries applied: at most count - 1 (0 for no names, the
    // state before any history). Each name takes at least its 4 length
    // bytes, so a count the payload cannot hold fails before any name.
    if (!CAudioStreamIO::fitsData(messageReader, count, 4) || (position > 0 && position >= count))
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CParamInterfaceClient_onUpdateUndoHistory_BadHistory Undo history of %1 names "
                             "at position %2 refused.",
                             CString::fromInt64(std::int64_t(count)), CString::fromInt64(std::int64_t(position)));
    // The names are collected in a local array, so an early return from a failed read inside the
    // loop leaves mHistoryNames as it was.
    CStringArray names;
    for (std::uint32_t i = 0; i < count; ++i) {
        CString name;
        TRV_CHECK_CTX(messageReader.readString(name), getFullName());
        names.addCopy(name);
    }
    mHistoryNames.swap(names);
    mHistoryPos = std::int32_t(position);
    // The event fires after both fields are updated, so handlers that call the getters see the new
    // history.
    TRV_CHECK_CTX(fireEvent(CString("undo-history-changed"), false), getFullName());
    return nullptr;
}
