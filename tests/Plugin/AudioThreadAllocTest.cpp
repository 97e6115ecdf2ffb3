// The whole plug-in instance on the audio thread allocates nothing from the
// system, frees nothing to it and grows no pool: host blocks through the VST 3 process call with
// automation of every exported parameter (dense queues that are thinned),
// bypass and wet low-pass switching with their crossfades, chorus sweeps,
// 32- and 64-bit samples, block sizes from 1 to 4096 and both meters
// watched; and the instance core's processBlock on its own. Nor does it wait
// for a mutex that the main thread holds: not while the main thread restores
// states, switches programs and the wet low-pass, and not while it holds
// parameter write locks itself.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Audio/AudioAllocProbe.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioProcess.h"
#include "Audio/CAudioProcessStack.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizData.h"
#include "AudioThreadRunSupport.h"
#include "Core/CLockWaits.h"
#include "VST3AdaptorTestSupport.h"
#include "VST3HostProcess.h"
#include "WrapperTestSupport.h"

using namespace vst3adaptortest;
using wrappertest::CTestAudioWrapper;
using wrappertest::drainMeterRecords;
using wrappertest::toStd;

namespace {

constexpr double kRate = 48000.;
constexpr int32 kMaxBlock = 4096;
const char* const kMeterOut = "plugin.modMain.modMeterOut";
const char* const kMeterDiff = "plugin.modMain.modMeterIODiff";

// Allocations seen over several probe windows (the main-thread work between
// windows, like draining the meters, may allocate).
struct AllocTally {
    std::size_t mallocs = 0;
    std::size_t frees = 0;
    std::size_t chunks = 0;
    void add(const AudioAllocProbe& probe) {
        mallocs += probe.mallocCount();
        frees += probe.freeCount();
        chunks += probe.chunkGrowth();
    }
};

// Block b of the run: its length and sample size. Mostly 512; now and then a
// block of 1 and one of 4096; the sample size changes every few blocks.
struct BlockShape {
    int32 n;
    bool is64;
};
BlockShape blockShape(int b) {
    const int32 n = b % 11 == 5 ? 1 : (b % 13 == 7 ? kMaxBlock : 512);
    return {n, (b / 3) % 2 == 1};
}

// The host's points of one block for every exported parameter: bypass and
// the wet cut-off switch every few blocks (the wet cut at 1.0 is "Off",
// which takes the low-pass out of the path), the others sweep. Point counts
// range from 2 to 100, so queues above 32 points are thinned.
void addBlockPoints(const Adaptor& host, int b, int32 n, vst3host::HostParameterChanges& changes) {
    const int32 bypass = host.idOf("Bypass"), wetcut = host.idOf("WetCut");
    for (int32 id = 0; id < host.exportedCount(); ++id) {
        const std::string name = toStd(host.ext(id)->extName);
        int points = 3;
        if (name == "Freq") points = 40;
        if (name == "Depth") points = 100;
        if (name == "Feedbk") points = 33;
        if (name == "Delay") points = 8;
        if (name == "DryMix") points = 5;
        for (int k = 0; k < points; ++k) {
            const int32 offset = int32((int64(k) * n) / points);
            double value = 0.5 + 0.45 * std::sin(0.37 * b + 0.21 * k + id);
            if (id == bypass) value = (b / 6) % 2 ? 1. : 0.;
            if (id == wetcut) value = (b / 5) % 2 ? 1. : 0.2 + 0.3 * (0.5 + 0.5 * std::sin(0.5 * b + 0.1 * k));
            changes.addPoint(ParamID(id), offset, value);
        }
    }
    // A point past the block's end (clamped into it) and one for the
    // program parameter (not applied by the process call).
    changes.addPoint(ParamID(host.idOf("Delay")), n + 100, 0.3);
    changes.addPoint(ParamID(CAudioWrapperVST3::kProgramListId), 0, 0.);
}

void fillInput(vst3host::ProcessBuffers& buffers, std::vector<double>& scratch, int64& position, int32 n) {
    for (int32 c = 0; c < 2; ++c) {
        for (int32 i = 0; i < n; ++i)
            scratch[size_t(i)] = 0.5 * std::sin(2. * 3.141592653589793 * (c ? 440. : 1000.) * double(position + i) / kRate);
        buffers.setInput(c, scratch.data(), n);
    }
    position += n;
}

// Whether the wet low-pass of the first channel group is in the graph (read
// while no block runs).
bool lowPassLive(const Adaptor& host) {
    auto* main = dynamic_cast<CAudioProcess*>(host.plugin->mainProcess);
    CAudioProcess::CChild* chorus = main ? main->findEntry(CString("modChorus")) : nullptr;
    auto* stack = chorus ? dynamic_cast<CAudioProcessStack*>(chorus->process) : nullptr;
    if (!stack || stack->groupCount() == 0) return false;
    const CAudioProcessStackGroup& group = stack->stackGroup(0);
    if (group.instances.count() == 0 || group.instances.at(0)->items.count() == 0) return false;
    auto* level = dynamic_cast<CAudioProcess*>(group.instances.at(0)->items.at(0)->process);
    CAudioProcess::CChild* lowPass = level ? level->findEntry(CString("modLP")) : nullptr;
    return lowPass && lowPass->process;
}

// Runs work on an audio thread of its own while this thread holds the write
// locks of held, as a long write of the main thread's own would, for at most
// two seconds. Whether the work ended while the locks were still held, how
// often the audio thread waited for a mutex and how often it allocated from
// the system.
struct HeldRun {
    bool endedWhileHeld;
    std::uint64_t waits;
    std::size_t mallocs;
};
HeldRun runWhileHeld(const std::vector<CAudioParam*>& held, const std::function<void()>& work) {
    std::vector<std::unique_ptr<CAudioParamLock>> locks;
    for (CAudioParam* parameter : held) locks.push_back(std::make_unique<CAudioParamLock>(parameter, nullptr));
    std::atomic<bool> done{false};
    std::uint64_t waits = 0;
    std::size_t mallocs = 0;
    std::thread audio([&] {
        const std::uint64_t before = CLockWaits::count();
        {
            AudioAllocProbe probe(false);
            work();
            mallocs = probe.mallocCount();
        }
        waits = CLockWaits::count() - before;
        done.store(true, std::memory_order_release);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool endedWhileHeld = done.load(std::memory_order_acquire);
    locks.clear();
    audio.join();
    return {endedWhileHeld, waits, mallocs};
}

}  // namespace

// The probe itself counts: an allocation inside it is seen.
TEST(AudioThreadAlloc, ProbeSeesAnAllocation) {
    if (!AudioAllocProbe::countsMallocs()) GTEST_SKIP() << "no allocation hook in this build";
    AudioAllocProbe probe;
    auto* volatile p = new std::vector<int>(100);
    const std::size_t seen = probe.mallocCount();
    delete p;
    EXPECT_GE(seen, 1u);
}

// Host blocks through the VST 3 process call.
TEST(AudioThreadAlloc, AdaptorProcessAllocatesNothing) {
    Adaptor host;
    ASSERT_TRUE(host.initialized);
    host.prepare(kRate, kMaxBlock, kSample32);
    ASSERT_GE(host.idOf("Bypass"), 0);
    ASSERT_GE(host.idOf("WetCut"), 0);
    ASSERT_GE(host.idOf("Freq"), 0);
    ASSERT_GE(host.idOf("Depth"), 0);

    CAudioVizCollector* viz = host.plugin->processContext.vizCollector;
    ASSERT_NE(viz, nullptr);
    CAudioVizSource* out = viz->getSource(CString(kMeterOut));
    CAudioVizSource* diff = viz->getSource(CString(kMeterDiff));
    viz->listenSource(out);
    viz->listenSource(diff);

    vst3host::ProcessBuffers b32(2, 2, kMaxBlock, false), b64(2, 2, kMaxBlock, true);
    std::vector<double> scratch(kMaxBlock);
    int64 position = 0;
    // The host's changes of every block, made before any probe opens (the
    // host's own queues allocate).
    constexpr int kBlocks = 160;
    constexpr int kWarmUp = 16;
    std::vector<std::unique_ptr<vst3host::HostParameterChanges>> plan;
    for (int b = 0; b < kBlocks; ++b) {
        plan.push_back(std::make_unique<vst3host::HostParameterChanges>());
        addBlockPoints(host, b, blockShape(b).n, *plan.back());
    }
    // The handler records host calls; room for them keeps its own growth
    // out of the count.
    host.handler.calls.reserve(1 << 16);
    const size_t handlerCallsBefore = host.handler.calls.size();

    // Warm-up: full blocks of both sample sizes, the meters switching on,
    // and the wet low-pass and the bypass each switched on and off once. The
    // crossfade modules are made the first time they are needed, on the
    // audio thread, from pool memory; those first ones may add pool chunks.
    // Every later switch reuses that memory. (The low-pass chain and the
    // meters are built ahead by the main thread, between blocks.)
    std::vector<std::unique_ptr<vst3host::HostParameterChanges>> warmUp;
    for (int b = 0; b < kWarmUp; ++b) {
        warmUp.push_back(std::make_unique<vst3host::HostParameterChanges>());
        const bool on = b >= kWarmUp / 4 && b < kWarmUp / 2;
        warmUp.back()->addPoint(ParamID(host.idOf("WetCut")), 0, on ? 0.3 : 1.);
        warmUp.back()->addPoint(ParamID(host.idOf("Bypass")), 0, on ? 1. : 0.);
    }
    for (int b = 0; b < kWarmUp; ++b) {
        vst3host::ProcessBuffers& buffers = b % 2 ? b64 : b32;
        fillInput(buffers, scratch, position, 512);
        ASSERT_EQ(buffers.process(host.processor, 512, warmUp[size_t(b)].get()), kResultOk);
        host.plugin->prepareProcesses();
    }
    // The audio block pool grows to the most blocks in use at once, which is
    // reached when the bypass, the low-pass switch and the modules that
    // parameter changes rebuild crossfade at the same time: a few blocks of
    // the full automation reach it before any probe opens.
    for (int b = 0; b < kWarmUp; ++b) {
        const BlockShape shape = blockShape(b);
        vst3host::ProcessBuffers& buffers = shape.is64 ? b64 : b32;
        fillInput(buffers, scratch, position, shape.n);
        ASSERT_EQ(buffers.process(host.processor, shape.n, plan[size_t(b)].get()), kResultOk);
        host.plugin->prepareProcesses();
    }
    drainMeterRecords(viz);

    AllocTally tally;
    std::map<std::string, int> records;
    constexpr int kWindow = 20;
    for (int start = 0; start < kBlocks; start += kWindow) {
        // Between windows, on the main thread: the meters are drained, and
        // once unwatched and watched again (applied inside the next window).
        for (const auto& [name, list] : drainMeterRecords(viz)) records[name] += int(list.size());
        if (start == 3 * kWindow) {
            viz->unlistenSource(out);
            viz->unlistenSource(diff);
        }
        if (start == 4 * kWindow) {
            viz->listenSource(out);
            viz->listenSource(diff);
        }
        for (int b = start; b < start + kWindow && b < kBlocks; ++b) {
            const BlockShape shape = blockShape(b);
            vst3host::ProcessBuffers& buffers = shape.is64 ? b64 : b32;
            fillInput(buffers, scratch, position, shape.n);
            {
                AudioAllocProbe probe;
                ASSERT_EQ(buffers.process(host.processor, shape.n, plan[size_t(b)].get()), kResultOk);
                // Now and then a flush call: the events wait for the next block.
                if (b % 17 == 3) {
                    ASSERT_EQ(buffers.process(host.processor, 0, plan[size_t(b)].get()), kResultOk);
                }
                tally.add(probe);
            }
            // The main thread builds ahead what the next switches connect.
            host.plugin->prepareProcesses();
        }
    }
    for (const auto& [name, list] : drainMeterRecords(viz)) records[name] += int(list.size());

    EXPECT_EQ(tally.mallocs, 0u);
    EXPECT_EQ(tally.frees, 0u);
    EXPECT_EQ(tally.chunks, 0u);
    // Processing made no host calls of its own that needed recording.
    EXPECT_EQ(host.handler.calls.size(), handlerCallsBefore);
    // The meters were live throughout most windows.
    EXPECT_GT(records[kMeterOut], 20);
    EXPECT_GT(records[kMeterDiff], 4);
    // The output stayed finite.
    for (int32 c = 0; c < 2; ++c) {
        for (int32 i = 0; i < 512; ++i) ASSERT_TRUE(std::isfinite(b32.output(c, i)));
    }

    viz->unlistenSource(out);
    viz->unlistenSource(diff);
}

// The instance core's processBlock with timed events queued the way an
// adaptor queues them.
TEST(AudioThreadAlloc, CoreProcessBlockAllocatesNothing) {
    CTestAudioWrapper w;
    ASSERT_EQ(wrappertest::startRunning(w, kRate, false), "");
    const int32 exported = w.extParamList->params.count();
    w.reserveEvents(exported * 40 + 16);
    // The recording overrides keep their own records: room for them first.
    w.paramEvents.reserve(1 << 16);
    w.hostParamCalls.reserve(1 << 16);
    w.beginEdits.reserve(1 << 10);
    w.endEdits.reserve(1 << 10);

    CAudioVizCollector* viz = w.processContext.vizCollector;
    ASSERT_NE(viz, nullptr);
    viz->listenSource(viz->getSource(CString(kMeterOut)));
    viz->listenSource(viz->getSource(CString(kMeterDiff)));

    const int32 bypass = w.extIndex("Bypass"), wetcut = w.extIndex("WetCut");
    ASSERT_GE(bypass, 0);
    ASSERT_GE(wetcut, 0);
    std::vector<float> in32[2], out32[2];
    std::vector<double> in64[2], out64[2];
    for (int c = 0; c < 2; ++c) {
        in32[c].assign(kMaxBlock, 0.f);
        out32[c].assign(kMaxBlock, 0.f);
        in64[c].assign(kMaxBlock, 0.);
        out64[c].assign(kMaxBlock, 0.);
    }
    int64 position = 0;
    auto runBlock = [&](int b) {
        const BlockShape shape = blockShape(b);
        if (shape.is64 != w.output64) w.configureBuses(2, 2, shape.is64);
        for (int32 c = 0; c < 2; ++c)
            for (int32 i = 0; i < shape.n; ++i) {
                in64[c][size_t(i)] = 0.5 * std::sin(2. * 3.141592653589793 * 1000. * double(position + i) / kRate);
                in32[c][size_t(i)] = float(in64[c][size_t(i)]);
            }
        position += shape.n;
        // Every exported parameter, several points each, queued per
        // parameter (so the queue needs sorting).
        if (b >= 0) {
            for (int32 id = 0; id < exported; ++id) {
                const int points = id % 2 ? 6 : 32;
                for (int k = 0; k < points; ++k) {
                    double value = 0.5 + 0.45 * std::sin(0.37 * b + 0.21 * k + id);
                    if (id == bypass) value = (b / 6) % 2 ? 1. : 0.;
                    if (id == wetcut) value = (b / 5) % 2 ? 1. : 0.3;
                    w.queueParam(int32((int64(k) * shape.n) / points), id, value);
                }
            }
        }
        void* ins[2] = {shape.is64 ? static_cast<void*>(in64[0].data()) : in32[0].data(),
                        shape.is64 ? static_cast<void*>(in64[1].data()) : in32[1].data()};
        void* outs[2] = {shape.is64 ? static_cast<void*>(out64[0].data()) : out32[0].data(),
                         shape.is64 ? static_cast<void*>(out64[1].data()) : out32[1].data()};
        w.processBlock(ins, outs, shape.n);
    };
    for (int b = -4; b < 0; ++b) runBlock(b);
    drainMeterRecords(viz);

    AllocTally tally;
    int records = 0;
    for (int start = 0; start < 120; start += 20) {
        for (const auto& entry : drainMeterRecords(viz)) records += int(entry.second.size());
        for (int b = start; b < start + 20; ++b) {
            {
                AudioAllocProbe probe;
                runBlock(b);
                tally.add(probe);
            }
            w.prepareProcesses();
        }
    }
    for (const auto& entry : drainMeterRecords(viz)) records += int(entry.second.size());
    EXPECT_EQ(tally.mallocs, 0u);
    EXPECT_EQ(tally.frees, 0u);
    EXPECT_EQ(tally.chunks, 0u);
    EXPECT_GT(records, 20);
    EXPECT_GT(w.paramEvents.size(), 1000u);
    w.stopProcessing();
}

// The main thread restores states with the wet low-pass on and off, switches
// programs and the low-pass while the audio thread processes automation that
// switches it too: the audio thread neither allocates from the system nor
// waits for a mutex.
TEST(AudioThreadAlloc, StateProgramAndWetCutChangesFromTheMainThread) {
    vst3host::HostRunLoopApplication context;
    Adaptor host(static_cast<IHostApplication*>(&context));
    ASSERT_TRUE(host.initialized);
    const audiothreadrun::Counts counts = audiothreadrun::runAgainstMainThreadChanges(host, context, 360);
    EXPECT_EQ(counts.blocks, 360);
    EXPECT_EQ(counts.failures, 0);
    EXPECT_EQ(counts.waits, 0u);
    EXPECT_EQ(counts.mallocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
}

// The main thread holds parameter write locks while the audio thread runs
// blocks. The low-pass's first switch away from "Off", whose build takes the
// lock of its slope parameter (besides the collector's mutex and memory),
// finds its processes built ahead: it joins at once, allocating nothing. A
// point of a held parameter waits for nothing: it takes effect at the first
// block after the lock is let go.
TEST(AudioThreadAlloc, HeldParameterLocksNeverHoldUpTheAudioThread) {
    vst3host::HostRunLoopApplication context;
    Adaptor host(static_cast<IHostApplication*>(&context));
    ASSERT_TRUE(host.initialized);
    host.prepare(kRate, 512, kSample32);
    const int32 wetcut = host.idOf("WetCut"), freq = host.idOf("Freq");
    ASSERT_GE(wetcut, 0);
    ASSERT_GE(freq, 0);
    CAudioParam* slope =
        host.plugin->processContext.paramCollector->getParam(CString("plugin.modMain.modChorus.modLP.index"));
    vst3host::ProcessBuffers buffers(2, 2, 512, false);
    // Four blocks, the first with a point of each (the host's queues are
    // made before the audio thread is watched).
    auto runBlocks = [&](double wetCutValue, double freqValue) {
        auto points = std::make_shared<vst3host::HostParameterChanges>();
        points->addPoint(ParamID(wetcut), 0, wetCutValue);
        points->addPoint(ParamID(freq), 100, freqValue);
        return [&buffers, &host, points] {
            vst3host::HostParameterChanges* none = nullptr;
            for (int k = 0; k < 4; ++k) buffers.process(host.processor, 512, k == 0 ? points.get() : none);
        };
    };
    // Steady state: every parameter but the wet cut-off automated, the
    // bypass switched on and off.
    vst3host::HostParameterChanges none;
    for (int k = 0; k < 24; ++k) {
        vst3host::HostParameterChanges changes;
        for (int32 id = 0; id < host.exportedCount(); ++id) {
            if (id == wetcut) continue;
            changes.addPoint(ParamID(id), 0, id == host.idOf("Bypass") ? double(k / 8 % 2) : 0.1 * (k % 9));
        }
        buffers.process(host.processor, 512, &changes);
    }
    context.runTimers();
    ASSERT_FALSE(lowPassLive(host));

    // The low-pass's slope parameter is held.
    HeldRun run = runWhileHeld({slope}, runBlocks(0.3, 0.2));
    EXPECT_TRUE(run.endedWhileHeld);
    EXPECT_EQ(run.waits, 0u);
    EXPECT_EQ(run.mallocs, 0u);
    EXPECT_TRUE(lowPassLive(host));
    EXPECT_NEAR(host.ext(wetcut)->getNormalized(), 0.3, 1e-9);
    EXPECT_NEAR(host.ext(freq)->getNormalized(), 0.2, 1e-9);

    // The automated parameters themselves are held: nothing changes before
    // the locks go.
    run = runWhileHeld({host.ext(wetcut)->param, host.ext(freq)->param}, runBlocks(1., 0.9));
    EXPECT_TRUE(run.endedWhileHeld);
    EXPECT_EQ(run.waits, 0u);
    EXPECT_EQ(run.mallocs, 0u);
    EXPECT_TRUE(lowPassLive(host));
    EXPECT_NEAR(host.ext(wetcut)->getNormalized(), 0.3, 1e-9);
    EXPECT_NEAR(host.ext(freq)->getNormalized(), 0.2, 1e-9);
    EXPECT_EQ(host.plugin->deferredParamEventCount(), 2);
    buffers.process(host.processor, 512, &none);
    EXPECT_EQ(host.plugin->deferredParamEventCount(), 0);
    EXPECT_FALSE(lowPassLive(host));
    EXPECT_EQ(host.ext(wetcut)->getNormalized(), 1.);
    EXPECT_NEAR(host.ext(freq)->getNormalized(), 0.9, 1e-9);
}

// Playback from its first block, and the first program change and the
// first state restore that the main thread makes meanwhile, with nothing of
// either made before (no warm-up): paced blocks on an audio thread of its
// own, the program switched after some and a state of another instance
// restored after more (in the other order every other run). The audio
// thread allocates nothing from the system, frees nothing to it and waits
// for no mutex, in every run (where a change lands in the block cycle
// varies from run to run).
TEST(AudioThreadAlloc, FirstProgramChangeAndStateRestoreDuringPlayback) {
    // The state to restore: another instance at another program, with other
    // mixes.
    std::vector<char> otherState;
    {
        Adaptor other;
        ASSERT_TRUE(other.initialized);
        ProgramListInfo list{};
        ASSERT_EQ(other.units->getProgramListInfo(0, list), kResultOk);
        ASSERT_GE(list.programCount, 8);
        other.controller->setParamNormalized(ParamID(CAudioWrapperVST3::kProgramListId), 5. / (list.programCount - 1));
        other.controller->setParamNormalized(ParamID(other.idOf("DryMix")), 0.35);
        vst3test::TestStream stream;
        ASSERT_EQ(other.component->getState(&stream), kResultOk);
        otherState = stream.bytes;
    }
    constexpr int kRuns = 4;
    constexpr int kBlocks = 60;
    audiothreadrun::Counts total;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        vst3host::HostRunLoopApplication context;
        Adaptor host(static_cast<IHostApplication*>(&context));
        ASSERT_TRUE(host.initialized);
        ProgramListInfo list{};
        ASSERT_EQ(host.units->getProgramListInfo(0, list), kResultOk);
        host.prepare(kRate, audiothreadrun::kBlock, kSample32);
        host.handler.calls.reserve(1 << 16);
        vst3host::ProcessBuffers buffers(2, 2, audiothreadrun::kBlock, false);
        std::vector<double> scratch(audiothreadrun::kBlock);
        int64 position = 0;
        audiothreadrun::Counts counts;
        std::atomic<int> blocks{0};
        std::thread audio([&] {
            for (int k = 0; k < kBlocks; ++k) {
                audiothreadrun::fillInput(buffers, scratch, position);
                audiothreadrun::countedProcess(buffers, host.processor, nullptr, counts);
                blocks.store(k + 1, std::memory_order_release);
                // About a fifth of a block's time between blocks, somewhat
                // different in each run.
                std::this_thread::sleep_for(std::chrono::microseconds(1500 + 400 * run));
            }
        });
        // The host's main thread fires its timers meanwhile.
        const auto waitFor = [&](int count) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (blocks.load(std::memory_order_acquire) < count && std::chrono::steady_clock::now() < deadline) {
                context.runTimers();
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        };
        const auto changeProgram = [&] {
            host.controller->setParamNormalized(ParamID(CAudioWrapperVST3::kProgramListId),
                                                7. / double(list.programCount - 1));
        };
        const auto restoreState = [&] {
            vst3test::TestStream stream;
            stream.bytes = otherState;
            EXPECT_EQ(host.component->setState(&stream), kResultOk);
        };
        waitFor(10);
        run % 2 ? restoreState() : changeProgram();
        waitFor(30);
        run % 2 ? changeProgram() : restoreState();
        waitFor(kBlocks);
        audio.join();
        EXPECT_EQ(counts.blocks, kBlocks);
        EXPECT_EQ(counts.failures, 0);
        // The state brings its current program (5) with it.
        EXPECT_EQ(host.plugin->paramRegistry->getCurrentProgram(), run % 2 ? 7 : 5);
        total.mallocs += counts.mallocs;
        total.frees += counts.frees;
        total.waits += counts.waits;
    }
    EXPECT_EQ(total.mallocs, 0u);
    EXPECT_EQ(total.frees, 0u);
    EXPECT_EQ(total.waits, 0u);
}
