/*
 * Carries the editor's side of the message link to a plug-in instance. init stores the default
 * layout, sends one request per layout value tagged with this client's id, and subscribes to the
 * group-names parameter when the attribute names one. Each answer arrives as a bound event; its
 * handler reads the payload from messageReader, checks it, stores it and fires the event again on
 * this object so other code can react. Visualisation messages are only forwarded to the installed
 * processor. Listens are kept in a map keyed by id so releaseLinks can end each one, and group
 * names are rendered from the cached description and values through the parameter's first
 * converter.
 */
#include "Audio/CAudioInterfaceClient.h"

#include "Audio/CAudioInterfaceDataProvider.h"
#include "Audio/CAudioInterfaceVizProcessor.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CError.h"
#include "Other/CParamInterfaceMessage.h"

// Each message name below runs the handler beside it; the four update names are also the events
// those handlers fire after storing a value.
TRV_CLASS_INFO_BEGIN(CAudioInterfaceClient)
    TRV_BIND_EVENT("start-viz", onStartViz);
    TRV_BIND_EVENT("stop-viz", onStopViz);
    TRV_BIND_EVENT("clear-client", onClearClient);
    TRV_BIND_EVENT("update-internal-channel-count", onUpdateInternalChannelCount);
    TRV_BIND_EVENT("update-group-count", onUpdateGroupCount);
    TRV_BIND_EVENT("update-io-channel-counts", onUpdateIoChannelCounts);
    TRV_BIND_EVENT("update-sample-rate", onUpdateSampleRate);
    TRV_BIND_EVENT("viz-data", onVizData);
    TRV_BIND_EVENT("export-slot-names", onExportSlotNames);
    TRV_BIND_EVENT("import-channel-labels", onImportChannelLabels);
TRV_CLASS_INFO_END

CAudioInterfaceClient::~CAudioInterfaceClient() { delete mGroupNamesInfo; }

CError* CAudioInterfaceClient::init() {
    // The base must be initialised first, since the requests below are sent through its link.
    TRV_CHECK_CTX(Super::init(), getFullName());
    // The defaults are written before the requests so the getters report a usable layout until the
    // answers arrive.
    mInternalChannels = 2;
    mGroups = 2;
    mInputChannels = 2;
    mOutputChannels = 2;
    mSidechainChannels = 0;
    mSampleRate = 44100.0;
    requestInternalChannelCount();
    requestGroupCount();
    requestIoChannelCounts();
    requestSampleRate();
    const CString& groupNames = getAttrStr("group-names-param");
    // Without the attribute no listener is registered, mGroupNamesInfo stays null and getGroupName
    // falls back to numbers.
    if (!groupNames.isEmpty()) listenParam(groupNames, &mGroupNamesListener);
    return nullptr;
}

void CAudioInterfaceClient::releaseLinks() {
    // Entries are not erased here, so their ids stay taken after the link is released.
    for (auto& node : mVizListens) {
        CParamInterfaceMessage message("unlisten-viz");
        message.writeI32(node.key);
        send(message);
    }
    Super::releaseLinks();
}

// ---------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------

void CAudioInterfaceClient::sendRequest(const char* name) {
    CParamInterfaceMessage message(name);
    message.writeI32(mClientId);
    send(message);
}

void CAudioInterfaceClient::requestInternalChannelCount() { sendRequest("request-internal-channel-count"); }

void CAudioInterfaceClient::requestGroupCount() { sendRequest("request-group-count"); }

void CAudioInterfaceClient::requestIoChannelCounts() { sendRequest("request-io-channel-counts"); }

void CAudioInterfaceClient::requestSampleRate() { sendRequest("request-sample-rate"); }

void CAudioInterfaceClient::requestExportSlotNames() { sendRequest("request-export-slot-names"); }

void CAudioInterfaceClient::requestVizData(double rate, double floor, const CArray<double>* lamps) {
    CParamInterfaceMessage message("request-viz-data");
    message.writeI32(mClientId);
    message.writeF64(rate);
    message.writeF64(floor);
    if (lamps) {
        // Lamps go as triples: a count of whole triples, then that many times three doubles. A
        // trailing partial triple is dropped, so 7 values send count 2 and the first 6 values.
        // Without lamps no count is written at all.
        message.writeU32(std::uint32_t(lamps->count() / 3));
        for (std::int32_t v = 0; v < lamps->count() / 3 * 3; ++v) message.writeF64((*lamps)[v]);
    }
    send(message);
}

std::uint32_t CAudioInterfaceClient::listenViz(std::uint32_t slot, const CString& name) {
    // nextId picks an id from the counter and the keys already held; on kNoId nothing is stored
    // and nothing is sent.
    const std::uint32_t id = nextId(mVizCounter, mVizListens);
    if (id == kNoId) return id;
    // The entry is stored before sending, so releaseLinks can end the listen even if no answer
    // ever comes.
    CVizListen& listen = mVizListens.findOrInsert(std::int32_t(id))->value;
    listen.slot = slot;
    listen.name = name;
    CParamInterfaceMessage message("listen-viz");
    message.writeU32(slot);
    message.writeString(name);
    message.writeU32(id);
    send(message);
    return id;
}

void CAudioInterfaceClient::unlistenViz(std::uint32_t listenId) {
    auto* node = mVizListens.find(std::int32_t(listenId));
    // An unknown id sends nothing and changes nothing.
    if (!node) return;
    CParamInterfaceMessage message("unlisten-viz");
    message.writeU32(listenId);
    send(message);
    // The node is erased only after the message has been sent.
    mVizListens.eraseNode(node);
}

CError* CAudioInterfaceClient::onImportChannelLabels() {
    CParamInterfaceMessage message("import-channel-labels");
    send(message);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Answers
// ---------------------------------------------------------------------------

CError* CAudioInterfaceClient::onClearClient() {
    // Without a processor the message is accepted and ignored.
    if (mVizProcessor) mVizProcessor->onClearClient();
    return nullptr;
}

CError* CAudioInterfaceClient::onStartViz() {
    if (mVizProcessor) mVizProcessor->onStartViz();
    return nullptr;
}

CError* CAudioInterfaceClient::onStopViz() {
    if (mVizProcessor) mVizProcessor->onStopViz();
    return nullptr;
}

CError* CAudioInterfaceClient::onVizData() {
    // A processor error is returned with this object's name as context; with no processor the
    // payload is left unread.
    if (mVizProcessor) TRV_CHECK_CTX(mVizProcessor->onVizData(messageReader), getFullName());
    return nullptr;
}

CError* CAudioInterfaceClient::onExportSlotNames() {
    if (mVizProcessor) TRV_CHECK_CTX(mVizProcessor->onExportSlotNames(messageReader), getFullName());
    return nullptr;
}

namespace {

// A count read from a message beyond what an instance has: the error that
// refuses it.
CError* countError(const CString& context, const char* what, std::uint32_t count, std::uint32_t limit) {
    // Count and limit are formatted as integers into the refusal text.
    return TRV_ERROR_CTX(context,
                         "@trvstr_CAudioInterfaceClient_countError Refused %1: %2 (at most %3).", CString(what),
                         CString::fromInt64(count), CString::fromInt64(limit));
}

}  // namespace

CError* CAudioInterfaceClient::updateCount(std::uint32_t& count, std::uint32_t limit, const char* event) {
    std::uint32_t value = 0;
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &value), getFullName());
    // The check comes before the store, so a refused value keeps the old count and fires no event;
    // a group count of 9 against kMaxGroups 8 returns an error and mGroups stays.
    if (value > limit) return countError(getFullName(), event, value, limit);
    count = value;
    TRV_CHECK_CTX(fireEvent(CString(event), false), getFullName());
    return nullptr;
}

CError* CAudioInterfaceClient::onUpdateInternalChannelCount() {
    return updateCount(mInternalChannels, CAudioInterfaceDataProvider::kMaxBusChannels,
                       "update-internal-channel-count");
}

CError* CAudioInterfaceClient::onUpdateGroupCount() {
    return updateCount(mGroups, CAudioInterfaceDataProvider::kMaxGroups, "update-group-count");
}

CError* CAudioInterfaceClient::onUpdateIoChannelCounts() {
    constexpr std::uint32_t kBus = CAudioInterfaceDataProvider::kMaxBusChannels;
    std::uint32_t inputs = 0, outputs = 0, sidechain = 0;
    // All three values are read before any check, so a short payload fails without changing any
    // count.
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &inputs), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &outputs), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &sidechain), getFullName());
    // The inputs are the main bus's channels and then the sidechain's.
    if (sidechain > kBus) return countError(getFullName(), "sidechain channels", sidechain, kBus);
    // inputs < sidechain is tested first so the unsigned subtraction cannot wrap. With a sidechain
    // of 2, 18 inputs leave 16 main channels and pass, while 1 input is refused, reporting a limit
    // of 18.
    if (inputs < sidechain || inputs - sidechain > kBus)
        return countError(getFullName(), "input channels", inputs, sidechain + kBus);
    if (outputs > kBus) return countError(getFullName(), "output channels", outputs, kBus);
    // The three counts are stored together, only after every check passed.
    mInputChannels = inputs;
    mOutputChannels = outputs;
    mSidechainChannels = sidechain;
    TRV_CHECK_CTX(fireEvent(CString("update-io-channel-counts"), false), getFullName());
    return nullptr;
}

CError* CAudioInterfaceClient::onUpdateSampleRate() {
    std::uint32_t sequence = 0;
    double rate = 0.0;
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &sequence), getFullName());
    // The rate is read as a one-element f64 array.
    TRV_CHECK_CTX(CAudioStreamIO::readF64Array(messageReader, &rate, 1), getFullName());
    // An answer overtaken by a newer broadcast (or the other way round)
    // arrives with a lower number.
    if (std::int32_t(sequence) < std::int32_t(mSampleRateSequence)) return nullptr;
    // An equal number is accepted, so a repeated answer stores the rate again and fires the event
    // again. With 7 last accepted, 5 is dropped while 7 or 8 is taken.
    mSampleRateSequence = sequence;
    mSampleRate = rate;
    TRV_CHECK_CTX(fireEvent(CString("update-sample-rate"), false), getFullName());
    return nullptr;
}

// ---------------------------------------------------------------------------
// Group names
// ---------------------------------------------------------------------------

CError* CAudioInterfaceClient::CGroupNamesParamListener::onParamInfo(CInputStream& reader) {
    std::uint32_t hasDescription = 0;
    // A nonzero flag means a description follows; readNew replaces the owned description from the
    // stream, and the cached values are kept.
    TRV_CHECK_CTX(CAudioStreamIO::readU32(reader, &hasDescription), client->getFullName());
    if (hasDescription != 0) {
        TRV_CHECK_CTX(CAudioParamInfo::readNew(client->mGroupNamesInfo, reader), client->getFullName());
        return nullptr;
    }
    // A zero flag drops both the description and the values, so getGroupName then returns numbers.
    delete client->mGroupNamesInfo;
    client->mGroupNamesInfo = nullptr;
    client->mGroupNameValues.clear();
    return nullptr;
}

void CAudioInterfaceClient::CGroupNamesParamListener::onParamValues(const CAudioParamValueBlock& block) {
    const CAudioParamInfo* info = client->mGroupNamesInfo;
    // Values that come before any description, or in a format other than the description's, are
    // ignored.
    if (!info || block.format != info->getFormat()) return;
    client->mGroupNameValues.applyValues(block);
}

CString CAudioInterfaceClient::getGroupName(std::int32_t group) const {
    const CAudioParamInfo* info = mGroupNamesInfo;
    // The number is built first because every early return uses it; group 0 gives "1".
    const CString number = CString::fromInt(group + 1);
    // A description without values per element names nothing.
    if (!info || info->elementSize <= 0 || group < 0 || info->converters.count() < 1 || !info->converters[0])
        return number;

    // Element `group` of group 0 when the values hold it, else the default
    // element of that index, else the first default. Each value is read with
    // the items of the storage it comes from.
    const CAudioParamStorage& values = mGroupNameValues;
    const CAudioParamData* items = nullptr;
    double value = 0.0;
    // With an element size of 3, group 2 reads index 6 of group 0's values, and the converter is
    // given the items of that same storage.
    if (values.isFormatted() && values.getGroupCount() >= 1 && values.getElementCount(0) > group &&
        values.getGroupValues(0)) {
        value = values.getGroupValues(0)[std::size_t(group) * std::size_t(values.getFormat().elementSize)];
        items = &values.getData();
    } else {
        const CAudioParamStorage& defaults = info->defaults;
        const std::int32_t count = defaults.getDefValueCount();
        if (count <= 0 || !defaults.getDefValues()) return number;
        // With 4 defaults and an element size of 2 there are 2 elements: group 1 reads index 2,
        // and group 5 falls back to index 0.
        const std::int32_t elements = count / info->elementSize;
        value = defaults.getDefValues()[elements > group ? std::size_t(group) * std::size_t(info->elementSize) : 0];
        items = &defaults.getData();
    }
    // Converter 0 renders the value as element 0 in full form.
    return info->converters[0]->valueToText(*info, 0, items, CAudioParamConverter::kFormFull, value);
}
