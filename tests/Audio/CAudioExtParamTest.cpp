#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <thread>
#include <tuple>

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamFilterHook.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamWatch.h"
#include "ParamHistoryTestSupport.h"

using namespace prm4;

namespace {

// Another thread holds a mutex from construction until destruction.
class HeldElsewhere {
public:
    explicit HeldElsewhere(CRecursiveMutex& mutex)
        : mThread([this, &mutex] {
              mutex.lock();
              mStage.store(1);
              while (mStage.load() == 1) std::this_thread::yield();
              mutex.unlock();
          }) {
        while (mStage.load() == 0) std::this_thread::yield();
    }
    ~HeldElsewhere() {
        mStage.store(2);
        mThread.join();
    }

private:
    std::atomic<int> mStage{0};
    std::thread mThread;
};

class CAudioExtParamTest : public HistoryFixture {
protected:
    void SetUp() override {
        HistoryFixture::SetUp();
        list = make("test:prm4-ext-param-list", "ext-param-list", {});
        InfoSetup chanDesc;
        chanDesc.converter = converter("real");
        chanDesc.minValue = 0.0;
        chanDesc.maxValue = 100.0;
        chanDesc.groups = {{10.0, 20.0, 30.0, 40.0}};
        feedback = param("plugin.fb", chanDesc);
        chanDesc.converter = converter("gain");
        chanDesc.minValue = 0.0625;
        chanDesc.maxValue = 4.0;
        chanDesc.groups = {{1.0}};
        gain = param("plugin.gain", chanDesc);
        chanDesc.converter = converter("enum-enable");
        chanDesc.minValue = 0.0;
        chanDesc.maxValue = 1.0;
        chanDesc.groups = {{0.0}};
        bypass = param("plugin.bypass", chanDesc);
    }
    CAudioExtParam* ext(const char* name, const char* paramName, const char* extName, prmtest::Attrs more = {},
                        CError** error = nullptr) {
        std::vector<std::pair<const char*, const char*>> attrs = {
            {"param-collector", "param-collector"}, {"param-name", paramName}, {"ext-name", extName}};
        attrs.insert(attrs.end(), more.begin(), more.end());
        CObject* made = nullptr;
        CError* failure = list->addChild(&made, CString("test:prm4-ext-param"), CString(name), false);
        for (const auto& [key, value] : attrs)
            if (!failure) failure = made->setAttribute(CString(key), CString(value), false);
        if (!failure) failure = made->init();
        if (!failure) failure = made->initAttrs();
        if (!failure) failure = made->initChilds();
        if (error) *error = failure;
        else EXPECT_EQ(prmtest::takeMessage(failure), "<no error>") << name;
        return dynamic_cast<CAudioExtParam*>(made);
    }
    // The normalized position of a value through a parameter's converter.
    static double norm(CAudioParam* p, double v) { return p->info->converters[0]->valueToNormalized(*p->info, 0, v); }
    void writeBlock(CAudioParam* p, std::int32_t group, std::int32_t first, std::vector<double> v, void* source) {
        CAudioParamWriteContext context;
        p->setValues(prm3::makeBlock(group, first, std::int32_t(v.size()), false, p->values.getFormat(), v.data(),
                                     nullptr, source),
                     nullptr, context);
    }

    CObject* list = nullptr;
    CAudioParam* feedback = nullptr;
    CAudioParam* gain = nullptr;
    CAudioParam* bypass = nullptr;
    int editor = 0;  // the source token of editor writes
};

TEST_F(CAudioExtParamTest, NamesOfAtMostSevenCharacters) {
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"Feedbk", "<no error>"},
        {"OutGain", "<no error>"},
        {"Feedback", "Externalized parameter name 'Feedback' is too long"},
        {"", "Externalized parameter name '' is too long"},
    };
    int i = 0;
    for (const Case& c : cases) {
        CError* error = nullptr;
        const std::string name = "e" + std::to_string(i++);
        ext(name.c_str(), "plugin.fb", c.name, {}, &error);
        const std::vector<std::string> lines = prmtest::takeLines(error);
        EXPECT_EQ(lines.empty() ? std::string("<no error>") : lines[0], c.message);
        if (lines.size() >= 2) {
            EXPECT_NE(lines[1].find("// ext-param-list." + name), std::string::npos) << lines[1];
        }
    }
}

TEST_F(CAudioExtParamTest, InitReadsTheValueAndAMissingCollectorFails) {
    CAudioExtParam* fb = ext("fb", "plugin.fb", "Feedbk");
    EXPECT_EQ(fb->param, feedback);
    EXPECT_DOUBLE_EQ(fb->getNormalized(), 0.1);
    EXPECT_DOUBLE_EQ(ext("fb3", "plugin.fb", "Fb3", {{"element-index", "3"}})->getNormalized(), 0.4);

    CError* error = nullptr;
    prmtest::makeObject(list, "test:prm4-ext-param", "lost", {{"param-name", "plugin.fb"}, {"ext-name", "Lost"}},
                        &error);
    EXPECT_NE(error, nullptr);
    CError::destroy(error);
}

TEST_F(CAudioExtParamTest, SetNormalizedClampsAndWrites) {
    CAudioExtParam* fb = ext("fb", "plugin.fb", "Feedbk");
    const std::pair<double, double> cases[] = {{1.5, 1.0}, {-0.2, 0.0}, {0.25, 0.25}, {NAN, 0.0}};
    for (const auto& [input, stored] : cases) {
        fb->setNormalized(input);
        EXPECT_EQ(fb->getNormalized(), stored) << input;
        EXPECT_DOUBLE_EQ(values(feedback)[0], 100.0 * stored) << input;
        EXPECT_EQ(values(feedback).size(), 4u);  // the other elements stay
    }
}

TEST_F(CAudioExtParamTest, ElementBeyondTheGroupIsWrittenWithDefaultsInOneBlock) {
    write(feedback, {50.0}, nullptr, 1);
    CAudioExtParam* fb = ext("fb", "plugin.fb", "Fb", {{"group", "1"}, {"element-index", "3"}});
    prm3::RecordingListener listener;
    world->collector->attachListener(&listener, feedback);
    fb->setNormalized(0.75);
    world->collector->detachListener(&listener, feedback);
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].group, 1);
    EXPECT_EQ(listener.calls[0].first, 1);
    EXPECT_EQ(listener.calls[0].count, 3);
    EXPECT_EQ(values(feedback, 1), (std::vector<double>{50.0, 20.0, 30.0, 75.0}));
}

// The host hears every change of its element that it did not make, and
// every whole-storage write, once the outermost batch has ended.
TEST_F(CAudioExtParamTest, HostBridgeReceivesTheNonEchoedUpdatesAfterTheOutermostBatch) {
    CAudioExtParam* fb = ext("fb", "plugin.fb", "Feedbk");
    CAudioExtParam* out = ext("out", "plugin.gain", "OutGain");
    RecordingBridge bridge(feedback);
    bridge.attach(fb, out);

    world->collector->beginBatch(CAudioParamCollector::kRegistryBatch);
    writeBlock(feedback, 0, 0, {60.0}, &editor);          // heard
    fb->setNormalized(0.9);                               // its own: not echoed
    writeBlock(feedback, 1, 0, {70.0}, &editor);          // another group
    writeBlock(feedback, 0, 1, {80.0, 81.0}, &editor);    // other elements
    const double whole[1] = {2.0};                        // whole storage, even from itself
    CAudioParamWriteContext context;
    gain->setValues(prm3::makeBlock(CAudioParamValueBlock::kWholeStorage, 0, 1, true, gain->values.getFormat(), whole,
                                    nullptr, out),
                    nullptr, context);
    EXPECT_TRUE(bridge.updates.empty());
    world->collector->endBatch(CAudioParamCollector::kRegistryBatch);

    ASSERT_EQ(bridge.updates.size(), 2u);
    EXPECT_EQ(bridge.updates[0].first, 0u);
    EXPECT_DOUBLE_EQ(bridge.updates[0].second, 0.6);
    EXPECT_EQ(bridge.updates[1].first, 1u);
    EXPECT_DOUBLE_EQ(bridge.updates[1].second, norm(gain, 2.0));
    EXPECT_EQ(bridge.probeFree, (std::vector<bool>{true, true}));
    EXPECT_DOUBLE_EQ(fb->getNormalized(), 0.9);

    // A write outside any batch is delivered when it returns.
    writeBlock(feedback, 0, 0, {30.0}, &editor);
    ASSERT_EQ(bridge.updates.size(), 3u);
    EXPECT_DOUBLE_EQ(bridge.updates[2].second, 0.3);
}

// A write that must not wait (host automation) is heard by the other
// exports of its element; a thread that delivers gets the notification
// once the write has released the parameter.
TEST_F(CAudioExtParamTest, NoWaitWriteIsHeardWithItsLocksReleased) {
    CAudioExtParam* fb = ext("fb", "plugin.fb", "Feedbk");
    CAudioExtParam* twin = ext("twin", "plugin.fb", "FbTwin");
    RecordingBridge bridge(feedback);
    bridge.attach(fb, twin);

    EXPECT_TRUE(fb->trySetNormalized(0.4));
    EXPECT_DOUBLE_EQ(values(feedback)[0], 40.0);
    ASSERT_EQ(bridge.updates.size(), 1u);
    EXPECT_EQ(bridge.updates[0].first, 1u);
    EXPECT_DOUBLE_EQ(bridge.updates[0].second, 0.4);
    EXPECT_EQ(bridge.probeFree, (std::vector<bool>{true}));
}

// Writes in a run share its hold of the change queue and its batch: what
// they make others hear waits for the run's end and comes with no lock
// held. A second run in the same thread, or one in another thread while a
// run holds the queue, is not acquired, and a write there tries the queue
// itself: it fails without waiting while the other thread's run holds it.
TEST_F(CAudioExtParamTest, WritesInARunShareItsQueueHoldAndBatch) {
    CAudioExtParam* fb = ext("fb", "plugin.fb", "Feedbk");
    CAudioExtParam* twin = ext("twin", "plugin.fb", "FbTwin");
    CAudioExtParam* out = ext("out", "plugin.gain", "OutGain");
    RecordingBridge bridge(feedback);
    bridge.attach(fb, twin);
    CAudioParamCollector* collector = world->collector;
    {
        CAudioParamCollector::CNoWaitRun run(collector);
        ASSERT_TRUE(run.acquired());
        CAudioParamCollector::CNoWaitRun nested(collector);
        EXPECT_FALSE(nested.acquired());
        EXPECT_TRUE(fb->trySetNormalized(0.4));
        EXPECT_TRUE(out->trySetNormalized(0.5));
        EXPECT_TRUE(fb->trySetNormalized(0.6));
        std::int32_t paramBatches = -1;
        collector->getBatchCounts(&paramBatches, nullptr);
        EXPECT_EQ(paramBatches, 1);
        EXPECT_TRUE(bridge.updates.empty());
    }
    EXPECT_DOUBLE_EQ(values(feedback)[0], 60.0);
    EXPECT_DOUBLE_EQ(values(gain)[0], gain->info->converters[0]->normalizedToValue(*gain->info, 0, 0.5));
    ASSERT_EQ(bridge.updates.size(), 2u);
    EXPECT_DOUBLE_EQ(bridge.updates[0].second, 0.4);
    EXPECT_DOUBLE_EQ(bridge.updates[1].second, 0.6);
    EXPECT_EQ(bridge.probeFree, (std::vector<bool>{true, true}));
    std::int32_t paramBatches = -1;
    collector->getBatchCounts(&paramBatches, nullptr);
    EXPECT_EQ(paramBatches, 0);

    std::atomic<int> stage{0};
    std::thread other([&] {
        CAudioParamCollector::CNoWaitRun run(collector);
        stage.store(run.acquired() ? 1 : -1);
        while (stage.load() == 1) std::this_thread::yield();
    });
    while (stage.load() == 0) std::this_thread::yield();
    ASSERT_EQ(stage.load(), 1);
    {
        CAudioParamCollector::CNoWaitRun run(collector);
        EXPECT_FALSE(run.acquired());
        EXPECT_FALSE(fb->trySetNormalized(0.8));
    }
    stage.store(2);
    other.join();
    EXPECT_DOUBLE_EQ(values(feedback)[0], 60.0);
    EXPECT_TRUE(fb->trySetNormalized(0.8));
    EXPECT_DOUBLE_EQ(values(feedback)[0], 80.0);
}

// A host write of one existing number element takes a short path, and a
// shorter one still when no one else hears it (no filter, no program, no
// listener but the exported parameter itself: no batch, no notification);
// each must leave everything as the general write of the same block does on
// a twin parameter: stored values, audio copy (at once, or queued for the
// audio thread), one call of a listener with the block, and the flagged
// watches. A listener attached between writes is heard at the next one. In
// a run, a write whose parameter another thread holds changes nothing and
// leaves the others' writes as they are.
TEST_F(CAudioExtParamTest, ShortHostWriteDoesWhatTheGeneralWriteDoes) {
    InfoSetup desc;
    desc.converter = converter("real");
    desc.minValue = 0.0;
    desc.maxValue = 100.0;
    desc.groups = {{10.0, 20.0, 30.0, 40.0}, {5.0, 6.0}};
    CAudioParam* twin = param("plugin.twin", desc);
    CAudioParam* host = param("plugin.host", desc);
    CAudioExtParam* ext1 = ext("h", "plugin.host", "Host", {{"group", "1"}, {"element-index", "1"}});
    CAudioParamCollector* collector = world->collector;
    struct Watch {
        CAudioParamWatch* watch = nullptr;
        std::uint8_t changed = 0;
        std::uint32_t mask = 0;
    };
    struct Case {
        const char* name;
        bool immediate;  // a no-wait write (else an edit)
        bool heard;      // another listener of the parameter
        bool inRun;
        double normalized;
    };
    const Case cases[] = {
        {"no-wait write, heard", true, true, false, 0.625},
        {"no-wait write, unheard", true, false, false, 0.25},
        {"no-wait write in a run, unheard", true, false, true, 0.875},
        {"edit", false, true, false, 0.375},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        collector->processChanges();
        prm3::RecordingListener heardTwin, heardHost;
        collector->attachListener(&heardTwin, twin);
        if (c.heard) collector->attachListener(&heardHost, host);
        Watch watches[2][2];
        CAudioParam* params[2] = {twin, host};
        for (int k = 0; k < 2; ++k) {
            watches[k][0].watch = params[k]->addWatch(nullptr, &watches[k][0].changed, &watches[k][0].mask, 1, 1);
            watches[k][1].watch = params[k]->addWatch(nullptr, &watches[k][1].changed, &watches[k][1].mask, 0, -1);
        }
        const double v = host->info->converters[0]->normalizedToValue(*host->info, 0, c.normalized);
        {
            CAudioParamLock lock(twin, nullptr);
            CAudioParamWriteContext context;
            context.immediate = c.immediate;
            twin->setValues(prm3::makeBlock(1, 1, 1, false, twin->values.getFormat(), &v, &twin->values.getData(),
                                            ext1),
                            &lock, context);
        }
        if (c.immediate) {
            CAudioParamCollector::CNoWaitRun run(c.inRun ? collector : nullptr);
            EXPECT_EQ(run.acquired(), c.inRun);
            EXPECT_TRUE(ext1->trySetNormalized(c.normalized));
        } else {
            ext1->setNormalized(c.normalized);
        }
        EXPECT_EQ(values(host, 1), (std::vector<double>{5.0, v}));
        EXPECT_EQ(values(host, 1), values(twin, 1));
        EXPECT_EQ(values(host, 0), values(twin, 0));
        EXPECT_EQ(groupOf(host->audioValues, 1), groupOf(twin->audioValues, 1));
        EXPECT_EQ(groupOf(host->audioValues, 1)[1] == v, c.immediate);
        EXPECT_EQ(ext1->getNormalized(), c.normalized);
        collector->processChanges();
        EXPECT_EQ(groupOf(host->audioValues, 1), values(host, 1));
        EXPECT_EQ(groupOf(twin->audioValues, 1), values(twin, 1));
        ASSERT_EQ(heardTwin.calls.size(), 1u);
        if (c.heard) {
            ASSERT_EQ(heardHost.calls.size(), 1u);
            const auto& h = heardHost.calls[0];
            const auto& t = heardTwin.calls[0];
            EXPECT_EQ(h.source, static_cast<void*>(ext1));
            EXPECT_EQ(std::tie(h.group, h.first, h.count, h.resize, h.values, h.lockIsOwnParam),
                      std::tie(t.group, t.first, t.count, t.resize, t.values, t.lockIsOwnParam));
        }
        for (int w = 0; w < 2; ++w) {
            EXPECT_EQ(watches[1][w].changed, watches[0][w].changed) << w;
            EXPECT_EQ(watches[1][w].mask, watches[0][w].mask) << w;
        }
        EXPECT_EQ(watches[1][0].changed, 1);
        EXPECT_EQ(watches[1][1].changed, 0);
        std::int32_t paramBatches = -1;
        collector->getBatchCounts(&paramBatches, nullptr);
        EXPECT_EQ(paramBatches, 0);
        if (!c.heard) {
            // Heard from the next write on (the twin kept in step).
            collector->attachListener(&heardHost, host);
            EXPECT_TRUE(ext1->trySetNormalized(0.5));
            ASSERT_EQ(heardHost.calls.size(), 1u);
            EXPECT_EQ(heardHost.calls[0].source, static_cast<void*>(ext1));
            const double half = host->info->converters[0]->normalizedToValue(*host->info, 0, 0.5);
            EXPECT_EQ(groupOf(host->audioValues, 1)[1], half);
            CAudioParamLock lock(twin, nullptr);
            CAudioParamWriteContext context;
            context.immediate = true;
            twin->setValues(prm3::makeBlock(1, 1, 1, false, twin->values.getFormat(), &half, &twin->values.getData(),
                                            ext1),
                            &lock, context);
        }
        for (int k = 0; k < 2; ++k)
            for (Watch& watch : watches[k]) params[k]->removeWatch(watch.watch);
        collector->detachListener(&heardTwin, twin);
        collector->detachListener(&heardHost, host);
    }

    // A run at one position: the write of a parameter that another thread
    // holds fails and changes nothing; the others are written.
    CAudioExtParam* fb = ext("fb", "plugin.fb", "Feedbk");
    const std::vector<double> before = values(host, 1);
    std::optional<HeldElsewhere> held(std::in_place, host->mutex);
    {
        CAudioParamCollector::CNoWaitRun run(collector);
        ASSERT_TRUE(run.acquired());
        EXPECT_TRUE(fb->trySetNormalized(0.2));
        EXPECT_FALSE(ext1->trySetNormalized(0.9));
        EXPECT_TRUE(fb->trySetNormalized(0.3));
    }
    held.reset();
    EXPECT_EQ(values(host, 1), before);
    EXPECT_EQ(groupOf(host->audioValues, 1), before);
    EXPECT_DOUBLE_EQ(values(feedback)[0], 30.0);
    EXPECT_DOUBLE_EQ(groupOf(feedback->audioValues, 0)[0], 30.0);
}

// In a run a write of a parameter without filters takes its own mutex only;
// once a filter is added, the write takes the parameters the filter names
// too: while another thread holds one of them it fails and changes nothing.
// Every path leaves the written parameter's mutex free for other threads.
TEST_F(CAudioExtParamTest, WriteInARunTakesTheLocksOfAFilterAddedLater) {
    struct LockingHook final : CAudioParamFilterHook {
        CAudioParam* locked = nullptr;
        int runs = 0;
        void runFilter(CAudioParamLock*, const CAudioParamValueBlock&, CAudioParamWriteContext&) override { ++runs; }
        std::int32_t lockedParamCount() const override { return 1; }
        CAudioParam* lockedParam(std::int32_t) const override { return locked; }
    } hook;
    CAudioExtParam* fb = ext("fb", "plugin.fb", "Feedbk");
    CAudioParamCollector* collector = world->collector;
    auto freeForOthers = [](CAudioParam* p) {
        bool taken = false;
        std::thread t([&] {
            taken = p->mutex.tryLock();
            if (taken) p->mutex.unlock();
        });
        t.join();
        return taken;
    };
    auto writeInRun = [&](double normalized) {
        CAudioParamCollector::CNoWaitRun run(collector);
        EXPECT_TRUE(run.acquired());
        return fb->trySetNormalized(normalized);
    };

    EXPECT_TRUE(writeInRun(0.2));
    EXPECT_DOUBLE_EQ(values(feedback)[0], 20.0);
    EXPECT_DOUBLE_EQ(groupOf(feedback->audioValues, 0)[0], 20.0);
    EXPECT_TRUE(freeForOthers(feedback));

    hook.locked = gain;
    feedback->addFilter(&hook, nullptr);
    const int runsBefore = hook.runs;
    std::optional<HeldElsewhere> held(std::in_place, gain->mutex);
    EXPECT_FALSE(writeInRun(0.7));
    EXPECT_TRUE(freeForOthers(feedback));
    held.reset();
    EXPECT_DOUBLE_EQ(values(feedback)[0], 20.0);
    EXPECT_DOUBLE_EQ(groupOf(feedback->audioValues, 0)[0], 20.0);
    EXPECT_DOUBLE_EQ(fb->getNormalized(), 0.2);
    EXPECT_EQ(hook.runs, runsBefore);

    EXPECT_TRUE(writeInRun(0.7));
    EXPECT_DOUBLE_EQ(values(feedback)[0], 70.0);
    EXPECT_DOUBLE_EQ(groupOf(feedback->audioValues, 0)[0], 70.0);
    EXPECT_EQ(hook.runs, runsBefore + 1);
    EXPECT_TRUE(freeForOthers(feedback));
    feedback->removeFilter(&hook, nullptr);
}

// Writes that other threads queue after the audio thread's take of the
// change list at a sub-block's start, but before its no-wait write of the
// same parameter, are applied before that write: the audio copy ends with
// the last value written, as the stored value and the host do. Both a
// single write (holding the queue itself) and a write in a run do so, and
// the queued writes of another parameter reach its audio copy in order.
TEST_F(CAudioExtParamTest, NoWaitWriteComesAfterWhatOthersQueuedBeforeIt) {
    CAudioExtParam* fb = ext("fb", "plugin.fb", "Feedbk");
    CAudioParamCollector* collector = world->collector;
    world->env->setProcessingActive(true);  // every queued write kept, in order
    for (const bool inRun : {false, true}) {
        collector->processChanges();  // the take at the sub-block's start
        writeBlock(gain, 0, 0, {0.5}, &editor);
        writeBlock(feedback, 0, 0, {25.0}, &editor);
        writeBlock(gain, 0, 0, {2.0}, &editor);
        {
            CAudioParamCollector::CNoWaitRun run(inRun ? collector : nullptr);
            EXPECT_EQ(run.acquired(), inRun);
            EXPECT_TRUE(fb->trySetNormalized(0.75));
        }
        EXPECT_EQ(collector->getPendingChangeCount(), 0) << inRun;
        EXPECT_EQ(groupOf(gain->audioValues, 0), std::vector<double>{2.0}) << inRun;
        collector->processChanges();  // the next sub-block
        EXPECT_DOUBLE_EQ(groupOf(feedback->audioValues, 0)[0], 75.0) << inRun;
        EXPECT_EQ(groupOf(feedback->audioValues, 0), values(feedback)) << inRun;
        EXPECT_EQ(groupOf(gain->audioValues, 0), std::vector<double>{2.0}) << inRun;
        writeBlock(feedback, 0, 0, {10.0}, &editor);
        writeBlock(gain, 0, 0, {1.0}, &editor);
    }
    world->env->setProcessingActive(false);
}

TEST_F(CAudioExtParamTest, DefaultsLabelsAndTexts) {
    CAudioExtParam* out = ext("out", "plugin.gain", "OutGain");
    CAudioExtParam* on = ext("on", "plugin.bypass", "Bypass");
    EXPECT_EQ(narrow(out->getLabel()), "dB");
    EXPECT_DOUBLE_EQ(out->getDefaultNormalized(), norm(gain, 1.0));
    EXPECT_DOUBLE_EQ(out->textToNormalized(CString("abc")), norm(gain, 1.0));
    EXPECT_DOUBLE_EQ(out->textToNormalized(CString("-6 dB")), norm(gain, 1.0));
    EXPECT_DOUBLE_EQ(out->textToNormalized(CString("-6")),
                     norm(gain, gain->info->converters[0]->textToValue(*gain->info, 0, CString("-6"), nullptr)));
    EXPECT_EQ(narrow(out->normalizedToText(out->getDefaultNormalized())), "0.0");
    EXPECT_EQ(narrow(on->normalizedToText(0.5)), "On");
    EXPECT_EQ(narrow(on->normalizedToText(0.4)), "Off");
    EXPECT_EQ(narrow(on->normalizedToText(7.0)), "On");  // clamped
}

TEST_F(CAudioExtParamTest, WithoutDescriptionEverythingIsNeutralUntilOneArrives) {
    CAudioExtParam* later = ext("later", "plugin.later", "Later");
    CAudioParam* p = later->param;
    EXPECT_EQ(later->getDefaultNormalized(), 0.5);
    EXPECT_EQ(later->textToNormalized(CString("1")), 0.5);
    EXPECT_EQ(narrow(later->getLabel()), "");
    EXPECT_EQ(narrow(later->normalizedToText(0.3)), "");
    later->setNormalized(0.3);
    EXPECT_EQ(later->getNormalized(), 0.3);
    EXPECT_FALSE(p->values.isFormatted());

    // The description's arrival writes the whole storage and refreshes.
    InfoSetup chanDesc;
    chanDesc.converter = converter("real");
    chanDesc.minValue = 0.0;
    chanDesc.maxValue = 10.0;
    chanDesc.groups = {{8.0}};
    EXPECT_EQ(world->param("plugin.later", chanDesc), p);
    EXPECT_DOUBLE_EQ(later->getNormalized(), 0.8);
}

TEST_F(CAudioExtParamTest, ListKeepsExportedChildrenInOrder) {
    auto* extList = dynamic_cast<CAudioExtParamList*>(list);
    ASSERT_NE(extList, nullptr);
    CAudioExtParam* a = ext("a", "plugin.fb", "A");
    prmtest::makeObject(list, "core:object", "other", {});
    CAudioExtParam* b = ext("b", "plugin.gain", "B");
    CAudioExtParam* c = ext("c", "plugin.bypass", "C");
    ASSERT_EQ(extList->params.count(), 3);
    EXPECT_EQ(extList->params[0], a);
    EXPECT_EQ(extList->params[2], c);

    CObject::destroy(b);  // detaches from its parameter's writes, too
    ASSERT_EQ(extList->params.count(), 2);
    EXPECT_EQ(extList->params[1], c);
    write(gain, {2.0});  // reaches no destroyed listener
    EXPECT_EQ(values(gain), std::vector<double>{2.0});
}

}  // namespace
