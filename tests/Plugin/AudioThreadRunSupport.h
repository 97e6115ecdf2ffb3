#pragma once

// A host's two threads around one adaptor instance: an audio thread that
// processes blocks with automation of every exported parameter (the wet
// cut-off switching between "Off" and on among them), and the main thread,
// which meanwhile restores states, switches programs, switches the wet
// cut-off itself and fires the host's run-loop timers. On the audio thread
// every process call is watched: system allocations and frees (in builds
// with an allocation hook) and waits for a mutex that another thread held.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Audio/AudioAllocProbe.h"
#include "Core/CLockWaits.h"
#include "Plugin/VST3AdaptorTestSupport.h"
#include "Plugin/WrapperTestSupport.h"
#include "VST3HostProcess.h"

namespace audiothreadrun {

using namespace vst3adaptortest;

constexpr double kRate = 48000.;
constexpr int32 kBlock = 512;

// What the audio thread saw inside its process calls.
struct Counts {
    std::size_t mallocs = 0;
    std::size_t frees = 0;
    std::uint64_t waits = 0;
    int blocks = 0;
    int failures = 0;  // process answers other than ok, non-finite output
};

// One process call, watched.
inline void countedProcess(vst3host::ProcessBuffers& buffers, IAudioProcessor* processor,
                           vst3host::HostParameterChanges* changes, Counts& counts) {
    const std::uint64_t waitsBefore = CLockWaits::count();
    tresult result;
    {
        AudioAllocProbe probe(false);
        result = buffers.process(processor, kBlock, changes);
        counts.mallocs += probe.mallocCount();
        counts.frees += probe.freeCount();
    }
    counts.waits += CLockWaits::count() - waitsBefore;
    ++counts.blocks;
    if (result != kResultOk) ++counts.failures;
    for (int32 i = 0; i < kBlock; ++i)
        if (!std::isfinite(buffers.output(0, i))) ++counts.failures;
}

inline void fillInput(vst3host::ProcessBuffers& buffers, std::vector<double>& scratch, int64& position) {
    for (int32 c = 0; c < 2; ++c) {
        for (int32 i = 0; i < kBlock; ++i)
            scratch[size_t(i)] =
                0.5 * std::sin(2. * 3.141592653589793 * (c ? 330. : 440.) * double(position + i) / kRate);
        buffers.setInput(c, scratch.data(), kBlock);
    }
    position += kBlock;
}

// The host's points of block k for every exported parameter: dense sweeps
// (thinned by the adaptor), the bypass switching every 10 blocks and the
// wet cut-off switching between "Off" (1.0) and on every 6.
inline void addAutomation(const Adaptor& host, int k, vst3host::HostParameterChanges& changes) {
    const int32 bypass = host.idOf("Bypass"), wetcut = host.idOf("WetCut");
    for (int32 id = 0; id < host.exportedCount(); ++id) {
        if (id == wetcut) {
            changes.addPoint(ParamID(id), 0, (k / 6) % 2 ? 0.3 : 1.);
            continue;
        }
        if (id == bypass) {
            changes.addPoint(ParamID(id), 7, (k / 10) % 2 ? 1. : 0.);
            continue;
        }
        const int points = id % 3 == 0 ? 40 : 8;
        for (int p = 0; p < points; ++p)
            changes.addPoint(ParamID(id), int32((int64(p) * kBlock) / points),
                             0.5 + 0.4 * std::sin(0.29 * k + 0.17 * p + id));
    }
}

// The state chunk of the instance with the wet cut-off at that normalized
// value (and other chorus settings than now).
inline std::vector<char> stateWith(Adaptor& host, double wetCut, double feedback) {
    host.controller->setParamNormalized(ParamID(host.idOf("WetCut")), wetCut);
    host.controller->setParamNormalized(ParamID(host.idOf("Feedbk")), feedback);
    vst3test::TestStream stream;
    EXPECT_EQ(host.component->getState(&stream), kResultOk);
    return stream.bytes;
}

// One round of the host's main thread: restores a state with the wet
// cut-off on or off, switches the program or switches the wet cut-off, then
// fires the run-loop timers.
struct MainThreadChanges {
    Adaptor& host;
    vst3host::HostRunLoopApplication& context;
    std::vector<char> lowPassOn, lowPassOff;
    int32 programs = 0;

    MainThreadChanges(Adaptor& adaptor, vst3host::HostRunLoopApplication& hostContext)
        : host(adaptor), context(hostContext) {
        lowPassOn = stateWith(host, 0.3, 0.8);
        lowPassOff = stateWith(host, 1., 0.2);
        ProgramListInfo info{};
        if (host.units->getProgramListInfo(0, info) == kResultOk) programs = info.programCount;
    }
    void round(int r) {
        vst3test::TestStream stream;
        switch (r % 4) {
            case 0:
            case 2:
                stream.bytes = r % 4 ? lowPassOff : lowPassOn;
                EXPECT_EQ(host.component->setState(&stream), kResultOk);
                break;
            case 1:
                if (programs > 1)
                    host.controller->setParamNormalized(ParamID(CAudioWrapperVST3::kProgramListId),
                                                        double(r / 4 % programs) / double(programs - 1));
                break;
            default:
                host.controller->setParamNormalized(ParamID(host.idOf("WetCut")), r % 8 == 3 ? 0.4 : 1.);
        }
        context.runTimers();
    }
};

// Prepares the instance (stereo, 32-bit, real time) and warms it up on the
// calling thread: blocks with every parameter automated and each kind of
// main-thread change made once between them. Then runs blocks on an audio
// thread of its own while this thread, as the host's main thread, keeps
// making those changes.
inline Counts runAgainstMainThreadChanges(Adaptor& host, vst3host::HostRunLoopApplication& context, int blocks) {
    host.prepare(kRate, kBlock, kSample32);
    MainThreadChanges changes(host, context);

    vst3host::ProcessBuffers buffers(2, 2, kBlock, false);
    std::vector<double> scratch(kBlock);
    int64 position = 0;
    // The host's queues are made before any block is watched (they allocate).
    std::vector<std::unique_ptr<vst3host::HostParameterChanges>> plan;
    for (int k = 0; k < blocks + 24; ++k) {
        plan.push_back(std::make_unique<vst3host::HostParameterChanges>());
        addAutomation(host, k, *plan.back());
    }
    host.handler.calls.reserve(1 << 16);
    for (int k = 0; k < 24; ++k) {
        fillInput(buffers, scratch, position);
        EXPECT_EQ(buffers.process(host.processor, kBlock, plan[size_t(k)].get()), kResultOk);
        if (k % 3 == 2) changes.round(k / 3);
    }

    Counts counts;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int k = 0; k < blocks; ++k) {
            fillInput(buffers, scratch, position);
            countedProcess(buffers, host.processor, plan[size_t(24 + k)].get(), counts);
        }
        done.store(true, std::memory_order_release);
    });
    for (int round = 0; !done.load(std::memory_order_acquire); ++round) {
        changes.round(round);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    audio.join();
    return counts;
}

}  // namespace audiothreadrun
