#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include "Audio/CAudioEnv.h"
#include "AudioAllocProbe.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamWriteContext.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizData.h"
#include "Audio/CAudioVizSlotManager.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CUpdateListener.h"
#include "Core/CWriteSeqBuffer.h"
#include "VizTestSupport.h"

using namespace viztest;

namespace {

const char* const kMeterEnable = "plugin.modMain.modMeterOut-enable";

// A float parameter with one value per group.
CAudioParam* floatParam(VizInstance& instance, const char* name, std::vector<std::vector<double>> groups) {
    prm3::InfoSetup setup;
    setup.name = name;
    setup.groups = std::move(groups);
    return instance.world.param(name, setup);
}

// The export slot parameter as the data set declares it (default 0: no
// slot), with values written per group.
CAudioParam* slotParam(VizInstance& instance, std::vector<double> values) {
    CAudioParam* parameter = floatParam(instance, kSlotParam, {{0.0}});
    for (std::size_t g = 0; g < values.size(); ++g) parameter->setValue(std::int32_t(g), nullptr, nullptr, values[g]);
    return parameter;
}

CAudioParam* textParam(VizInstance& instance, const char* name, std::vector<std::vector<std::string>> texts) {
    prm3::InfoSetup setup;
    setup.name = name;
    setup.dataType = CAudioParamFormat::kTypeString;
    setup.texts = std::move(texts);
    return instance.world.param(name, setup);
}

std::string exportNames(CAudioVizCollector* viz) {
    CWriteSeqBuffer out;
    CError* error = viz->writeExportSlotNames(out);
    EXPECT_EQ(error, nullptr);
    CError::destroy(error);
    const std::vector<std::uint8_t> bytes = bytesOf(out);
    CMemoryReader reader(bytes.data(), std::int32_t(bytes.size()));
    std::uint32_t count = 0;
    std::string text = "";
    if (CError* e = CAudioStreamIO::readU32(reader, &count)) {
        CError::destroy(e);
        return "<bad>";
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t slot = 0;
        CString name;
        CError* e = CAudioStreamIO::readU32(reader, &slot);
        if (!e) e = reader.readString(name);
        if (e) {
            CError::destroy(e);
            return "<bad>";
        }
        text += std::to_string(slot) + "=" + prm3::narrow(name) + ";";
    }
    return text;
}

class CountingUpdateListener : public CUpdateListener {
public:
    ~CountingUpdateListener() override { detach(); }
    void onUpdate(const CUpdateInfo*) override { ++count; }
    int count = 0;
};

class CAudioVizCollectorTest : public VizFixture {};

}  // namespace

// ---- Direct listening ----

TEST_F(CAudioVizCollectorTest, ListeningSwitchesEnableAndQueuedRecordsRoundTrip) {
    VizInstance a;
    ASSERT_EQ(a.buildError, "");
    CAudioVizSource* source = a.viz->getSource(CString(kMeter));
    EXPECT_EQ(a.viz->getSource(CString(kMeter)), source);
    EXPECT_EQ(a.value(kMeterEnable), 0.0);  // the description's default

    // Nobody listens: records are dropped, nothing is queued.
    a.viz->submitData(source, makeMeter(0.1));
    EXPECT_EQ(a.viz->getQueuedCount(source), 0);

    a.viz->listenSource(source);
    EXPECT_EQ(a.value(kMeterEnable), 0.0);  // only at the next block
    a.block();
    EXPECT_EQ(a.value(kMeterEnable), 1.0);
    EXPECT_EQ(source->listeners, 1);

    a.viz->submitData(source, makeMeter(0.25, 0, 1.5));
    a.viz->submitData(source, makeMeter(0.5, 1, 1.6));
    DecodedVizData data = a.request(25.0);
    ASSERT_TRUE(data.ok);
    EXPECT_EQ(a.world.env->requestedVizFrameRate, 25.0);
    EXPECT_DOUBLE_EQ(data.time, a.world.env->blockEndTime);
    ASSERT_EQ(data.blocks.size(), 1u);
    EXPECT_EQ(data.blocks[0].name, kMeter);
    ASSERT_EQ(data.blocks[0].records.size(), 2u);  // oldest first
    EXPECT_EQ(data.blocks[0].records[0].type, CAudioVizData::kTypeMeter);
    EXPECT_EQ(data.blocks[0].records[0].size, 40u);
    EXPECT_EQ(data.blocks[0].records[0].level, 0.25);
    EXPECT_EQ(data.blocks[0].records[0].slot, -1);
    EXPECT_EQ(data.blocks[0].records[1].level, 0.5);
    EXPECT_EQ(data.blocks[0].records[1].group, 1u);
    EXPECT_DOUBLE_EQ(data.blocks[0].records[1].timeStamp, 1.6);

    // The queue was handed out: the next answer is time and terminator.
    data = a.request();
    EXPECT_TRUE(data.ok);
    EXPECT_EQ(data.size, 12u);

    // The last listener leaves: off at the next block, queue dropped.
    a.viz->submitData(source, makeMeter(0.3));
    a.viz->unlistenSource(source);
    a.block();
    EXPECT_EQ(a.value(kMeterEnable), 0.0);
    EXPECT_EQ(a.viz->getQueuedCount(source), 0);
    EXPECT_EQ(a.request().blocks.size(), 0u);
}

TEST_F(CAudioVizCollectorTest, EnableFollowsTheListenerCountAcrossBlocks) {
    VizInstance a;
    CAudioVizSource* source = a.viz->getSource(CString(kMeter));
    CAudioParam* enable = a.world.collector->getParam(CString(kMeterEnable));
    prm3::RecordingListener writes;
    a.world.collector->attachListener(&writes, enable);

    // Listen and unlisten before the next block cancel out: no switch.
    a.viz->listenSource(source);
    a.viz->unlistenSource(source);
    a.block();
    EXPECT_EQ(writes.calls.size(), 0u);

    // Two editors: switched on once, off only when both have gone.
    a.viz->listenSource(source);
    a.viz->listenSource(source);
    a.block();
    EXPECT_EQ(writes.calls.size(), 1u);
    a.viz->unlistenSource(source);
    a.block();
    EXPECT_EQ(a.value(kMeterEnable), 1.0);
    EXPECT_EQ(writes.calls.size(), 1u);
    a.viz->unlistenSource(source);
    a.block();
    EXPECT_EQ(a.value(kMeterEnable), 0.0);
    EXPECT_EQ(writes.calls.size(), 2u);

    // An unmatched unlisten never drives the count below zero.
    a.viz->unlistenSource(source);
    a.block();
    EXPECT_EQ(source->listeners, 0);
    EXPECT_EQ(writes.calls.size(), 2u);
    a.world.collector->detachListener(&writes, enable);
}

TEST_F(CAudioVizCollectorTest, FullQueueKeepsTheNewest1024Records) {
    VizInstance a;
    CAudioVizSource* source = a.viz->getSource(CString(kMeter));
    a.viz->listenSource(source);
    a.block();
    for (int i = 0; i < 1030; ++i) a.viz->submitData(source, makeMeter(double(i)));
    EXPECT_EQ(a.viz->getQueuedCount(source), 1024);
    DecodedVizData data = a.request();
    ASSERT_TRUE(data.ok);
    ASSERT_EQ(data.blocks.size(), 1u);
    ASSERT_EQ(data.blocks[0].records.size(), 1024u);
    EXPECT_EQ(data.blocks[0].records.front().level, 6.0);
    EXPECT_EQ(data.blocks[0].records.back().level, 1029.0);
}

TEST_F(CAudioVizCollectorTest, AFullQueueTakesNoMemoryOnTheAudioThread) {
    // An editor that stops fetching: its listened source queues up to the
    // bound, before and after a request and a clear, with the queue's room
    // taken when the source was listened.
    VizInstance a;
    CAudioVizSource* source = a.viz->getSource(CString(kMeter));
    a.viz->listenSource(source);
    a.block();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<CAudioVizData*> records;
        for (int i = 0; i < 1100; ++i) records.push_back(makeMeter(double(i)));
        {
            AudioAllocProbe probe;
            for (CAudioVizData* record : records) a.viz->submitData(source, record);
            EXPECT_TRUE(probe.allocatedNothing()) << probe.mallocCount() << " mallocs, " << probe.chunkGrowth()
                                                  << " chunks";
        }
        EXPECT_EQ(a.viz->getQueuedCount(source), 1024);
        if (round == 0) {
            EXPECT_EQ(a.request().blocks.at(0).records.size(), 1024u);
        } else if (round == 1) {
            a.viz->clearData();
        }
    }
}

// Several editors read one instance, each at its own requests: every one is
// given every record queued since its own last request, whoever asked in
// between, also records read through an export slot. A record stays until
// every reader that has asked before has it; one reader that stops asking
// holds at most kMaxQueuedRecords, and none once it is forgotten.
TEST_F(CAudioVizCollectorTest, EveryReaderIsGivenEveryRecord) {
    VizInstance owner(kSlotParam);
    slotParam(owner, {1.0});  // group 0 -> slot index 0
    VizInstance reader(kSlotParam);
    CAudioVizSource* source = owner.viz->getSource(CString(kMeter));
    owner.viz->listenSource(source);
    owner.viz->listenSource(source);
    owner.block();
    reader.viz->listenSlot(0, CString(kMeter));
    reader.viz->listenSlot(0, CString(kMeter));
    owner.block();
    // The levels of the source's records in an answer.
    auto levels = [](const DecodedVizData& data) {
        std::vector<double> out;
        EXPECT_TRUE(data.ok);
        for (const DecodedBlock& block : data.blocks)
            for (const DecodedRecord& record : block.records) out.push_back(record.level);
        return out;
    };
    using Levels = std::vector<double>;
    EXPECT_EQ(levels(owner.request(30.0, 1)), Levels{});
    EXPECT_EQ(levels(owner.request(30.0, 2)), Levels{});
    owner.viz->submitData(source, makeMeter(0.1));
    owner.viz->submitData(source, makeMeter(0.2));
    EXPECT_EQ(levels(owner.request(30.0, 2)), (Levels{0.1, 0.2}));
    owner.viz->submitData(source, makeMeter(0.3));
    EXPECT_EQ(levels(owner.request(30.0, 1)), (Levels{0.1, 0.2, 0.3}));
    EXPECT_EQ(levels(owner.request(30.0, 2)), (Levels{0.3}));
    EXPECT_EQ(owner.viz->getQueuedCount(source), 0) << "every reader has them";
    EXPECT_EQ(levels(owner.request(30.0, 1)), Levels{});
    // Through the slot (newest first), two editors of the reading instance.
    EXPECT_EQ(levels(reader.request(30.0, 1)), (Levels{0.3, 0.2, 0.1}));
    EXPECT_EQ(levels(reader.request(30.0, 2)), (Levels{0.3, 0.2, 0.1}));
    EXPECT_EQ(levels(reader.request(30.0, 1)), Levels{});

    // Reader 2 stops asking: reader 1 goes on being given each record, the
    // queue holds the newest kMaxQueuedRecords for reader 2.
    for (int i = 0; i < 1100; ++i) {
        owner.viz->submitData(source, makeMeter(double(i)));
        if (i % 100 == 99) {
            EXPECT_EQ(levels(owner.request(30.0, 1)).size(), 100u) << i;
        }
    }
    EXPECT_EQ(owner.viz->getQueuedCount(source), CAudioVizCollector::kMaxQueuedRecords);
    const Levels behind = levels(owner.request(30.0, 2));
    ASSERT_EQ(behind.size(), std::size_t(CAudioVizCollector::kMaxQueuedRecords));
    EXPECT_EQ(behind.front(), 1100.0 - CAudioVizCollector::kMaxQueuedRecords);
    EXPECT_EQ(behind.back(), 1099.0);
    EXPECT_EQ(owner.viz->getQueuedCount(source), 0);
    owner.viz->submitData(source, makeMeter(0.5));
    owner.viz->forgetReader(2);
    EXPECT_EQ(levels(owner.request(30.0, 1)), Levels{0.5});
    EXPECT_EQ(owner.viz->getQueuedCount(source), 0) << "a forgotten reader holds nothing back";
}

TEST_F(CAudioVizCollectorTest, ClearDataDropsQueuedRecordsAndNullInputsAreSafe) {
    VizInstance a;
    CAudioVizSource* source = a.viz->getSource(CString(kMeter));
    a.viz->listenSource(source);
    a.block();
    a.viz->submitData(source, makeMeter(0.5));
    a.viz->clearData();
    EXPECT_EQ(a.viz->getQueuedCount(source), 0);
    EXPECT_EQ(a.request().size, 12u);
    // A record without a source is released; a null record is nothing.
    a.viz->submitData(nullptr, makeMeter(0.5));
    a.viz->submitData(source, nullptr);
    a.viz->listenSource(nullptr);
    a.viz->processListenChanges(nullptr, true);
}

TEST_F(CAudioVizCollectorTest, InitFailsWithoutItsObjects) {
    // No "audio.param-enable-viz" in the shared tree.
    CObject::destroy(shared->findChild(CString("audio")));
    VizInstance a;
    EXPECT_NE(a.buildError.find("Audio/CAudioVizCollector"), std::string::npos) << a.buildError;
}

// ---- Export slots ----

TEST_F(CAudioVizCollectorTest, WithoutSlotParamThereAreNoExportSlots) {
    VizInstance a;
    EXPECT_EQ(a.viz->getSlotTable(), nullptr);
    EXPECT_EQ(exportNames(a.viz), "");  // u32 0
    a.viz->listenSlot(2, CString(kMeter));
    {
        CAudioSpinLockGuard guard(a.world.env->handoffLock);
        EXPECT_FALSE(a.viz->takeSlotsDirtyLocked());  // no table: the flag stays
    }
    EXPECT_TRUE(a.viz->isSlotsDirty());
    a.block();
    EXPECT_EQ(a.request().size, 12u);
}

TEST_F(CAudioVizCollectorTest, TwoInstancesShareRecordsThroughASlot) {
    VizInstance owner(kSlotParam);
    slotParam(owner, {3.0});  // group 0 -> slot index 2
    textParam(owner, kInstanceName, {{"Vocals"}});
    textParam(owner, kGroupNames, {{"Main", "Side"}});
    VizInstance reader(kSlotParam);
    ASSERT_EQ(owner.buildError, "");
    ASSERT_EQ(reader.buildError, "");
    EXPECT_EQ(owner.viz->getInstanceNumber(), 1u);
    EXPECT_EQ(reader.viz->getInstanceNumber(), 2u);
    EXPECT_EQ(owner.viz->getSlotTable(), reader.viz->getSlotTable());
    EXPECT_EQ(exportNames(reader.viz), "2=3: Vocals (Main)`opt1=0`opt2=0;");

    CountingUpdateListener names;
    names.attach(reader.viz, CAudioVizCollector::kExportNamesUpdateId);

    CAudioVizSource* source = owner.viz->getSource(CString(kMeter));
    owner.block();  // claims slot 2
    EXPECT_TRUE(owner.viz->holdsSlot(0));
    EXPECT_EQ(owner.viz->getClaimedSlotIndex(0), 2);

    reader.viz->listenSlot(2, CString(kMeter));
    EXPECT_EQ(owner.value(kMeterEnable), 0.0);
    owner.block();
    EXPECT_EQ(owner.value(kMeterEnable), 1.0);
    EXPECT_EQ(source->slotListeners, 1);
    EXPECT_EQ(source->groupSlotListeners[0], 1);

    // Only slot listeners: the record goes to the slot, nothing is queued;
    // a record of group 8 takes no part in slots and is dropped.
    owner.viz->submitData(source, makeMeter(0.5, 0, 4.0));
    owner.viz->submitData(source, makeMeter(0.7, 8, 4.0));
    EXPECT_EQ(owner.viz->getQueuedCount(source), 0);

    DecodedVizData data = reader.request();
    ASSERT_TRUE(data.ok);
    ASSERT_EQ(data.blocks.size(), 1u);
    EXPECT_EQ(data.blocks[0].name, kMeter);
    ASSERT_EQ(data.blocks[0].records.size(), 1u);
    EXPECT_EQ(data.blocks[0].records[0].level, 0.5);
    EXPECT_EQ(data.blocks[0].records[0].slot, 2);
    EXPECT_EQ(data.blocks[0].records[0].timeStamp, 0.0);
    EXPECT_EQ(names.count, 1);  // the first request announces the names
    // Read once: the next request has nothing, and no new announcement.
    EXPECT_EQ(reader.request().blocks.size(), 0u);
    EXPECT_EQ(names.count, 1);

    // A direct listener too: the slot gets a copy, the record is queued.
    owner.viz->listenSource(source);
    owner.block();
    owner.viz->submitData(source, makeMeter(0.6, 0, 5.0));
    EXPECT_EQ(owner.viz->getQueuedCount(source), 1);
    data = reader.request();
    ASSERT_EQ(data.blocks.size(), 1u);
    EXPECT_EQ(data.blocks[0].records[0].level, 0.6);

    // The reader leaves: the owner keeps its direct listener.
    reader.viz->unlistenSlot(2, CString(kMeter));
    owner.block();
    EXPECT_EQ(source->slotListeners, 0);
    EXPECT_EQ(owner.value(kMeterEnable), 1.0);
}

TEST_F(CAudioVizCollectorTest, ListenersBeforeTheClaimAreServedAtOnce) {
    VizInstance reader(kSlotParam);  // its own slot parameter selects nothing
    reader.viz->listenSlot(4, CString(kMeter));
    VizInstance owner(kSlotParam);
    slotParam(owner, {5.0});
    CAudioVizSource* source = owner.viz->getSource(CString(kMeter));
    owner.block();  // claim, then the pending change of slot 4
    EXPECT_EQ(owner.value(kMeterEnable), 1.0);
    EXPECT_EQ(source->groupSlotListeners[0], 1);

    // Changing the slot parameter releases the slot and its listeners.
    owner.world.collector->getParam(CString(kSlotParam))->setValue(0, nullptr, nullptr, 0.0);
    EXPECT_TRUE(owner.viz->isSlotsDirty());
    owner.block();
    EXPECT_FALSE(owner.viz->holdsSlot(0));
    EXPECT_EQ(owner.viz->getClaimedSlotIndex(0), -1);
    EXPECT_EQ(source->listeners, 0);
    EXPECT_EQ(owner.value(kMeterEnable), 0.0);
}

TEST_F(CAudioVizCollectorTest, SecondClaimWaitsUntilTheOwnerLeaves) {
    auto first = std::make_unique<VizInstance>(kSlotParam);
    slotParam(*first, {7.0});
    VizInstance second(kSlotParam);
    slotParam(second, {7.0});
    first->block();
    second.block();
    EXPECT_TRUE(first->viz->holdsSlot(0));
    EXPECT_FALSE(second.viz->holdsSlot(0));
    EXPECT_EQ(second.viz->getClaimedSlotIndex(0), 6);

    second.block();  // no table change: still waiting
    EXPECT_FALSE(second.viz->holdsSlot(0));
    first.reset();   // releases its slot and its displayed name
    second.block();
    EXPECT_TRUE(second.viz->holdsSlot(0));
}

TEST_F(CAudioVizCollectorTest, SlotParameterValuesOutsideTheTableMeanNoSlot) {
    // 0, 49, -3, a huge value and NaN select nothing; an unallocated
    // parameter (no description, no values) selects nothing either.
    const double cases[] = {0.0, 49.0, -3.0, 1e300, std::numeric_limits<double>::quiet_NaN(), 48.4, 1.5};
    const std::int32_t expected[] = {-1, -1, -1, -1, -1, 47, 1};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        VizInstance a(kSlotParam);
        slotParam(a, {cases[i]});
        a.block();
        EXPECT_EQ(a.viz->getClaimedSlotIndex(0), expected[i]) << "value " << cases[i];
        EXPECT_EQ(a.viz->holdsSlot(0), expected[i] >= 0);
    }
    VizInstance bare("plugin.never-described");
    ASSERT_EQ(bare.buildError, "");
    bare.block();
    EXPECT_EQ(bare.viz->getClaimedCount(), 0);
    EXPECT_EQ(exportNames(bare.viz), "");
}

TEST_F(CAudioVizCollectorTest, SlotIndicesFromMessagesOutsideTheTableAreIgnored) {
    VizInstance a(kSlotParam);
    for (std::int64_t s : {std::int64_t(-1), std::int64_t(48), std::int64_t(0xFFFFFFFFu), std::int64_t(1) << 40}) {
        a.viz->listenSlot(s, CString(kMeter));
        a.viz->unlistenSlot(s, CString(kMeter));
    }
    DecodedVizData data = a.request();
    EXPECT_TRUE(data.ok);
    EXPECT_EQ(data.blocks.size(), 0u);
}

TEST_F(CAudioVizCollectorTest, ExportNamesFollowTheirParameters) {
    VizInstance a(kSlotParam, "plugin.opt1", "plugin.opt2");
    floatParam(a, "plugin.opt1", {{2.0}, {0.0}});
    floatParam(a, "plugin.opt2", {{-1.0}, {5.4}});
    textParam(a, kGroupNames, {{"Main", "Side"}});
    textParam(a, kTrackName, {{"Lead `Vox`"}});
    slotParam(a, {1.0, 48.0});
    EXPECT_EQ(exportNames(a.viz),
              "0=1: Lead 'Vox' (Main)`opt1=2`opt2=-1;47=48: Lead 'Vox' (Side)`opt1=0`opt2=5;");
    // A backquote in a non-empty instance name stays.
    CAudioParam* instanceName = textParam(a, kInstanceName, {{""}});
    CAudioParamWriteContext context;
    instanceName->setString(0, 0, CString("My`Inst"), nullptr, nullptr, context);
    EXPECT_EQ(exportNames(a.viz), "0=1: My`Inst (Main)`opt1=2`opt2=-1;47=48: My`Inst (Side)`opt1=0`opt2=5;");
}

// ---- Threads ----

TEST_F(CAudioVizCollectorTest, AudioThreadAndEditorsRunTogether) {
    VizInstance owner(kSlotParam);
    slotParam(owner, {1.0});
    VizInstance reader(kSlotParam);
    CAudioVizSource* source = owner.viz->getSource(CString(kMeter));
    std::atomic<bool> done{false};
    std::atomic<int> received{0};

    std::thread audio([&] {
        for (int i = 0; i < 3000; ++i) {
            owner.block(0.001);
            owner.viz->submitData(source, makeMeter(double(i), std::uint32_t(i % 2)));
        }
        done = true;
    });
    std::thread ownEditor([&] {
        while (!done) {
            owner.viz->listenSource(source);
            DecodedVizData data = owner.request();
            EXPECT_TRUE(data.ok);
            owner.viz->unlistenSource(source);
        }
    });
    std::thread otherEditor([&] {
        while (!done) {
            reader.viz->listenSlot(0, CString(kMeter));
            DecodedVizData data = reader.request();
            EXPECT_TRUE(data.ok);
            for (const DecodedBlock& block : data.blocks) received += int(block.records.size());
            reader.viz->unlistenSlot(0, CString(kMeter));
        }
    });
    audio.join();
    ownEditor.join();
    otherEditor.join();
    owner.block();
    owner.viz->clearData();
    EXPECT_EQ(source->listeners, 0);
    EXPECT_EQ(owner.value(kMeterEnable), 0.0);
}
