// CParamInterfaceClient: subscriptions to audio parameters, writes and
// resets, and the two messages that bring descriptions and values.

#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioParamValueBuffer.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/CLog.h"
#include "Other/CParamInterfaceClient.h"
#include "Other/CParamInterfaceMessage.h"
#include "Other/CParamInterfaceParamListener.h"

std::int32_t CParamInterfaceClient::listenParam(const CString& name, CParamInterfaceParamListener* listener) {
    // The unsigned kNoId becomes -1 after the cast, which is what callers get for a refused
    // subscription.
    const std::int32_t id = std::int32_t(nextId(mParamListenCounter, mParamSubscriptions));
    if (id == std::int32_t(kNoId)) return id;
    // The record is stored before the message is sent, so an answer carrying this id finds its
    // listener.
    CParamSubscription& subscription = mParamSubscriptions.findOrInsert(id)->value;
    subscription.name = name;
    subscription.listener = listener;
    sendListenParam(name, id);
    return id;
}

void CParamInterfaceClient::unlistenParam(std::int32_t listenId) {
    auto* node = mParamSubscriptions.find(listenId);
    // An id this client does not hold sends nothing, so the audio side never sees an unlisten for
    // someone else's subscription.
    if (!node) return;
    sendUnlistenParam(listenId);
    mParamSubscriptions.eraseNode(node);
}

CParamInterfaceParamListener* CParamInterfaceClient::findParamListener(std::int32_t listenId) const {
    const CParamSubscription* subscription = mParamSubscriptions.findValue(listenId);
    return subscription ? subscription->listener : nullptr;
}

void CParamInterfaceClient::sendListenParam(const CString& name, std::int32_t listenId) {
    CParamInterfaceMessage message("listen-param");
    message.writeString(name);
    message.writeI32(listenId);
    send(message);
}

void CParamInterfaceClient::sendUnlistenParam(std::int32_t listenId) {
    CParamInterfaceMessage message("unlisten-param");
    message.writeI32(listenId);
    send(message);
}

void CParamInterfaceClient::sendParamUnlistens() {
    for (auto& node : mParamSubscriptions) sendUnlistenParam(node.key);
}

void CParamInterfaceClient::changeParam(std::int32_t listenId, const CAudioParamValueBlock& block,
                                        std::uint32_t undoId) {
    CParamInterfaceMessage message("change-param");
    // The message carries the listen id, then the undo id, then the saved block, which comes last
    // in the payload.
    message.writeI32(listenId);
    message.writeU32(undoId);
    message.check(block.save(message.stream()));
    send(message);
}

void CParamInterfaceClient::resetParam(std::int32_t listenId, std::int32_t group, std::int32_t element,
                                       std::uint32_t undoId, std::uint32_t fromFirst) {
    CParamInterfaceMessage message("reset-param");
    message.writeI32(listenId);
    message.writeI32(group);
    message.writeI32(element);
    message.writeU32(undoId);
    // Only the low byte travels; for example, 0x101 is sent as 1.
    message.writeU32(fromFirst & 0xFF);
    send(message);
}

bool CParamInterfaceClient::refusesValues(const CAudioParamValueBlock& block, std::int32_t listenId) {
    // When every value is finite, the method returns false and the caller goes on to deliver the
    // block.
    if (block.hasOnlyFiniteValues()) return false;
    logFormat(getFullName(), "Refused values of subscription %d that are not finite numbers.", listenId);
    return true;
}

CError* CParamInterfaceClient::onUpdateParamInfo() {
    std::int32_t listenId = 0;
    TRV_CHECK_CTX(CAudioStreamIO::readI32(messageReader, &listenId), getFullName());
    CParamInterfaceParamListener* listener = findParamListener(listenId);
    // An answer for an id that is no longer subscribed is dropped without error, and the rest of
    // its payload is not read.
    if (!listener) return nullptr;
    TRV_CHECK_CTX(listener->onParamInfo(messageReader), getFullName());
    std::uint32_t hasValues = 0;
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &hasValues), getFullName());
    // A has-values of 0 ends the message after the description; any nonzero value is treated as
    // having a block.
    if (hasValues == 0) return nullptr;
    CAudioParamValueBlock block;
    CAudioParamValueBuffer buffer;
    TRV_CHECK_CTX(block.load(messageReader, buffer, this), getFullName());
    // A refused block returns no error, because refusesValues has already logged it and the
    // listener simply gets no values.
    if (refusesValues(block, listenId)) return nullptr;
    // The listener may have ended its subscription from onParamInfo.
    if (CParamInterfaceParamListener* current = findParamListener(listenId)) current->onParamValues(block);
    return nullptr;
}

CError* CParamInterfaceClient::onUpdateParam() {
    std::int32_t listenId = 0;
    TRV_CHECK_CTX(CAudioStreamIO::readI32(messageReader, &listenId), getFullName());
    // The subscription is checked before the block is loaded, so answers for ended subscriptions
    // skip the parsing.
    if (!findParamListener(listenId)) return nullptr;
    CAudioParamValueBlock block;
    CAudioParamValueBuffer buffer;
    TRV_CHECK_CTX(block.load(messageReader, buffer, this), getFullName());
    if (refusesValues(block, listenId)) return nullptr;
    // The listener is looked up again at delivery, so a subscription that ends after the first
    // check receives nothing.
    if (CParamInterfaceParamListener* listener = findParamListener(listenId)) listener->onParamValues(block);
    return nullptr;
}
