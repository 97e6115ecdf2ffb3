// Writers, preset application, watch relinking and an audio loop at once.
// Built into the ThreadSanitizer program as well (-DONDALIS_TSAN=ON).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Audio/CAudioParamChangeList.h"
#include "ParamTestWorld.h"

using namespace prm3;

namespace {

struct QueueingListener : CAudioParamListener {
    CAudioParamCollector* collector = nullptr;
    RecordingDeferred* deferred = nullptr;
    std::atomic<int> calls{0};
    void onParamUpdate(const CAudioParamUpdateInfo& info) override {
        // Several threads call this at once; the count is read only after all of them are joined.
        calls.fetch_add(1, std::memory_order_relaxed);
        // Every call queues one notification, so the final deferred count must equal the number of
        // calls.
        collector->queueNotification(deferred, 0, info.block->values ? info.block->values[0] : 0.0);
    }
};

class CAudioParamConcurrencyTest : public ParamWorldFixture {};

TEST_F(CAudioParamConcurrencyTest, WritersPresetsWatchesAndTheAudioLoop) {
    constexpr int kParams = 18;
    constexpr int kPresetRounds = 60;
    constexpr int kEditorWrites = 600;
    CAudioParamCollector* collector = world->collector;
    std::vector<CAudioParam*> params;
    for (int i = 0; i < kParams; ++i) params.push_back(world->param(("preset.p" + std::to_string(i)).c_str(), InfoSetup{}));
    // Creating the parameters queues changes, and processing them here keeps their setup out of
    // the active phase.
    collector->processChanges();
    RecordingDeferred deferred;
    QueueingListener listener;
    listener.collector = collector;
    listener.deferred = &deferred;
    // Only params[0] is listened to, so the calls count the editor's, the presets' and the audio
    // loop's own writes to it.
    collector->attachListener(&listener, params[0]);
    world->env->setProcessingActive(true);

    std::atomic<int> writersLeft{3};
    std::atomic<int> blocks{0};
    std::atomic<double> sink{0.0};
    std::thread audio([&] {
        // Process blocks until the writers are done: take and apply the
        // changes, write in-block automation, read the audio copies and
        // the watch flags of its own watches.
        std::uint8_t changed = 0;
        std::uint32_t mask = 0;
        // The audio thread adds this watch and removes it after the loop, so its flag and mask
        // change only on this thread.
        CAudioParamWatch* watch = params[1]->addWatch(nullptr, &changed, &mask, -1, -1);
        int block = 0;
        // The loop ends when all three other threads have decremented writersLeft.
        while (writersLeft.load() > 0) {
            collector->processChanges();
            // The audio thread also writes params 0 to 2 itself, one per block in turn.
            params[block % 3]->setValue(0, nullptr, nullptr, double(block));
            double sum = 0.0;
            for (CAudioParam* p : params)
                if (p->audioValues.getElementCount(0) > 0) sum += p->audioValues.getGroupValues(0)[0];
            // Storing the sum gives the reads of values and watch flags a use in every block.
            sink.store(sum + changed + mask, std::memory_order_relaxed);
            changed = 0;
            ++block;
            blocks.fetch_add(1);
        }
        params[1]->removeWatch(watch);
    });
    // The writers start once the audio loop runs, so that they overlap it
    // however the threads are scheduled.
    auto awaitAudio = [&] {
        while (blocks.load() == 0) std::this_thread::yield();
    };
    std::thread presets([&] {
        awaitAudio();
        for (int round = 0; round < kPresetRounds; ++round) {
            collector->beginBatch(CAudioParamCollector::kRegistryBatch);
            CAudioParamChangeList list;
            CAudioParamWriteContext context;
            context.changes = &list;
            for (int i = 0; i < kParams; ++i) {
                // Each round writes a value unique to its round and parameter, such as 5203 for
                // parameter 3 in round 52.
                const double value = round * 100 + i;
                CAudioParamLock lock(params[std::size_t(i)], nullptr);
                // Each parameter is written under its own lock into the round's collected list,
                // with resize set.
                params[std::size_t(i)]->setValues(makeBlock(0, 0, 1, true, floatFormat(), &value), &lock, context);
            }
            CAudioParamChangeList* handed = &list;
            // The list is submitted before the registry batch ends, so the round reaches the
            // pending changes inside its batch.
            collector->submitChangeList(handed);
            collector->endBatch(CAudioParamCollector::kRegistryBatch);
        }
        writersLeft.fetch_sub(1);
    });
    std::thread editor([&] {
        awaitAudio();
        // The editor writes negative values, so none of them equals a preset value.
        for (int i = 0; i < kEditorWrites; ++i) params[std::size_t(i % kParams)]->setValue(0, nullptr, nullptr, -i);
        writersLeft.fetch_sub(1);
    });
    std::thread watcher([&] {
        awaitAudio();
        std::vector<std::uint8_t> changed(8);
        std::vector<std::uint32_t> masks(8);
        for (int round = 0; round < 200; ++round) {
            std::vector<CAudioParamWatch*> watches;
            for (int i = 0; i < 8; ++i)
                watches.push_back(params[std::size_t((round + i) % kParams)]->addWatch(
                    nullptr, &changed[std::size_t(i)], &masks[std::size_t(i)], i % 2 ? -1 : 0, -1));
            // Every watch is removed again through its own parameter in the same round.
            for (CAudioParamWatch* watch : watches) watch->parameter->removeWatch(watch);
        }
        writersLeft.fetch_sub(1);
    });
    presets.join();
    editor.join();
    watcher.join();
    audio.join();

    // All threads have finished, so this final pass leaves no change unapplied before the copies
    // are compared.
    collector->processChanges();
    for (CAudioParam* p : params) EXPECT_EQ(groupOf(p->audioValues, 0), groupOf(p->values, 0)) << narrow(p->getFullName());
    EXPECT_EQ(std::size_t(listener.calls.load()), deferred.count());
    EXPECT_GT(blocks.load(), 0);
    std::int32_t paramBatches = -1, registryBatches = -1;
    collector->getBatchCounts(&paramBatches, &registryBatches);
    // Every batch the presets and the writes opened has ended.
    EXPECT_EQ(paramBatches, 0);
    EXPECT_EQ(registryBatches, 0);
    collector->detachListener(&listener, params[0]);
    world->env->setProcessingActive(false);
}

}  // namespace
