#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioParamWriteContext.h"
#include "Core/CClassInfo.h"
#include "Core/CObject.h"
#include "Core/CObjectTree.h"

namespace {

const CCreatorTableEntry kBenchCreators[] = {
    creatorRow<CAudioEnv>("bench:param-env"),
    creatorRow<CAudioParamCollector>("bench:param-collector"),
    TRV_CREATOR_END,
};

CObject* addChild(CObject* parent, const char* tag, const char* name, const char* env = nullptr) {
    CObject* child = nullptr;
    CError* error = parent->addChild(&child, CString(tag), CString(name), false);
    if (!error && env) error = child->setAttribute(CString("env"), CString(env), false);
    if (!error) error = child->init();
    if (!error) error = child->initAttrs();
    if (!error) error = child->initChilds();
    CError::destroy(error);
    return child;
}

// An instance root with an audio environment, a collector and n float
// parameters "bench.p<i>" (range 0..1, default 0.5), processing active.
struct BenchWorld {
    explicit BenchWorld(int n) {
        static const bool registered = [] {
            CObject::initClassInfo(&CClassRegistry::plainClassInfo());
            CError::destroy(CClassRegistry::registerCreators(kBenchCreators));
            return true;
        }();
        (void)registered;
        root = new CObject();
        root->initRootLinks(new CObjectTree());
        env = static_cast<CAudioEnv*>(addChild(root, "bench:param-env", "audio-env"));
        collector = static_cast<CAudioParamCollector*>(addChild(root, "bench:param-collector", "param-collector",
                                                                "^audio-env"));
        info = new CAudioParamInfo();
        info->name = CString("bench.param");
        info->elementSize = 1;
        info->isStorable = true;
        info->isGlobal = true;
        info->minValues.add(0.0);
        info->maxValues.add(1.0);
        info->defaults.setFormat(info->getFormat());
        CAudioParamValueBlock block;
        const double half = 0.5;
        block.count = 1;
        block.resize = true;
        block.format = info->getFormat();
        block.values = &half;
        info->defaults.applyValues(block);
        info->defaults.captureDefaults();
        for (int i = 0; i < n; ++i) {
            CAudioParam* p = collector->getParam(CString(("bench.p" + std::to_string(i)).c_str()));
            CAudioParamWriteContext context;
            p->setInfo(info, nullptr, context);
            params.push_back(p);
        }
        collector->processChanges();
        env->setProcessingActive(true);
    }
    ~BenchWorld() {
        env->setProcessingActive(false);
        CObject::destroy(root);
        delete info;
    }
    CObject* root;
    CAudioEnv* env;
    CAudioParamCollector* collector;
    CAudioParamInfo* info;
    std::vector<CAudioParam*> params;
};

// Applies an 18-parameter preset the way a registry does: a registry batch,
// each member written under its own lock into a collected change list, the
// list handed over at the end.
void applyPreset(BenchWorld& world, int round) {
    world.collector->beginBatch(CAudioParamCollector::kRegistryBatch);
    CAudioParamChangeList list;
    CAudioParamWriteContext context;
    context.changes = &list;
    for (std::size_t i = 0; i < world.params.size(); ++i) {
        const double value = double((round + int(i)) % 100) / 100.0;
        CAudioParamValueBlock block;
        block.count = 1;
        block.resize = true;
        block.format = world.info->getFormat();
        block.values = &value;
        CAudioParamLock lock(world.params[i], nullptr);
        world.params[i]->setValues(block, &lock, context);
    }
    CAudioParamChangeList* handed = &list;
    world.collector->submitChangeList(handed);
    world.collector->endBatch(CAudioParamCollector::kRegistryBatch);
}

}  // namespace

// One host-automation write: the exported normalized value mapped to the
// parameter's range and written (lock, store, queue a record for the audio
// thread, notify, unlock). The audio side drains the queue now and then.
static void BM_ParamHostAutomationWrite(benchmark::State& state) {
    BenchWorld world(1);
    CAudioParam* p = world.params[0];
    const double lo = world.info->minValues[0], hi = world.info->maxValues[0];
    int n = 0;
    for (auto _ : state) {
        const double normalized = double(n & 1023) / 1023.0;
        p->setValue(0, &world, nullptr, lo + normalized * (hi - lo));
        if (++n % 4096 == 0) {
            state.PauseTiming();
            world.collector->processChanges();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParamHostAutomationWrite);

// applyChanges on the audio thread, per record: range(0) records of as many
// parameters, each one value of group 0 (timed by hand around applyChanges
// alone: building the records is not counted).
static void BM_ParamApplyChangesPerNode(benchmark::State& state) {
    const int records = int(state.range(0));
    BenchWorld world(records);
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int i = 0; i < records; ++i) world.params[std::size_t(i)]->setValue(0, nullptr, nullptr, (round % 100) / 100.0);
        CAudioParamChangeList* list = world.collector->takeChanges();
        const auto start = std::chrono::steady_clock::now();
        world.collector->applyChanges(list);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetItemsProcessed(state.iterations() * records);
    state.counters["per_node"] =
        benchmark::Counter(double(state.iterations()) * records, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParamApplyChangesPerNode)->UseManualTime()->Arg(18)->Arg(256);

// The audio thread's host-automation write of a preset member while another
// thread applies 18-parameter presets without pause, each block also taking
// and applying the change list. Reported over all iterations: the longest
// write (max_write_us, the waits for the preset thread's locks included),
// its 99th and 99.9th percentiles and mean, and the longest take-and-apply
// (max_apply_us). On a loaded machine a maximum may be the measuring thread
// itself being preempted; the *_own_us maxima leave out the samples in which
// it was (counted in preempted), keeping the waits for the other thread,
// including those caused by its preemption while it held a lock.
static void BM_ParamAudioWriteDuringPreset(benchmark::State& state) {
    BenchWorld world(18);
    std::atomic<bool> stop{false};
    std::atomic<long> presets{0};
    std::thread presetThread([&] {
        for (int round = 0; !stop.load(std::memory_order_relaxed); ++round) {
            applyPreset(world, round);
            presets.fetch_add(1, std::memory_order_relaxed);
        }
    });
    using Clock = std::chrono::steady_clock;
    auto preemptions = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nivcsw;
    };
    std::vector<double> writes;
    writes.reserve(std::size_t(state.max_iterations));
    double maxApply = 0.0, maxWriteOwn = 0.0, maxApplyOwn = 0.0;
    long preempted = 0;
    for (auto _ : state) {
        const long before = preemptions();
        const Clock::time_point start = Clock::now();
        world.params[writes.size() % 3]->setValue(0, &world, nullptr, double(writes.size() % 100) / 100.0);
        const Clock::time_point written = Clock::now();
        const long between = preemptions();
        const Clock::time_point applyStart = Clock::now();
        world.collector->processChanges();
        const Clock::time_point applied = Clock::now();
        const long after = preemptions();
        const double write = std::chrono::duration<double, std::micro>(written - start).count();
        const double apply = std::chrono::duration<double, std::micro>(applied - applyStart).count();
        maxApply = std::max(maxApply, apply);
        if (between == before) maxWriteOwn = std::max(maxWriteOwn, write);
        if (after == between) maxApplyOwn = std::max(maxApplyOwn, apply);
        if (after != before) ++preempted;
        writes.push_back(write);
        state.SetIterationTime(write * 1e-6);
    }
    stop = true;
    presetThread.join();
    if (writes.empty()) return;
    double sum = 0.0;
    for (double w : writes) sum += w;
    std::sort(writes.begin(), writes.end());
    auto percentile = [&](double p) { return writes[std::size_t(p * double(writes.size() - 1))]; };
    state.counters["max_write_us"] = writes.back();
    state.counters["max_write_own_us"] = maxWriteOwn;
    state.counters["p999_write_us"] = percentile(0.999);
    state.counters["p99_write_us"] = percentile(0.99);
    state.counters["mean_write_us"] = sum / double(writes.size());
    state.counters["max_apply_us"] = maxApply;
    state.counters["max_apply_own_us"] = maxApplyOwn;
    state.counters["preempted"] = double(preempted);
    state.counters["presets"] = double(presets.load());
}
BENCHMARK(BM_ParamAudioWriteDuringPreset)->UseManualTime()->Iterations(200000);
