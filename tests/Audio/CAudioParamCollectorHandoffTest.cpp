/*
 * Tests how CAudioParamCollector carries writes from writer threads to each parameter's audio copy
 * and when it delivers deferred notifications. Batches and CNoDeliveryScope decide whether the end
 * of a write delivers the queued records or leaves them for a later round on the main thread. The
 * pending change list folds writes to the same range while processing is inactive and keeps each
 * write while it is active. Lists collected through the write context join it through
 * submitChangeList. Watches are flagged as changes are applied, and a final test runs writer
 * threads against an audio loop. The fixture's write and fresh helpers route every write through
 * one shared CAudioParamWriteContext.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "AudioAllocProbe.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeList.h"
#include "ParamTestWorld.h"

using namespace prm3;

namespace {

class CAudioParamHandoffTest : public ParamWorldFixture {
protected:
    // values must hold whole elements, since the element count is its size divided by the format's
    // element size.
    void write(CAudioParam* p, std::int32_t group, std::int32_t first, std::vector<double> values,
               bool resize = false, CAudioParamFormat format = floatFormat()) {
        p->setValues(makeBlock(group, first, std::int32_t(values.size()) / format.elementSize, resize, format,
                               values.data()),
                     nullptr, context);
    }
    CAudioParam* fresh(const char* name) {
        CAudioParam* p = world->param(name, InfoSetup{});
        // Processing right after creation keeps the new parameter's own setup out of the pending
        // counts that later checks read.
        world->collector->processChanges();
        return p;
    }
    // When changes is set, writes go into that list and getPendingChangeCount stays 0 until the
    // list is submitted.
    CAudioParamWriteContext context;
};

// ---- Batches and deferred notifications ----

// Queues a notification for every write it hears of, and writes a second
// parameter from the first write.
struct ChainListener : CAudioParamListener {
    CAudioParamCollector* collector;
    RecordingDeferred* deferred;
    CAudioParam* next = nullptr;
    std::size_t deliveredDuringWrites = 0;
    void onParamUpdate(const CAudioParamUpdateInfo& info) override {
        // A write carrying no values queues 0.0 in place of its first value.
        collector->queueNotification(deferred, info.block->group, info.block->values ? info.block->values[0] : 0.0);
        // This keeps the largest delivered count seen inside any write, so 0 afterwards means
        // nothing was delivered while a write was still running.
        deliveredDuringWrites = std::max(deliveredDuringWrites, deferred->count());
        // Writing next from inside a's update nests a second write, and the parameter check keeps
        // b's own update from writing b again.
        if (next && info.parameter != next) next->setValue(0, this, nullptr, 9.0);
    }
};

TEST_F(CAudioParamHandoffTest, NestedWritesDeliverOnceAtTheOuterEnd) {
    CAudioParam* a = fresh("p.a");
    CAudioParam* b = fresh("p.b");
    RecordingDeferred deferred;
    ChainListener listener{};
    listener.collector = world->collector;
    listener.deferred = &deferred;
    listener.next = b;
    world->collector->attachListener(&listener, a);
    world->collector->attachListener(&listener, b);

    // The write of a nests the write of b, and the test expects both notifications only after the
    // outer write ends, in the order they were queued.
    a->setValue(0, nullptr, nullptr, 1.0);
    EXPECT_EQ(listener.deliveredDuringWrites, 0u);
    ASSERT_EQ(deferred.count(), 2u);
    EXPECT_EQ(deferred.delivered[0].second, 1.0);  // in queue order
    EXPECT_EQ(deferred.delivered[1].second, 9.0);
    world->collector->detachListener(&listener, a);
    world->collector->detachListener(&listener, b);
}

// A deferred listener whose first delivery has another thread queue a
// record: it is delivered by this thread's next round.
struct RelayDeferred : CAudioParamDeferredListener {
    CAudioParamCollector* collector;
    std::vector<std::pair<std::uint32_t, std::thread::id>> delivered;
    void deliverNotification(std::uint32_t id, double) override {
        delivered.emplace_back(id, std::this_thread::get_id());
        // The second record is queued by another thread while this delivery is still running, and
        // the thread is joined before returning.
        if (id == 1) std::thread([this] { collector->queueNotification(this, 2, 0.0); }).join();
    }
};

TEST_F(CAudioParamHandoffTest, RecordsQueuedDuringDeliveryComeInTheNextRound) {
    RelayDeferred relay;
    relay.collector = world->collector;
    // An open registry batch holds the queued notification back until endBatch.
    world->collector->beginBatch(CAudioParamCollector::kRegistryBatch);
    world->collector->queueNotification(&relay, 1, 0.0);
    EXPECT_TRUE(relay.delivered.empty());
    world->collector->endBatch(CAudioParamCollector::kRegistryBatch);
    ASSERT_EQ(relay.delivered.size(), 2u);
    EXPECT_EQ(relay.delivered[1].first, 2u);
    // The record queued by the helper thread must still be delivered on the thread that ended the
    // batch.
    EXPECT_EQ(relay.delivered[1].second, std::this_thread::get_id());
}

TEST_F(CAudioParamHandoffTest, UnbalancedBatchEndsKeepTheCountsAtZero) {
    CAudioParamCollector* c = world->collector;
    // Ending batches that were never begun must not drive either count below zero.
    c->endBatch(CAudioParamCollector::kRegistryBatch);
    c->endBatch(CAudioParamCollector::kRegistryBatch);
    c->endBatch(CAudioParamCollector::kParamBatch);
    std::int32_t params = -1, registries = -1;
    c->getBatchCounts(&params, &registries);
    EXPECT_EQ(params, 0);
    EXPECT_EQ(registries, 0);

    // A registry batch opened afterwards still holds notifications back
    // through the parameter writes inside it.
    RecordingDeferred deferred;
    CAudioParam* p = fresh("p.a");
    c->beginBatch(CAudioParamCollector::kRegistryBatch);
    c->queueNotification(&deferred, 7, 0.0);
    // The parameter write opens and closes its own batch inside the registry batch, and its end
    // still must not deliver the queued record.
    p->setValue(0, nullptr, nullptr, 1.0);
    EXPECT_EQ(deferred.count(), 0u);
    c->endBatch(CAudioParamCollector::kRegistryBatch);
    EXPECT_EQ(deferred.count(), 1u);
}

// The audio thread's own writes end batches without delivering: what is
// pending (its own notifications and those another thread left) waits for
// the main thread's next outermost batch end or deliverDeferred.
TEST_F(CAudioParamHandoffTest, NoDeliveryScopeLeavesNotificationsToTheMainThread) {
    CAudioParamCollector* c = world->collector;
    CAudioParam* p = fresh("p.a");
    RelayDeferred relay;
    relay.collector = c;
    // With no batch open, queueing alone does not deliver; the record waits for a later round.
    c->queueNotification(&relay, 5, 0.0);  // left behind, no batch open
    std::thread audio([&] {
        CAudioParamCollector::CNoDeliveryScope outer;
        {
            // The end of a nested scope does not lift the outer one, so the write after it still
            // delivers nothing.
            CAudioParamCollector::CNoDeliveryScope nested;
            p->setValue(0, nullptr, nullptr, 1.0);
        }
        c->queueNotification(&relay, 6, 0.0);
        p->setValue(0, nullptr, nullptr, 2.0);
    });
    audio.join();
    EXPECT_TRUE(relay.delivered.empty());
    std::int32_t params = -1, registries = -1;
    c->getBatchCounts(&params, &registries);
    // The audio thread's writes have closed their batches, even though they delivered nothing.
    EXPECT_EQ(params, 0);
    // deliverDeferred on the main thread hands out both waiting records in queue order.
    c->deliverDeferred();
    ASSERT_EQ(relay.delivered.size(), 2u);
    EXPECT_EQ(relay.delivered[0].first, 5u);
    EXPECT_EQ(relay.delivered[1].first, 6u);
    EXPECT_EQ(relay.delivered[1].second, std::this_thread::get_id());
    // Out of the scope the thread delivers again.
    std::thread([&] {
        // Outside any scope, the end of this thread's write delivers the record there, so the
        // count grows to 3 before the join returns.
        c->queueNotification(&relay, 7, 0.0);
        p->setValue(0, nullptr, nullptr, 3.0);
    }).join();
    EXPECT_EQ(relay.delivered.size(), 3u);
}

// ---- The change list ----

TEST_F(CAudioParamHandoffTest, InactiveProcessingFoldsWritesActiveKeepsThem) {
    CAudioParam* p = fresh("p.a");
    // While processing is inactive, two writes of the same element fold into one pending record.
    write(p, 1, 0, {1.0});
    write(p, 1, 0, {2.0});
    EXPECT_EQ(world->collector->getPendingChangeCount(), 1);
    world->collector->processChanges();

    world->env->setProcessingActive(true);
    // While it is active, each write keeps its own record, and applying them in order leaves the
    // last value in the audio copy.
    write(p, 1, 0, {3.0});
    write(p, 1, 0, {4.0});
    EXPECT_EQ(world->collector->getPendingChangeCount(), 2);
    world->collector->processChanges();
    EXPECT_EQ(groupOf(p->audioValues, 1), std::vector<double>{4.0});
    world->env->setProcessingActive(false);
}

TEST_F(CAudioParamHandoffTest, WholeStorageChangesNeverFold) {
    CAudioParam* p = fresh("p.a");
    write(p, 0, 0, {1.0});
    // Whole-storage writes keep their own records, apart from each other and from the group
    // records around them.
    write(p, CAudioParamValueBlock::kWholeStorage, 0, {5.0, 6.0}, true);
    write(p, CAudioParamValueBlock::kWholeStorage, 0, {7.0}, true);
    write(p, 0, 0, {8.0});
    EXPECT_EQ(world->collector->getPendingChangeCount(), 4);
    // Only the group 0 record after the whole-storage ones may take element 1, so the count stays
    // at 4.
    write(p, 0, 1, {9.0});  // folds into the last group 0 record
    EXPECT_EQ(world->collector->getPendingChangeCount(), 4);
    world->collector->processChanges();
    EXPECT_EQ(groupOf(p->audioValues, 0), (std::vector<double>{8.0, 9.0}));
    // The test expects getDefValueCount of 1 after the last whole-storage write, which carried one
    // value.
    EXPECT_EQ(p->audioValues.getDefValueCount(), 1);
}

TEST_F(CAudioParamHandoffTest, CollectedListsNeverPutTheAudioCopyBehind) {
    CAudioParam* a = fresh("p.a");
    CAudioParam* b = fresh("p.b");
    CAudioParamChangeList collected;
    context.changes = &collected;
    // With context.changes set, these writes land in the collected list, not in the collector's
    // pending changes.
    write(a, 0, 0, {1.0, 1.5}, true);
    write(b, 0, 0, {2.0});
    EXPECT_EQ(world->collector->getPendingChangeCount(), 0);
    // A direct write of a after the collected one, queued before the list
    // is handed over.
    context.changes = nullptr;
    write(a, 0, 1, {0.5});

    CAudioParamChangeList* list = &collected;
    // The pointer stays on the caller's list and the list comes back empty, so it can be filled
    // again.
    world->collector->submitChangeList(list);
    EXPECT_EQ(list, &collected);
    EXPECT_TRUE(collected.isEmpty());
    EXPECT_EQ(world->collector->getPendingChangeCount(), 2);  // inactive: a's group folds
    world->collector->processChanges();
    // The direct 0.5 was queued before the list was handed over but written after it, and the
    // audio copy must end with 0.5, not the older 1.5.
    EXPECT_EQ(groupOf(a->audioValues, 0), (std::vector<double>{1.0, 0.5}));
    EXPECT_EQ(groupOf(b->audioValues, 0), std::vector<double>{2.0});

    world->env->setProcessingActive(true);
    context.changes = &collected;
    write(a, 0, 0, {3.0}, true);
    write(a, CAudioParamValueBlock::kWholeStorage, 0, {7.0, 8.0}, true);
    context.changes = nullptr;
    write(a, 0, 0, {4.0});
    world->collector->submitChangeList(list);
    // Active: the direct write, then the whole storage and its group 0.
    EXPECT_EQ(world->collector->getPendingChangeCount(), 3);
    world->collector->processChanges();
    // Element 0 keeps the direct 4.0 although the collected records come after the direct one in
    // the pending list.
    EXPECT_EQ(groupOf(a->audioValues, 0), (std::vector<double>{4.0, 8.0}));
    EXPECT_EQ(a->audioValues.getDefValueCount(), 2);
    world->env->setProcessingActive(false);
}

TEST_F(CAudioParamHandoffTest, ApplyingShapeKeepingChangesAllocatesNothing) {
    CAudioParam* p = fresh("p.a");
    write(p, 0, 0, {1.0, 2.0, 3.0, 4.0}, true);
    world->collector->processChanges();
    world->env->setProcessingActive(true);
    // After the group has four elements, each write stays within them, so applying the writes
    // changes no shape.
    for (int i = 0; i < 50; ++i) write(p, 0, i % 4, {double(i)});
    CAudioParamChangeList* list = nullptr;
    {
        AudioAllocProbe probe;
        // takeChanges hands the pending list to the caller; applyChanges consumes it and sets the
        // pointer to null.
        list = world->collector->takeChanges();
        world->collector->applyChanges(list);
        EXPECT_TRUE(probe.allocatedNothing()) << probe.mallocCount() << " mallocs";
    }
    EXPECT_EQ(list, nullptr);
    // The audio copy must equal the main copy after the 50 writes are applied.
    EXPECT_EQ(groupOf(p->audioValues, 0), groupOf(p->values, 0));
    world->env->setProcessingActive(false);
}

// ---- Watches ----

struct Watcher {
    std::uint8_t changed = 0;
    std::uint32_t mask = 0;
    // addWatch fills this with the audio storage when given its address.
    CAudioParamStorage* audio = nullptr;
    CAudioParamWatch* watch = nullptr;
    // Nothing in the tests clears these fields, so each run resets them to see only its own
    // change.
    void reset() {
        changed = 0;
        mask = 0;
    }
};

TEST_F(CAudioParamHandoffTest, WatchesAreFlaggedByMatchingChanges) {
    CAudioParam* p = fresh("p.a");
    Watcher any, group2, element1;
    // addWatch takes the audio storage address, flag, mask, group and element, and -1 for group or
    // element matches any.
    any.watch = p->addWatch(&any.audio, &any.changed, &any.mask, -1, -1);
    group2.watch = p->addWatch(nullptr, &group2.changed, &group2.mask, 2, -1);
    element1.watch = p->addWatch(nullptr, &element1.changed, &element1.mask, 0, 1);
    EXPECT_EQ(any.audio, &p->audioValues);
    // Each run writes one value at element 0 of a group and processes it, so each watch sees
    // exactly one change. The mask bit is the group number mod 32, so group 34 sets bit 2.
    auto run = [&](std::int32_t group, bool resize) {
        for (Watcher* w : {&any, &group2, &element1}) w->reset();
        write(p, group, 0, {1.0}, resize);
        world->collector->processChanges();
    };

    run(0, false);  // element 0 only
    EXPECT_EQ(any.changed, 1);
    EXPECT_EQ(any.mask, 1u);
    EXPECT_EQ(group2.changed, 0);
    EXPECT_EQ(element1.changed, 0);
    // A resize at element 0 also flags the element-1 watch, because it can change every later
    // element.
    run(0, true);  // resizing concerns every later element
    EXPECT_EQ(element1.changed, 1);
    run(34, false);  // bit 34 mod 32
    EXPECT_EQ(any.mask, 1u << 2);
    EXPECT_EQ(group2.changed, 0);
    // A whole-storage resize flags every watch and sets all 32 mask bits.
    run(CAudioParamValueBlock::kWholeStorage, true);
    for (Watcher* w : {&any, &group2, &element1}) {
        EXPECT_EQ(w->changed, 1);
        EXPECT_EQ(w->mask, 0xFFFFFFFFu);
    }
    for (Watcher* w : {&any, &group2, &element1}) p->removeWatch(w->watch);
}

TEST_F(CAudioParamHandoffTest, SingleGroupBlocksReachEveryGroupsWatch) {
    InfoSetup chanDesc;
    chanDesc.name = "test.single-group";
    CAudioParamInfo* info = makeInfo(chanDesc);
    // The single-group flag goes on before the defaults take their format and values, so the
    // defaults are built for one group.
    info->isSingleGroup = true;
    info->defaults.setFormat(info->getFormat());
    const double zero = 0.0;
    info->defaults.applyValues(makeBlock(0, 0, 1, true, info->getFormat(), &zero));
    info->defaults.captureDefaults();
    world->infos.push_back(info);
    CAudioParam* p = world->collector->getParam(CString("p.sg"));
    // The info is set on a parameter taken straight from the collector, and processChanges applies
    // it before the watch is added.
    p->setInfo(info, nullptr, context);
    world->collector->processChanges();
    Watcher group2;
    group2.watch = p->addWatch(nullptr, &group2.changed, &group2.mask, 2, -1);
    const double one = 1.0;
    p->setValues(makeBlock(0, 0, 1, false, info->getFormat(), &one), nullptr, context);
    world->collector->processChanges();
    // A group-0 block of a single-group parameter flags the watch on group 2, with the mask bit of
    // group 0.
    EXPECT_EQ(group2.changed, 1);
    EXPECT_EQ(group2.mask, 1u);
    p->removeWatch(group2.watch);
}

TEST_F(CAudioParamHandoffTest, WatchMasksAndRecordReuse) {
    CAudioParam* p = fresh("p.a");
    write(p, 2, 0, {1.0});
    world->collector->processChanges();
    ASSERT_EQ(p->audioValues.getGroupCount(), 3);
    Watcher all, five;
    all.watch = p->addWatch(nullptr, &all.changed, &all.mask, -1, -1);
    five.watch = p->addWatch(nullptr, &five.changed, &five.mask, 5, -1);
    // A new watch gets a mask for the existing groups at once: 7 for groups 0 to 2, and 0 for
    // group 5, which does not exist yet.
    EXPECT_EQ(all.mask, 7u);
    EXPECT_EQ(five.mask, 0u);
    p->removeWatch(five.watch);
    p->removeWatch(all.watch);
    // Removing both watches must empty the parameter's first and last links.
    EXPECT_EQ(p->firstWatch, nullptr);
    EXPECT_EQ(p->lastWatch, nullptr);
    Watcher again;
    again.watch = p->addWatch(nullptr, &again.changed, &again.mask, -1, -1);
    // A new watch reuses the freed record rather than taking another one.
    EXPECT_EQ(again.watch, all.watch);
    EXPECT_EQ(p->firstWatch, again.watch);
    p->removeWatch(again.watch);

    // More than a page of records.
    std::vector<Watcher> many(300);
    for (Watcher& w : many) w.watch = p->addWatch(nullptr, &w.changed, &w.mask, 0, -1);
    write(p, 0, 0, {2.0});
    world->collector->processChanges();
    for (Watcher& w : many) EXPECT_EQ(w.changed, 1);
    for (Watcher& w : many) p->removeWatch(w.watch);
    EXPECT_EQ(p->firstWatch, nullptr);
}

// ---- Writers and an audio loop ----

// Counts the writes of its parameters and queues one deferred
// notification for each.
struct CountingListener : CAudioParamListener {
    CAudioParamCollector* collector = nullptr;
    RecordingDeferred* deferred = nullptr;
    // Writer threads call this at the same time, so the count is atomic.
    std::atomic<int> calls{0};
    void onParamUpdate(const CAudioParamUpdateInfo& info) override {
        calls.fetch_add(1);
        // A write carrying no values queues 0.0 in place of its first value.
        collector->queueNotification(deferred, 0, info.block->values ? info.block->values[0] : 0.0);
    }
};

TEST_F(CAudioParamHandoffTest, AudioLoopSeesEveryWriterInTheEnd) {
    constexpr int kParams = 6, kWriters = 3, kWrites = 400;
    std::vector<CAudioParam*> params;
    for (int i = 0; i < kParams; ++i) params.push_back(fresh(("p.w" + std::to_string(i)).c_str()));
    RecordingDeferred deferred;
    CountingListener listener;
    listener.collector = world->collector;
    listener.deferred = &deferred;
    for (CAudioParam* p : params) world->collector->attachListener(&listener, p);
    // Active processing keeps each write as its own record while the audio loop drains them.
    world->env->setProcessingActive(true);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        while (!stop.load()) {
            world->collector->processChanges();
            blocks.fetch_add(1);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; ++t) {
        writers.emplace_back([&, t] {
            // Starting at t spreads each writer's 400 writes over the six parameters, shifted by
            // one parameter per writer.
            for (int i = 0; i < kWrites; ++i) params[std::size_t((i + t) % kParams)]->setValue(0, nullptr, nullptr, i);
        });
    }
    for (std::thread& w : writers) w.join();
    // Waiting for two more blocks makes sure at least one whole processChanges starts after the
    // last write.
    const int seen = blocks.load();
    while (blocks.load() < seen + 2) std::this_thread::yield();
    stop = true;
    audio.join();
    // The main thread processes once more after the loop stops, so no pending record is left
    // unapplied.
    world->collector->processChanges();
    for (CAudioParam* p : params) EXPECT_EQ(groupOf(p->audioValues, 0), groupOf(p->values, 0));
    // Each of the 1200 writes calls the listener once, and the listener queues one notification
    // per call, all of them delivered by the end.
    EXPECT_EQ(listener.calls.load(), kWriters * kWrites);
    EXPECT_EQ(deferred.count(), std::size_t(kWriters * kWrites));  // every batch has ended
    for (CAudioParam* p : params) world->collector->detachListener(&listener, p);
    world->env->setProcessingActive(false);
}

}  // namespace
