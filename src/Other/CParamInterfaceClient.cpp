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
    bindRegistryMessages(info);
TRV_CLASS_INFO_END

CError* CParamInterfaceClient::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());
    CParamInterfaceClientConnector* connector = nullptr;
    TRV_CHECK_CTX(findObjectByAttr(&connector, CString("client-connector"), true), getFullName());
    mConnector = connector;
    mClientId = connector->attachClient(this);
    requestUndoHistory();
    return nullptr;
}

void CParamInterfaceClient::releaseLinks() {
    sendParamUnlistens();
    unlistenRegistries();
    if (mConnector) mConnector->detachClient();
    mConnector = nullptr;
    Super::releaseLinks();
}

bool CParamInterfaceClient::send(CParamInterfaceMessage& message) {
    if (!mConnector) return false;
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
    const std::uint32_t id = nextId(mUndoCounter, mOpenUndo);
    if (id == kNoId) return kNoUndo;
    mOpenUndo.findOrInsert(std::int32_t(id))->value = true;
    CParamInterfaceMessage message("create-undo-data");
    message.writeU32(id);
    message.writeString(title);
    message.writeU32(mergeFlag & 0xFF);
    message.writeU32(mergeKey);
    send(message);
    return id;
}

void CParamInterfaceClient::removeUndoData(std::uint32_t undoId) {
    mOpenUndo.erase(std::int32_t(undoId));
    CParamInterfaceMessage message("remove-undo-data");
    message.writeU32(undoId);
    send(message);
}

void CParamInterfaceClient::submitUndoData(std::uint32_t undoId, const CString& title) {
    mOpenUndo.erase(std::int32_t(undoId));
    CParamInterfaceMessage message("submit-undo-data");
    message.writeU32(undoId);
    message.writeString(title);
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
    mHistoryNames.clear();
    std::uint32_t position = 0, count = 0;
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &position), getFullName());
    mHistoryPos = std::int32_t(position);
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &count), getFullName());
    for (std::uint32_t i = 0; i < count; ++i) {
        CString name;
        TRV_CHECK_CTX(messageReader.readString(name), getFullName());
        mHistoryNames.addCopy(name);
    }
    TRV_CHECK_CTX(fireEvent(CString("undo-history-changed"), false), getFullName());
    return nullptr;
}
