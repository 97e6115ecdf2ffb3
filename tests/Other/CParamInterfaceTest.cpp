// The message link: the frame that senders build and receivers read, the
// base connector's queues and client registry, ids, messages that end early,
// the client connector's timer, and what happens when an editor falls behind,
// a message fails or the instance goes first.

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Audio/AudioAllocProbe.h"
#include "Audio/CAudioParamUndoData.h"
#include "Core/CTimerQueued.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/ParamInterfaceTestSupport.h"
#include "Platform/CMonotonicClock.h"
#include "Platform/CRunLoop.h"

using msgbytes::MessageBytes;
using msgbytes::message;
using msgbytes::toVector;
using namespace pif;

namespace {

// The messages one link carries, as bytes.
class Trace : public CParamInterfaceObserver {
public:
    // Each message is filed by direction: those going toward the audio side (kToAudio) land in
    // sent, all others in received. The bytes are copied into a new vector, so they stay valid
    // after the link reuses its buffer.
    void onLinkMessage(Direction direction, std::int32_t, const std::uint8_t* bytes, std::uint32_t size) override {
        (direction == kToAudio ? sent : received).emplace_back(bytes, bytes + size);
    }
    // Frames in the order they crossed the link. Tests compare them byte for byte with hand-built
    // MessageBytes frames.
    std::vector<std::vector<std::uint8_t>> sent;
    std::vector<std::vector<std::uint8_t>> received;
};

// A "test-note" message with a number.
CByteBuffer noteBuffer(std::uint32_t value) { return message("test-note", MessageBytes().u32(value)).buffer(); }

// A fresh named buffer is built for every call. sendToClient takes a non-const buffer and empties
// it, as the broadcast case below checks.
void sendNote(LinkWorld& world, std::int32_t client, std::uint32_t value) {
    CByteBuffer bytes = noteBuffer(value);
    world.connector->sendToClient(client, bytes);
}

// The test fails here if nothing is queued for this editor's id. In that case the returned vector
// is empty.
std::vector<std::uint8_t> pop(LinkWorld& world, const Editor* editor) {
    CByteBuffer out;
    EXPECT_TRUE(world.connector->popClientData(editor->id(), out));
    return toVector(out);
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The history of a client that has been answered while nothing was submitted: position 0 and only
// the start entry.
const History kEmptyHistory{0, {"Undo history start"}};

}  // namespace

// ---------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------

TEST_F(LinkFixture, SendersBuildTheTableFramesAndReceiversReadThemBack) {
    // One trace per editor, so the bytes on each link can be checked apart.
    Trace trace0, trace1;
    Editor* a = world->addEditor({}, &trace0);
    Editor* b = world->addEditor({}, &trace1);
    // b is client 1, which is why the request below ends with the number 1.
    ASSERT_EQ(b->id(), 1);

    // The first message of client 1: its history request naming itself.
    const MessageBytes request = MessageBytes().u32(0x14).raw("request-undo-history").u32(1);
    // Each string in a frame is a u32 length followed by its raw bytes. "request-undo-history" has
    // 20 characters, which is 0x14, and the u32 after it names the client.
    ASSERT_EQ(trace1.sent.size(), 1u);
    EXPECT_EQ(trace1.sent[0], request.bytes());
    // Read back by the audio side, it is answered to client 1 alone.
    EXPECT_EQ(world->queued(a), 1u);
    EXPECT_EQ(world->queued(b), 1u);
    EXPECT_EQ(world->process(request.bytes()), "");
    EXPECT_EQ(world->queued(a), 1u);
    // Only b's count grows, because the request names client 1.
    EXPECT_EQ(world->queued(b), 2u);

    b->client->setUndoHistoryPos(0xFFFFFFFF);
    ASSERT_EQ(trace1.sent.size(), 2u);
    // The position is written unchanged as a u32, even when it is the all-ones value.
    EXPECT_EQ(trace1.sent[1], MessageBytes().u32(0x14).raw("set-undo-history-pos").u32(0xFFFFFFFF).bytes());

    world->base->submit(recordedUndo("ROM preset activate"));
    a->tick();
    const MessageBytes update = MessageBytes()
                             .u32(0x13)
                             .raw("update-undo-history")
                             .u32(1)
                             .u32(2)
                             .u32(0x12)
                             .raw("Undo history start")
                             .u32(0x13)
                             .raw("ROM preset activate");
    ASSERT_EQ(trace0.received.size(), 2u);
    // This is the second message a received. The update frame is the name (0x13 = 19 characters),
    // position 1, a count of 2, then two length-prefixed names of 18 (0x12) and 19 (0x13)
    // characters.
    EXPECT_EQ(trace0.received[1], update.bytes());
    EXPECT_EQ(historyOf(a->client), (History{1, {"Undo history start", "ROM preset activate"}}));
    // Two changes so far: the earlier history answer and this update.
    EXPECT_EQ(a->client->historyChanges, 2);

    // The hand-written message reads the same on another client.
    b->tick();
    CByteBuffer byHand = update.buffer();
    b->connector->queueBaseData(byHand);
    EXPECT_EQ(historyOf(b->client), historyOf(a->client));
}

// ---------------------------------------------------------------------------
// The base connector's queues
// ---------------------------------------------------------------------------

TEST_F(LinkFixture, BaseConnectorQueuesAndRegistry) {
    // Each case runs in a new LinkWorld (see the loop at the end), so ids, budgets and queues
    // start from nothing.
    struct Case {
        const char* name;
        std::function<void(LinkWorld&)> run;
    };
    const Case cases[] = {
        {"clients get 0, 1, 2; a closed editor's id is never given again",
         [](LinkWorld& w) {
             Editor* e0 = w.addEditor({}, nullptr, false);
             Editor* e1 = w.addEditor({}, nullptr, false);
             Editor* e2 = w.addEditor({}, nullptr, false);
             EXPECT_EQ(e0->id(), 0);
             EXPECT_EQ(e1->id(), 1);
             EXPECT_EQ(e2->id(), 2);
             w.closeEditor(e1);
             // Closing id 1 does not free it for reuse. The next editor gets 3.
             EXPECT_EQ(w.addEditor({}, nullptr, false)->id(), 3);
         }},
        {"a broadcast to three clients queues the same bytes for each",
         [](LinkWorld& w) {
             Editor* e[3] = {w.addEditor({}, nullptr, false), w.addEditor({}, nullptr, false),
                             w.addEditor({}, nullptr, false)};
             // Inline-sized and larger messages take different paths.
             for (std::size_t length : {10u, 300u}) {
                 const MessageBytes sent = message("test-note", MessageBytes().raw(std::string(length, 'x')));
                 CByteBuffer bytes = sent.buffer();
                 w.connector->sendToClient(CParamInterfaceBaseConnector::kAllClients, bytes);
                 EXPECT_EQ(bytes.size(), 0u) << "the bytes are taken";
                 // Each of the three editors pops an exact copy of the whole frame, for both
                 // payload sizes.
                 for (Editor* editor : e) EXPECT_EQ(pop(w, editor), sent.bytes());
             }
         }},
        {"a broadcast without clients queues nothing",
         [](LinkWorld& w) {
             sendNote(w, CParamInterfaceBaseConnector::kAllClients, 1);
             // The editor is registered only after the broadcast, and nothing was kept for it.
             EXPECT_EQ(w.queued(w.addEditor({}, nullptr, false)), 0u);
         }},
        {"a message for an id that is not registered is dropped",
         [](LinkWorld& w) {
             Editor* e0 = w.addEditor({}, nullptr, false);
             // Ids 1 and 5 are not registered. e1 then gets id 1 and still finds nothing, so a
             // dropped message is not held for a client that comes later.
             sendNote(w, 1, 1);
             sendNote(w, 5, 1);
             EXPECT_EQ(w.queued(e0), 0u);
             Editor* e1 = w.addEditor({}, nullptr, false);
             EXPECT_EQ(w.queued(e1), 0u);
         }},
        {"unregistering drops what was queued",
         [](LinkWorld& w) {
             Editor* e0 = w.addEditor({}, nullptr, false);
             for (std::uint32_t i = 0; i < 3; ++i) sendNote(w, 0, i);
             EXPECT_EQ(w.queued(e0), 3u);
             w.closeEditor(e0);
             CByteBuffer out;
             // After unregistering, popping id 0 fails. The next editor gets id 1 and starts with
             // an empty queue.
             EXPECT_FALSE(w.connector->popClientData(0, out));
             EXPECT_EQ(w.queued(w.addEditor({}, nullptr, false)), 0u);
         }},
        {"a queue keeps the order while it wraps round its storage",
         [](LinkWorld& w) {
             // The budget is set before the editor is added, because it applies to the editors
             // registered after it.
             w.connector->setClientBudget(256);
             Editor* e0 = w.addEditor({}, nullptr, false);
             std::deque<std::vector<std::uint8_t>> expected;
             for (std::uint32_t i = 0; i < 300; ++i) {
                 // 4 to 97 bytes. Records take 4 bytes more; the end of the
                 // storage can hold up to 100 unusable bytes, so a message
                 // surely fits while the records stay within 256 - 101.
                 const MessageBytes sent = MessageBytes().u32(i).raw(std::string((i * 37) % 94, char('a' + i % 26)));
                 // held sums the records still queued, at message size plus 4 each. For example, i
                 // = 3 sends 4 + (111 % 94 = 17) = 21 bytes, a 25-byte record.
                 std::size_t held = 0;
                 for (const auto& m : expected) held += m.size() + 4;
                 const bool fits = held + sent.size() + 4 <= 256 - 101;
                 CByteBuffer bytes = sent.buffer();
                 w.connector->sendToClient(0, bytes);
                 // fits is only a safe lower bound. When it is false, the send may still have been
                 // accepted, so a grown queue count also marks the message as expected.
                 if (fits || w.queued(e0) > expected.size()) expected.push_back(sent.bytes());
                 ASSERT_EQ(w.queued(e0), expected.size());
                 // Two of every three sends are followed by a pop, so the queue grows slowly and
                 // its records wrap round the storage many times.
                 if (i % 3 != 0 && !expected.empty()) {
                     EXPECT_EQ(pop(w, e0), expected.front());
                     expected.pop_front();
                 }
             }
             // The rest must come out in the same order they went in.
             while (!expected.empty()) {
                 EXPECT_EQ(pop(w, e0), expected.front());
                 expected.pop_front();
             }
         }},
        {"a message of 0 bytes is not queued",
         [](LinkWorld& w) {
             Editor* e0 = w.addEditor({}, nullptr, false);
             CByteBuffer empty;
             w.connector->sendToClient(0, empty);
             CWriteSeqBuffer nothing;
             w.connector->sendToClient(0, nothing);
             // Neither an empty CByteBuffer nor an empty CWriteSeqBuffer adds a record.
             EXPECT_EQ(w.queued(e0), 0u);
         }},
        {"messages queued before a tick all run in it, in order",
         [](LinkWorld& w) {
             Editor* e0 = w.addEditor();
             for (std::uint32_t i = 1; i <= 5; ++i) sendNote(w, 0, i);
             e0->tick();
             // One tick runs all five notes in send order and leaves the queue empty.
             EXPECT_EQ(e0->client->notes, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
             EXPECT_EQ(w.queued(e0), 0u);
         }},
        {"sends after the base endpoint released its links fail and change nothing",
         [](LinkWorld& w) {
             Editor* e0 = w.addEditor();
             e0->tick();
             w.base->releaseLinks();
             // After releaseLinks, sendToBase reports false.
             EXPECT_FALSE(e0->connector->sendToBase(message("request-undo-history", MessageBytes().u32(0)).buffer()));
             e0->client->createUndoData(CString("Edit"), 0, 0);
             // The undo made on the client never reaches the base, so no pending undo exists.
             EXPECT_EQ(w.base->getPendingUndoCount(), 0);
             // Nothing reaches the editor any more either.
             w.base->submit(recordedUndo("Later"));
             EXPECT_EQ(w.queued(e0), 0u);
         }},
    };
    // The trace names the failing case. A new world is made before each run so the cases stay
    // independent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world = std::make_unique<LinkWorld>();
        c.run(*world);
    }
}

// ---------------------------------------------------------------------------
// Ids
// ---------------------------------------------------------------------------

TEST_F(LinkFixture, UndoIdsCarryTheClientAndHistoryAnswersGoWhereTheRequestSays) {
    Editor* e0 = world->addEditor();
    Editor* e1 = world->addEditor();
    e0->tick();
    e1->tick();

    // Client 0's undo ids count 1, 2 on their own.
    EXPECT_EQ(e0->client->createUndoData(CString("A"), 0, 0), 1u);
    // 65537 is 0x10001: client 1 in the high 16 bits and that client's first id, 1, in the low
    // bits.
    EXPECT_EQ(e1->client->createUndoData(CString("B"), 0, 0), 65537u);
    EXPECT_EQ(e0->client->createUndoData(CString("C"), 0, 0), 2u);
    ASSERT_NE(world->base->findPendingUndo(65537), nullptr);
    ASSERT_NE(world->base->findPendingUndo(1), nullptr);
    EXPECT_TRUE(world->base->findPendingUndo(65537)->name.equals("B"));
    EXPECT_TRUE(world->base->findPendingUndo(1)->name.equals("A"));

    struct Case {
        std::uint32_t named;
        std::uint32_t to0, to1;
    };
    // The named id picks the receiver: 0 reaches e0 only, 1 reaches e1 only, 0xFFFFFFFF reaches
    // both, and the unregistered 7 reaches neither.
    const Case cases[] = {{0, 1, 0}, {1, 0, 1}, {0xFFFFFFFF, 1, 1}, {7, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        // Sent by client 0 whatever it names.
        EXPECT_TRUE(e0->connector->sendToBase(message("request-undo-history", MessageBytes().u32(c.named)).buffer()));
        // Every request is sent on e0's link, so these counts show the answer goes by the named
        // id, not by the sender.
        EXPECT_EQ(world->queued(e0), c.to0);
        EXPECT_EQ(world->queued(e1), c.to1);
        // Both ticks drain the queues, so each case starts at zero.
        e0->tick();
        e1->tick();
    }
    // A change of the history goes to every client.
    world->base->submit(recordedUndo("Edit"));
    // A submit queues one update for each registered client.
    EXPECT_EQ(world->queued(e0), 1u);
    EXPECT_EQ(world->queued(e1), 1u);
}

// ---------------------------------------------------------------------------
// Messages that end early
// ---------------------------------------------------------------------------

TEST_F(LinkFixture, EveryPrefixOfAnAudioSidePayloadFailsAndChangesNothing) {
    Editor* e = world->addEditor();
    // This pending undo must outlive every cut-short message below, whatever that message's type.
    const std::uint32_t open = e->client->createUndoData(CString("Open"), 0, 0);
    world->base->submit(recordedUndo("First"));
    world->base->submit(recordedUndo("Second"));
    e->tick();
    const History history = historyOf(world->base);
    // Two submits, so the position is 2. The snapshot is compared after each try.
    ASSERT_EQ(history.position, 2);

    struct Case {
        const char* name;
        MessageBytes payload;
    };
    const Case cases[] = {
        {"create-undo-data", MessageBytes().u32(9).str("Edit").u32(1).u32(5)},
        {"remove-undo-data", MessageBytes().u32(open)},
        {"submit-undo-data", MessageBytes().u32(open).str("Named")},
        {"request-undo-history", MessageBytes().u32(0)},
        {"set-undo-history-pos", MessageBytes().u32(0)},
    };
    for (const Case& c : cases) {
        // n runs over every strict prefix, from 0 bytes up to one byte short, never the full
        // payload.
        for (std::size_t n = 0; n < c.payload.size(); ++n) {
            SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(n) + " bytes");
            const MessageBytes bytes = message(
                c.name,
                MessageBytes().raw(std::string(c.payload.bytes().begin(), c.payload.bytes().begin() + std::ptrdiff_t(n))));
            // process() returns the error text. It is expected to name the read failure and the
            // source file that raised it.
            const std::string error = world->process(bytes.bytes());
            EXPECT_TRUE(contains(error, "Premature end of memory resource while reading")) << error;
            EXPECT_TRUE(contains(error, "Other/CParamInterfaceBase.cpp")) << error;
            // The count stays 1: a cut-short create adds nothing, a remove removes nothing, and a
            // submit does not consume the pending undo.
            EXPECT_EQ(world->base->getPendingUndoCount(), 1);
            ASSERT_NE(world->base->findPendingUndo(std::int32_t(open)), nullptr);
            EXPECT_TRUE(world->base->findPendingUndo(std::int32_t(open))->name.equals("Open"));
            EXPECT_EQ(historyOf(world->base), history);
            // A cut-short history request queues no answer.
            EXPECT_EQ(world->queued(e), 0u);
        }
    }
}

TEST_F(LinkFixture, APrefixOfTheHistoryChangesNothingAndFiresNothing) {
    Editor* e = world->addEditor();
    e->tick();
    // Applied again at the start of each round, so every prefix meets the same known state {A, B}
    // at position 1.
    const MessageBytes before = message("update-undo-history", MessageBytes().u32(1).u32(2).str("A").str("B"));
    const MessageBytes payload = MessageBytes().u32(1).u32(2).str("Undo history start").str("ROM preset activate");
    // 53 = 4 + 4 for the two numbers, + (4 + 18) + (4 + 19) for the two length-prefixed names.
    ASSERT_EQ(payload.size(), 53u);
    for (std::size_t n = 0; n < payload.size(); ++n) {
        SCOPED_TRACE(n);
        CByteBuffer first = before.buffer();
        e->connector->queueBaseData(first);
        // Read after the full frame is applied, so any change made by the prefix would show.
        const int changes = e->client->historyChanges;

        LogCapture log;
        CByteBuffer bytes =
            message("update-undo-history",
                    MessageBytes().raw(std::string(payload.bytes().begin(), payload.bytes().begin() + std::ptrdiff_t(n))))
                .buffer();
        e->connector->queueBaseData(bytes);
        // Short of its numbers, or of the names they announce (refused
        // before any name is read when they cannot all be there).
        EXPECT_TRUE(log.contains("Premature end of memory resource while reading") ||
                    log.contains("Undo history of 2 names at position 1 refused"));
        EXPECT_TRUE(log.contains("Other/CParamInterfaceClient.cpp"));
        // The client's change count and history stay as the full frame left them.
        EXPECT_EQ(e->client->historyChanges, changes);
        EXPECT_EQ(historyOf(e->client), (History{1, {"A", "B"}}));
    }
}

// ---------------------------------------------------------------------------
// The timer child
// ---------------------------------------------------------------------------

TEST_F(LinkFixture, FpsSetsTheRateOfOneTimerWhoseTagIsReadOnce) {
    Editor* e = world->addEditor({{"timer-tag", "test:pif-timer"}, {"fps", "25"}});
    // getTimer() is read as a CTimerQueued in order to check its interval. A null cast stops the
    // test.
    auto* timer = dynamic_cast<CTimerQueued*>(e->connector->getTimer());
    ASSERT_NE(timer, nullptr);
    // The interval is 1 / fps seconds: 25 fps gives 0.04.
    EXPECT_DOUBLE_EQ(timer->getInterval(), 1.0 / 25.0);

    // Later values only change the rate; the tag is not read again.
    ASSERT_EQ(takeErrorText(e->connector->setAttribute(CString("timer-tag"), CString("test:pif-env"), true)), "");
    struct Case {
        const char* fps;
        double interval;
        bool logged;
    };
    // A positive number, fractions included, sets 1 / fps. Anything else falls back to 1/40 =
    // 0.025 and logs a line.
    const Case cases[] = {
        {"50", 1.0 / 50.0, false},
        {"2.5", 1.0 / 2.5, false},
        // Not a number, or not above 0: the default rate, and a log line.
        {"fast", 1.0 / 40.0, true},
        {"0", 1.0 / 40.0, true},
        {"-3", 1.0 / 40.0, true},
        {"", 1.0 / 40.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        LogCapture log;
        ASSERT_EQ(takeErrorText(e->connector->setAttribute(CString("fps"), CString(c.fps), true)), "");
        // Changing the rate keeps the same timer object and still only one child.
        EXPECT_EQ(e->connector->getTimer(), timer);
        EXPECT_EQ(e->connector->getChildCount(), 1);
        EXPECT_DOUBLE_EQ(timer->getInterval(), c.interval);
        EXPECT_EQ(log.contains("Invalid frames per second"), c.logged);
    }
}

namespace {
std::atomic<std::uint64_t> gFakeNow{1'000'000'000};
// Installed as the clock source with setSource, which returns the previous source so it can be
// restored before the test ends.
std::uint64_t fakeNow() { return gFakeNow.load(); }
}  // namespace

TEST_F(LinkFixture, TimerTicksPollTheQueue) {
    const CMonotonicClock::Source previous = CMonotonicClock::setSource(&fakeNow);
    Editor* e = world->addEditor({{"timer-tag", "test:pif-timer"}, {"fps", "40"}});
    sendNote(*world, e->id(), 42);

    // The clock is moved past the first due time, so pump() fires the timer.
    gFakeNow += 25'000'000;
    CRunLoop::getMain()->pump();
    // The tick reaches the connector through its bridge.
    EXPECT_TRUE(e->client->notes.empty());
    // deliver() returns how many queued calls it ran. At least the tick must be among them.
    EXPECT_GE(e->ui->bridge()->deliver(), 1);
    EXPECT_EQ(e->client->notes, std::vector<std::uint32_t>{42});
    EXPECT_EQ(historyOf(e->client), kEmptyHistory);
    EXPECT_EQ(world->queued(e), 0u);

    // The editor is closed while the fake clock is still installed, and the previous source is
    // restored afterwards.
    world->closeEditor(e);
    CMonotonicClock::setSource(previous);
}

// Polls that find nothing slow the timer down; a message sent on the
// editor's thread brings the full rate back at once, one from another
// thread (an audio thread) at the next slow poll that finds it.
TEST_F(LinkFixture, QuietPollsSlowTheTimerUntilAMessageComes) {
    Editor* e = world->addEditor({{"timer-tag", "test:pif-timer"}, {"fps", "40"}});
    auto* timer = dynamic_cast<CTimerQueued*>(e->connector->getTimer());
    ASSERT_NE(timer, nullptr);
    // onTimer is called directly, without the run loop, and must return no error text.
    auto poll = [&] { EXPECT_EQ(takeErrorText(e->connector->onTimer()), ""); };
    const double fast = 1.0 / 40.0, slow = 1.0 / CParamInterfaceClientConnectorUni::kSlowFps;
    auto quiet = [&] {
        for (std::uint32_t i = 0; i < CParamInterfaceClientConnectorUni::kQuietPollsToSlow; ++i) poll();
    };
    poll();  // what the endpoint asked for at its start
    // kQuietPollsToSlow polls in a row that find nothing switch the timer to the slow interval.
    quiet();
    EXPECT_TRUE(e->connector->isSlowed());
    EXPECT_DOUBLE_EQ(timer->getInterval(), slow);
    // The rate set meanwhile holds once the timer is woken.
    ASSERT_EQ(takeErrorText(e->connector->setAttribute(CString("fps"), CString("50"), true)), "");
    // The new rate of 50 is stored, but the interval stays slow until a message wakes the timer.
    EXPECT_DOUBLE_EQ(timer->getInterval(), slow);

    sendNote(*world, e->id(), 1);
    EXPECT_FALSE(e->connector->isSlowed());
    // A send on this thread wakes it at once with the stored rate, 1/50 = 0.02.
    EXPECT_DOUBLE_EQ(timer->getInterval(), 1.0 / 50.0);
    poll();
    EXPECT_EQ(e->client->notes, std::vector<std::uint32_t>{1});

    ASSERT_EQ(takeErrorText(e->connector->setAttribute(CString("fps"), CString("40"), true)), "");
    quiet();
    ASSERT_TRUE(e->connector->isSlowed());
    // The same send from another thread leaves the timer slowed until the next poll finds the
    // note, which then restores 1/40.
    std::thread([&] { sendNote(*world, e->id(), 2); }).join();
    EXPECT_TRUE(e->connector->isSlowed()) << "another thread's message waits for the poll";
    poll();
    EXPECT_FALSE(e->connector->isSlowed());
    EXPECT_DOUBLE_EQ(timer->getInterval(), fast);
    EXPECT_EQ(e->client->notes, (std::vector<std::uint32_t>{1, 2}));
    world->closeEditor(e);
}

// ---------------------------------------------------------------------------
// Failures, a stalled editor, an instance that goes first
// ---------------------------------------------------------------------------

TEST_F(LinkFixture, AFailingMessageIsLoggedAndTheNextOnesStillRun) {
    Editor* e = world->addEditor();
    e->tick();
    // Three messages in a row: an unknown name, an update-undo-history cut short after its first
    // number, and a valid note 9.
    auto queueAll = [&] {
        CByteBuffer unknown = message("no-such-message").buffer();
        CByteBuffer shortHistory = message("update-undo-history", MessageBytes().u32(3)).buffer();
        world->connector->sendToClient(e->id(), unknown);
        world->connector->sendToClient(e->id(), shortHistory);
        sendNote(*world, e->id(), 9);
    };

    // Fetched on the editor's thread, each message runs as it is fetched.
    {
        LogCapture log;
        queueAll();
        // One tick runs all three. The two failures are logged, and the note still arrives.
        e->tick();
        EXPECT_TRUE(log.contains("Unknown event 'no-such-message'."));
        EXPECT_TRUE(log.contains("Premature end of memory resource while reading"));
        EXPECT_EQ(e->client->notes, std::vector<std::uint32_t>{9});
    }
    // Fetched on another thread, the three wait together for the editor's
    // thread; the failures do not take the last one with them.
    {
        LogCapture log;
        queueAll();
        // Pulling on another thread returns no error but runs nothing there. The note count is
        // still 1 until the bridge delivers on this thread.
        std::thread([&] { EXPECT_EQ(takeErrorText(e->connector->pullBaseData()), ""); }).join();
        EXPECT_EQ(e->client->notes.size(), 1u);
        e->ui->bridge()->deliver();
        EXPECT_TRUE(log.contains("Unknown event 'no-such-message'."));
        EXPECT_TRUE(log.contains("Premature end of memory resource while reading"));
        EXPECT_EQ(e->client->notes, (std::vector<std::uint32_t>{9, 9}));
    }
    // The short history changed nothing.
    EXPECT_EQ(historyOf(e->client), historyOf(world->base));
}

TEST_F(LinkFixture, AnEditorThatFallsBehindGetsTheStateAgainAtItsNextPoll) {
    world = std::make_unique<LinkWorld>("32");
    // Only the editor added next gets the 512-byte budget; the default is restored for the second
    // one.
    world->connector->setClientBudget(512);
    Editor* slow = world->addEditor();
    world->connector->setClientBudget(CParamInterfaceBaseConnectorUni::kDefaultClientBudget);
    Editor* fast = world->addEditor();
    slow->tick();
    fast->tick();

    // Each submit broadcasts one update, 20 in all.
    for (int i = 1; i <= 20; ++i) world->base->submit(recordedUndo(("Entry " + std::to_string(i)).c_str()));
    // The slow editor's queue kept what fitted; the other got everything.
    EXPECT_LT(world->queued(slow), 20u);
    EXPECT_EQ(world->queued(fast), 20u);

    const int before = slow->client->historyChanges;
    // The slow editor lost updates, yet after its tick it matches the base. 21 names are the start
    // entry plus the 20 submits.
    slow->tick();
    fast->tick();
    EXPECT_EQ(historyOf(slow->client), historyOf(world->base));
    EXPECT_EQ(historyOf(fast->client), historyOf(world->base));
    EXPECT_EQ(historyOf(world->base).names.size(), 21u);
    EXPECT_GT(slow->client->historyChanges, before);

    // The mark is gone: an idle poll sends nothing.
    const int after = slow->client->historyChanges;
    // A second tick changes nothing, so the resend happens only once after an overflow.
    slow->tick();
    EXPECT_EQ(slow->client->historyChanges, after);
}

TEST_F(LinkFixture, EditorsOutliveTheirInstanceWithoutALink) {
    Editor* e = world->addEditor();
    e->tick();
    sendNote(*world, e->id(), 1);
    // The instance goes away while a note is still queued for the editor.
    world->destroyInstance();

    // The editor is left with no base connector. Sends report false, and the undo and tick that
    // follow run without any link. The queued note is lost.
    EXPECT_EQ(e->connector->getBaseConnector(), nullptr);
    EXPECT_FALSE(e->connector->sendToBase(message("request-undo-history", MessageBytes().u32(0)).buffer()));
    e->client->createUndoData(CString("Edit"), 0, 0);
    e->tick();
    EXPECT_TRUE(e->client->notes.empty());
    world->closeEditor(e);
}

TEST_F(LinkFixture, SendingNeverAllocates) {
    Editor* e[3] = {world->addEditor({}, nullptr, false), world->addEditor({}, nullptr, false),
                    world->addEditor({}, nullptr, false)};
    world->connector->setClientBudget(4096);
    Editor* small = world->addEditor({}, nullptr, false);
    // 200 raw bytes, not a framed message. The queue stores it as given.
    CWriteSeqBuffer large;
    const std::string filler(200, 'x');
    large.write(filler.data(), std::uint32_t(filler.size()));
    CByteBuffer inlineSized = noteBuffer(5);
    {
        // The probe covers only the sends: 100 broadcasts of 200 bytes and one inline-sized note.
        AudioAllocProbe probe;
        // Far more than the small queue holds: the surplus is dropped.
        for (int i = 0; i < 100; ++i) world->connector->sendToClient(CParamInterfaceBaseConnector::kAllClients, large);
        // Sent only to e[1], which therefore ends with 101 records against e[0]'s 100.
        world->connector->sendToClient(e[1]->id(), inlineSized);
        EXPECT_TRUE(probe.allocatedNothing())
            << probe.mallocCount() << " mallocs, " << probe.chunkGrowth() << " chunks";
    }
    EXPECT_EQ(world->queued(e[0]), 100u);
    EXPECT_EQ(world->queued(e[1]), 101u);
    // Each record takes 200 + 4 = 204 bytes, so 4096 / 204 = 20 fit (20 × 204 = 4080). The other
    // 80 broadcasts are dropped.
    EXPECT_EQ(world->queued(small), 4096u / 204u);
    // Only the editor that dropped messages reports an overflow.
    EXPECT_TRUE(world->connector->takeOverflow(small->id()));
    EXPECT_FALSE(world->connector->takeOverflow(e[0]->id()));
}
