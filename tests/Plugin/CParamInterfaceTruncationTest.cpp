// Messages of the parameter, visualisation and layout handlers that end
// early: every prefix of a valid payload fails with the reader's error and
// changes nothing, on the audio side and on the editor side.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Audio/CAudioSpinLock.h"
#include "Audio/CAudioVizCollector.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Plugin/EditorLinkTestSupport.h"
#include "Plugin/ParamLinkTestSupport.h"
#include "Plugin/WrapperParamSupport.h"

using linktest::EditorLink;
using linktest::kToEditor;
using msgbytes::MessageBytes;
using msgbytes::message;
using paramlink::blockBytes;
using paramlink::RecordingListener;
using paramlink::RecordingProvider;
using wrappertest::makeBoundWrapper;
using wrappertest::numbersOf;
using wrappertest::errorLines;

namespace {

// The name given to the parameter both tests take from the collector; its numbers are the state
// that no cut message may change.
const char* const kParamInterfaceTruncationEdits = "plugin.test.edits";

// One handler under test: the message name and a complete payload it accepts, of which the loops
// send only the proper prefixes.
struct Case {
    const char* name;
    MessageBytes payload;
};

// Copies the bytes into a string so that a ready-made value block can be spliced into another
// payload with raw().
std::string text(const MessageBytes& bytes) { return std::string(bytes.bytes().begin(), bytes.bytes().end()); }

// Returns the first n bytes as a new body; callers keep n below the size, so n = 0 gives an empty
// body and the whole payload never comes from here.
MessageBytes prefixOf(const MessageBytes& payload, std::size_t n) {
    return MessageBytes().raw(std::string(payload.bytes().begin(), payload.bytes().begin() + std::ptrdiff_t(n)));
}

// The reader's error, or the value block's own for values that the data
// cannot hold.
bool isShortRead(const std::string& error) {
    // A substring search: an error counts if it contains either phrase anywhere in its lines.
    return error.find("Premature end of memory resource while reading") != std::string::npos ||
           error.find("exceeds the data") != std::string::npos;
}

}  // namespace

TEST(ParamInterfaceTruncation, EveryPrefixOfAnAudioSidePayloadFailsAndChangesNothing) {
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    // Its numbers are read before and after each message; a change would mean a cut change-param
    // or reset-param took effect.
    CAudioParam* edits = paramlink::borrowedParam(w->collector(), kParamInterfaceTruncationEdits, "plugin.modMain.io-params.in-routing");
    // The recording provider stands in for the wrapper as data provider, so any request that
    // reached it would show in begins.
    RecordingProvider provider;
    w->interfaceBase->setDataProvider(&provider);
    EditorLink e(*w);
    RecordingListener listener;
    // This listen id and the undo id are what the unlisten, change and reset payloads refer to,
    // which keeps those payloads valid when whole.
    const std::int32_t id = e.client->listenParam(CString(kParamInterfaceTruncationEdits), &listener);
    const std::uint32_t undo = e.client->createUndoData(CString("Edit"), 0, 0xFFFFFFFF);
    // The tick delivers the listen and the undo data; clearing the recorder then leaves only what
    // the cut messages cause for the check after the loops.
    e.tick();
    e.recorder.clear();
    CAudioVizCollector* viz = w->processContext.vizCollector;
    // Takes the pending visualisation listen changes under the handoff lock, deletes them and
    // returns their count, so each call empties the list.
    auto pendingListens = [&] {
        CAudioSpinLockGuard guard(w->env->handoffLock);
        CAudioVizListenChangeList* pending = viz->takePendingChangesLocked();
        const int n = pending ? pending->entries.count() : 0;
        delete pending;
        return n;
    };
    // Drains what the setup queued, so later calls count only changes a cut message made.
    pendingListens();
    const std::vector<double> values = numbersOf(edits);
    const std::int32_t listens = w->interfaceBase->getParamListenCount();
    const std::uint32_t sequence = w->interfaceBase->sampleRateSequence;

    const Case cases[] = {
        {"listen-param", MessageBytes().str("plugin.test.other").u32(77)},
        {"unlisten-param", MessageBytes().u32(std::uint32_t(id))},
        {"change-param", MessageBytes().u32(std::uint32_t(id)).u32(undo).raw(text(blockBytes(0, 0, {9}, 1, 0, 1, 0)))},
        {"reset-param", MessageBytes().u32(std::uint32_t(id)).u32(0).u32(0).u32(undo).u32(1)},
        {"listen-viz", MessageBytes().u32(0xFFFFFFFF).str("plugin.modMain.modMeterOut").u32(5)},
        {"unlisten-viz", MessageBytes().u32(5)},
        {"request-viz-data", MessageBytes().u32(0).f64(30.0)},
        {"request-export-slot-names", MessageBytes().u32(0)},
        {"request-internal-channel-count", MessageBytes().u32(0)},
        {"request-group-count", MessageBytes().u32(0)},
        {"request-io-channel-counts", MessageBytes().u32(0)},
        {"request-sample-rate", MessageBytes().u32(0)},
    };
    auto* connector = w->interfaceBase->getBaseConnector();
    for (const Case& c : cases) {
        // A payload of k bytes gives k messages, from an empty body up to one byte short.
        for (std::size_t n = 0; n < c.payload.size(); ++n) {
            SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(n) + " bytes");
            const MessageBytes bytes = message(c.name, prefixOf(c.payload, n));
            CMemoryReader reader(bytes.bytes().data(), std::int32_t(bytes.size()));
            const std::string error = errorLines(connector->processClientData(reader));
            EXPECT_TRUE(isShortRead(error)) << error;
            EXPECT_EQ(numbersOf(edits), values);
            EXPECT_EQ(w->interfaceBase->getParamListenCount(), listens);
            // No visualisation listen exists until the whole payloads run, so the count must stay
            // zero, not merely unchanged.
            EXPECT_EQ(w->interfaceBase->getVizListenCount(), 0);
            EXPECT_EQ(pendingListens(), 0);
            EXPECT_EQ(w->interfaceBase->sampleRateSequence, sequence);
            EXPECT_TRUE(provider.begins.empty());
        }
    }
    // After all prefixes, a tick must carry nothing to the editor: no failed request left an
    // answer queued.
    e.tick();
    EXPECT_TRUE(e.recorder.names(kToEditor).empty());
    // The whole payloads do run.
    for (const Case& c : cases) EXPECT_TRUE(e.send(message(c.name, c.payload))) << c.name;
    // The recording provider is a local of this test, so the wrapper is put back before it is
    // destroyed.
    w->interfaceBase->setDataProvider(w.get());
}

TEST(ParamInterfaceTruncation, EveryPrefixOfAnEditorSidePayloadFailsAndChangesNothing) {
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    CAudioParam* edits = paramlink::borrowedParam(w->collector(), kParamInterfaceTruncationEdits, "plugin.modMain.io-params.in-routing");
    EditorLink e(*w);
    RecordingListener listener;
    const std::int32_t id = e.client->listenParam(CString(kParamInterfaceTruncationEdits), &listener);
    e.tick();
    CAudioInterfaceClient* client = e.client;
    // The six layout values the editor side keeps, compared as one vector before and after each
    // cut message.
    auto layout = [client] {
        return std::vector<double>{double(client->getInternalChannelCount()), double(client->getGroupCount()),
                                   double(client->getInputChannelCount()),    double(client->getOutputChannelCount()),
                                   double(client->getSidechainChannelCount()), client->getSampleRate()};
    };
    const std::vector<double> before = layout();

    // The parameter's saved info record is the description embedded in update-param-info and in
    // the group-names payload.
    CWriteSeqBuffer record;
    ASSERT_EQ(errorLines(edits->info->save(record)), "");
    std::vector<std::uint8_t> info(record.getSize());
    record.copyTo(info.data());
    const std::string description(info.begin(), info.end());
    const std::string block = text(blockBytes(0, 0, {3, 4}, 1, 0, 1, 0));

    const Case cases[] = {
        {"update-param-info", MessageBytes().u32(std::uint32_t(id)).u32(1).raw(description).u32(1).raw(block)},
        {"update-param", MessageBytes().u32(std::uint32_t(id)).raw(block)},
        {"update-internal-channel-count", MessageBytes().u32(9)},
        // At most 8 groups: a larger count is refused whole.
        {"update-group-count", MessageBytes().u32(8)},
        {"update-io-channel-counts", MessageBytes().u32(9).u32(9).u32(9)},
        {"update-sample-rate", MessageBytes().u32(1000).f64(12345.0)},
    };
    // The layout events whose fire counts must not grow while a cut message fails.
    const char* const events[] = {"update-internal-channel-count", "update-group-count", "update-io-channel-counts",
                                  "update-sample-rate"};
    for (const Case& c : cases) {
        for (std::size_t n = 0; n < c.payload.size(); ++n) {
            SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(n) + " bytes");
            // Cleared per prefix so the order check sees only what this message delivered.
            listener.clear();
            int fired[4];
            for (int i = 0; i < 4; ++i) fired[i] = e.clientEvents(events[i]);
            const MessageBytes payload = prefixOf(c.payload, n);
            // Unlike the audio side, the reader covers the body alone; runEvent is given the name
            // separately.
            client->messageReader.pointAt(payload.bytes().data(), std::int32_t(payload.size()));
            const std::string error = errorLines(client->runEvent(CString(c.name)));
            // A count inside the description may fail its own check first.
            EXPECT_NE(error, "");
            // A description may have been read: no values come after it.
            EXPECT_EQ(listener.order.find('v'), std::string::npos);
            EXPECT_EQ(layout(), before);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(e.clientEvents(events[i]), fired[i]) << events[i];
        }
    }
    // The group-names listener: its flag and its description.
    const MessageBytes names = MessageBytes().u32(1).raw(description);
    // The flag and description, cut at every length, go straight to the listener's onParamInfo.
    for (std::size_t n = 0; n < names.size(); ++n) {
        SCOPED_TRACE(n);
        const MessageBytes payload = prefixOf(names, n);
        CMemoryReader reader(payload.bytes().data(), std::int32_t(payload.size()));
        const std::string error = errorLines(client->groupNamesListener().onParamInfo(reader));
        EXPECT_NE(error, "");
    }
    // Whole, each runs.
    for (const Case& c : cases) {
        // In list order, update-param-info and then update-param each deliver the block, so the
        // last block holds 3 and 4.
        client->messageReader.pointAt(c.payload.bytes().data(), std::int32_t(c.payload.size()));
        EXPECT_EQ(errorLines(client->runEvent(CString(c.name))), "") << c.name;
    }
    EXPECT_EQ(listener.blocks.back().values, (std::vector<double>{3, 4}));
    EXPECT_EQ(client->getInputChannelCount(), 9u);
    EXPECT_EQ(client->getSampleRate(), 12345.0);
}
