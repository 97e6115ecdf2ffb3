// The registry and preset operations of the editor-side endpoint: the
// subscriptions of the editor's preset views, the commands they send, and
// the lists and preset data that come back to them.

#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/CStringArray.h"
#include "Other/CParamInterfaceClient.h"
#include "Other/CParamInterfaceMessage.h"
#include "Other/CParamInterfaceRegistryListener.h"

namespace {

// The "registry-data" types.
constexpr std::uint32_t kBankDataType = 0;
constexpr std::uint32_t kPresetDataType = 1;
constexpr std::uint32_t kRequestFailedType = 2;

}  // namespace

// The two answers the audio side sends to this endpoint, each routed to its handler by message
// name.
void CParamInterfaceClient::bindRegistryMessages(CClassInfo* info) {
    using ThisClass = CParamInterfaceClient;
    TRV_BIND_EVENT("update-registry", onUpdateRegistry);
    TRV_BIND_EVENT("registry-data", onRegistryData);
}

// ---------------------------------------------------------------------------
// Subscriptions
// ---------------------------------------------------------------------------

void CParamInterfaceClient::listenRegistry(const CString& registryName, CParamInterfaceRegistryListener* listener,
                                           std::uint32_t* listenId) {
    // The id is the subscription's key and travels in every command and answer. The caller's
    // listenId receives it even when it is kNoId, in which case nothing is recorded or sent.
    const std::uint32_t id = nextId(mRegistryCounter, mRegistrySubscriptions);
    if (listenId) *listenId = id;
    if (id == kNoId) return;
    // The record exists before the request goes out, so any answer to it finds its listener.
    CRegistrySubscription& record = mRegistrySubscriptions.findOrInsert(std::int32_t(id))->value;
    record.name = registryName;
    record.listener = listener;
    CParamInterfaceMessage message("listen-registry");
    message.writeString(registryName);
    message.writeU32(id);
    send(message);
    // Only the acknowledgement of the request; the lists themselves arrive later through
    // onUpdateRegistry.
    if (listener) listener->onRegistryListen();
}

void CParamInterfaceClient::unlistenRegistry(std::uint32_t listenId) {
    // An unknown id sends nothing.
    auto* node = mRegistrySubscriptions.find(std::int32_t(listenId));
    if (!node) return;
    CParamInterfaceMessage message("unlisten-registry");
    message.writeU32(listenId);
    send(message);
    // Erased after the message is sent. From then on, both handlers find no record and drop any
    // answer that still arrives for this id.
    mRegistrySubscriptions.eraseNode(node);
}

void CParamInterfaceClient::unlistenRegistries() {
    // The audio side is told to end every subscription, but the records stay in
    // mRegistrySubscriptions, so answers already under way still reach their listeners.
    for (auto& entry : mRegistrySubscriptions) {
        CParamInterfaceMessage message("unlisten-registry");
        message.writeU32(std::uint32_t(entry.key));
        send(message);
    }
}

CParamInterfaceRegistryListener* CParamInterfaceClient::findRegistryListener(std::uint32_t listenId) const {
    // Null both for an unknown id and for a subscription made without a listener.
    const CRegistrySubscription* record = mRegistrySubscriptions.findValue(std::int32_t(listenId));
    return record ? record->listener : nullptr;
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

void CParamInterfaceClient::setCurrentProgram(std::uint32_t listenId, std::int32_t index) {
    // The fields follow the order in which the audio side's handler reads them: the listen id
    // first, then the program index.
    CParamInterfaceMessage message("set-current-program");
    message.writeU32(listenId);
    message.writeI32(index);
    send(message);
}

void CParamInterfaceClient::renamePreset(std::uint32_t listenId, std::int32_t index, const CString& name) {
    CParamInterfaceMessage message("rename-preset");
    message.writeU32(listenId);
    message.writeI32(index);
    // writeName cuts an overlong name at a character boundary instead of failing the whole
    // message.
    message.writeName(name);
    send(message);
}

void CParamInterfaceClient::activateFactoryPreset(std::uint32_t listenId, std::int32_t index) {
    CParamInterfaceMessage message("activate-factory-preset");
    message.writeU32(listenId);
    message.writeI32(index);
    send(message);
}

bool CParamInterfaceClient::activatePreset(std::uint32_t listenId, const CAudioPreset& preset, std::uint32_t group) {
    CParamInterfaceMessage message("activate-preset");
    message.writeU32(listenId);
    message.writeU32(group);
    // If preset.save fails, check empties the message, so nothing goes out.
    message.check(preset.save(message.stream()));
    return send(message);
}

void CParamInterfaceClient::requestPreset(std::uint32_t listenId, std::uint32_t tag, bool factory, std::int32_t index,
                                          std::uint32_t group) {
    CParamInterfaceMessage message("request-preset");
    message.writeU32(listenId);
    // The tag comes back unchanged in "registry-data", so the listener can match the answer to
    // this request; factory travels as u32 0 or 1.
    message.writeU32(tag);
    message.writeU32(factory ? 1 : 0);
    message.writeI32(index);
    message.writeU32(group);
    send(message);
}

void CParamInterfaceClient::requestBank(std::uint32_t listenId, std::uint32_t tag, bool factory) {
    CParamInterfaceMessage message("request-bank");
    message.writeU32(listenId);
    message.writeU32(tag);
    // The answer arrives as bank data carrying the same tag.
    message.writeU32(factory ? 1 : 0);
    send(message);
}

void CParamInterfaceClient::setDefaultPreset(std::uint32_t listenId, const CAudioPreset& preset) {
    CParamInterfaceMessage message("set-default-preset");
    message.writeU32(listenId);
    message.check(preset.save(message.stream()));
    send(message);
}

void CParamInterfaceClient::activateDefaultPreset(std::uint32_t listenId) {
    CParamInterfaceMessage message("activate-default-preset");
    message.writeU32(listenId);
    send(message);
}

void CParamInterfaceClient::exchangeShadowPreset(std::uint32_t listenId) {
    CParamInterfaceMessage message("exchange-shadow-preset");
    message.writeU32(listenId);
    send(message);
}

void CParamInterfaceClient::updateShadowPreset(std::uint32_t listenId) {
    CParamInterfaceMessage message("update-shadow-preset");
    message.writeU32(listenId);
    send(message);
}

// ---------------------------------------------------------------------------
// Answers
// ---------------------------------------------------------------------------

CError* CParamInterfaceClient::onUpdateRegistry() {
    std::uint32_t listenId = 0;
    // A failed read returns its error through TRV_CHECK_CTX and ends the handler.
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &listenId), getFullName());
    // A list for a subscription that has ended meanwhile is not read.
    const CRegistrySubscription* record = mRegistrySubscriptions.findValue(std::int32_t(listenId));
    if (!record) return nullptr;
    // The listener may be null; the list is then still read through to the end of the message.
    CParamInterfaceRegistryListener* listener = record->listener;

    std::uint32_t factory = 0, current = 0, count = 0;
    CString registryId;
    CStringArray names;
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &factory), getFullName());
    TRV_CHECK_CTX(messageReader.readString(registryId), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &current), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &count), getFullName());
    // Names are read one by one: a count beyond the data ends in a read
    // error, never in a large allocation.
    for (std::uint32_t i = 0; i < count; ++i) {
        CString name;
        TRV_CHECK_CTX(messageReader.readString(name), getFullName());
        names.addCopy(name);
    }
    // The current program is one of the names, or -1 for none; an index
    // beyond the names is taken as none (an empty list has none anyway).
    std::int32_t currentIndex = std::int32_t(current);
    if (currentIndex < -1 || currentIndex >= names.count()) {
        if (names.count() > 0)
            logFormat(getFullName(), "Current program %d outside the %d names of listen id %u; none is current.",
                      int(currentIndex), int(names.count()), unsigned(listenId));
        currentIndex = -1;
    }
    // Any nonzero factory field counts as true.
    if (listener) listener->onRegistryUpdate(factory != 0, registryId, names, currentIndex);
    return nullptr;
}

CError* CParamInterfaceClient::onRegistryData() {
    std::uint32_t listenId = 0, tag = 0, type = 0;
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &listenId), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &tag), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &type), getFullName());
    // The header is read before the lookup; for an ended subscription the payload is left unread
    // and no error is returned.
    const CRegistrySubscription* record = mRegistrySubscriptions.findValue(std::int32_t(listenId));
    if (!record) return nullptr;
    CParamInterfaceRegistryListener* listener = record->listener;

    if (type == kRequestFailedType) {
        // The audio side could not serve the request: it goes to the log,
        // with the audio side's own lines after this one.
        CString text;
        TRV_CHECK_CTX(messageReader.readString(text), getFullName());
        // The error is built only to be logged, never returned, so a failed request does not fail
        // the handling of the message.
        CError* error = TRV_ERROR_CTX(getFullName(),
                                      "@trvstr_CParamInterfaceClient_onRegistryData_RequestFailed Registry request %1 "
                                      "of listen id %2 failed.",
                                      CString::fromInt(std::int32_t(tag)), CString::fromInt(std::int32_t(listenId)));
        CStringArray lines;
        CString::split(text, lines, U'\n', true, true);
        // Each line of the audio side's text, split at newlines, is added to the error; null
        // entries are skipped.
        for (const CString* line : lines)
            if (line) error->lines.addCopy(*line);
        CError::log(error);
        CError::destroy(error);
        return nullptr;
    }
    if (type == kBankDataType) {
        CAudioPresetBank bank;
        // A bank that fails to load, or a listener that returns an error, ends the handler with
        // that error.
        TRV_CHECK_CTX(bank.load(messageReader), getFullName());
        if (listener) TRV_CHECK_CTX(listener->onBankData(tag, bank), getFullName());
        return nullptr;
    }
    // Every type other than bank and request-failed reaches the preset branch below. The assertion
    // keeps the three constants distinct.
    static_assert(kPresetDataType != kBankDataType && kPresetDataType != kRequestFailedType);
    // The preset lives only for this call, which is why the listener's data is valid during the
    // call only.
    CAudioPreset preset;
    TRV_CHECK_CTX(preset.load(messageReader), getFullName());
    if (listener) TRV_CHECK_CTX(listener->onPresetData(tag, preset), getFullName());
    return nullptr;
}
