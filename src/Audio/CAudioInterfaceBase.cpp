/*
 * Answers editors' messages over the base connector with messages built on the stack; each sender
 * reads the data provider or the visualisation collector at that moment and falls back to fixed
 * values when either is absent. Visualisation listens are kept per listen id in mVizListens and
 * handed back to the collector once, in releaseLinks, after which mVizReleased makes later listens
 * and unlistens no-ops. Viz-data answers are filtered per client with three maps (last quiet time,
 * last request time and when it moved, readings sent), all under mutex. clearClient only raises an
 * atomic flag that the next viz-data request acts on.
 */
#include "Audio/CAudioInterfaceBase.h"

#include "Audio/CAudioInterfaceDataProvider.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioVizCollector.h"
#include "Core/CError.h"
#include "Core/CScopedLock.h"
#include "Other/CParamInterface.h"
#include "Other/CParamInterfaceMessage.h"
#include "Platform/CMonotonicClock.h"

// Binds each editor message name to its handler; the handlers that only need a client id go
// through answerRequest.
TRV_CLASS_INFO_BEGIN(CAudioInterfaceBase)
    TRV_BIND_EVENT("listen-viz", onListenViz);
    TRV_BIND_EVENT("unlisten-viz", onUnlistenViz);
    TRV_BIND_EVENT("request-viz-data", onRequestVizData);
    TRV_BIND_EVENT("request-export-slot-names", onRequestExportSlotNames);
    TRV_BIND_EVENT("request-internal-channel-count", onRequestInternalChannelCount);
    TRV_BIND_EVENT("request-group-count", onRequestGroupCount);
    TRV_BIND_EVENT("request-io-channel-counts", onRequestIoChannelCounts);
    TRV_BIND_EVENT("request-sample-rate", onRequestSampleRate);
    TRV_BIND_EVENT("import-channel-labels", onImportChannelLabels);
TRV_CLASS_INFO_END

namespace {

// What the editors are told without a data provider.
constexpr double kDefaultSampleRate = 44100.0;

}  // namespace

// Only the listener object is freed here; its own destructor detaches it first.
CAudioInterfaceBase::~CAudioInterfaceBase() { delete mExportSlotNameListener; }

CError* CAudioInterfaceBase::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());
    CAudioVizCollector* viz = nullptr;
    // A missing or unfound viz-collector ends init with the error before any listener is created.
    TRV_CHECK_CTX(findObjectByAttr(&viz, CString("viz-collector"), true), getFullName());
    mVizCollector = viz;
    // init may run again: the previous listener is freed before a new one is attached, so at most
    // one hears the collector.
    delete mExportSlotNameListener;
    mExportSlotNameListener = new CExportSlotNameListener(this);
    // Attached under the collector's export-names update id, so its onUpdate runs when the
    // collector announces new export slot names.
    mExportSlotNameListener->attach(viz, std::uint64_t(CAudioVizCollector::kExportNamesUpdateId));
    return nullptr;
}

void CAudioInterfaceBase::releaseLinks() {
    // Detached before the listens are handed back; the listener object itself stays until the
    // destructor or the next init.
    if (mExportSlotNameListener) mExportSlotNameListener->detach();
    {
        CScopedLock<CRecursiveMutex> guard(mutex);
        // mVizReleased is set even without a collector, so a second releaseLinks and every later
        // handler skip the collector; the entries remain, and getVizListenCount still counts them.
        if (mVizCollector && !mVizReleased) {
            for (auto& node : mVizListens) {
                const CVizListen& listen = node.value;
                // Source entries hold the pointer from getSource; slot entries hold the index and
                // name they were listened with, which unlistenSlot needs back.
                if (listen.slot == kSourceByName)
                    mVizCollector->unlistenSource(listen.source);
                else
                    mVizCollector->unlistenSlot(listen.slot, listen.name);
            }
        }
        mVizReleased = true;
    }
    Super::releaseLinks();
}

// Runs in the thread writing a viz-data, so the new names reach every client ahead of that answer.
void CAudioInterfaceBase::CExportSlotNameListener::onUpdate(const CUpdateInfo*) { owner->exportSlotNames(kAllClients); }

void CAudioInterfaceBase::setDataProvider(CAudioInterfaceDataProvider* provider) { mProvider = provider; }

// Edit gestures are dropped when no provider is set.
void CAudioInterfaceBase::beginParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) {
    if (mProvider) mProvider->beginParamEdit(param, group, element);
}

void CAudioInterfaceBase::endParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) {
    if (mProvider) mProvider->endParamEdit(param, group, element);
}

std::int32_t CAudioInterfaceBase::getVizListenCount() {
    CScopedLock<CRecursiveMutex> guard(mutex);
    return mVizListens.count();
}

// ---------------------------------------------------------------------------
// Messages to the editors
// ---------------------------------------------------------------------------

void CAudioInterfaceBase::sendEmpty(const char* name, std::int32_t client) {
    // Every sender returns quietly when no connector is available; nothing is kept to send later.
    CParamInterfaceBaseConnector* connector = getBaseConnector();
    if (!connector) return;
    CParamInterfaceMessage message(name);
    connector->sendToClient(client, message.buffer());
}

void CAudioInterfaceBase::clearClient() {
    // The editors reset their readings: the next ones go to them again.
    mForgetSentViz.store(true, std::memory_order_release);
    sendEmpty("clear-client", kAllClients);
}

void CAudioInterfaceBase::startViz(std::int32_t client) { sendEmpty("start-viz", client); }

void CAudioInterfaceBase::stopViz(std::int32_t client) { sendEmpty("stop-viz", client); }

void CAudioInterfaceBase::exportSlotNames(std::int32_t client) {
    CParamInterfaceBaseConnector* connector = getBaseConnector();
    if (!connector) return;
    CParamInterfaceMessage message("export-slot-names");
    // Without a collector the payload is a single u32 zero in place of the collector's name list.
    if (mVizCollector)
        message.check(mVizCollector->writeExportSlotNames(message.stream()));
    else
        message.writeU32(0);
    connector->sendToClient(client, message.buffer());
}

void CAudioInterfaceBase::updateInternalChannelCount(std::int32_t client) {
    CParamInterfaceBaseConnector* connector = getBaseConnector();
    if (!connector) return;
    CParamInterfaceMessage message("update-internal-channel-count");
    // Without a provider the defaults are 1 internal channel and 1 group.
    message.writeU32(std::uint32_t(mProvider ? mProvider->getInternalChannelCount() : 1));
    connector->sendToClient(client, message.buffer());
}

void CAudioInterfaceBase::updateGroupCount(std::int32_t client) {
    CParamInterfaceBaseConnector* connector = getBaseConnector();
    if (!connector) return;
    CParamInterfaceMessage message("update-group-count");
    message.writeU32(std::uint32_t(mProvider ? mProvider->getGroupCount() : 1));
    connector->sendToClient(client, message.buffer());
}

void CAudioInterfaceBase::updateIoChannelCounts(std::int32_t client) {
    // May run on the audio thread: the provider reads under the audio
    // environment's spin lock, the message is queued under the connector's.
    CParamInterfaceBaseConnector* connector = getBaseConnector();
    if (!connector) return;
    CParamInterfaceMessage message("update-io-channel-counts");
    // Defaults without a provider: 1 input, 1 output, 0 sidechain channels.
    message.writeU32(std::uint32_t(mProvider ? mProvider->getInputChannelCount() : 1));
    message.writeU32(std::uint32_t(mProvider ? mProvider->getOutputChannelCount() : 1));
    message.writeU32(std::uint32_t(mProvider ? mProvider->getSidechainChannelCount() : 0));
    connector->sendToClient(client, message.buffer());
}

void CAudioInterfaceBase::updateSampleRate(std::int32_t client) {
    CParamInterfaceBaseConnector* connector = getBaseConnector();
    if (!connector) return;
    // The mutex spans increment, build and queue, so of two senders numbering 5 and 6, the message
    // with 6 is queued after the one with 5.
    CScopedLock<CRecursiveMutex> guard(messageMutex);
    ++sampleRateSequence;
    CParamInterfaceMessage message("update-sample-rate");
    message.writeU32(sampleRateSequence);
    message.writeF64(mProvider ? mProvider->getSampleRate() : kDefaultSampleRate);
    connector->sendToClient(client, message.buffer());
}

void CAudioInterfaceBase::resendClientState(std::int32_t client) {
    // The base's state goes first; each sender after it reads the provider afresh, so the client
    // gets the current layout and rate.
    Super::resendClientState(client);
    updateInternalChannelCount(client);
    updateGroupCount(client);
    updateIoChannelCounts(client);
    updateSampleRate(client);
    exportSlotNames(client);
}

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

CError* CAudioInterfaceBase::answerRequest(void (CAudioInterfaceBase::*answer)(std::int32_t)) {
    // A client id that fails to read ends the request with the error, and no answer is sent.
    std::int32_t client = 0;
    TRV_CHECK_CTX(CAudioStreamIO::readI32(messageReader, &client), getFullName());
    (this->*answer)(client);
    return nullptr;
}

CError* CAudioInterfaceBase::onListenViz() {
    std::uint32_t slot = 0;
    CString name;
    std::int32_t listenId = 0;
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &slot), getFullName());
    TRV_CHECK_CTX(messageReader.readString(name), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readI32(messageReader, &listenId), getFullName());

    CScopedLock<CRecursiveMutex> guard(mutex);
    // Nothing happens without a collector, after release, or for an id in use: the first listen
    // under an id stays, and the collector is not asked again.
    if (!mVizCollector || mVizReleased || mVizListens.contains(listenId)) return nullptr;
    CVizListen& listen = mVizListens.findOrInsert(listenId)->value;
    listen.slot = slot;
    if (slot == kSourceByName) {
        // A source listen keeps no name; unlisten uses the stored source pointer.
        listen.source = mVizCollector->getSource(name);
        mVizCollector->listenSource(listen.source);
    } else {
        listen.name = name;
        mVizCollector->listenSlot(slot, name);
    }
    return nullptr;
}

CError* CAudioInterfaceBase::onUnlistenViz() {
    std::int32_t listenId = 0;
    TRV_CHECK_CTX(CAudioStreamIO::readI32(messageReader, &listenId), getFullName());
    CScopedLock<CRecursiveMutex> guard(mutex);
    auto* node = mVizListens.find(listenId);
    // Unknown ids are ignored; after release the entry is kept too, since the collector already
    // had every listen back.
    if (!node || mVizReleased) return nullptr;
    if (node->value.slot == kSourceByName)
        mVizCollector->unlistenSource(node->value.source);
    else
        mVizCollector->unlistenSlot(node->value.slot, node->value.name);
    mVizListens.eraseNode(node);
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestVizData() {
    std::int32_t client = 0;
    double rate = 0.0;
    TRV_CHECK_CTX(CAudioStreamIO::readI32(messageReader, &client), getFullName());
    // The floor and lamps after the rate are optional and detected from the bytes left in the
    // payload.
    TRV_CHECK_CTX(CAudioStreamIO::readF64Array(messageReader, &rate, 1), getFullName());
    // The client's shown floor follows when it sends one.
    double floor = 0.0;
    std::uint64_t left = 0;
    // If getBytesLeft fails or fewer than 8 bytes remain, floor stays 0.
    if (messageReader.getBytesLeft(&left) && left >= 8)
        TRV_CHECK_CTX(CAudioStreamIO::readF64Array(messageReader, &floor, 1), getFullName());
    // Then its lamps when it sends them; more than a meter may have: none.
    double lamps[3 * CAudioVizDataMeter::kMaxLamps];
    std::uint32_t lampCount = 0;
    if (messageReader.getBytesLeft(&left) && left >= 4) {
        TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &lampCount), getFullName());
        // A count above kMaxLamps is treated as no lamps: the following read then takes zero
        // doubles.
        if (lampCount > std::uint32_t(CAudioVizDataMeter::kMaxLamps)) lampCount = 0;
        TRV_CHECK_CTX(CAudioStreamIO::readF64Array(messageReader, lamps, 3 * lampCount), getFullName());
    }
    CParamInterfaceBaseConnector* connector = getBaseConnector();
    // The payload is read before the connector check, so a malformed request fails even without a
    // link.
    if (!connector || !mVizCollector) return nullptr;
    // New export slot names found while the payload is written go to every
    // client from inside writeVizData, ahead of this answer.
    CParamInterfaceMessage message("viz-data");
    // start marks where the payload begins, so the quiet test below measures only what
    // writeVizData wrote.
    const std::uint32_t start = message.buffer().getSize();
    double time = 0.0;
    bool fresh = false;
    {
        CScopedLock<CRecursiveMutex> guard(mutex);
        // A clearClient since the last request drops the sent readings of every client, not just
        // this one.
        if (mForgetSentViz.exchange(false, std::memory_order_acq_rel)) mSentVizReadings.clear();
        CVizSentReadings& sent = mSentVizReadings.findOrInsert(client)->value;
        sent.setFloor(floor);
        sent.setLamps(lamps, std::int32_t(lampCount));
        // time receives the block end time the collector reports, and fresh tells whether the
        // frames' last readings differ from what sent records the client shows.
        message.check(mVizCollector->writeVizData(message.stream(), rate, client, &time, &sent, &fresh));
        // Only the f64 time and the u32 terminator: no frames.
        constexpr std::uint32_t kQuietSize = 8 + 4;
        // Example: exactly 12 bytes written means only the f64 time and the u32 terminator, so no
        // frames; any larger size means frames were written.
        const bool quiet = message.buffer().getSize() - start == kQuietSize;
        const std::uint64_t now = CMonotonicClock::now();
        const bool known = mRequestVizTimes.findValue(client) != nullptr;
        CVizRequestTime& request = mRequestVizTimes.findOrInsert(client)->value;
        // movedAt changes only when the reported time differs from the previous request's, so it
        // records when blocks last advanced as this client saw them.
        if (!known || request.time != time) {
            request.time = time;
            request.movedAt = now;
        }
        // With kNoBlocksForNs at 0.5 s, a time unchanged for 0.2 s still counts as processing, one
        // unchanged for 0.6 s does not; a client's first request is never counted as processing.
        const bool processing = known && now - request.movedAt < kNoBlocksForNs;
        if (!quiet) {
            // Frames reset the quiet record, so the next quiet answer for this client is sent even
            // if its time was answered quietly before.
            mQuietVizTimes.erase(client);
            // The last reading of each kind shows as the one the editor
            // shows: it keeps showing those while no newer answer comes.
            if (!fresh) return nullptr;
        } else {
            // Frames come at the rate asked for, blocks at the host's period:
            // a request between two of them finds none while the instance
            // processes. Only an instance whose blocks stopped has no
            // readings now; before, an answer without frames (a few a second
            // from the timing alone) made the same readings news again and
            // kept the editor's timers from slowing.
            if (processing) return nullptr;
            // A quiet answer at a time already answered quietly is dropped: one quiet answer per
            // stalled time, then nothing until the time moves or frames come.
            const double* last = mQuietVizTimes.findValue(client);
            if (last && *last == time) return nullptr;
            mQuietVizTimes.findOrInsert(client)->value = time;
            // The editor lets its readings run out now: the next ones go
            // to it whatever they are.
            sent.clear();
        }
    }
    // Sent after the mutex is released; only answers that passed the filters above reach this
    // point.
    connector->sendToClient(client, message.buffer());
    return nullptr;
}

void CAudioInterfaceBase::releaseClient(std::int32_t client) {
    {
        CScopedLock<CRecursiveMutex> guard(mutex);
        // All three per-client records go, so a client id seen again later is handled like a first
        // request.
        mQuietVizTimes.erase(client);
        mRequestVizTimes.erase(client);
        mSentVizReadings.erase(client);
        // The records queued since its last request are no longer kept for it.
        if (mVizCollector && !mVizReleased) mVizCollector->forgetReader(client);
    }
    // The base's release runs after this class's mutex scope has ended.
    CParamInterfaceBase::releaseClient(client);
}

// Each of these handlers reads the client id and answers that client alone, through answerRequest.
CError* CAudioInterfaceBase::onRequestExportSlotNames() { return answerRequest(&CAudioInterfaceBase::exportSlotNames); }

CError* CAudioInterfaceBase::onRequestInternalChannelCount() {
    return answerRequest(&CAudioInterfaceBase::updateInternalChannelCount);
}

CError* CAudioInterfaceBase::onRequestGroupCount() { return answerRequest(&CAudioInterfaceBase::updateGroupCount); }

CError* CAudioInterfaceBase::onRequestIoChannelCounts() {
    return answerRequest(&CAudioInterfaceBase::updateIoChannelCounts);
}

CError* CAudioInterfaceBase::onRequestSampleRate() { return answerRequest(&CAudioInterfaceBase::updateSampleRate); }

CError* CAudioInterfaceBase::onImportChannelLabels() {
    // Without a provider the import is skipped, and no error is returned.
    if (mProvider) mProvider->importChannelLabels();
    return nullptr;
}
