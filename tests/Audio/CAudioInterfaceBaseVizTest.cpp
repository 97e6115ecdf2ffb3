// The visualisation messages of the audio-side endpoint over a collector
// that takes part in the export slots: the new slot names reach the clients
// before the data whose writing found them, and the endpoint's listens of
// slots and sources end with its links.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioSpinLock.h"
#include "Audio/CAudioVizCollector.h"
#include "Core/CByteBuffer.h"
#include "Core/CClassInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CParamInterfaceUni.h"
#include "Other/MessageBytes.h"
#include "Platform/CMonotonicClock.h"
#include "ParamObjectTestSupport.h"
#include "VizTestSupport.h"

using msgbytes::MessageBytes;
using msgbytes::message;
using namespace viztest;

namespace {

const CCreatorTableEntry kEndpointCreators[] = {
    creatorRow<CParamInterfaceBaseConnectorUni>("test:viz-pif-connector"),
    creatorRow<CAudioInterfaceBase>("test:viz-interface-base"),
    TRV_CREATOR_END,
};

// An instance of the visualisation tests with the audio-side endpoint and
// its connector, and one client registered at the connector (no editor:
// the test reads the client's queue itself).
struct EndpointInstance {
    explicit EndpointInstance(const char* exportSlotParam) : instance(exportSlotParam) {
        if (!CClassRegistry::findCreator(CString("test:viz-pif-connector"))) {
            EXPECT_EQ(prm3::takeError(CClassRegistry::registerCreators(kEndpointCreators)), "");
        }
        connector = dynamic_cast<CParamInterfaceBaseConnectorUni*>(
            prmtest::makeObject(instance.world.root, "test:viz-pif-connector", "interface-base-connector", {}));
        endpoint = dynamic_cast<CAudioInterfaceBase*>(
            prmtest::makeObject(instance.world.root, "test:viz-interface-base", "interface-base",
                                {{"base-connector", "^interface-base-connector"},
                                 {"param-collector", "^param-collector"},
                                 {"viz-collector", "^viz-collector"}}));
        if (connector) client = connector->registerClient(nullptr);
    }
    // Runs a message as a client's, returns whether it ran without error.
    bool run(const MessageBytes& bytes) {
        CMemoryReader reader(bytes.bytes().data(), std::int32_t(bytes.size()));
        CError* error = connector->processClientData(reader);
        CError::destroy(error);
        return error == nullptr;
    }
    // The names and payloads queued for the client, taken.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> received() {
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
        CByteBuffer bytes;
        while (connector->popClientData(client, bytes)) {
            std::uint32_t length = 0;
            std::memcpy(&length, bytes.data(), 4);
            out.emplace_back(std::string(reinterpret_cast<const char*>(bytes.data()) + 4, length),
                             std::vector<std::uint8_t>(bytes.data() + 4 + length, bytes.data() + bytes.size()));
        }
        return out;
    }

    VizInstance instance;
    CParamInterfaceBaseConnectorUni* connector = nullptr;
    CAudioInterfaceBase* endpoint = nullptr;
    std::int32_t client = -1;
};

// The meter's source, once the reader's client listens to it by name (and
// a block has passed); null when that fails.
CAudioVizSource* listenToTheMeter(EndpointInstance& reader) {
    if (!reader.endpoint) return nullptr;
    if (!reader.run(message("listen-viz", MessageBytes().u32(0xFFFFFFFF).str(kMeter).u32(1)))) return nullptr;
    reader.instance.block();
    return reader.instance.viz->getSource(CString(kMeter));
}

// The export slot parameter with one value per group (slot index + 1).
void setSlots(VizInstance& instance, std::vector<double> values) {
    prm3::InfoSetup setup;
    setup.name = kSlotParam;
    setup.groups = {{0.0}};
    CAudioParam* parameter = instance.world.param(kSlotParam, setup);
    for (std::size_t g = 0; g < values.size(); ++g) parameter->setValue(std::int32_t(g), nullptr, nullptr, values[g]);
}

std::vector<std::uint8_t> exportNamesOf(CAudioVizCollector* viz) {
    CWriteSeqBuffer out;
    EXPECT_EQ(viz->writeExportSlotNames(out), nullptr);
    return bytesOf(out);
}

std::atomic<std::uint64_t> gVizBaseNow{0};
std::uint64_t vizBaseNow() { return gVizBaseNow.load(); }

// The requests' clock is the test's: time passes only when it says so.
class CAudioInterfaceBaseVizTest : public VizFixture {
protected:
    void SetUp() override {
        VizFixture::SetUp();
        gVizBaseNow = 1000000000000ull;
        mPreviousClock = CMonotonicClock::setSource(&vizBaseNow);
    }
    void TearDown() override {
        CMonotonicClock::setSource(mPreviousClock);
        VizFixture::TearDown();
    }
    // Longer than the audio side waits before it takes stopped blocks for
    // an instance that no longer processes.
    static void blocksStopLongAgo() { gVizBaseNow += 600000000ull; }

private:
    CMonotonicClock::Source mPreviousClock = nullptr;
};

}  // namespace

TEST_F(CAudioInterfaceBaseVizTest, NewSlotNamesGoToEveryClientBeforeTheData) {
    VizInstance owner(kSlotParam);
    setSlots(owner, {3.0});  // group 0 offers slot 2
    EndpointInstance reader(kSlotParam);
    ASSERT_NE(reader.endpoint, nullptr);
    const std::int32_t other = reader.connector->registerClient(nullptr);
    owner.block();  // claims the slot: the names change
    ASSERT_TRUE(owner.viz->holdsSlot(0));

    // The first pull finds the change: the names go to both clients, ahead
    // of the data for the requester.
    ASSERT_TRUE(reader.run(message("request-viz-data", MessageBytes().u32(std::uint32_t(reader.client)).f64(30.0))));
    auto received = reader.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].first, "export-slot-names");
    EXPECT_EQ(received[0].second, exportNamesOf(reader.instance.viz));
    EXPECT_EQ(received[1].first, "viz-data");
    EXPECT_TRUE(decodeVizData(received[1].second).ok);
    EXPECT_EQ(reader.connector->getClientDataCount(other), 1u);

    // No new names: only the data (of a later time once blocks stopped, so
    // that it is sent).
    reader.instance.block();
    ASSERT_TRUE(reader.run(message("request-viz-data", MessageBytes().u32(std::uint32_t(reader.client)).f64(30.0))));
    EXPECT_TRUE(reader.received().empty());
    blocksStopLongAgo();
    ASSERT_TRUE(reader.run(message("request-viz-data", MessageBytes().u32(std::uint32_t(reader.client)).f64(30.0))));
    received = reader.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, "viz-data");
    EXPECT_EQ(reader.connector->getClientDataCount(other), 1u);

    // Asked for, the names go to the asker alone.
    ASSERT_TRUE(reader.run(message("request-export-slot-names", MessageBytes().u32(std::uint32_t(reader.client)))));
    received = reader.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].second, exportNamesOf(reader.instance.viz));
    EXPECT_EQ(reader.connector->getClientDataCount(other), 1u);
}

TEST_F(CAudioInterfaceBaseVizTest, ReleasedLinksLeaveNoListenAndAreNotReleasedTwice) {
    VizInstance owner(kSlotParam);
    setSlots(owner, {3.0});
    owner.block();
    CAudioVizSource* offered = owner.viz->getSource(CString(kMeter));
    EndpointInstance reader(kSlotParam);
    ASSERT_NE(reader.endpoint, nullptr);
    CAudioVizSource* own = reader.instance.viz->getSource(CString(kMeter));

    // A slot of the other instance and a source of its own.
    ASSERT_TRUE(reader.run(message("listen-viz", MessageBytes().u32(2).str(kMeter).u32(1))));
    ASSERT_TRUE(reader.run(message("listen-viz", MessageBytes().u32(0xFFFFFFFF).str(kMeter).u32(2))));
    reader.instance.request();  // the slot listen takes effect at a request
    owner.block();
    reader.instance.block();
    EXPECT_EQ(offered->slotListeners, 1);
    EXPECT_EQ(own->listeners, 1);

    reader.endpoint->releaseLinks();
    EXPECT_EQ(reader.endpoint->getVizListenCount(), 2);  // the entries stay
    reader.instance.request();
    owner.block();
    reader.instance.block();
    EXPECT_EQ(offered->slotListeners, 0);
    EXPECT_EQ(own->listeners, 0);

    // A second release gives nothing back: nothing is pending afterwards.
    reader.endpoint->releaseLinks();
    CAudioVizListenChangeList* pending = nullptr;
    {
        CAudioSpinLockGuard guard(reader.instance.world.env->handoffLock);
        pending = reader.instance.viz->takePendingChangesLocked();
    }
    EXPECT_TRUE(pending == nullptr || pending->entries.count() == 0);
    delete pending;
    // No further message reaches the endpoint.
    EXPECT_FALSE(reader.run(message("listen-viz", MessageBytes().u32(0xFFFFFFFF).str(kMeter).u32(3))));
}

// An answer would carry no frames for a time already answered: the client
// hears nothing, so that an editor whose instance does not process is not
// woken by empty answers. While blocks run, a request between two frames
// (or two blocks) hears nothing either; once they stopped for longer than a
// host's block period, the new time is answered once, and a client that
// came back is answered again.
TEST_F(CAudioInterfaceBaseVizTest, AnAnswerWithNothingNewIsNotSentAgain) {
    EndpointInstance reader("");
    ASSERT_NE(reader.endpoint, nullptr);
    const MessageBytes request = message("request-viz-data", MessageBytes().u32(std::uint32_t(reader.client)).f64(30.0));
    auto answers = [&reader, &request] {
        EXPECT_TRUE(reader.run(request));
        std::vector<double> times;
        for (const auto& [name, payload] : reader.received()) {
            EXPECT_EQ(name, "viz-data");
            const DecodedVizData decoded = decodeVizData(payload);
            EXPECT_TRUE(decoded.ok && decoded.blocks.empty());
            times.push_back(decoded.time);
        }
        return times;
    };
    const std::vector<double> first = answers();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(answers().empty());
    EXPECT_TRUE(answers().empty());

    reader.instance.block(0.25);
    EXPECT_TRUE(answers().empty()) << "blocks ran since the last request: no frame was due yet";
    gVizBaseNow += 400000000ull;
    EXPECT_TRUE(answers().empty()) << "a long block period is not the end of the blocks";
    blocksStopLongAgo();
    const std::vector<double> later = answers();
    ASSERT_EQ(later.size(), 1u);
    EXPECT_GT(later[0], first[0]);
    EXPECT_TRUE(answers().empty());

    reader.endpoint->releaseClient(reader.client);
    EXPECT_EQ(answers().size(), 1u) << "a released client starts afresh";
}

// Readings equal to those last sent to a client (a meter that reads
// silence, levels below the silence threshold all alike) are not sent
// again, whatever their time stamps: the client shows them already. A reading that differs is sent with the rest of its answer;
// an answer without readings after them is sent once (none come now, the
// client lets its readings run out), and the same readings are sent again
// after it, as to a cleared client.
TEST_F(CAudioInterfaceBaseVizTest, ReadingsEqualToTheLastOnesSentAreNotSentAgain) {
    EndpointInstance reader("");
    CAudioVizSource* source = listenToTheMeter(reader);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->listeners, 1);
    const MessageBytes request = message("request-viz-data", MessageBytes().u32(std::uint32_t(reader.client)).f64(30.0));
    double time = 0.0;
    // Two blocks of readings, then the answers' levels (one list per answer).
    auto answers = [&](std::vector<double> levels) {
        for (double level : levels) {
            time += 0.01;
            reader.instance.viz->submitData(source, makeMeter(level, 0, time));
            reader.instance.block();
        }
        EXPECT_TRUE(reader.run(request));
        std::vector<std::vector<double>> out;
        for (const auto& [name, payload] : reader.received()) {
            EXPECT_EQ(name, "viz-data");
            const DecodedVizData decoded = decodeVizData(payload);
            EXPECT_TRUE(decoded.ok);
            out.emplace_back();
            for (const DecodedBlock& block : decoded.blocks)
                for (const DecodedRecord& record : block.records) out.back().push_back(record.level);
        }
        return out;
    };
    using Answers = std::vector<std::vector<double>>;
    EXPECT_EQ(answers({0.0, 0.0}), (Answers{{0.0, 0.0}}));
    EXPECT_EQ(answers({0.0, 0.0}), Answers{}) << "silence again: nothing new";
    EXPECT_EQ(answers({0.0}), Answers{});
    EXPECT_EQ(answers({1.5e-13, -3e-13}), Answers{}) << "a trace of noise far below the meters' range is silence";
    EXPECT_EQ(answers({0.0, 0.25}), (Answers{{0.0, 0.25}})) << "one new reading sends the answer";
    EXPECT_EQ(answers({0.25}), Answers{});
    // A block without a frame due (requests faster than the frames, or out of
    // step with them): the instance still processes, its readings stand.
    reader.instance.block();
    EXPECT_EQ(answers({}), Answers{}) << "no frame due yet is not the end of the readings";
    EXPECT_EQ(answers({0.25}), Answers{}) << "the same readings after it are still not news";
    blocksStopLongAgo();
    EXPECT_EQ(answers({}), (Answers{{}})) << "no readings now: said once";
    EXPECT_EQ(answers({}), Answers{});
    EXPECT_EQ(answers({0.25}), (Answers{{0.25}})) << "after no readings, the same ones are news";
    EXPECT_EQ(answers({0.25}), Answers{});
    reader.endpoint->clearClient();
    reader.received();  // "clear-client"
    EXPECT_EQ(answers({0.25}), (Answers{{0.25}})) << "a cleared client is sent its readings again";
}

// A meter's reading is news only when what it shows would change: a level
// within a tenth of a dB of the one last sent (a steady tone's ripple, at
// -6 dB or far below the lamps) is not sent again; one that moved further
// from the one sent is, however slowly it got there, and so is silence after
// a level. Below the floor an editor sends with its requests (its lowest
// lamp) every level reads as silence.
TEST_F(CAudioInterfaceBaseVizTest, OnlyReadingsThatShowDifferentlyAreSentAgain) {
    EndpointInstance reader("");
    CAudioVizSource* source = listenToTheMeter(reader);
    ASSERT_NE(source, nullptr);
    // The request without a floor (an editor that sends none), or with the
    // lowest level (dB) the editor's meters show.
    auto request = [&](double floorDb) {
        MessageBytes payload;
        payload.u32(std::uint32_t(reader.client)).f64(30.0);
        if (!std::isnan(floorDb)) payload.f64(std::pow(10.0, floorDb / 20.0));
        return message("request-viz-data", payload);
    };
    double time = 0.0;
    // One reading (dB; below -400: 0.0), then a request: whether it answered.
    auto sent = [&](double db, double floorDb) {
        time += 0.01;
        reader.instance.viz->submitData(source, makeMeter(db < -400.0 ? 0.0 : std::pow(10.0, db / 20.0), 0, time));
        reader.instance.block();
        EXPECT_TRUE(reader.run(request(floorDb)));
        return !reader.received().empty();
    };
    const double none = std::nan("");
    const struct {
        const char* what;
        double floorDb;
        std::vector<double> levels;
        std::vector<bool> expected;
    } cases[] = {
        {"a steady -6 dB tone", none, {-6.02, -6.05, -5.99, -6.08, -5.96}, {true, false, false, false, false}},
        {"a steady tone far below the lamps", none, {-203.01, -203.07, -202.95, -203.01}, {true, false, false, false}},
        {"steps of two tenths", none, {-12.0, -12.2, -12.0, -11.8}, {true, true, true, true}},
        {"a slow drift", none, {-20.0, -20.04, -20.08, -20.12, -20.16, -20.24}, {true, false, false, true, false, true}},
        {"silence after a faint level", none, {-210.0, -500.0, -500.0}, {true, true, false}},
        // The editor's floor: a new one makes the next reading news; below
        // it every level reads as silence.
        {"faint levels that move below the floor", -126.0, {-150.0, -140.0, -200.0, -500.0, -127.0},
         {true, false, false, false, false}},
        {"a level that crosses the floor", -126.0, {-130.0, -120.0, -120.05, -130.0}, {false, true, false, true}},
        {"an editor that sends no floor again", none, {-150.0, -140.0}, {true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t i = 0; i < c.levels.size(); ++i)
            EXPECT_EQ(sent(c.levels[i], c.floorDb), c.expected[i]) << "reading " << i << ": " << c.levels[i] << " dB";
    }
}

// With the lamps an editor sends (thresholds 0, -6, -12, -24, -48, -96 dB:
// the overload lamp on a peak above 0 dB, five lamps whose share of the
// level follows it over their spans, each with the least change of its
// share that moves a pixel), a reading is news only when it moves a lamp's
// share by its step or more from the one last sent, or takes the peak
// across 0 dB: levels below the lowest lamp never are, whatever their peaks
// under 0 dB do. At full contrast (a step of 1/510) a level in the lowest
// lamp (48 dB wide) needs about a tenth of a dB, one in a 6 dB lamp a
// hundredth; a dim lamp needs more.
TEST_F(CAudioInterfaceBaseVizTest, WithTheEditorsLampsOnlyReadingsThatMoveALampAreSent) {
    EndpointInstance reader("");
    CAudioVizSource* source = listenToTheMeter(reader);
    ASSERT_NE(source, nullptr);
    const std::vector<double> thresholds = {0.0, -6.0, -12.0, -24.0, -48.0, -96.0};
    // The lamps' steps: full contrast, or a lowest lamp whose image moves
    // its pixels by at most 20 levels (1 / 40) under a halo of full contrast.
    enum Lamps { kNone, kFull, kDimLowest };
    auto request = [&](Lamps lamps) {
        MessageBytes payload;
        payload.u32(std::uint32_t(reader.client)).f64(30.0).f64(std::pow(10.0, -96.0 / 20.0));
        if (lamps != kNone) {
            payload.u32(std::uint32_t(thresholds.size()));
            for (std::size_t k = 0; k < thresholds.size(); ++k)
                payload.f64(thresholds[k]).f64(k == 5 && lamps == kDimLowest ? 1.0 / 40.0 : 1.0 / 510.0).f64(1.0 / 510.0);
        }
        return message("request-viz-data", payload);
    };
    double time = 0.0;
    // One reading (level and peak in dB; below -400: 0.0), then a request:
    // whether it answered.
    auto linear = [](double db) { return db < -400.0 ? 0.0 : std::pow(10.0, db / 20.0); };
    auto sent = [&](double levelDb, double peakDb, Lamps lamps) {
        time += 0.01;
        CAudioVizDataMeter* record = makeMeter(linear(levelDb), 0, time);
        record->peak = linear(peakDb);
        reader.instance.viz->submitData(source, record);
        reader.instance.block();
        EXPECT_TRUE(reader.run(request(lamps)));
        return !reader.received().empty();
    };
    struct Reading {
        double level;
        double peak;
        bool news;
    };
    const struct {
        const char* what;
        Lamps lamps;
        std::vector<Reading> readings;
    } cases[] = {
        {"noise below the lowest lamp, its peaks under 0 dB", kFull,
         {{-106.0, -94.0, true}, {-100.0, -80.0, false}, {-131.0, -118.0, false}, {-97.0, -3.0, false},
          {-500.0, -500.0, false}}},
        {"a peak across 0 dB lights and darkens the overload lamp", kFull,
         {{-100.0, 0.5, true}, {-100.0, 1.0, false}, {-100.0, -1.0, true}}},
        // i = (level + 96) / 48, in 1/510: -86 is 106.25, -86.05 105.72,
        // -86.15 104.66.
        {"the lowest lamp", kFull, {{-86.0, -80.0, true}, {-86.05, -80.0, false}, {-86.15, -80.0, true}}},
        // i = (level + 6) / 6, in 1/510: -3 is 255, -3.005 254.58, -3.02 253.30.
        {"the narrowest lamp", kFull, {{-3.0, -1.0, true}, {-3.005, -1.0, false}, {-3.02, -1.0, true}}},
        // Below one half in 1/40: -86 is 8.33, -86.9 7.58, -87.5 7.08; a
        // level just over the lowest threshold (-95.5: 0.42) shows as none.
        // Above one half, the halo, in 1/510: -60 is 382.5, -59.95 383.03,
        // -59.85 384.09.
        {"a dim lowest lamp under a bright halo", kDimLowest,
         {{-86.0, -80.0, true}, {-86.9, -80.0, false}, {-87.5, -80.0, true}, {-110.0, -90.0, true},
          {-95.5, -90.0, false}, {-60.0, -50.0, true}, {-59.95, -50.0, false}, {-59.85, -50.0, true}}},
        {"an editor that sends no lamps: the tenth of a dB", kNone,
         {{-3.0, -1.0, true}, {-3.02, -1.0, false}, {-86.0, -80.0, true}, {-86.08, -80.0, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t i = 0; i < c.readings.size(); ++i) {
            const Reading& r = c.readings[i];
            EXPECT_EQ(sent(r.level, r.peak, c.lamps), r.news) << "reading " << i << ": " << r.level << " dB";
        }
    }
}

// An answer carries every reading queued since the last one, but the editor
// draws only the last of each channel: the answer is sent only when one of
// those shows otherwise than what the editor shows (the last one sent). A
// reading that lit a lamp, or the overload lamp, on the way and is followed
// by one that shows as before sends nothing; after an answer is sent, its
// last readings are what the next ones are compared with.
TEST_F(CAudioInterfaceBaseVizTest, OnlyTheLastReadingOfEachChannelDecidesAnAnswer) {
    EndpointInstance reader("");
    CAudioVizSource* source = listenToTheMeter(reader);
    ASSERT_NE(source, nullptr);
    // The editor's lamps at full contrast, and its floor (the lowest lamp).
    const std::vector<double> thresholds = {0.0, -6.0, -12.0, -24.0, -48.0, -96.0};
    MessageBytes payload;
    payload.u32(std::uint32_t(reader.client)).f64(30.0).f64(std::pow(10.0, -96.0 / 20.0));
    payload.u32(std::uint32_t(thresholds.size()));
    for (const double threshold : thresholds) payload.f64(threshold).f64(1.0 / 510.0).f64(1.0 / 510.0);
    const MessageBytes request = message("request-viz-data", payload);
    struct Reading {
        std::uint32_t channel;
        double level;  // dB
        double peak;   // dB
    };
    double time = 0.0;
    // The readings, one per block, then a request: whether it answered.
    auto sent = [&](const std::vector<Reading>& readings) {
        for (const Reading& r : readings) {
            time += 0.01;
            CAudioVizDataMeter* record = makeMeter(std::pow(10.0, r.level / 20.0), 0, time);
            record->channel = r.channel;
            record->peak = std::pow(10.0, r.peak / 20.0);
            reader.instance.viz->submitData(source, record);
            reader.instance.block();
        }
        EXPECT_TRUE(reader.run(request));
        return !reader.received().empty();
    };
    const struct {
        const char* what;
        std::vector<Reading> readings;
        bool sent;
    } answers[] = {
        {"the first readings", {{0, -100.0, -90.0}, {1, -100.0, -90.0}}, true},
        {"the lowest lamp lit on the way, dark at the end", {{0, -90.0, -80.0}, {0, -100.0, -90.0}}, false},
        {"the overload lamp lit on the way", {{1, -100.0, 1.0}, {1, -100.0, -1.0}}, false},
        {"lit at the end", {{0, -100.0, -90.0}, {0, -90.0, -80.0}}, true},
        {"dark on the way, lit as shown at the end", {{0, -100.0, -90.0}, {0, -90.0, -80.0}}, false},
        {"one channel of two shows otherwise", {{0, -90.0, -80.0}, {1, -100.0, 1.0}}, true},
        {"the overload lamp stays lit", {{1, -100.0, 2.0}}, false},
    };
    for (const auto& answer : answers) EXPECT_EQ(sent(answer.readings), answer.sent) << answer.what;
}
