// The visualisation exchange against an interface client whose connector
// records what it sends, on the headless virtual clock: subscriptions,
// idle resets, the estimated rate, delivery of payloads written here in the
// audio side's layout (held-back frames, filters, clearing, slot names),
// listeners that change subscriptions while they are called, and the bounds
// of the frames held back.

#include "UI/CVizExchange.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioVizData.h"
#include "Core/CResourceTable.h"
#include "Core/CTimerQueued.h"
#include "Core/EventTestSupport.h"
#include "Other/CParamInterface.h"
#include "Other/MessageBytes.h"
#include "Platform/UI/Headless/CHeadlessPlatform.h"
#include "UI/CStdEventBridge.h"
#include "UI/CVizListener.h"

extern const CResourceTableEntry gUITestResources[];

namespace {

using msgbytes::MessageBytes;
using Texts = std::vector<std::string>;
using VizExchangeAttrs = std::vector<std::pair<const char*, const char*>>;

// One message as the connector sent it.
struct Sent {
    std::string name;
    std::vector<std::uint8_t> payload;
};

// The client's connector ("test:viz-connector"): keeps what is sent.
class RecordingConnector : public CParamInterfaceClientConnector {
    TRV_OBJECT_CLASS(RecordingConnector, CParamInterfaceClientConnector)
public:
    bool sendToBase(const CByteBuffer& message) override {
        const std::uint8_t* bytes = message.data();
        const std::uint32_t size = message.size();
        std::uint32_t length = 0;
        for (int i = 0; i < 4 && std::uint32_t(i) < size; ++i) length |= std::uint32_t(bytes[i]) << (8 * i);
        if (size < 4 || size - 4 < length) return false;
        sent.push_back(Sent{std::string(bytes + 4, bytes + 4 + length),
                            std::vector<std::uint8_t>(bytes + 4 + length, bytes + size)});
        return true;
    }
    int count(const std::string& name) const {
        int n = 0;
        for (const Sent& s : sent) n += s.name == name;
        return n;
    }
    std::vector<std::vector<std::uint8_t>> payloads(const std::string& name) const {
        std::vector<std::vector<std::uint8_t>> out;
        for (const Sent& s : sent)
            if (s.name == name) out.push_back(s.payload);
        return out;
    }
    std::vector<Sent> sent;
};

}  // namespace

TRV_CLASS_INFO_BEGIN(RecordingConnector)
TRV_CLASS_INFO_END

namespace {

const CCreatorTableEntry kVizExchangeTestCreators[] = {
    creatorRow<CStdEventBridge>("test:viz-bridge"),
    creatorRow<RecordingConnector>("test:viz-connector"),
    creatorRow<CAudioInterfaceClient>("test:viz-client"),
    creatorRow<CVizExchange>("test:viz-exchange"),
    creatorRow<CTimerQueued>("test:viz-core-timer"),
    TRV_CREATOR_END,
};

// A listener that records "reset" and "<stream>:<level>" of each frame, and
// runs what a test gives it from inside the calls.
class Meter : public CVizListener {
public:
    void onVizReset() override {
        events.push_back("reset");
        if (onReset) onReset();
    }
    void onVizFrame(const CString& stream, const CAudioVizData& data) override {
        char level[32];
        std::snprintf(level, sizeof level, "%g", static_cast<const CAudioVizDataMeter&>(data).level);
        events.push_back(utf8(stream) + ":" + level);
        if (onFrame) onFrame();
    }
    Texts take() {
        Texts out;
        out.swap(events);
        return out;
    }
    double shownFloor() const override { return floor; }
    bool shownLamps(CArray<double>& thresholds) const override {
        for (const double t : lamps) thresholds.add(t);
        return !lamps.empty();
    }
    Texts events;
    std::function<void()> onFrame;
    std::function<void()> onReset;
    double floor = 0.0;
    std::vector<double> lamps;  // empty: the readings show otherwise
};

// One meter record as the audio side writes it; the level tells frames apart.
struct Frame {
    double time;
    double level;
    std::int32_t slot = -1;
    std::int32_t group = 0;
    std::int32_t channel = 0;
};
using Group = std::pair<std::string, std::vector<Frame>>;

MessageBytes& appendRecord(MessageBytes& out, const Frame& f) {
    // Kind 0 (meter), 40 bytes: channel, group, element, time, slot, level, peak.
    return out.u32(0).u32(40).u32(std::uint32_t(f.channel)).u32(std::uint32_t(f.group)).u32(0).f64(f.time)
        .u32(std::uint32_t(f.slot)).f64(f.level).f64(f.level);
}

// A "viz-data" payload: the message time, the groups, the closing 0.
MessageBytes vizData(double time, const std::vector<Group>& groups) {
    MessageBytes out;
    out.f64(time);
    for (const auto& [name, frames] : groups) {
        out.u32(std::uint32_t(frames.size())).str(name);
        for (const Frame& f : frames) appendRecord(out, f);
    }
    return out.u32(0);
}

double f64At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= std::uint64_t(bytes[at + std::size_t(i)]) << (8 * i);
    double value = 0;
    std::memcpy(&value, &bits, 8);
    return value;
}

class VizExchangeTest : public EventTestFixture {
protected:
    void SetUp() override {
        EventTestFixture::SetUp();
        registerTestCreators(kVizExchangeTestCreators);
        CResourceTable::registerAll(gUITestResources);
        ui = makeChild(root, "test:viz-bridge", "ui");
        ASSERT_EQ(takeErrorText(ui->loadXMLData(CString("VizExchangeTest.xml"), false)), "");
        connector = static_cast<RecordingConnector*>(makeChild(ui, "test:viz-connector", "connector"));
        client = static_cast<CAudioInterfaceClient*>(object("test:viz-client", "client", {{"client-connector", "ui.connector"}}));
        connector->sent.clear();
    }
    void TearDown() override {
        CObject::destroy(ui);
        platform.pump();
        EventTestFixture::TearDown();
    }

    CObject* object(const char* tag, const char* name, const VizExchangeAttrs& attrs) {
        CObject* made = addOnly(ui, tag, name);
        for (const auto& [key, text] : attrs) takeErrorText(made->setAttribute(CString(key), CString(text), false));
        EXPECT_EQ(takeErrorText(runPasses(made)), "") << name;
        return made;
    }
    // "ui.viz-exchange" on the client with the test timer and these
    // attributes.
    CVizExchange* exchange(VizExchangeAttrs attrs, const char* clientPath = "ui.client") {
        attrs.push_back({"interface-client", clientPath});
        attrs.push_back({"timer-tag", "test:viz-timer"});
        return static_cast<CVizExchange*>(object("test:viz-exchange", "viz-exchange", attrs));
    }
    // Runs a message of the audio side through the client; its error text.
    std::string send(const char* name, const MessageBytes& payload = MessageBytes()) {
        client->messageReader.pointAt(payload.bytes().data(), std::int32_t(payload.size()));
        return takeErrorText(client->runEvent(CString(name)));
    }
    // n periods of the exchange's timer on the virtual clock: one tick (and
    // one request) each.
    void ticks(CVizExchange* x, int n) {
        auto* timer = dynamic_cast<CTimerQueued*>(x->getTimer());
        ASSERT_NE(timer, nullptr);
        for (int i = 0; i < n; ++i) {
            // The period of this tick: a quiet exchange slows its timer.
            const auto period = std::uint64_t(timer->getInterval() * 1e9);
            const int before = connector->count("request-viz-data");
            platform.clock.advanceNs(period);
            ASSERT_EQ(connector->count("request-viz-data"), before + 1) << "tick " << i;
        }
    }
    // The rates of the requests so far.
    std::vector<double> rates() const {
        std::vector<double> out;
        for (const auto& payload : connector->payloads("request-viz-data")) out.push_back(f64At(payload, 4));
        return out;
    }

    CHeadlessPlatform platform;
    CObject* ui = nullptr;
    RecordingConnector* connector = nullptr;
    CAudioInterfaceClient* client = nullptr;
};

}  // namespace

TEST_F(VizExchangeTest, AListenerIsSubscribedOnceAndUnsubscribedOnce) {
    CVizExchange* x = exchange({});
    ASSERT_TRUE(x->isRegistered());
    EXPECT_EQ(client->getVizProcessor(), x);
    EXPECT_EQ(connector->count("request-export-slot-names"), 1);

    Meter a, b;
    x->addListener(&a, CString("m"), -1, -1, -1);
    x->addListener(&a, CString("m"), -1, -1, -1);
    ASSERT_EQ(connector->count("listen-viz"), 1);
    const CVizSubscription* subscription = x->findSubscription(&a, CString("m"));
    ASSERT_NE(subscription, nullptr);
    EXPECT_EQ(connector->payloads("listen-viz")[0], MessageBytes().u32(0xFFFFFFFFu).str("m").u32(subscription->listenId).bytes());
    EXPECT_EQ(send("viz-data", vizData(1.0, {{"m", {{0.5, 1}}}})), "");
    EXPECT_EQ(a.take(), Texts{"m:1"});

    const std::uint32_t id = subscription->listenId;
    x->removeListener(&a, CString("m"));
    EXPECT_EQ(connector->payloads("unlisten-viz"), std::vector<std::vector<std::uint8_t>>{MessageBytes().u32(id).bytes()});
    EXPECT_EQ(x->getStreamCount(), 0);
    EXPECT_EQ(send("viz-data", vizData(2.0, {{"m", {{1.5, 2}}}})), "");
    EXPECT_TRUE(a.take().empty());
    // Nothing for listeners without a subscription.
    x->removeListener(&a, CString("m"));
    x->removeListener(&b, CString("m"));
    EXPECT_EQ(connector->count("unlisten-viz"), 1);

    // Going away ends the listens that are left and the registration.
    x->addListener(&b, CString("n"), -1, -1, -1);
    const std::uint32_t left = x->findSubscription(&b, CString("n"))->listenId;
    CObject::destroy(x);
    EXPECT_EQ(connector->payloads("unlisten-viz").back(), MessageBytes().u32(left).bytes());
    EXPECT_EQ(client->getVizProcessor(), nullptr);
}

TEST_F(VizExchangeTest, WithoutAClientOrARateNothingIsAsked) {
    // A path that names no client: no registration, subscription or
    // request, and the missing client is logged once, not at every tick.
    {
        LogCapture log;
        CVizExchange* x = exchange({{"fps", "60"}}, "ui.nowhere");
        EXPECT_FALSE(x->isRegistered());
        EXPECT_EQ(client->getVizProcessor(), nullptr);
        Meter a;
        x->addListener(&a, CString("m"), -1, -1, -1);
        EXPECT_EQ(x->getStreamCount(), 0);
        platform.advance(1000);
        x->removeListener(&a, CString("m"));
        EXPECT_TRUE(connector->sent.empty());
        int missing = 0;
        for (const std::string& line : log.lines) missing += line.find("Target object not found") != std::string::npos;
        EXPECT_EQ(missing, 1);
        CObject::destroy(x);
    }
    // Without "fps": no timer, no requests.
    CVizExchange* x = exchange({});
    EXPECT_EQ(x->getTimer(), nullptr);
    platform.advance(1000);
    EXPECT_EQ(connector->count("request-viz-data"), 0);
}

TEST_F(VizExchangeTest, AQuietListenerIsResetOnceAfterTheTimeout) {
    struct Case {
        const char* fps;
        const char* timeout;  // null: missing
        double timerFps;
        int limit;
    };
    const Case cases[] = {
        {"60", nullptr, 60.0, 30},  // ceil(0.5 x 60)
        {"24", "0.2", 24.0, 5},     // ceil(4.8)
        {"0", nullptr, 1.0, 1},     // as 1 per second
        {"30", "0.001", 30.0, 15},  // too small a timeout: 0.5 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        VizExchangeAttrs attrs = {{"fps", c.fps}};
        if (c.timeout) attrs.push_back({"inactive-timeout", c.timeout});
        CVizExchange* x = exchange(attrs);
        ASSERT_NE(x->getTimer(), nullptr);
        EXPECT_EQ(x->getTimer()->getAttrDouble("fps"), c.timerFps);
        EXPECT_EQ(x->getIdleTickLimit(), c.limit);
        Meter m;
        x->addListener(&m, CString("m"), -1, -1, -1);
        // Never had a frame: never reset.
        ticks(x, c.limit + 1);
        EXPECT_TRUE(m.take().empty());

        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(send("viz-data", vizData(1.0 + round, {{"m", {{0.5 + round, 7}}}})), "");
            EXPECT_EQ(m.take(), Texts{"m:7"});
            // The audio side has no readings now.
            EXPECT_EQ(send("viz-data", vizData(1.5 + round, {})), "");
            ticks(x, c.limit);
            EXPECT_TRUE(m.take().empty());
            ticks(x, 1);
            EXPECT_EQ(m.take(), Texts{"reset"});
            // No second reset before the next frame.
            ticks(x, c.limit + 2);
            EXPECT_TRUE(m.take().empty());
        }
        x->removeListener(&m, CString("m"));
        CObject::destroy(x);
    }
}

TEST_F(VizExchangeTest, WhileStoppedTicksRequestButResetNobody) {
    CVizExchange* x = exchange({{"fps", "24"}, {"inactive-timeout", "0.2"}});
    Meter m;
    x->addListener(&m, CString("m"), -1, -1, -1);
    EXPECT_EQ(send("viz-data", vizData(1.0, {{"m", {{0.5, 1}}}})), "");
    m.take();
    EXPECT_EQ(send("stop-viz"), "");
    EXPECT_EQ(send("viz-data", vizData(1.5, {})), "");
    EXPECT_FALSE(x->isActive());
    ticks(x, 20);  // each still requests
    EXPECT_TRUE(m.take().empty());
    // Counting starts again with "start-viz".
    EXPECT_EQ(send("start-viz"), "");
    ticks(x, 5);
    EXPECT_TRUE(m.take().empty());
    ticks(x, 1);
    EXPECT_EQ(m.take(), Texts{"reset"});
    x->removeListener(&m, CString("m"));
}

TEST_F(VizExchangeTest, TheRequestedRateSettlesAtTheRateTheTicksCome) {
    struct Case {
        const char* fps;
        double tickInterval;  // seconds
        double settled;
    };
    const Case cases[] = {{"24", 1.0 / 60.0, 60.0}, {"60", 0.002, 144.0}, {"60", 2.0, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tickInterval);
        CVizExchange* x = exchange({{"fps", c.fps}});
        ASSERT_EQ(takeErrorText(x->getTimer()->setAttrDouble(CString("interval"), c.tickInterval, true)), "");
        connector->sent.clear();
        // Each request answered, as while the instance processes.
        for (int i = 0; i < 600; ++i) {
            ticks(x, 1);
            ASSERT_EQ(send("viz-data", vizData(double(i), {})), "");
        }
        const std::vector<double> asked = rates();
        ASSERT_EQ(asked.size(), 600u);
        EXPECT_NE(asked.front(), c.settled);
        for (std::size_t i = 550; i < asked.size(); ++i) EXPECT_EQ(asked[i], c.settled) << "request " << i;
        CObject::destroy(x);
    }
}

// Each request carries the lowest level any listener shows differently from
// silence: the lowest of their floors, none while one shows every level.
TEST_F(VizExchangeTest, EachRequestCarriesTheListenersLowestFloor) {
    CVizExchange* x = exchange({{"fps", "30"}});
    Meter lamps, deeper, texts;
    lamps.floor = 1e-5;
    deeper.floor = 1e-7;
    auto lastFloor = [&] {
        ticks(x, 1);
        return f64At(connector->payloads("request-viz-data").back(), 12);
    };
    EXPECT_EQ(lastFloor(), 0.0) << "no listener";
    x->addListener(&lamps, CString("m"), -1, -1, -1);
    EXPECT_EQ(lastFloor(), 1e-5);
    x->addListener(&deeper, CString("n"), -1, -1, -1);
    EXPECT_EQ(lastFloor(), 1e-7);
    x->addListener(&texts, CString("m"), -1, -1, -1);
    EXPECT_EQ(lastFloor(), 0.0) << "a listener that shows every level";
    x->removeListener(&texts, CString("m"));
    x->removeListener(&deeper, CString("n"));
    EXPECT_EQ(lastFloor(), 1e-5);
    CObject::destroy(x);
}

// Each request carries the lamps the listeners' readings show as, when
// every listener shows lamps at the same thresholds: after the floor, their
// count and each one's threshold and steps, the smallest any listener gives.
TEST_F(VizExchangeTest, EachRequestCarriesTheLampsEveryListenerShows) {
    CVizExchange* x = exchange({{"fps", "30"}});
    Meter in, out, finer, other, texts;
    in.lamps = out.lamps = {0.0, 0.0, 0.0, -6.0, 0.002, 0.002, -96.0, 0.025, 0.002};
    finer.lamps = {0.0, 0.0, 0.0, -6.0, 0.003, 0.001, -96.0, 0.01, 0.002};
    other.lamps = {0.0, 0.0, 0.0, -12.0, 0.002, 0.002, -96.0, 0.025, 0.002};
    auto lastLamps = [&] {
        ticks(x, 1);
        const std::vector<std::uint8_t> payload = connector->payloads("request-viz-data").back();
        std::vector<double> thresholds;
        if (payload.size() < 24) return thresholds;
        const std::uint32_t count = std::uint32_t(payload[20]) | std::uint32_t(payload[21]) << 8 |
                                    std::uint32_t(payload[22]) << 16 | std::uint32_t(payload[23]) << 24;
        EXPECT_EQ(payload.size(), 24 + 24 * std::size_t(count));
        for (std::uint32_t k = 0; k < 3 * count && 24 + 8 * (k + 1) <= payload.size(); ++k)
            thresholds.push_back(f64At(payload, 24 + 8 * k));
        return thresholds;
    };
    using Lamps = std::vector<double>;
    EXPECT_EQ(lastLamps(), Lamps{}) << "no listener";
    x->addListener(&in, CString("m"), -1, -1, -1);
    EXPECT_EQ(lastLamps(), in.lamps);
    x->addListener(&out, CString("n"), -1, -1, -1);
    EXPECT_EQ(lastLamps(), in.lamps) << "two meters with the same lamps";
    x->addListener(&finer, CString("n"), -1, -1, -1);
    EXPECT_EQ(lastLamps(), (Lamps{0.0, 0.0, 0.0, -6.0, 0.002, 0.001, -96.0, 0.01, 0.002})) << "the smaller steps";
    x->removeListener(&finer, CString("n"));
    x->addListener(&other, CString("n"), -1, -1, -1);
    EXPECT_EQ(lastLamps(), Lamps{}) << "other thresholds";
    x->removeListener(&other, CString("n"));
    x->addListener(&texts, CString("m"), -1, -1, -1);
    EXPECT_EQ(lastLamps(), Lamps{}) << "a listener that shows its readings otherwise";
    x->removeListener(&texts, CString("m"));
    EXPECT_EQ(lastLamps(), in.lamps);
    CObject::destroy(x);
}

// Unanswered ticks slow the timer down, never before every listener was
// reset nor before kQuietTicksToSlow of them; an answer brings the rate back.
TEST_F(VizExchangeTest, UnansweredTicksSlowTheTimerUntilAnAnswerComes) {
    struct Case {
        const char* timeout;
        int quietTicks;  // unanswered ticks that leave the rate as it is
    };
    const Case cases[] = {{"1", 30}, {"0.1", CVizExchange::kQuietTicksToSlow}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout);
        CVizExchange* x = exchange({{"fps", "30"}, {"inactive-timeout", c.timeout}});
        Meter m;
        x->addListener(&m, CString("m"), -1, -1, -1);
        EXPECT_EQ(send("viz-data", vizData(1.0, {{"m", {{0.5, 1}}}})), "");
        EXPECT_EQ(m.take(), Texts{"m:1"});
        EXPECT_EQ(send("viz-data", vizData(1.5, {})), "");  // no readings now
        ticks(x, 1 + c.quietTicks);  // the tick that saw the answers, then the quiet ones
        EXPECT_FALSE(x->isSlowed());
        EXPECT_EQ(m.take(), Texts{"reset"});
        ticks(x, 1);
        EXPECT_TRUE(x->isSlowed());
        EXPECT_EQ(x->getTimer()->getAttrDouble("fps"), CVizExchange::kSlowFps);
        ticks(x, 3);
        EXPECT_EQ(send("viz-data", vizData(2.0, {})), "");
        EXPECT_FALSE(x->isSlowed());
        EXPECT_EQ(x->getTimer()->getAttrDouble("fps"), 30.0);
        x->removeListener(&m, CString("m"));
        CObject::destroy(x);
    }
}

// The audio side sends readings only when they differ from the last ones
// sent: after an answer with readings, no answer means they still hold.
// Nobody is reset then, though the timer slows down; an answer without
// readings (the instance stopped) starts the idle count.
TEST_F(VizExchangeTest, ReadingsHeldBackResetNobodyUntilAnAnswerWithoutReadings) {
    CVizExchange* x = exchange({{"fps", "30"}, {"inactive-timeout", "0.2"}});
    Meter m;
    x->addListener(&m, CString("m"), -1, -1, -1);
    EXPECT_FALSE(x->areReadingsHeld());
    EXPECT_EQ(send("viz-data", vizData(1.0, {{"m", {{0.5, 1}}}})), "");
    EXPECT_EQ(m.take(), Texts{"m:1"});
    EXPECT_TRUE(x->areReadingsHeld());
    ticks(x, 1 + CVizExchange::kQuietTicksToSlow + 30);
    EXPECT_TRUE(m.take().empty());
    EXPECT_TRUE(x->isSlowed());
    EXPECT_EQ(send("viz-data", vizData(5.0, {})), "");
    EXPECT_FALSE(x->areReadingsHeld());
    EXPECT_FALSE(x->isSlowed());
    ticks(x, x->getIdleTickLimit() + 1);
    EXPECT_EQ(m.take(), Texts{"reset"});
    // Clearing forgets held readings too.
    EXPECT_EQ(send("viz-data", vizData(6.0, {{"m", {{5.5, 2}}}})), "");
    EXPECT_TRUE(x->areReadingsHeld());
    EXPECT_EQ(send("clear-client"), "");
    EXPECT_FALSE(x->areReadingsHeld());
    x->removeListener(&m, CString("m"));
    CObject::destroy(x);
}

TEST_F(VizExchangeTest, FramesStampedAheadWaitForTheirTime) {
    CVizExchange* x = exchange({});
    Meter m;
    x->addListener(&m, CString("m"), -1, -1, -1);
    // 1 is due; 2 and 3 (same time) and 4 wait; nobody listens to "other".
    EXPECT_EQ(send("viz-data", vizData(1.0, {{"m", {{0.9, 1}, {1.2, 2}, {1.2, 3}, {1.5, 4}}}, {"other", {{0.5, 9}}}})),
              "");
    EXPECT_EQ(m.take(), Texts{"m:1"});
    EXPECT_EQ(x->getPendingFrameCount(), 3);
    // Due ones first, in arrival order, then the new frame.
    EXPECT_EQ(send("viz-data", vizData(1.3, {{"m", {{1.3, 5}}}})), "");
    EXPECT_EQ(m.take(), (Texts{"m:2", "m:3", "m:5"}));
    // A payload of no groups still releases what is due.
    EXPECT_EQ(send("viz-data", vizData(2.0, {})), "");
    EXPECT_EQ(m.take(), Texts{"m:4"});
    EXPECT_EQ(x->getPendingFrameCount(), 0);

    // A payload that breaks off: the frames before stay delivered.
    MessageBytes cut;
    cut.f64(3.0).u32(3).str("m");
    appendRecord(cut, Frame{2.5, 6});
    appendRecord(cut, Frame{2.6, 7});
    cut.u32(0).u32(40).u32(0);
    EXPECT_NE(send("viz-data", cut), "");
    EXPECT_EQ(m.take(), (Texts{"m:6", "m:7"}));
    x->removeListener(&m, CString("m"));
}

TEST_F(VizExchangeTest, FiltersPickTheFramesOfEachListener) {
    struct Case {
        const char* what;
        std::int32_t slot, group, channel;  // the subscription's
        Frame frame;
        bool delivered;
    };
    const Case cases[] = {
        {"by name, any group and channel", -1, -1, -1, {0.5, 1, -1, 3, 1}, true},
        {"by name, a slot's frame", -1, -1, -1, {0.5, 1, 2, 0, 0}, false},
        {"slot 2, its frame", 2, -1, -1, {0.5, 1, 2, 0, 0}, true},
        {"slot 2, another slot's frame", 2, -1, -1, {0.5, 1, 3, 0, 0}, false},
        {"group 1, its frame", -1, 1, -1, {0.5, 1, -1, 1, 0}, true},
        {"group 1, group 0's frame", -1, 1, -1, {0.5, 1, -1, 0, 0}, false},
        {"group 1 through slot 2, group 5's frame", 2, 1, -1, {0.5, 1, 2, 5, 0}, true},
        {"channel 1, its frame", -1, -1, 1, {0.5, 1, -1, 0, 1}, true},
        {"channel 1, channel 0's frame", -1, -1, 1, {0.5, 1, -1, 0, 0}, false},
        {"channel 1, a frame of no channel", -1, -1, 1, {0.5, 1, -1, 0, -1}, true},
    };
    CVizExchange* x = exchange({});
    std::vector<Meter> meters(std::size(cases));
    std::vector<Group> groups;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string stream = "s" + std::to_string(i);
        x->addListener(&meters[i], CString(stream.c_str()), cases[i].slot, cases[i].group, cases[i].channel);
        groups.push_back({stream, {cases[i].frame}});
    }
    EXPECT_EQ(send("viz-data", vizData(1.0, groups)), "");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(meters[i].take().size(), cases[i].delivered ? 1u : 0u);
        x->removeListener(&meters[i], CString(("s" + std::to_string(i)).c_str()));
    }
}

TEST_F(VizExchangeTest, ClearingDropsHeldFramesAndResetsEveryListener) {
    CVizExchange* x = exchange({});
    Meter fed, quiet;
    x->addListener(&fed, CString("m"), -1, -1, -1);
    x->addListener(&quiet, CString("n"), -1, -1, -1);
    EXPECT_EQ(send("viz-data", vizData(1.0, {{"m", {{0.5, 1}, {5.0, 2}}}})), "");
    fed.take();
    EXPECT_EQ(send("clear-client"), "");
    // The one never fed (already reset) is reset too.
    EXPECT_EQ(fed.take(), Texts{"reset"});
    EXPECT_EQ(quiet.take(), Texts{"reset"});
    EXPECT_EQ(x->getPendingFrameCount(), 0);
    EXPECT_EQ(send("viz-data", vizData(9.0, {})), "");
    EXPECT_TRUE(fed.take().empty());
    x->removeListener(&fed, CString("m"));
    x->removeListener(&quiet, CString("n"));
}

TEST_F(VizExchangeTest, ExportSlotNamesComeWholeOrNotAtAll) {
    CVizExchange* x = exchange({});
    CObject* watcher = makeChild(ui, "test:events-listener", "watcher");
    watcher->listenObject(x->getFullName(), CString("export-slot-names-changed"), CString("pong"));
    auto names = [&] {
        std::vector<std::pair<std::uint32_t, std::string>> out;
        for (const auto& node : x->getExportSlotNames()) out.emplace_back(node.key, utf8(node.value));
        return out;
    };
    using Names = std::vector<std::pair<std::uint32_t, std::string>>;

    // A repeated index keeps its last name.
    EXPECT_EQ(send("export-slot-names", MessageBytes().u32(3).u32(0).str("A").u32(5).str("B").u32(0).str("C")), "");
    EXPECT_EQ(names(), (Names{{0, "C"}, {5, "B"}}));
    EXPECT_EQ(eventCallNames(), Texts{"ui.watcher:pong"});
    clearEventCalls();

    // Cut after the first pair: an error, the names before stay, no event.
    EXPECT_NE(send("export-slot-names", MessageBytes().u32(2).u32(1).str("D").u32(2)), "");
    EXPECT_EQ(names(), (Names{{0, "C"}, {5, "B"}}));
    EXPECT_TRUE(eventCallNames().empty());

    EXPECT_EQ(send("export-slot-names", MessageBytes().u32(0)), "");
    EXPECT_TRUE(names().empty());
}

TEST_F(VizExchangeTest, ListenersMayChangeSubscriptionsWhileTheyAreCalled) {
    CVizExchange* x = exchange({{"fps", "24"}, {"inactive-timeout", "0.2"}});
    // Subscriptions are walked in address order: the array's order.
    std::array<Meter, 4> m;
    const CString stream("m");
    for (int i = 0; i < 3; ++i) x->addListener(&m[i], stream, -1, -1, -1);
    // The first drops the next two, subscribes the fourth and itself anew.
    m[0].onFrame = [&] {
        x->removeListener(&m[1], stream);
        x->removeListener(&m[2], stream);
        x->addListener(&m[3], stream, -1, -1, -1);
        x->removeListener(&m[0], stream);
        x->addListener(&m[0], stream, -1, -1, -1);
    };
    EXPECT_EQ(send("viz-data", vizData(1.0, {{"m", {{0.5, 1}}}})), "");
    EXPECT_EQ(m[0].take(), Texts{"m:1"});
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(m[i].take().empty()) << i;
    m[0].onFrame = nullptr;
    EXPECT_EQ(send("viz-data", vizData(2.0, {{"m", {{1.5, 2}}}})), "");
    EXPECT_EQ(m[0].take(), Texts{"m:2"});
    EXPECT_EQ(m[3].take(), Texts{"m:2"});
    EXPECT_EQ(send("viz-data", vizData(2.5, {})), "");  // no readings now

    // Resets of idle listeners: the first drops the fourth and takes the
    // second on, neither of which is reset by that tick.
    m[0].onReset = [&] {
        x->removeListener(&m[3], stream);
        x->addListener(&m[1], stream, -1, -1, -1);
    };
    ticks(x, 6);
    EXPECT_EQ(m[0].take(), Texts{"reset"});
    EXPECT_TRUE(m[1].take().empty());
    EXPECT_TRUE(m[3].take().empty());
    // Resets on clearing: the first drops the second.
    m[0].onReset = [&] { x->removeListener(&m[1], stream); };
    EXPECT_EQ(send("clear-client"), "");
    EXPECT_EQ(m[0].take(), Texts{"reset"});
    EXPECT_TRUE(m[1].take().empty());
    m[0].onReset = nullptr;
    x->removeListener(&m[0], stream);
}

TEST_F(VizExchangeTest, HeldFramesGoWhenTimeGoesBackAndBeyondTheLimit) {
    CVizExchange* x = exchange({});
    Meter m;
    x->addListener(&m, CString("m"), -1, -1, -1);
    // The audio side's time goes back (its instance was reset): what it
    // held for later is never delivered.
    EXPECT_EQ(send("viz-data", vizData(10.0, {{"m", {{12.0, 1}}}})), "");
    EXPECT_EQ(send("viz-data", vizData(0.5, {})), "");
    EXPECT_EQ(x->getPendingFrameCount(), 0);
    EXPECT_EQ(send("viz-data", vizData(20.0, {})), "");
    EXPECT_TRUE(m.take().empty());

    // 1,030 frames ahead of a message: the 1,024 earliest stay, with one
    // log line; a later, earlier-stamped frame pushes out the latest.
    LogCapture log;
    std::vector<Frame> ahead;
    for (int i = 1; i <= 1030; ++i) ahead.push_back(Frame{20.0 + i, double(i)});
    EXPECT_EQ(send("viz-data", vizData(20.0, {{"m", ahead}})), "");
    EXPECT_EQ(x->getPendingFrameCount(), CVizExchange::kMaxPendingFrames);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("6 dropped"), std::string::npos) << log.lines[0];
    EXPECT_EQ(send("viz-data", vizData(20.0, {{"m", {{20.5, 0.5}}}})), "");
    EXPECT_EQ(x->getPendingFrameCount(), CVizExchange::kMaxPendingFrames);
    EXPECT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(send("viz-data", vizData(5000.0, {})), "");
    Texts expected = {"m:0.5"};
    for (int i = 1; i <= 1023; ++i) expected.push_back("m:" + std::to_string(i));
    EXPECT_EQ(m.take(), expected);
    x->removeListener(&m, CString("m"));
}
