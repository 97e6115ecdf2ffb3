// Editors linked to the shipped instance: the first history request, the
// entries the instance makes on its own, moving through the history,
// transactions opened, submitted and removed through messages, separate
// instances, and an instance that goes while its editor is open.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Audio/CAudioParamRegistry.h"
#include "Core/CStringArray.h"
#include "Plugin/ChorusLinkTestSupport.h"
#include "Plugin/EditorLinkTestSupport.h"
#include "Plugin/WrapperParamSupport.h"

using choruslink::kFactorySounds;
using choruslink::Sound;
using linktest::EditorLink;
using linktest::History;
using linktest::historyOf;
using linktest::kToAudio;
using linktest::kToEditor;
using msgbytes::MessageBytes;
using msgbytes::message;
using wrappertest::CTestAudioWrapper;
using wrappertest::makeBoundWrapper;
using wrappertest::numbersOf;

namespace {

const char* const kStart = "Undo history start";
const char* const kUpdate = "update-undo-history";

class ParamInterfaceLinkTest : public choruslink::ChorusLinkTest {
protected:
    // Ticks every editor and checks that each got `updates` more history
    // messages, fired as many events and mirrors the instance's history.
    void expectMirrored(std::vector<EditorLink*> editors, std::vector<int>& seen, int updates) {
        for (std::size_t i = 0; i < editors.size(); ++i) {
            SCOPED_TRACE("editor " + std::to_string(i));
            EditorLink& e = *editors[i];
            e.tick();
            seen[i] += updates;
            EXPECT_EQ(e.recorder.count(kToEditor, kUpdate), seen[i]);
            EXPECT_EQ(e.historyChanges(), seen[i]);
            EXPECT_EQ(historyOf(e.client), historyOf(base));
        }
    }
};

}  // namespace

TEST_F(ParamInterfaceLinkTest, EachEditorGetsItsOwnAnswerAndEveryInstanceEntry) {
    EditorLink a(*w);
    EditorLink b(*w);
    ASSERT_NE(b.client, nullptr);
    EXPECT_EQ(b.client->getClientId(), 1);
    // The first message of each editor asks for the history for itself...
    for (EditorLink* e : {&a, &b}) {
        const auto sent = e->recorder.messages();
        ASSERT_GE(sent.size(), 1u);
        EXPECT_EQ(e->recorder.count(kToAudio, "request-undo-history"), 1);
        EXPECT_EQ(sent[0].name, "request-undo-history");
        EXPECT_EQ(sent[0].payload, MessageBytes().u32(std::uint32_t(e->client->getClientId())).bytes());
    }
    // ...and the answer comes to it alone.
    std::vector<int> seen = {0, 0};
    expectMirrored({&a, &b}, seen, 1);
    EXPECT_EQ(historyOf(a.client), (History{0, {kStart}}));

    CAudioParamRegistry* registry = w->paramRegistry;
    struct Entry {
        const char* name;
        std::function<void()> make;
    };
    const Entry entries[] = {
        {"ROM preset activate", [&] { registry->activateFactoryPreset(1); }},
        {"Channel label import",
         [&] {
             CStringArray labels;
             labels.addCopy("L");
             labels.addCopy("R");
             w->setChannelLabels(labels, CStringArray());
             wrappertest::writeTexts(w->inChannelNamesParam, {"Guitar", "Bass"});
             w->importChannelLabels();
         }},
        {"Program name change",
         [&] { registry->renamePreset(registry->getCurrentProgram(), CString("Bright"), nullptr); }},
    };
    std::vector<std::string> names = {kStart};
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        entry.make();
        names.push_back(entry.name);
        EXPECT_EQ(historyOf(base), (History{std::int32_t(names.size() - 1), names}));
        expectMirrored({&a, &b}, seen, 1);
    }
    // The first entry's message (the history's second), byte for byte.
    std::vector<linktest::LinkMessage> received;
    for (const linktest::LinkMessage& m : a.recorder.messages())
        if (m.direction == kToEditor && m.name == kUpdate) received.push_back(m);
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[1].payload, MessageBytes().u32(1).u32(2).str(kStart).str("ROM preset activate").bytes());
}

TEST_F(ParamInterfaceLinkTest, InstancesKeepTheirMessagesApart) {
    std::unique_ptr<CTestAudioWrapper> other = makeBoundWrapper();
    ASSERT_TRUE(other);
    EditorLink a(*w);
    EditorLink b(*other);
    // Client ids are counted per instance.
    EXPECT_EQ(a.client->getClientId(), 0);
    EXPECT_EQ(b.client->getClientId(), 0);
    a.tick();
    b.tick();

    w->paramRegistry->activateFactoryPreset(2);
    a.tick();
    b.tick();
    EXPECT_EQ(a.recorder.count(kToEditor, kUpdate), 2);
    EXPECT_EQ(b.recorder.count(kToEditor, kUpdate), 1);
    EXPECT_EQ(historyOf(b.client), (History{0, {kStart}}));

    b.client->setUndoHistoryPos(0);
    other->paramRegistry->activateFactoryPreset(3);
    a.tick();
    b.tick();
    EXPECT_EQ(a.recorder.count(kToEditor, kUpdate), 2);
    EXPECT_EQ(historyOf(a.client), historyOf(base));
    EXPECT_EQ(historyOf(b.client), historyOf(other->interfaceBase));
}

TEST_F(ParamInterfaceLinkTest, MovingThroughTheHistory) {
    EditorLink a(*w);
    EditorLink b(*w);
    std::vector<int> seen = {0, 0};
    expectMirrored({&a, &b}, seen, 1);
    for (int preset = 1; preset <= 3; ++preset) w->paramRegistry->activateFactoryPreset(preset);
    expectMirrored({&a, &b}, seen, 3);
    expectSound(kFactorySounds[3]);

    struct Case {
        const char* what;
        std::uint32_t position;
        std::int32_t expected;
        bool moves;
    };
    const Case cases[] = {
        {"before the start", 0xFFFFFFFF, 3, false},
        {"above the entry count", 4, 3, false},
        {"the current position", 3, 3, false},
        {"undo to the start", 0, 0, true},
        {"redo to the end", 3, 3, true},
        {"back to the first entry", 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Any editor may move; both follow.
        b.client->setUndoHistoryPos(c.position);
        EXPECT_EQ(base->getPosition(), c.expected);
        expectSound(kFactorySounds[c.expected]);
        expectMirrored({&a, &b}, seen, c.moves ? 1 : 0);
        EXPECT_EQ(a.client->getUndoHistoryPos(), c.expected);
    }
}

TEST_F(ParamInterfaceLinkTest, AFullHistoryDropsItsOldestEntry) {
    ASSERT_EQ(base->maxCount, 32);
    EditorLink a(*w);
    a.tick();
    CAudioParamRegistry* registry = w->paramRegistry;
    registry->renamePreset(registry->getCurrentProgram(), CString("Bright"), nullptr);
    ASSERT_EQ(historyOf(base).names.at(1), "Program name change");
    for (int i = 0; i < 32; ++i) registry->activateFactoryPreset(1 + i % 2);

    const History history = historyOf(base);
    EXPECT_EQ(history.position, 32);
    ASSERT_EQ(history.names.size(), 33u);
    EXPECT_EQ(history.names.front(), kStart);
    for (std::size_t i = 1; i < history.names.size(); ++i) EXPECT_EQ(history.names[i], "ROM preset activate");
    a.tick();
    EXPECT_EQ(historyOf(a.client), history);
    EXPECT_EQ(historyOf(a.recorder.last(kToEditor, kUpdate)), history);
}

TEST_F(ParamInterfaceLinkTest, TransactionsOpenedSubmittedAndRemovedByAnEditor) {
    EditorLink a(*w);
    EditorLink b(*w);
    std::vector<int> seen = {0, 0};
    expectMirrored({&a, &b}, seen, 1);
    for (int preset = 1; preset <= 3; ++preset) w->paramRegistry->activateFactoryPreset(preset);
    a.client->setUndoHistoryPos(1);
    expectMirrored({&a, &b}, seen, 4);

    // A submit after an undo replaces the entries that could be redone; an
    // empty title keeps the one given at creation.
    const std::uint32_t edit = a.client->createUndoData(CString("Chorus depth change"), 0, 0xFFFFFFFF);
    EXPECT_EQ(edit, 1u);
    linktest::writeWithUndo(base, depth, {0.0125}, edit);
    a.client->submitUndoData(edit, CString());
    EXPECT_EQ(historyOf(base), (History{2, {kStart, "ROM preset activate", "Chorus depth change"}}));
    expectMirrored({&a, &b}, seen, 1);

    // A title at submission replaces the one given at creation.
    const std::uint32_t linked = b.client->createUndoData(CString(), 0, 0xFFFFFFFF);
    EXPECT_EQ(linked, 65537u);
    linktest::writeWithUndo(base, freq, {2.0}, linked);
    b.client->submitUndoData(linked, CString("Chorus change"));
    EXPECT_EQ(historyOf(base).names.back(), "Chorus change");
    expectMirrored({&a, &b}, seen, 1);

    // Undo and redo of those entries restore the values.
    b.client->setUndoHistoryPos(1);
    expectSound(kFactorySounds[1]);
    b.client->setUndoHistoryPos(3);
    expectSound(Sound{0.0125, 2.0});
    expectMirrored({&a, &b}, seen, 2);

    // A transaction without a change of value adds nothing and sends nothing.
    const std::uint32_t idle = a.client->createUndoData(CString("Nothing"), 0, 0xFFFFFFFF);
    a.client->submitUndoData(idle, CString());
    // A removed one keeps its values out of the history.
    const std::uint32_t dropped = a.client->createUndoData(CString("Dropped"), 0, 0xFFFFFFFF);
    linktest::writeWithUndo(base, depth, {0.025}, dropped);
    a.client->removeUndoData(dropped);
    EXPECT_EQ(numbersOf(depth).at(0), 0.025);
    // Ids that name no transaction are not an error.
    EXPECT_TRUE(a.send(message("submit-undo-data", MessageBytes().u32(dropped).str("Late"))));
    EXPECT_TRUE(a.send(message("remove-undo-data", MessageBytes().u32(4242))));
    EXPECT_EQ(base->getPendingUndoCount(), 0);
    EXPECT_EQ(historyOf(base).position, 3);
    EXPECT_EQ(historyOf(base).names.size(), 4u);
    expectMirrored({&a, &b}, seen, 0);
}

TEST_F(ParamInterfaceLinkTest, AnEditorOutlivesItsInstance) {
    auto e = std::make_unique<EditorLink>(*w);
    e->tick();
    w->paramRegistry->activateFactoryPreset(1);
    w.reset();

    EXPECT_EQ(e->connector->getBaseConnector(), nullptr);
    EXPECT_FALSE(e->send(message("request-undo-history", MessageBytes().u32(0))));
    e->client->setUndoHistoryPos(0);
    e->tick();
    EXPECT_EQ(e->recorder.count(kToEditor, kUpdate), 1);
    e.reset();
}
