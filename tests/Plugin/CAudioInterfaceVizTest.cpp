// Editors' visualisation through the shipped instance: listen ids, what a
// listen does at the collector, pulling data and slot names, the processor
// that receives them, and listens that end with either side's links.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Audio/CAudioInterfaceVizProcessor.h"
#include "Audio/CAudioSpinLock.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioVizCollector.h"
#include "Plugin/EditorLinkTestSupport.h"
#include "Plugin/WrapperParamSupport.h"

using linktest::EditorLink;
using linktest::kToAudio;
using linktest::kToEditor;
using msgbytes::MessageBytes;
using msgbytes::message;
using wrappertest::CTestAudioWrapper;
using wrappertest::makeBoundWrapper;
using wrappertest::errorLines;
using wrappertest::toStd;

namespace {

const char* const kAudioInterfaceVizMeterOut = "plugin.modMain.modMeterOut";
constexpr std::uint32_t kByName = CAudioInterfaceClient::kSourceByName;

// Records the calls in order: 's'tart, 'e'nd (stop), 'c'lear, 'd'ata,
// 'n'ames, and the bytes left in the reader for the last two.
class RecordingProcessor : public CAudioInterfaceVizProcessor {
public:
    void onStartViz() override { calls += 's'; }
    void onStopViz() override { calls += 'e'; }
    void onClearClient() override { calls += 'c'; }
    CError* onVizData(CInputStream& reader) override { return take('d', reader); }
    CError* onExportSlotNames(CInputStream& reader) override { return take('n', reader); }

    std::string calls;
    std::vector<std::vector<std::uint8_t>> payloads;

private:
    CError* take(char call, CInputStream& reader) {
        calls += call;
        std::vector<std::uint8_t> bytes;
        std::uint8_t byte = 0;
        while (true) {
            CError* error = reader.read(&byte, 1);
            if (error) {
                CError::destroy(error);
                break;
            }
            bytes.push_back(byte);
        }
        payloads.push_back(bytes);
        return nullptr;
    }
};

// The listen changes the collector holds for the next block, by source
// name, applied as the instance does at the start of a block.
std::vector<std::pair<std::string, int>> applyListenChanges(CTestAudioWrapper& w) {
    CAudioVizCollector* viz = w.processContext.vizCollector;
    CAudioVizListenChangeList* pending = nullptr;
    {
        CAudioSpinLockGuard guard(w.env->handoffLock);
        pending = viz->takePendingChangesLocked();
    }
    std::vector<std::pair<std::string, int>> changes;
    if (!pending) return changes;
    for (int i = 0; i < pending->entries.count(); ++i)
        changes.emplace_back(toStd(*pending->entries[i].source->name), pending->entries[i].delta);
    viz->processListenChanges(pending, false);
    delete pending;
    return changes;
}

using Changes = std::vector<std::pair<std::string, int>>;

}  // namespace

TEST(CAudioInterfaceViz, ListensByIdAtTheCollector) {
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    std::vector<std::unique_ptr<EditorLink>> editors;
    for (int i = 0; i < 4; ++i) editors.push_back(std::make_unique<EditorLink>(*w));
    EditorLink& e = *editors[3];
    applyListenChanges(*w);

    // Client 3's listens: 3 x 65536 + 1, + 2.
    const std::uint32_t first = e.client->listenViz(kByName, CString("plugin.test.fresh-source"));
    const std::uint32_t second = e.client->listenViz(kByName, CString(kAudioInterfaceVizMeterOut));
    EXPECT_EQ(first, 3u * 65536 + 1);
    EXPECT_EQ(second, 3u * 65536 + 2);
    EXPECT_EQ(e.recorder.last(kToAudio, "listen-viz").payload, MessageBytes().u32(kByName).str(kAudioInterfaceVizMeterOut).u32(second).bytes());
    // A name no producer used yet makes the source, and both are listened.
    EXPECT_EQ(applyListenChanges(*w), (Changes{{"plugin.test.fresh-source", 1}, {kAudioInterfaceVizMeterOut, 1}}));
    EXPECT_EQ(w->interfaceBase->getVizListenCount(), 2);

    // An id in use, even with another name, changes nothing; an unknown
    // unlisten is ignored; the editor sends nothing for an id it does not
    // hold.
    EXPECT_TRUE(e.send(message("listen-viz", MessageBytes().u32(kByName).str("plugin.test.other").u32(first))));
    EXPECT_TRUE(e.send(message("unlisten-viz", MessageBytes().u32(4242))));
    const int sent = e.recorder.count(kToAudio, "unlisten-viz");
    e.client->unlistenViz(4243);
    EXPECT_EQ(e.recorder.count(kToAudio, "unlisten-viz"), sent);
    EXPECT_EQ(applyListenChanges(*w), Changes{});
    EXPECT_EQ(w->interfaceBase->getVizListenCount(), 2);

    e.client->unlistenViz(first);
    EXPECT_EQ(e.recorder.last(kToAudio, "unlisten-viz").payload, MessageBytes().u32(first).bytes());
    EXPECT_EQ(applyListenChanges(*w), (Changes{{"plugin.test.fresh-source", -1}}));
    EXPECT_EQ(w->interfaceBase->getVizListenCount(), 1);
}

TEST(CAudioInterfaceViz, DataAndNamesReachTheProcessor) {
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    EditorLink e(*w);
    RecordingProcessor processor;
    e.client->setVizProcessor(&processor);
    e.tick();
    e.recorder.clear();

    // No export slots in the shipped instance: no names.
    e.client->requestExportSlotNames();
    EXPECT_EQ(e.recorder.last(kToAudio, "request-export-slot-names").payload, MessageBytes().u32(0).bytes());
    e.tick();
    EXPECT_EQ(processor.calls, "n");
    EXPECT_EQ(processor.payloads.back(), MessageBytes().u32(0).bytes());

    // A request without its rate fails and is not answered.
    EXPECT_FALSE(e.send(message("request-viz-data", MessageBytes().u32(0))));
    e.tick();
    EXPECT_EQ(e.recorder.count(kToEditor, "viz-data"), 0);

    // The meter's records while processing.
    e.client->listenViz(kByName, CString(kAudioInterfaceVizMeterOut));
    w->setSampleRate(48000.0);
    w->configureBuses(2, 2, true);
    w->startProcessing();
    std::vector<double> in(512, 0.5), outL(512), outR(512);
    void* ins[2] = {in.data(), in.data()};
    void* outs[2] = {outL.data(), outR.data()};
    for (int b = 0; b < 40; ++b) w->processBlock(ins, outs, 512);
    e.client->requestVizData(30.0);
    EXPECT_EQ(e.recorder.last(kToAudio, "request-viz-data").payload, MessageBytes().u32(0).f64(30.0).f64(0.0).bytes());
    e.tick();
    EXPECT_EQ(processor.calls, "nscd");
    ASSERT_EQ(processor.payloads.size(), 2u);
    EXPECT_EQ(e.recorder.last(kToEditor, "viz-data").payload, processor.payloads.back());
    // The time, at least one block of records, the closing 0.
    EXPECT_GT(processor.payloads.back().size(), 8u + 4u + 4u);

    w->stopProcessing();
    e.tick();
    EXPECT_EQ(processor.calls, "nscde");
}

TEST(CAudioInterfaceViz, WithoutAProcessorTheMessagesDoNothing) {
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    EditorLink e(*w);
    const std::pair<const char*, MessageBytes> cases[] = {
        {"viz-data", MessageBytes().f64(1.0).u32(0)},
        {"export-slot-names", MessageBytes().u32(0)},
        {"start-viz", MessageBytes()},
        {"stop-viz", MessageBytes()},
        {"clear-client", MessageBytes()},
    };
    for (const auto& [name, payload] : cases) {
        SCOPED_TRACE(name);
        e.client->messageReader.pointAt(payload.bytes().data(), std::int32_t(payload.size()));
        EXPECT_EQ(errorLines(e.client->runEvent(CString(name))), "");
    }
}

TEST(CAudioInterfaceViz, ListensEndWithEitherSidesLinks) {
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    auto a = std::make_unique<EditorLink>(*w);
    EditorLink b(*w);
    a->client->listenViz(kByName, CString(kAudioInterfaceVizMeterOut));
    a->client->listenViz(kByName, CString("plugin.modMain.modMeterIODiff"));
    b.client->listenViz(kByName, CString(kAudioInterfaceVizMeterOut));
    applyListenChanges(*w);
    CAudioVizSource* meter = w->processContext.vizCollector->getSource(CString(kAudioInterfaceVizMeterOut));
    EXPECT_EQ(meter->listeners, 2);

    // The editor that closes ends its listens, in id order.
    a.reset();
    EXPECT_EQ(applyListenChanges(*w), (Changes{{kAudioInterfaceVizMeterOut, -1}, {"plugin.modMain.modMeterIODiff", -1}}));
    EXPECT_EQ(meter->listeners, 1);
    EXPECT_EQ(w->interfaceBase->getVizListenCount(), 1);

    // The instance's endpoint gives back what is left, once.
    w->interfaceBase->releaseLinks();
    EXPECT_EQ(applyListenChanges(*w), (Changes{{kAudioInterfaceVizMeterOut, -1}}));
    EXPECT_EQ(meter->listeners, 0);
    w->interfaceBase->releaseLinks();
    EXPECT_EQ(applyListenChanges(*w), Changes{});
}
