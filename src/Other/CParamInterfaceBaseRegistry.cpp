// The registry and preset messages of the audio-side endpoint: subscriptions
// to the instance's parameter registries, the commands that work on their
// programs and presets, and the lists and preset data sent back.
//
// Locks. A registry notifies its listeners while it holds its own mutexes
// (and, for a name stored by an undo or redo, while the notifying thread
// holds the undo mutex). So the notification path takes no lock of the
// endpoint: each listener keeps its registry and listen id and sends from
// them. The undo mutex guards the listener table only while an entry is
// looked up, inserted or removed; attaching, detaching and the registry
// operations run without it.

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/CMutex.h"
#include "Core/CScopedLock.h"
#include "Core/CStringArray.h"
#include "Core/CUpdateListener.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CParamInterface.h"
#include "Other/CParamInterfaceBase.h"
#include "Other/CParamInterfaceMessage.h"

namespace {

// The "registry-data" types.
constexpr std::uint32_t kBankData = 0;
constexpr std::uint32_t kPresetData = 1;
// The request failed: the error's text follows instead of the data.
constexpr std::uint32_t kRequestFailed = 2;

// The client that an answer for a listen id goes to.
std::int32_t clientOf(std::uint32_t listenId) { return std::int32_t(listenId) >> 16; }

}  // namespace

// One registry subscription: sends the registry's session list to the
// subscriber whenever the registry notifies. Runs on the notifying thread.
class CParamInterfaceBase::CRegistryListener : public COwnedUpdateListener<CParamInterfaceBase> {
public:
    CRegistryListener(CParamInterfaceBase* endpoint, CAudioParamRegistry* subscribed, std::int32_t id)
        : COwnedUpdateListener(endpoint), registry(subscribed), listenId(id) {}
    ~CRegistryListener() override { detach(); }

    void onUpdate(const CUpdateInfo*) override { sendList(false); }

    // "update-registry" with the session list (factory false) or the
    // Factory ROM list (master only). Reading the list and queueing it are
    // one step per subscription, so that the list queued last is never older
    // than the last change notified.
    void sendList(bool factory) {
        if (!registry || (factory && !registry->isMaster)) return;
        CParamInterfaceBaseConnector* connector = owner->getBaseConnector();
        if (!connector) return;
        CScopedLock<CMutex> guard(mSendMutex);
        CStringArray names;
        std::int32_t current = -1;
        registry->getPresetNames(factory, names, &current);
        CParamInterfaceMessage message("update-registry");
        message.writeU32(std::uint32_t(listenId));
        message.writeU32(factory ? 1 : 0);
        message.writeString(registry->id);
        message.writeI32(current);
        message.writeU32(std::uint32_t(names.count()));
        for (const CString* name : names) message.writeName(name ? *name : CString::emptyString);
        connector->sendToClient(clientOf(std::uint32_t(listenId)), message.buffer());
    }

    // Null when the subscribed name named no registry.
    CAudioParamRegistry* const registry;
    const std::int32_t listenId;

private:
    CMutex mSendMutex;
};

void CParamInterfaceBase::bindRegistryMessages(CClassInfo* info) {
    using ThisClass = CParamInterfaceBase;
    TRV_BIND_EVENT("listen-registry", onListenRegistry);
    TRV_BIND_EVENT("unlisten-registry", onUnlistenRegistry);
    TRV_BIND_EVENT("set-current-program", onSetCurrentProgram);
    TRV_BIND_EVENT("rename-preset", onRenamePreset);
    TRV_BIND_EVENT("activate-factory-preset", onActivateFactoryPreset);
    TRV_BIND_EVENT("activate-preset", onActivatePreset);
    TRV_BIND_EVENT("request-preset", onRequestPreset);
    TRV_BIND_EVENT("request-bank", onRequestBank);
    TRV_BIND_EVENT("set-default-preset", onSetDefaultPreset);
    TRV_BIND_EVENT("activate-default-preset", onActivateDefaultPreset);
    TRV_BIND_EVENT("exchange-shadow-preset", onExchangeShadowPreset);
    TRV_BIND_EVENT("update-shadow-preset", onUpdateShadowPreset);
}

// ---------------------------------------------------------------------------
// Subscriptions
// ---------------------------------------------------------------------------

CError* CParamInterfaceBase::onListenRegistry() {
    CString name;
    std::uint32_t listenId = 0;
    TRV_CHECK_CTX(messageReader.readString(name), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &listenId), getFullName());

    CAudioParamRegistry* registry = nullptr;
    if (collector) registry = dynamic_cast<CAudioParamRegistry*>(collector->findRegistry(name));
    CRegistryListener* listener = nullptr;
    {
        CScopedLock<CRecursiveMutex> guard(mutex);
        auto* node = mRegistryListeners.findOrInsert(std::int32_t(listenId));
        if (node->value) return nullptr;
        listener = new CRegistryListener(this, registry, std::int32_t(listenId));
        node->value = listener;
    }
    // Client messages run one at a time, so the listener stays while this
    // handler uses it.
    if (!registry) return nullptr;
    listener->attach(registry, 0);
    listener->sendList(false);
    listener->sendList(true);
    return nullptr;
}

CError* CParamInterfaceBase::onUnlistenRegistry() {
    std::uint32_t listenId = 0;
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &listenId), getFullName());
    CRegistryListener* listener = nullptr;
    {
        CScopedLock<CRecursiveMutex> guard(mutex);
        auto* node = mRegistryListeners.find(std::int32_t(listenId));
        if (!node) return nullptr;
        listener = node->value;
        mRegistryListeners.eraseNode(node);
    }
    // Detaching waits for a notification that is running it.
    delete listener;
    return nullptr;
}

CError* CParamInterfaceBase::getRegistry(std::uint32_t listenId, CAudioParamRegistry** registry) {
    *registry = nullptr;
    CScopedLock<CRecursiveMutex> guard(mutex);
    CRegistryListener** listener = mRegistryListeners.findValue(std::int32_t(listenId));
    if (!listener || !*listener)
        return TRV_ERROR_CTX(
            getFullName(),
            "@trvstr_CParamInterfaceBase_getRegistry_NoParamRegistry No param registry object '%1' found.",
            CString::fromInt(std::int32_t(listenId)));
    if (!(*listener)->registry)
        return TRV_ERROR_CTX(
            getFullName(),
            "@trvstr_CParamInterfaceBase_getRegistry_ParamRegistryNULL Param registry object '%1' is NULL.",
            CString::fromInt(std::int32_t(listenId)));
    *registry = (*listener)->registry;
    return nullptr;
}

CError* CParamInterfaceBase::readRegistry(CAudioParamRegistry** registry) {
    *registry = nullptr;
    std::uint32_t listenId = 0;
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &listenId), getFullName());
    TRV_CHECK_CTX(getRegistry(listenId, registry), getFullName());
    return nullptr;
}

void CParamInterfaceBase::sendRegistryUpdate(std::uint32_t listenId, bool factory) {
    CScopedLock<CRecursiveMutex> guard(mutex);
    if (CRegistryListener** listener = mRegistryListeners.findValue(std::int32_t(listenId)))
        if (*listener) (*listener)->sendList(factory);
}

std::int32_t CParamInterfaceBase::getRegistryListenerCount() {
    CScopedLock<CRecursiveMutex> guard(mutex);
    return mRegistryListeners.count();
}

void CParamInterfaceBase::resendRegistryLists(std::int32_t client) {
    CScopedLock<CRecursiveMutex> guard(mutex);
    for (auto& entry : mRegistryListeners) {
        if (!entry.value || clientOf(std::uint32_t(entry.key)) != client) continue;
        entry.value->sendList(false);
        entry.value->sendList(true);
    }
}

void CParamInterfaceBase::releaseRegistryListeners() {
    CScopedLock<CRecursiveMutex> guard(mutex);
    for (auto& entry : mRegistryListeners)
        if (entry.value) entry.value->detach();
}

void CParamInterfaceBase::destroyRegistryListeners() {
    for (auto& entry : mRegistryListeners) delete entry.value;
    mRegistryListeners.clear();
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

CError* CParamInterfaceBase::onSetCurrentProgram() {
    CAudioParamRegistry* registry = nullptr;
    std::uint32_t index = 0;
    TRV_CHECK_CTX(readRegistry(&registry), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &index), getFullName());
    registry->setCurrentProgram(std::int32_t(index), static_cast<void*>(this));
    return nullptr;
}

CError* CParamInterfaceBase::onRenamePreset() {
    CAudioParamRegistry* registry = nullptr;
    std::uint32_t index = 0;
    CString name;
    TRV_CHECK_CTX(readRegistry(&registry), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &index), getFullName());
    TRV_CHECK_CTX(messageReader.readString(name), getFullName());
    registry->renamePreset(std::int32_t(index), name, static_cast<void*>(this));
    return nullptr;
}

CError* CParamInterfaceBase::onActivateFactoryPreset() {
    CAudioParamRegistry* registry = nullptr;
    std::uint32_t index = 0;
    TRV_CHECK_CTX(readRegistry(&registry), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &index), getFullName());
    registry->chooseFactoryPreset(std::int32_t(index));
    return nullptr;
}

CError* CParamInterfaceBase::onActivatePreset() {
    CAudioParamRegistry* registry = nullptr;
    std::uint32_t group = 0;
    TRV_CHECK_CTX(readRegistry(&registry), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &group), getFullName());
    // The preset is read from the message itself; one that does not read
    // or belongs to another registry changes nothing.
    TRV_CHECK_CTX(registry->activatePreset(messageReader, false, std::int32_t(group)), getFullName());
    return nullptr;
}

CError* CParamInterfaceBase::onSetDefaultPreset() {
    CAudioParamRegistry* registry = nullptr;
    TRV_CHECK_CTX(readRegistry(&registry), getFullName());
    registry->setDefaultPreset(messageReader);
    return nullptr;
}

CError* CParamInterfaceBase::onActivateDefaultPreset() {
    CAudioParamRegistry* registry = nullptr;
    TRV_CHECK_CTX(readRegistry(&registry), getFullName());
    registry->activateDefaultPreset();
    return nullptr;
}

CError* CParamInterfaceBase::onExchangeShadowPreset() {
    CAudioParamRegistry* registry = nullptr;
    TRV_CHECK_CTX(readRegistry(&registry), getFullName());
    registry->exchangeShadowPreset();
    return nullptr;
}

CError* CParamInterfaceBase::onUpdateShadowPreset() {
    CAudioParamRegistry* registry = nullptr;
    TRV_CHECK_CTX(readRegistry(&registry), getFullName());
    registry->updateShadowPreset();
    return nullptr;
}

// ---------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------

namespace {

// Answers a request with "registry-data": listen id, tag, then the type and
// the data written by the registry, or, when the request failed (the error
// is taken), type 2 and the error's text, which the requester logs. An
// answer that its client's queue cannot take is answered as failed, so that
// a request never goes unanswered while the link has room for the note.
void answerRequest(CParamInterfaceBaseConnector* connector, const CString& context, std::uint32_t listenId,
                   std::uint32_t tag, std::uint32_t type, CWriteSeqBuffer& data, CError* failure) {
    if (!failure) {
        CParamInterfaceMessage message("registry-data");
        message.writeU32(listenId);
        message.writeU32(tag);
        message.writeU32(type);
        message.check(data.writeTo(message.stream()));
        if (!connector || (message.isWhole() && connector->sendToClient(clientOf(listenId), message.buffer())))
            return;
        failure = TRV_ERROR_CTX(context,
                                "@trvstr_CParamInterfaceBase_answerRequest_NotDelivered The answer of %1 bytes to "
                                "request %2 could not be queued for its editor.",
                                CString::fromInt64(message.getSize()), CString::fromInt(std::int32_t(tag)));
    }
    CString text = CError::getText(failure);
    if (text.length() > 0 && text.charAt(text.length() - 1) == U'\n') text = text.substring(0, text.length() - 1);
    CError::log(failure);
    CError::destroy(failure);
    CParamInterfaceMessage message("registry-data");
    message.writeU32(listenId);
    message.writeU32(tag);
    message.writeU32(kRequestFailed);
    message.writeString(text);
    if (connector) connector->sendToClient(clientOf(listenId), message.buffer());
}

}  // namespace

CError* CParamInterfaceBase::onRequestPreset() {
    std::uint32_t listenId = 0, tag = 0, factory = 0, index = 0, group = 0;
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &listenId), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &tag), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &factory), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &index), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &group), getFullName());
    CWriteSeqBuffer data;
    CAudioParamRegistry* registry = nullptr;
    if (CError* error = getRegistry(listenId, &registry)) {
        answerRequest(getBaseConnector(), getFullName(), listenId, tag, kPresetData, data,
                      TRV_FRAME_CTX(error, getFullName()));
        return nullptr;
    }
    CError* failure = registry->acquirePreset(factory != 0, std::int32_t(index), std::int32_t(group), data);
    answerRequest(getBaseConnector(), getFullName(), listenId, tag, kPresetData, data, failure);
    return nullptr;
}

CError* CParamInterfaceBase::onRequestBank() {
    std::uint32_t listenId = 0, tag = 0, factory = 0;
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &listenId), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &tag), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &factory), getFullName());
    CWriteSeqBuffer data;
    CAudioParamRegistry* registry = nullptr;
    if (CError* error = getRegistry(listenId, &registry)) {
        answerRequest(getBaseConnector(), getFullName(), listenId, tag, kBankData, data,
                      TRV_FRAME_CTX(error, getFullName()));
        return nullptr;
    }
    answerRequest(getBaseConnector(), getFullName(), listenId, tag, kBankData, data,
                  registry->acquireBank(factory != 0, data));
    return nullptr;
}
