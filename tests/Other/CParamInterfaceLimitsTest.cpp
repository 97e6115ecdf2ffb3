// The message link at its limits: messages larger than a client's queue,
// state that has to be sent again, the id space of clients and of the ids
// each client makes, texts longer than a receiver reads, and undo histories
// whose numbers do not agree.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioProcessPreparer.h"
#include "Core/CObjectTree.h"
#include "Core/ObjectTestSupport.h"
#include "Other/CParamInterfaceMessage.h"
#include "Other/CParamInterfaceParamListener.h"
#include "Other/ParamInterfaceTestSupport.h"

using msgbytes::MessageBytes;
using msgbytes::message;
using namespace pif;

namespace {

// The messages that reach one editor, as bytes.
class Received : public CParamInterfaceObserver {
public:
    void onLinkMessage(Direction direction, std::int32_t, const std::uint8_t* bytes, std::uint32_t size) override {
        if (direction == kToEditor) messages.emplace_back(bytes, bytes + size);
    }
    // Messages whose name is name.
    int count(const std::string& name) const {
        const std::vector<std::uint8_t> head = message(name).bytes();
        int n = 0;
        for (const auto& m : messages) n += m.size() >= head.size() && std::equal(head.begin(), head.end(), m.begin());
        return n;
    }
    std::vector<std::vector<std::uint8_t>> messages;
};

// A "test-note" whose payload is the number and then filler bytes.
MessageBytes bigNote(std::uint32_t value, std::size_t filler) {
    return message("test-note", MessageBytes().u32(value).raw(std::string(filler, 'n')));
}

bool send(LinkWorld& world, std::int32_t client, const MessageBytes& bytes) {
    CByteBuffer buffer = bytes.buffer();
    return world.connector->sendToClient(client, buffer);
}

// Counts what a parameter subscription receives.
class CountingParamListener : public CParamInterfaceParamListener {
public:
    CError* onParamInfo(CInputStream&) override {
        ++infos;
        return nullptr;
    }
    void onParamValues(const CAudioParamValueBlock&) override {}
    int infos = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Messages larger than a client's queue
// ---------------------------------------------------------------------------

TEST_F(LinkFixture, AMessageLargerThanItsClientsQueueArrivesWhole) {
    world->connector->setClientBudget(512);
    Received received;
    Editor* e = world->addEditor({}, &received);
    e->tick();
    received.messages.clear();

    for (std::size_t filler : {600u, 5000u}) {
        SCOPED_TRACE(filler);
        const MessageBytes large = bigNote(std::uint32_t(filler), filler);
        // Queued behind a small message, which keeps its place.
        EXPECT_TRUE(send(*world, e->id(), message("test-note", MessageBytes().u32(1))));
        EXPECT_TRUE(send(*world, e->id(), large));
        EXPECT_EQ(world->queued(e), 2u);
        EXPECT_GT(world->connector->getClientCapacity(e->id()), large.size());
        e->tick();
        ASSERT_EQ(received.messages.size(), 2u);
        EXPECT_EQ(received.messages[1], large.bytes());
        EXPECT_EQ(e->client->notes, (std::vector<std::uint32_t>{1, std::uint32_t(filler)}));
        EXPECT_FALSE(world->connector->takeOverflow(e->id()));
        // The emptied queue has its budget again.
        EXPECT_EQ(world->connector->getClientCapacity(e->id()), 512u);
        received.messages.clear();
        e->client->notes.clear();
    }
    world->closeEditor(e);
}

TEST_F(LinkFixture, TheAudioThreadNeverGrowsAQueueAndTheStateComesFromTheEditorsThread) {
    world = std::make_unique<LinkWorld>("32");
    world->connector->setClientBudget(512);
    Received received;
    Editor* e = world->addEditor({}, &received);
    e->tick();
    // A history larger than the queue.
    for (int i = 1; i <= 6; ++i) world->base->submit(recordedUndo((std::string(120, 'h') + std::to_string(i)).c_str()));
    e->tick();
    received.messages.clear();

    // Sent while processing, a message larger than the queue is dropped
    // and marks the client.
    CByteBuffer large = bigNote(7, 2000).buffer();
    std::thread audio([&] {
        CAudioProcessPreparer::CRealtimeScope realtime(true);
        EXPECT_FALSE(world->connector->sendToClient(e->id(), large));
    });
    audio.join();
    EXPECT_EQ(world->queued(e), 0u);
    EXPECT_EQ(world->connector->getClientCapacity(e->id()), 512u);
    // The poll has the state sent again on the editor's thread, where the
    // queue grows for it.
    e->tick();
    EXPECT_EQ(received.count("update-undo-history"), 1);
    EXPECT_EQ(historyOf(e->client), historyOf(world->base));
    world->closeEditor(e);
}

// After dropped messages the state comes again, and arrives whole even when
// it does not fit the queue: as one message larger than the queue, or as
// messages that each fit but not together. It comes once, not at every
// poll.
TEST_F(LinkFixture, AStateLargerThanTheQueueIsSentAgainOnceNotAtEveryPoll) {
    struct Case {
        const char* what;
        int entries;        // history entries of 120 characters
        int subscriptions;  // parameter subscriptions (an answer of 33 bytes each)
    };
    const Case cases[] = {
        {"one history larger than the queue", 6, 0},
        {"a history and subscriptions, each smaller than the queue", 2, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world = std::make_unique<LinkWorld>("32");
        world->connector->setClientBudget(512);
        Received received;
        Editor* e = world->addEditor({}, &received);
        e->tick();
        CountingParamListener listener;
        for (int i = 0; i < c.subscriptions; ++i)
            e->client->listenParam(CString(("test.param" + std::to_string(i)).c_str()), &listener);
        e->tick();
        for (int i = 1; i <= c.entries; ++i)
            world->base->submit(recordedUndo((std::string(120, 'h') + std::to_string(i)).c_str()));
        e->tick();
        EXPECT_EQ(historyOf(e->client), historyOf(world->base));

        // Small messages fill the queue: the surplus is dropped, and the
        // poll after it brings the whole state once.
        for (std::uint32_t i = 0; i < 100; ++i) send(*world, e->id(), message("test-note", MessageBytes().u32(i)));
        received.messages.clear();
        listener.infos = 0;
        e->tick();
        EXPECT_EQ(received.count("update-undo-history"), 1);
        EXPECT_EQ(historyOf(e->client), historyOf(world->base));
        EXPECT_EQ(listener.infos, c.subscriptions);
        for (int poll = 0; poll < 3; ++poll) {
            EXPECT_FALSE(world->connector->takeOverflow(e->id())) << "poll " << poll;
            e->tick();
        }
        EXPECT_EQ(received.count("update-undo-history"), 1) << "sent again at a later poll";
        EXPECT_EQ(world->connector->getClientCapacity(e->id()), 512u);
        world->closeEditor(e);
    }
}

TEST_F(LinkFixture, AMessageBeyondTheLimitIsLoggedAndDroppedWithoutAMark) {
    world->connector->setClientBudget(512);
    world->connector->setClientLimit(4096);
    Editor* e0 = world->addEditor();
    Editor* e1 = world->addEditor();
    e0->tick();
    e1->tick();
    LogCapture log;
    // One client and a broadcast; each addressee is told, none is marked.
    EXPECT_FALSE(send(*world, e0->id(), bigNote(1, 5000)));
    EXPECT_FALSE(send(*world, CParamInterfaceBaseConnector::kAllClients, bigNote(2, 5000)));
    EXPECT_TRUE(log.contains("exceeds the limit of 4096 bytes"));
    EXPECT_EQ(world->queued(e0), 0u);
    EXPECT_EQ(world->queued(e1), 0u);
    EXPECT_FALSE(world->connector->takeOverflow(e0->id()));
    EXPECT_FALSE(world->connector->takeOverflow(e1->id()));
    // Up to the limit, the queue grows.
    EXPECT_TRUE(send(*world, CParamInterfaceBaseConnector::kAllClients, bigNote(3, 4000)));
    e0->tick();
    e1->tick();
    EXPECT_EQ(e0->client->notes, std::vector<std::uint32_t>{3});
    EXPECT_EQ(e1->client->notes, std::vector<std::uint32_t>{3});
}

// ---------------------------------------------------------------------------
// Ids
// ---------------------------------------------------------------------------

// Ids of one kind go round within their client's 16 bits: past 65,535 the
// answers still reach the editor that asked, and the audio side files the
// ids under the right client.
TEST_F(LinkFixture, IdsBeyond65535SubscriptionsStayWithTheirClient) {
    Editor* e0 = world->addEditor();
    Editor* e1 = world->addEditor();
    Editor* e2 = world->addEditor();
    for (Editor* e : {e0, e1, e2}) e->tick();

    CountingParamListener listener;
    std::int32_t id = 0;
    for (int i = 0; i < 65537; ++i) {
        id = e1->client->listenParam(CString("test.param"), &listener);
        e1->client->unlistenParam(id);
        if (i % 2000 == 0) e1->tick();
    }
    e1->tick();
    listener.infos = 0;
    id = e1->client->listenParam(CString("test.param"), &listener);
    EXPECT_EQ(id >> 16, 1);
    EXPECT_EQ(world->queued(e2), 0u) << "an answer went to another editor";
    e1->tick();
    EXPECT_EQ(listener.infos, 1);

    // Undo ids: a transaction opened after 65,537 others still belongs to
    // its editor, whose closing ends it.
    for (int i = 0; i < 65537; ++i)
        e1->client->removeUndoData(e1->client->createUndoData(CString("Edit"), 0, 0));
    const std::uint32_t undo = e1->client->createUndoData(CString("Drag"), 0, 0);
    EXPECT_EQ(undo >> 16, 1u);
    EXPECT_EQ(world->base->getPendingUndoCount(), 1);
    world->closeEditor(e1);
    EXPECT_EQ(world->base->getPendingUndoCount(), 0) << "the closed editor's transaction stayed open";
}

TEST_F(LinkFixture, AClientWithEveryIdOfAKindOpenIsRefusedAndGetsAFreedIdBack) {
    Editor* e = world->addEditor();
    e->tick();
    std::vector<std::uint32_t> open;
    for (std::uint32_t i = 0; i < CParamInterfaceClient::kIdsPerClient; ++i)
        open.push_back(e->client->createUndoData(CString("Edit"), 0, 0));
    EXPECT_EQ(open.front(), 1u);
    EXPECT_EQ(open.back(), 65535u);
    EXPECT_EQ(world->base->getPendingUndoCount(), 65535);
    {
        LogCapture log;
        EXPECT_EQ(e->client->createUndoData(CString("Edit"), 0, 0), CParamInterfaceClient::kNoUndo);
        EXPECT_TRUE(log.contains("No free id"));
    }
    EXPECT_EQ(world->base->getPendingUndoCount(), 65535);
    // An id that ends is given again; the open ones are skipped.
    e->client->submitUndoData(open[99], CString());
    EXPECT_EQ(e->client->createUndoData(CString("Edit"), 0, 0), open[99]);
    world->closeEditor(e);
    EXPECT_EQ(world->base->getPendingUndoCount(), 0);
}

TEST_F(LinkFixture, ClientIdsStayWithin15BitsAndComeBackWhenFree) {
    world->connector->setClientBudget(64);
    CParamInterfaceBaseConnectorUni* connector = world->connector;
    // 32,770 editors opened and closed one after another.
    for (std::int32_t i = 0; i < 32770; ++i) {
        const std::int32_t id = connector->registerClient(nullptr);
        ASSERT_EQ(id, i % 32768);
        connector->unregisterClient(id);
    }
    world->connector->setClientBudget(CParamInterfaceBaseConnectorUni::kDefaultClientBudget);
    Editor* e = world->addEditor();
    EXPECT_EQ(e->id(), 2);
    e->tick();
    // Its answers reach it: listen ids stay positive.
    CountingParamListener listener;
    const std::int32_t id = e->client->listenParam(CString("test.param"), &listener);
    EXPECT_GT(id, 0);
    e->tick();
    EXPECT_EQ(listener.infos, 1);
    world->closeEditor(e);

    // Every id in use: the next editor is refused with an error.
    world->connector->setClientBudget(64);
    std::vector<std::int32_t> ids;
    for (int i = 0; i <= CParamInterfaceBaseConnectorUni::kMaxClientId; ++i)
        ids.push_back(connector->registerClient(nullptr));
    EXPECT_EQ(connector->registerClient(nullptr), -1);
    {
        CObject* root = new CObject();
        root->initRootLinks(new CObjectTree());
        EXPECT_EQ(takeErrorText(root->setAttrPtr(CString("BaseConnectorRootPtr"), &world->instance, false)), "");
        CObject* object = nullptr;
        EXPECT_EQ(takeErrorText(root->addChild(&object, CString("test:pif-client-connector"), CString("link"), false)),
                  "");
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(takeErrorText(object->setAttribute(CString("base-connector"), CString("interface-base-connector"),
                                                     false)),
                  "");
        const std::string error = takeErrorText(object->init());
        EXPECT_NE(error.find("No free client id"), std::string::npos) << error;
        EXPECT_EQ(static_cast<CParamInterfaceClientConnectorUni*>(object)->getBaseConnector(), nullptr);
        CObject::destroy(root);
    }
    for (std::int32_t id : ids) connector->unregisterClient(id);
    EXPECT_EQ(connector->registerClient(nullptr), 3) << "the first free id after the last given";
}

// ---------------------------------------------------------------------------
// Long texts and histories whose numbers disagree
// ---------------------------------------------------------------------------

namespace {

// An entry the history takes, under a name given as a CString.
CAudioParamUndoData* undoNamed(const CString& name) {
    auto* data = new CAudioParamUndoData(name, false, -1);
    CAudioParamStorage values;
    data->recordBefore(CString("test.param"), 0, values, true);
    return data;
}

CString repeated(const char* utf8, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += utf8;
    return CString::fromUtf8(text.c_str());
}

}  // namespace

// An entry named longer than a receiver reads (61,440 bytes) reaches the
// editor whole, its name cut at a character boundary: not as a history
// that breaks off after its first name.
TEST_F(LinkFixture, AnUndoNameLongerThanAReceiverReadsArrivesCutInAWholeHistory) {
    struct Case {
        const char* what;
        const char* character;  // UTF-8
        int times;
        int keptCharacters;
    };
    const Case cases[] = {
        {"70,000 one-byte characters", "n", 70000, 61440},
        {"40,000 two-byte characters", "\xC3\xA9", 40000, 30720},
        {"30,000 three-byte characters", "\xE2\x82\xAC", 30000, 20480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world = std::make_unique<LinkWorld>("32");
        Editor* e = world->addEditor();
        e->tick();
        LogCapture log;
        const CString name = repeated(c.character, c.times);
        world->base->submit(undoNamed(name));
        e->tick();
        const CStringArray& names = e->client->getUndoHistoryNames();
        ASSERT_EQ(names.count(), 2);
        EXPECT_EQ(e->client->getUndoHistoryPos(), 1);
        ASSERT_EQ(names[1].length(), c.keptCharacters);
        EXPECT_TRUE(names[1] == name.substring(0, c.keptCharacters));
        EXPECT_FALSE(log.contains("is not sent"));
        world->closeEditor(e);
    }
}

// A message with a field its writer cannot write goes nowhere, and the
// writer says so; the link goes on.
TEST_F(LinkFixture, AMessageThatCannotBeWrittenWholeIsNotSent) {
    Editor* e = world->addEditor();
    e->tick();
    const CString tooLong = repeated("p", 61441);
    {
        // The audio side's writer: nothing for the editor.
        LogCapture log;
        CParamInterfaceMessage note("test-note");
        note.writeString(tooLong);
        note.writeU32(5);
        EXPECT_FALSE(note.isWhole());
        EXPECT_EQ(note.getSize(), 0u);
        world->connector->sendToClient(e->id(), note.buffer());
        EXPECT_EQ(world->queued(e), 0u);
        EXPECT_TRUE(log.contains("The message 'test-note' is not sent"));
    }
    {
        // The editor's: the audio side sees no subscription.
        LogCapture log;
        CountingParamListener listener;
        const std::int32_t before = world->base->getParamListenCount();
        e->client->listenParam(tooLong, &listener);
        EXPECT_EQ(world->base->getParamListenCount(), before);
        EXPECT_TRUE(log.contains("The message 'listen-param' is not sent"));
        e->tick();
        EXPECT_EQ(listener.infos, 0);
    }
    // A name of the longest length read still goes.
    CountingParamListener listener;
    e->client->listenParam(repeated("p", 61440), &listener);
    e->tick();
    EXPECT_EQ(listener.infos, 1);
    world->closeEditor(e);
}

// "update-undo-history" whose position, name count and names do not agree
// leaves the editor's history as it was and fires nothing.
TEST_F(LinkFixture, AnUndoHistoryWhosePositionAndNamesDisagreeIsRefused) {
    Editor* e = world->addEditor();
    e->tick();
    world->base->submit(recordedUndo("First"));
    e->tick();
    const History before = historyOf(e->client);
    ASSERT_EQ(before.names.size(), 2u);
    const int changes = e->client->historyChanges;

    struct Case {
        const char* what;
        MessageBytes payload;
    };
    const Case cases[] = {
        {"position 10^9 with one name", MessageBytes().u32(1000000000).u32(1).str("Undo history start")},
        {"position 1 with one name", MessageBytes().u32(1).u32(1).str("Undo history start")},
        {"position 0xFFFFFFFF", MessageBytes().u32(0xFFFFFFFF).u32(2).str("Undo history start").str("Edit")},
        {"position 1 without names", MessageBytes().u32(1).u32(0)},
        {"a count beyond the data", MessageBytes().u32(0).u32(0x7FFFFFF).str("Undo history start")},
        {"two names announced, one sent", MessageBytes().u32(1).u32(2).str("Undo history start")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        ASSERT_TRUE(send(*world, e->id(), message("update-undo-history", c.payload)));
        e->tick();
        EXPECT_EQ(historyOf(e->client), before);
        EXPECT_EQ(e->client->historyChanges, changes);
        EXPECT_FALSE(log.lines.empty());
    }
    // One that agrees is taken.
    ASSERT_TRUE(send(*world, e->id(),
                     message("update-undo-history",
                             MessageBytes().u32(2).u32(3).str("Undo history start").str("A").str("B"))));
    e->tick();
    EXPECT_EQ(historyOf(e->client), (History{2, {"Undo history start", "A", "B"}}));
    EXPECT_EQ(e->client->historyChanges, changes + 1);
    world->closeEditor(e);
}
