// The message link at its limits: messages larger than a client's queue,
// state that has to be sent again, and the id space of clients and of the
// ids each client makes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Audio/CAudioProcessPreparer.h"
#include "Core/CObjectTree.h"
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
