// Editors subscribed to the shipped instance's parameters: what a
// subscription sends, changes reaching every subscriber (host automation on
// the audio thread included), writes that do not fit, resets, the preset
// name, and the host edit gestures of undo transactions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Audio/CAudioParamUndoData.h"
#include "Plugin/EditorLinkTestSupport.h"
#include "Plugin/ParamLinkTestSupport.h"
#include "Plugin/VST3AdaptorTestSupport.h"
#include "Plugin/WrapperParamSupport.h"
#include "VST3HostProcess.h"

using linktest::EditorLink;
using linktest::historyOf;
using linktest::kToAudio;
using linktest::kToEditor;
using msgbytes::MessageBytes;
using msgbytes::message;
using paramlink::blockBytes;
using paramlink::numberBlock;
using paramlink::RecordingListener;
using paramlink::RecordingProvider;
using wrappertest::CTestAudioWrapper;
using wrappertest::makeBoundWrapper;
using wrappertest::numbersOf;
using wrappertest::writeNumbers;

namespace {

constexpr std::uint32_t kNoUndo = CParamInterfaceClient::kNoUndo;
const char* const kParamInterfaceParamsDepth = "plugin.modMain.modChorus.depth";
// A parameter of the tests' own with the description of the input routing:
// one value per element, single group flag set, defaults 1 and 2.
const char* const kEdits = "plugin.test.edits";
const char* const kRouting = "plugin.modMain.io-params.in-routing";

class ParamLinkTest : public testing::Test {
protected:
    void SetUp() override {
        w = makeBoundWrapper();
        ASSERT_TRUE(w);
        base = w->interfaceBase;
        edits = paramlink::borrowedParam(w->collector(), kEdits, kRouting);
    }
    // An editor that has run its first answers.
    std::unique_ptr<EditorLink> editor() {
        auto e = std::make_unique<EditorLink>(*w);
        e->tick();
        e->recorder.clear();
        return e;
    }

    // Each test starts from the shipped application data: product-wide
    // parameters (the colour scheme's name among them) do not carry over.
    wrappertest::CTempAppData appData;
    std::unique_ptr<CTestAudioWrapper> w;
    CAudioInterfaceBase* base = nullptr;
    CAudioParam* edits = nullptr;
};

// The bytes as text, to splice them into another message.
std::string bytesText(const MessageBytes& bytes) { return std::string(bytes.bytes().begin(), bytes.bytes().end()); }

std::vector<RecordingProvider::Edit> sorted(std::vector<RecordingProvider::Edit> edits) {
    std::sort(edits.begin(), edits.end());
    return edits;
}

}  // namespace

// ---------------------------------------------------------------------------
// Subscriptions
// ---------------------------------------------------------------------------

TEST_F(ParamLinkTest, ASubscriptionGetsTheDescriptionThenEveryGroupInOrder) {
    writeNumbers(edits, {5, 6}, 0);
    writeNumbers(edits, {7, 8, 9}, 2);  // group 1 holds nothing
    auto e = editor();
    RecordingListener known, unknown;
    // The group-names subscription of the endpoint took id 1.
    const std::int32_t a = e->client->listenParam(CString(kEdits), &known);
    const std::int32_t b = e->client->listenParam(CString("plugin.test.nobody"), &unknown);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(e->recorder.last(kToAudio, "listen-param").payload, MessageBytes().str("plugin.test.nobody").u32(3).bytes());
    // The answers wait for the poll.
    EXPECT_EQ(known.order, "");
    e->tick();

    EXPECT_EQ(e->recorder.names(kToEditor),
              (std::vector<std::string>{"update-param-info", "update-param", "update-param", "update-param",
                                        "update-param-info"}));
    // The description with the all-groups values (the defaults), then the
    // groups; a group without values comes with none.
    EXPECT_EQ(known.order, "ivvvv");
    ASSERT_NE(known.info, nullptr);
    EXPECT_EQ(wrappertest::toStd(known.info->name), "audio.modMain.io-params.in-routing");
    ASSERT_EQ(known.blocks.size(), 4u);
    const struct {
        std::int32_t group, count;
        std::vector<double> values;
    } expected[] = {{9999, 2, {1, 2}}, {0, 2, {5, 6}}, {1, 0, {}}, {2, 3, {7, 8, 9}}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(known.blocks[i].group, expected[i].group);
        EXPECT_EQ(known.blocks[i].first, 0);
        EXPECT_EQ(known.blocks[i].count, expected[i].count);
        EXPECT_TRUE(known.blocks[i].resize);
        EXPECT_EQ(known.blocks[i].values, expected[i].values);
    }
    // Byte for byte, groups 0 and 1.
    std::vector<linktest::LinkMessage> messages;
    for (const linktest::LinkMessage& m : e->recorder.messages())
        if (m.direction == kToEditor) messages.push_back(m);
    EXPECT_EQ(messages[1].payload, MessageBytes().u32(2).raw(bytesText(blockBytes(0, 0, {5, 6}, 1, 0, 1, 0, 1))).bytes());
    EXPECT_EQ(messages[2].payload, MessageBytes().u32(2).raw(bytesText(blockBytes(1, 0, {}, 1, 0, 1, 0, 1))).bytes());
    // A name that no parameter has: the info alone, without description or
    // values.
    EXPECT_EQ(unknown.order, "0");
    EXPECT_EQ(messages[4].payload, MessageBytes().u32(3).u32(0).u32(0).bytes());
}

TEST_F(ParamLinkTest, EveryEditorGetsEveryChangeUnderItsOwnId) {
    auto a = editor();
    auto b = editor();
    RecordingListener inA, inB;
    const std::int32_t idA = a->client->listenParam(CString(kParamInterfaceParamsDepth), &inA);
    const std::int32_t idB = b->client->listenParam(CString(kParamInterfaceParamsDepth), &inB);
    EXPECT_EQ(idB, 65536 + 2);
    a->tick();
    b->tick();
    EXPECT_EQ(inA.order.substr(0, 2), "iv");
    const std::size_t before = inA.blocks.size();
    a->recorder.clear();
    b->recorder.clear();

    CAudioParam* depth = w->collector()->getParam(CString(kParamInterfaceParamsDepth));
    a->client->changeParam(idA, numberBlock(depth, 0, 0, {0.02}), kNoUndo);
    writeNumbers(depth, {0.004});  // any other writer
    a->tick();
    b->tick();
    for (auto [e, id, listener] : {std::tuple{a.get(), idA, &inA}, std::tuple{b.get(), idB, &inB}}) {
        SCOPED_TRACE(id);
        ASSERT_EQ(e->recorder.names(kToEditor).size(), 2u);
        for (const linktest::LinkMessage& m : e->recorder.messages()) {
            if (m.direction != kToEditor) continue;
            EXPECT_EQ(m.name, "update-param");
            EXPECT_EQ(linktest::PayloadReader(m.payload).u32(), std::uint32_t(id));
        }
        ASSERT_EQ(listener->blocks.size(), before + 2);
        EXPECT_EQ(listener->blocks[before].values, std::vector<double>{0.02});
        EXPECT_EQ(listener->blocks[before + 1].values, std::vector<double>{0.004});
    }
}

TEST_F(ParamLinkTest, UnsubscribingStopsTheChangesAndAResubscriptionStartsAfresh) {
    auto e = editor();
    RecordingListener listener;
    const std::int32_t id = e->client->listenParam(CString(kEdits), &listener);
    e->tick();
    e->recorder.clear();

    // Ids this editor does not hold: nothing is sent; the audio side ignores
    // one that it does not know.
    e->client->unlistenParam(id + 100);
    EXPECT_TRUE(e->recorder.messages().empty());
    EXPECT_TRUE(e->send(message("unlisten-param", MessageBytes().u32(4242))));
    EXPECT_EQ(base->getParamListenCount(), 2);

    e->client->unlistenParam(id);
    EXPECT_EQ(e->recorder.last(kToAudio, "unlisten-param").payload, MessageBytes().u32(std::uint32_t(id)).bytes());
    EXPECT_EQ(base->getParamListenCount(), 1);
    e->client->unlistenParam(id);  // already gone
    EXPECT_EQ(e->recorder.count(kToAudio, "unlisten-param"), 2);
    writeNumbers(edits, {3});
    e->tick();
    EXPECT_EQ(e->recorder.count(kToEditor, "update-param"), 0);

    // A new subscription: a new id and the description again.
    listener.clear();
    const std::int32_t again = e->client->listenParam(CString(kEdits), &listener);
    EXPECT_EQ(again, id + 1);
    e->tick();
    EXPECT_EQ(listener.order, "ivv");
    EXPECT_EQ(listener.blocks.back().values, std::vector<double>{3});
}

TEST_F(ParamLinkTest, WritesThatDoNotFitTheDescriptionChangeNothing) {
    auto e = editor();
    RecordingListener listener, nobody;
    const std::int32_t id = e->client->listenParam(CString(kEdits), &listener);
    const std::int32_t none = e->client->listenParam(CString("plugin.test.nobody"), &nobody);
    e->tick();
    const std::vector<double> before = numbersOf(edits);
    e->recorder.clear();

    // The parameter's own format: one value per element, single group.
    struct Case {
        const char* what;
        MessageBytes block;
    };
    const Case cases[] = {
        {"another element size", blockBytes(0, 0, {4, 4}, 2, 0, 1, 0)},
        {"not single group", blockBytes(0, 0, {4}, 1, 0, 0, 0)},
        {"single element", blockBytes(0, 0, {4}, 1, 0, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MessageBytes payload = MessageBytes().u32(std::uint32_t(id)).u32(kNoUndo).raw(bytesText(c.block));
        EXPECT_TRUE(e->send(message("change-param", payload)));
    }
    // Another data type (text items), written by the client.
    CAudioParamData items;
    const double text = items.addString(CString("4"));
    CAudioParamValueBlock textBlock = numberBlock(edits, 0, 0, {});
    textBlock.format.dataType = CAudioParamFormat::kTypeString;
    textBlock.count = 1;
    textBlock.values = &text;
    textBlock.data = &items;
    e->client->changeParam(id, textBlock, kNoUndo);
    // A parameter without description.
    e->client->changeParam(none, numberBlock(edits, 0, 0, {4}), kNoUndo);
    e->client->resetParam(none, -1, -1, kNoUndo, 0);
    EXPECT_EQ(numbersOf(edits), before);
    e->tick();
    EXPECT_EQ(e->recorder.count(kToEditor, "update-param"), 0);
    EXPECT_EQ(e->recorder.count(kToEditor, "update-param-info"), 0);

    // The right format is written and comes back.
    e->client->changeParam(id, numberBlock(edits, 0, 1, {4}), kNoUndo);
    EXPECT_EQ(numbersOf(edits), (std::vector<double>{before.at(0), 4}));
    e->tick();
    EXPECT_EQ(listener.blocks.back().values, std::vector<double>{4});
}

TEST_F(ParamLinkTest, ResetsWriteTheDefaults) {
    auto e = editor();
    RecordingListener listener;
    const std::int32_t id = e->client->listenParam(CString(kEdits), &listener);
    // The description's defaults are 1 and 2 (group 0).
    struct Case {
        const char* what;
        std::int32_t group, element;
        std::uint32_t fromFirst;
        std::vector<double> group0, group1;
    };
    const Case cases[] = {
        {"every group", -1, -1, 0, {1, 2}, {}},
        {"a whole group", 0, -1, 0, {1, 2}, {7, 8, 9}},
        {"one element", 0, 1, 0, {5, 2}, {7, 8, 9}},
        {"one element of another group", 1, 1, 0, {5, 6}, {7, 2, 9}},
        {"group 0 element 0's default", 1, 2, 1, {5, 6}, {7, 8, 1}},
        {"a group beyond the count", 2, 0, 0, {5, 6}, {7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeNumbers(edits, {5, 6}, 0);
        writeNumbers(edits, {7, 8, 9}, 1);
        e->tick();
        e->recorder.clear();
        e->client->resetParam(id, c.group, c.element, kNoUndo, c.fromFirst);
        EXPECT_EQ(e->recorder.last(kToAudio, "reset-param").payload,
                  MessageBytes()
                      .u32(std::uint32_t(id))
                      .u32(std::uint32_t(c.group))
                      .u32(std::uint32_t(c.element))
                      .u32(kNoUndo)
                      .u32(c.fromFirst)
                      .bytes());
        EXPECT_EQ(numbersOf(edits, 0), c.group0);
        EXPECT_EQ(numbersOf(edits, 1), c.group1);
        EXPECT_EQ(edits->values.getGroupCount(), 2);
        e->tick();
        EXPECT_EQ(e->recorder.count(kToEditor, "update-param") > 0, c.group != 2);
    }
    // Only the low 8 bits of the flag travel.
    e->client->resetParam(id, 0, 0, kNoUndo, 0x101);
    EXPECT_EQ(linktest::PayloadReader(e->recorder.last(kToAudio, "reset-param").payload).u32(), std::uint32_t(id));
    EXPECT_EQ(e->recorder.last(kToAudio, "reset-param").payload.back(), 0);
}

TEST_F(ParamLinkTest, AChangeMarksThePresetAsTheUsersAResetDoesNot) {
    // A parameter of the colour registry, which names its presets (the
    // master registry owns no parameters this way).
    CAudioParam* colour = paramlink::borrowedParam(w->collector(), "plugin.modMain.uicolor-params.test", kRouting);
    CAudioParam* name = w->collector()->getParam(CString("plugin.modMain.uicolor-params.mode-name"));
    auto e = editor();
    RecordingListener listener;
    const std::int32_t id = e->client->listenParam(CString("plugin.modMain.uicolor-params.test"), &listener);
    const std::string before = wrappertest::toStd(name->getStringValue(0, 0));
    ASSERT_NE(before, "User");
    e->client->resetParam(id, 0, -1, kNoUndo, 0);
    e->client->resetParam(id, 0, 1, kNoUndo, 1);
    EXPECT_EQ(numbersOf(colour), (std::vector<double>{1, 1}));
    EXPECT_EQ(wrappertest::toStd(name->getStringValue(0, 0)), before);
    e->client->changeParam(id, numberBlock(colour, 0, 0, {4}), kNoUndo);
    EXPECT_EQ(numbersOf(colour), (std::vector<double>{4, 1}));
    EXPECT_EQ(wrappertest::toStd(name->getStringValue(0, 0)), "User");
}

TEST(ParamLinkHost, AutomationOnTheAudioThreadReachesTheEditorAtItsNextTick) {
    vst3adaptortest::Adaptor host;
    ASSERT_TRUE(host.initialized);
    host.prepare(48000., 512, Steinberg::Vst::kSample32);
    EditorLink e(*host.plugin);
    RecordingListener listener;
    e.client->listenParam(CString(kParamInterfaceParamsDepth), &listener);
    e.tick();
    CAudioParam* depth = host.plugin->processContext.paramCollector->getParam(CString(kParamInterfaceParamsDepth));
    const double before = numbersOf(depth).at(0);
    ASSERT_EQ(listener.lastValue(), before);

    vst3host::HostParameterChanges changes;
    changes.addPoint(Steinberg::Vst::ParamID(host.idOf("Depth")), 100, 0.75);
    vst3host::ProcessBuffers buffers(2, 2, 512, false);
    ASSERT_EQ(buffers.process(host.processor, 512, &changes), Steinberg::kResultOk);
    const double automated = numbersOf(depth).at(0);
    EXPECT_NE(automated, before);
    // The time converter's square law over 0 to 30 ms.
    EXPECT_NEAR(automated, 0.75 * 0.75 * 0.030, 1e-15);
    e.tick();
    EXPECT_EQ(listener.lastValue(), automated);
}

// ---------------------------------------------------------------------------
// Transactions and host edit gestures
// ---------------------------------------------------------------------------

TEST_F(ParamLinkTest, EachTouchedElementBeginsOnceAndEndsWithItsTransaction) {
    RecordingProvider provider;
    base->setDataProvider(&provider);
    auto e = editor();
    RecordingListener listener;
    const std::int32_t id = e->client->listenParam(CString(kEdits), &listener);
    for (bool submit : {true, false}) {
        SCOPED_TRACE(submit ? "submitted" : "removed");
        provider.begins.clear();
        provider.ends.clear();
        const std::uint32_t undo = e->client->createUndoData(CString("Routing change"), 0, 0xFFFFFFFF);
        for (double v : {3.0, 4.0, 5.0}) e->client->changeParam(id, numberBlock(edits, 1, 2, {v, v + 1}), undo);
        e->client->changeParam(id, numberBlock(edits, 1, 3, {9}), undo);
        const std::vector<RecordingProvider::Edit> pairs = {{edits, 1, 2}, {edits, 1, 3}};
        EXPECT_EQ(provider.begins, pairs);
        EXPECT_TRUE(provider.ends.empty());
        if (submit)
            e->client->submitUndoData(undo, CString());
        else
            e->client->removeUndoData(undo);
        EXPECT_EQ(provider.ends, pairs);
        EXPECT_EQ(base->getPendingUndoCount(), 0);
        // The elements before the first written take the default elements.
        EXPECT_EQ(numbersOf(edits, 1), (std::vector<double>{1, 2, 5, 9}));
    }
    // Reset makes no gestures.
    const std::uint32_t undo = e->client->createUndoData(CString("Routing reset"), 0, 0xFFFFFFFF);
    e->client->resetParam(id, 1, -1, undo, 0);
    e->client->submitUndoData(undo, CString());
    EXPECT_EQ(provider.begins.size(), 2u);
    EXPECT_EQ(provider.ends.size(), 2u);
    base->setDataProvider(w.get());
}

TEST_F(ParamLinkTest, GesturesEndOnTheGroupAndElementThatBegan) {
    // Groups of 256 and more once shared their keys with smaller groups:
    // (300, 0) with (44, 1), and 9999 (the whole storage) with 15.
    RecordingProvider provider;
    base->setDataProvider(&provider);
    auto e = editor();
    RecordingListener listener;
    const std::int32_t id = e->client->listenParam(CString(kEdits), &listener);
    const std::uint32_t undo = e->client->createUndoData(CString("Edit"), 0, 0xFFFFFFFF);
    e->client->changeParam(id, numberBlock(edits, 300, 0, {3}), undo);
    e->client->changeParam(id, numberBlock(edits, 44, 1, {4}), undo);
    e->client->changeParam(id, numberBlock(edits, 15, 39, {5}), undo);
    e->client->changeParam(id, numberBlock(edits, 9999, 0, {6}), undo);
    const std::vector<RecordingProvider::Edit> begun = {
        {edits, 300, 0}, {edits, 44, 1}, {edits, 15, 39}, {edits, 9999, 0}};
    EXPECT_EQ(provider.begins, begun);
    e->client->submitUndoData(undo, CString());
    EXPECT_EQ(sorted(provider.ends), sorted(begun));
    base->setDataProvider(w.get());
}

TEST_F(ParamLinkTest, MergedRemovedAndLateTransactions) {
    RecordingProvider provider;
    auto e = editor();
    RecordingListener listener;
    CAudioParam* depth = w->collector()->getParam(CString(kParamInterfaceParamsDepth));
    const std::int32_t id = e->client->listenParam(CString(kParamInterfaceParamsDepth), &listener);
    const std::vector<double> start = numbersOf(depth);
    e->tick();
    const linktest::History history = historyOf(base);
    const int updates = e->recorder.count(kToEditor, "update-undo-history");

    // Two mergeable transactions with one key on the same parameter and
    // group: one entry; the second submit announces nothing.
    for (double v : {0.011, 0.012}) {
        const std::uint32_t undo = e->client->createUndoData(CString("Chorus depth change"), 1, 7);
        e->client->changeParam(id, numberBlock(depth, 0, 0, {v}), undo);
        e->client->submitUndoData(undo, CString());
    }
    e->tick();
    EXPECT_EQ(historyOf(base).names.size(), history.names.size() + 1);
    EXPECT_EQ(e->recorder.count(kToEditor, "update-undo-history"), updates + 1);
    // Undoing it returns to the values before the first.
    e->client->setUndoHistoryPos(std::uint32_t(history.position));
    EXPECT_EQ(numbersOf(depth), start);
    e->client->setUndoHistoryPos(std::uint32_t(history.position + 1));
    EXPECT_EQ(numbersOf(depth), std::vector<double>{0.012});
    const linktest::History merged = historyOf(base);

    // A removed transaction keeps its values out of the history; a change
    // with its id afterwards is written without undo and without gestures.
    base->setDataProvider(&provider);
    const std::uint32_t removed = e->client->createUndoData(CString("Dropped"), 0, 0xFFFFFFFF);
    e->client->changeParam(id, numberBlock(depth, 0, 0, {0.013}), removed);
    e->client->removeUndoData(removed);
    EXPECT_EQ(numbersOf(depth), std::vector<double>{0.013});
    e->client->changeParam(id, numberBlock(depth, 0, 0, {0.014}), removed);
    EXPECT_EQ(numbersOf(depth), std::vector<double>{0.014});
    EXPECT_EQ(historyOf(base), merged);
    EXPECT_EQ(provider.begins.size(), 1u);
    EXPECT_EQ(provider.ends.size(), 1u);

    // "create-undo-data" for an id that is still open ends its gestures first.
    EXPECT_TRUE(e->send(message("create-undo-data", MessageBytes().u32(500).str("First").u32(0).u32(0))));
    e->client->changeParam(id, numberBlock(depth, 0, 0, {0.016}), 500);
    EXPECT_TRUE(e->send(message("create-undo-data", MessageBytes().u32(500).str("Second").u32(0).u32(0))));
    EXPECT_EQ(provider.begins.size(), 2u);
    EXPECT_EQ(provider.ends.size(), 2u);
    ASSERT_NE(base->findPendingUndo(500), nullptr);
    EXPECT_TRUE(base->findPendingUndo(500)->name.equals("Second"));
    EXPECT_EQ(base->findPendingUndo(500)->getRecordCount(), 0);
    base->setDataProvider(w.get());
}

TEST(ParamLinkHost, AnEditorEditGivesTheHostABalancedGestureInOrder) {
    vst3adaptortest::Adaptor host;
    ASSERT_TRUE(host.initialized);
    host.prepare(48000., 512, Steinberg::Vst::kSample32);
    const Steinberg::int64 depthId = host.idOf("Depth");
    auto kindsOf = [&](Steinberg::int64 id) {
        std::string kinds;
        for (const auto& call : host.handler.calls)
            if (call.id == id && call.kind != 'r' && call.kind != 'l') kinds += call.kind;
        return kinds;
    };
    CAudioParam* depth = host.plugin->processContext.paramCollector->getParam(CString(kParamInterfaceParamsDepth));

    auto e = std::make_unique<EditorLink>(*host.plugin);
    RecordingListener listener;
    const std::int32_t id = e->client->listenParam(CString(kParamInterfaceParamsDepth), &listener);
    host.handler.calls.clear();
    const std::uint32_t undo = e->client->createUndoData(CString("Chorus depth change"), 0, 0xFFFFFFFF);
    e->client->changeParam(id, numberBlock(depth, 0, 0, {0.012}), undo);
    e->client->changeParam(id, numberBlock(depth, 0, 0, {0.018}), undo);
    e->client->submitUndoData(undo, CString());
    EXPECT_EQ(kindsOf(depthId), "bppe");
    // The host was told the value it now holds: 18 of 30 ms, through the
    // time converter's square law.
    double performed = -1.0;
    for (const auto& call : host.handler.calls)
        if (call.id == depthId && call.kind == 'p') performed = call.value;
    EXPECT_NEAR(performed, std::sqrt(0.6), 1e-12);

    // An editor that closes in the middle of a drag ends the gesture.
    host.handler.calls.clear();
    const std::uint32_t drag = e->client->createUndoData(CString("Chorus depth change"), 0, 0xFFFFFFFF);
    e->client->changeParam(id, numberBlock(depth, 0, 0, {0.02}), drag);
    EXPECT_EQ(kindsOf(depthId), "bp");
    e.reset();
    EXPECT_EQ(kindsOf(depthId), "bpe");
    EXPECT_EQ(host.plugin->interfaceBase->getPendingUndoCount(), 0);
}
