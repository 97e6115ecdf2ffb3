// The VST 3 adaptor driven from two threads the way a host drives it: the
// audio thread runs process with automation while the main thread edits
// parameters, switches programs, saves and restores the state, reads the
// latency, fires the run-loop timers and reads the meters; or another thread
// writes the window size while the main thread reads it through editor
// views. Built into the ThreadSanitizer program (-DONDALIS_TSAN=ON), where
// any unsynchronised access between the two fails the test; each test runs
// a fixed number of blocks or writes and ends by itself.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Core/CByteBuffer.h"
#include "Core/CWriteSeqBuffer.h"
#include "Plugin/AudioThreadRunSupport.h"
#include "Plugin/VST3AdaptorTestSupport.h"
#include "Plugin/WrapperParamSupport.h"
#include "Plugin/WrapperTestSupport.h"
#include "Product/ProductStartup.h"
#include "VST3HostProcess.h"

using namespace vst3adaptortest;
using wrappertest::errorLines;

namespace {

constexpr double kRate = 48000.;
constexpr int32 kBlock = 256;
// Blocks of each test: enough for the main thread to run many rounds
// against a running audio thread, few enough for a sanitized build.
constexpr int kBlocks = 240;

// One stereo audio thread that processes blocks of kBlock samples:
// automation(k, changes) fills the parameter changes of block k and
// between(k) runs after it (both on the audio thread).
class AudioThread {
public:
    using Automation = std::function<void(int, vst3host::HostParameterChanges&)>;
    using Between = std::function<void(int)>;

    AudioThread(IAudioProcessor* processor, int blocks, Automation automation, Between between = nullptr)
        : mThread([=, this] { run(processor, blocks, automation, between); }) {}
    ~AudioThread() { join(); }

    bool done() const { return mDone.load(std::memory_order_acquire); }
    void join() {
        if (mThread.joinable()) mThread.join();
    }
    int failures() const { return mFailures.load(); }
    double energy() const { return mEnergy; }

private:
    void run(IAudioProcessor* processor, int blocks, const Automation& automation, const Between& between) {
        vst3host::ProcessBuffers buffers(2, 2, kBlock, false);
        vst3host::HostParameterChanges changes;
        std::vector<double> in(kBlock);
        for (int k = 0; k < blocks; ++k) {
            for (int32 i = 0; i < kBlock; ++i)
                in[size_t(i)] = 0.5 * std::sin(6.283185307179586 * 440. * double(k * kBlock + i) / kRate);
            buffers.setInput(0, in.data(), kBlock);
            buffers.setInput(1, in.data(), kBlock);
            changes.clear();
            if (automation) automation(k, changes);
            // Every 50 blocks the host switches between real-time and offline
            // rendering, which changes the oversampling and so the latency.
            const int32 mode = (k / 50) % 2 ? kOffline : kRealtime;
            if (buffers.process(processor, kBlock, &changes, nullptr, mode) != kResultOk) mFailures.fetch_add(1);
            for (int32 i = 0; i < kBlock; ++i) {
                const double y = buffers.output(0, i);
                if (!std::isfinite(y)) mFailures.fetch_add(1);
                mEnergy += y * y;
            }
            if (between) between(k);
        }
        mDone.store(true, std::memory_order_release);
    }

    std::atomic<bool> mDone{false};
    std::atomic<int> mFailures{0};
    double mEnergy = 0.;  // read after join
    std::thread mThread;
};

// The adaptor with a host run loop (whose timers the main thread fires),
// prepared for stereo 32-bit blocks, and the ids of the parameters that the
// tests touch.
struct CAudioWrapperVST3Host {
    CAudioWrapperVST3Host() : adaptor(static_cast<IHostApplication*>(&context)) {
        adaptor.prepare(kRate, kBlock, kSample32);
        freq = adaptor.idOf("Freq");
        depth = adaptor.idOf("Depth");
        dry = adaptor.idOf("DryMix");
        bypass = adaptor.idOf("Bypass");
        ProgramListInfo info{};
        if (adaptor.units->getProgramListInfo(0, info) == kResultOk) programs = info.programCount;
    }

    vst3host::HostRunLoopApplication context;
    Adaptor adaptor;
    int32 freq = -1, depth = -1, dry = -1, bypass = -1;
    int32 programs = 0;
};

// Per-block automation of the chorus: a ramp of many points on Freq (the
// adaptor thins it), a few points on Depth, and Bypass switched on and off
// now and then (which rebuilds the graph's wiring on the audio thread).
void chorusAutomation(const CAudioWrapperVST3Host& host, int k, vst3host::HostParameterChanges& changes) {
    for (int32 i = 0; i < 40; ++i) changes.addPoint(ParamID(host.freq), i * 6, 0.2 + 0.01 * ((k + i) % 50));
    changes.addPoint(ParamID(host.depth), 0, 0.3);
    changes.addPoint(ParamID(host.depth), kBlock / 2, 0.3 + 0.5 * double(k % 7) / 7.);
    if (k % 40 == 20) changes.addPoint(ParamID(host.bypass), 17, 1.);
    if (k % 40 == 30) changes.addPoint(ParamID(host.bypass), 0, 0.);
}

}  // namespace

class CAudioWrapperVST3Concurrency : public testing::Test {
protected:
    void SetUp() override {
        // The product's start-up ran at load, with the shipped data set.
        ASSERT_FALSE(productStartFailed());
        host = std::make_unique<CAudioWrapperVST3Host>();
        ASSERT_TRUE(host->adaptor.initialized);
        ASSERT_GE(host->freq, 0);
        ASSERT_GE(host->depth, 0);
        ASSERT_GE(host->dry, 0);
        ASSERT_GE(host->bypass, 0);
    }
    // What every main-thread round does besides the test's own work: the
    // host's run-loop timers (routing refresh, deferred notifications and
    // latency report) and a latency read.
    void mainThreadChores() {
        host->context.runTimers();
        latencies.push_back(host->adaptor.processor->getLatencySamples());
    }
    AudioThread::Automation automation() {
        return [this](int k, vst3host::HostParameterChanges& changes) { chorusAutomation(*host, k, changes); };
    }

    std::unique_ptr<CAudioWrapperVST3Host> host;
    std::vector<uint32> latencies;
};

TEST_F(CAudioWrapperVST3Concurrency, AutomationAgainstMainThreadEditsProgramsAndTimers) {
    IEditController* controller = host->adaptor.controller;
    CAudioExtParam* dryExt = host->adaptor.ext(host->dry);
    int rounds = 0;
    {
        // The shipped graph keeps a latency of 0, so the audio thread marks
        // a change itself now and then, as the block processing does after a
        // block that changed it.
        AudioThread audio(host->adaptor.processor, kBlocks, automation(), [this](int k) {
            if (k % 25 == 24) host->adaptor.plugin->onLatencyChanged();
        });
        while (!audio.done() || rounds < 20) {
            // The host's own edits of a parameter the audio thread automates,
            // and one it does not.
            controller->setParamNormalized(ParamID(host->depth), double(rounds % 10) / 10.);
            controller->setParamNormalized(ParamID(host->dry), double(rounds % 4) / 4.);
            // An editor's gesture: begin, value, end, through the instance.
            host->adaptor.plugin->beginParamEdit(dryExt->param, dryExt->group, dryExt->elementIndex);
            dryExt->setNormalized(double(rounds % 5) / 5.);
            host->adaptor.plugin->endParamEdit(dryExt->param, dryExt->group, dryExt->elementIndex);
            // A program change through the program parameter.
            if (rounds % 8 == 3 && host->programs > 1)
                controller->setParamNormalized(ParamID(CAudioWrapperVST3::kProgramListId),
                                               double(rounds / 8 % host->programs) / double(host->programs - 1));
            (void)controller->getParamNormalized(ParamID(host->freq));
            mainThreadChores();
            ++rounds;
            std::this_thread::yield();
        }
        audio.join();
        EXPECT_EQ(audio.failures(), 0);
        EXPECT_GT(audio.energy(), 0.);
    }
    mainThreadChores();
    // Each marked change went out as a restart or was taken by a latency
    // read: nothing is left to report, and the last read acknowledged it.
    EXPECT_FALSE(host->adaptor.plugin->getLatencyReporter().isPending());
    EXPECT_TRUE(host->adaptor.plugin->latencyAcknowledged.load());
    // Every begin of a gesture reached the host with its end, on this thread.
    EXPECT_EQ(host->adaptor.handler.count('b'), host->adaptor.handler.count('e'));
    EXPECT_GE(host->adaptor.handler.count('b'), rounds);
}

TEST_F(CAudioWrapperVST3Concurrency, StateRoundTripsWhileProcessing) {
    int rounds = 0;
    int failedLoads = 0;
    {
        AudioThread audio(host->adaptor.processor, kBlocks, automation());
        while (!audio.done() || rounds < 10) {
            vst3test::TestStream stream;
            ASSERT_EQ(host->adaptor.component->getState(&stream), kResultOk);
            ASSERT_FALSE(stream.bytes.empty());
            host->adaptor.controller->setParamNormalized(ParamID(host->dry), double(rounds % 3) / 3.);
            stream.position = 0;
            if (host->adaptor.component->setState(&stream) != kResultOk) ++failedLoads;
            mainThreadChores();
            ++rounds;
        }
        audio.join();
        EXPECT_EQ(audio.failures(), 0);
    }
    EXPECT_EQ(failedLoads, 0);
    // The last restored state is the current one: the saved DryMix stands.
    vst3test::TestStream a, b;
    ASSERT_EQ(host->adaptor.component->getState(&a), kResultOk);
    a.position = 0;
    ASSERT_EQ(host->adaptor.component->setState(&a), kResultOk);
    ASSERT_EQ(host->adaptor.component->getState(&b), kResultOk);
    EXPECT_EQ(a.bytes, b.bytes);
}

TEST_F(CAudioWrapperVST3Concurrency, MetersListenedAndReadWhileProcessing) {
    CAudioVizCollector* viz = host->adaptor.plugin->processContext.vizCollector;
    ASSERT_NE(viz, nullptr);
    CAudioVizSource* sources[2] = {viz->getSource(CString("plugin.modMain.modMeterOut")),
                                   viz->getSource(CString("plugin.modMain.modMeterIODiff"))};
    int rounds = 0;
    std::uint64_t bytesRead = 0;
    {
        AudioThread audio(host->adaptor.processor, kBlocks, automation());
        // A second editor on a thread of its own keeps the output meter
        // listened and reads the same records at its own requests.
        std::atomic<bool> stop{false};
        std::uint64_t otherBytes = 0;
        viz->listenSource(sources[0]);
        std::thread other([&] {
            for (int round = 0; !stop.load(); ++round) {
                CWriteSeqBuffer out;
                EXPECT_EQ(errorLines(viz->writeVizData(out, 30., 2)), "");
                otherBytes += out.getSize();
                if (round % 50 == 49) viz->forgetReader(2);
                std::this_thread::yield();
            }
        });
        while (!audio.done() || rounds < 20) {
            // An editor opens and closes: listens for a while, fetches the
            // queued records at its display rate, lets go.
            CAudioVizSource* source = sources[rounds % 2];
            if (rounds % 6 == 0) viz->listenSource(source);
            CWriteSeqBuffer out;
            EXPECT_EQ(errorLines(viz->writeVizData(out, rounds % 2 ? 30. : 60., 1)), "");
            CByteBuffer bytes;
            out.getData(bytes);
            bytesRead += bytes.size();
            if (rounds % 6 == 5) viz->unlistenSource(source);
            mainThreadChores();
            ++rounds;
            std::this_thread::yield();
        }
        audio.join();
        stop = true;
        other.join();
        viz->unlistenSource(sources[0]);
        EXPECT_EQ(audio.failures(), 0);
        EXPECT_GE(otherBytes, 12u);
    }
    // Each round wrote at least the time and the end mark.
    EXPECT_GE(bytesRead, std::uint64_t(rounds) * 12u);
}

TEST_F(CAudioWrapperVST3Concurrency, ProcessingAndActivationToggledAsHostsDo) {
    IAudioProcessor* processor = host->adaptor.processor;
    IComponent* component = host->adaptor.component;
    ASSERT_EQ(component->setActive(1), kResultOk);

    // setProcessing may come on the audio thread between two blocks; the
    // main thread meanwhile edits, reads the latency and runs the timers.
    {
        AudioThread audio(processor, kBlocks, automation(), [processor](int k) {
            if (k % 16 == 15) {
                processor->setProcessing(0);
                processor->setProcessing(1);
            }
        });
        int rounds = 0;
        while (!audio.done() || rounds < 10) {
            host->adaptor.controller->setParamNormalized(ParamID(host->dry), double(rounds % 3) / 3.);
            mainThreadChores();
            ++rounds;
            std::this_thread::yield();
        }
        audio.join();
        EXPECT_EQ(audio.failures(), 0);
    }

    // Reconfiguration on the main thread while the audio thread waits between
    // bursts of blocks: processing off, inactive, new set-up (rate and
    // real-time / offline), active, latency read, processing on.
    std::atomic<int> phase{0};  // even: audio runs a burst; odd: main reconfigures
    constexpr int kBursts = 6;
    std::thread audio([&] {
        vst3host::ProcessBuffers buffers(2, 2, kBlock, false);
        vst3host::HostParameterChanges changes;
        for (int burst = 0; burst < kBursts; ++burst) {
            while (phase.load(std::memory_order_acquire) != 2 * burst) std::this_thread::yield();
            for (int k = 0; k < kBlocks / kBursts; ++k) {
                changes.clear();
                chorusAutomation(*host, k, changes);
                buffers.process(processor, kBlock, &changes, nullptr, burst % 2 ? kOffline : kRealtime);
            }
            phase.store(2 * burst + 1, std::memory_order_release);
        }
    });
    for (int burst = 0; burst < kBursts; ++burst) {
        // The main thread keeps firing timers and reading the latency while
        // the burst runs.
        while (phase.load(std::memory_order_acquire) != 2 * burst + 1) {
            mainThreadChores();
            std::this_thread::yield();
        }
        if (burst + 1 == kBursts) break;
        EXPECT_EQ(processor->setProcessing(0), kResultOk);
        EXPECT_EQ(component->setActive(0), kResultOk);
        ProcessSetup setup{(burst + 1) % 2 ? kOffline : kRealtime, kSample32, kBlock, burst % 2 ? kRate : 44100.};
        EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
        EXPECT_EQ(component->setActive(1), kResultOk);
        latencies.push_back(processor->getLatencySamples());
        EXPECT_EQ(processor->setProcessing(1), kResultOk);
        phase.store(2 * burst + 2, std::memory_order_release);
    }
    audio.join();
    EXPECT_EQ(processor->setProcessing(0), kResultOk);
    EXPECT_EQ(component->setActive(0), kResultOk);
    host->context.runTimers();
}

// The main thread restores states with the wet low-pass on and off, switches
// programs and the low-pass while the audio thread's automation switches it
// too: the low-pass's processes pass from the main thread, which builds them
// ahead, to the audio thread, which connects them, and the audio thread never
// waits for a mutex.
TEST_F(CAudioWrapperVST3Concurrency, StateProgramAndWetCutChangesNeverHoldUpTheAudioThread) {
    const audiothreadrun::Counts counts =
        audiothreadrun::runAgainstMainThreadChanges(host->adaptor, host->context, kBlocks);
    EXPECT_EQ(counts.blocks, kBlocks);
    EXPECT_EQ(counts.failures, 0);
    EXPECT_EQ(counts.waits, 0u);
}

// The window-size parameter written on another thread (a host restoring its
// project there, say) while the UI thread creates editor views and reads
// their size: every size read is one of the written sizes, width and height
// together, at the pixel ratio the host set.
TEST_F(CAudioWrapperVST3Concurrency, WindowSizeWrittenElsewhereIsReadWholeOnTheUIThread) {
    CAudioWrapperVST3* plugin = host->adaptor.plugin;
    CAudioParam* sizeParam = plugin->windowSizeParam;
    ASSERT_NE(sizeParam, nullptr);
    ASSERT_TRUE(plugin->useWindowResizing);
    ASSERT_EQ(plugin->uiScale, 1.0);  // the test's store has no "ui-scale"
    // Two sizes in units, both above the minimum window (560 x 144).
    const std::pair<int32, int32> sizes[2] = {{800, 200}, {1000, 250}};
    wrappertest::writeNumbers(sizeParam, {800.0, 200.0});

    IPlugView* view = host->adaptor.controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    IPlugViewContentScaleSupport* scaling = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scaling)),
              kResultOk);

    constexpr int kWrites = 400;
    std::atomic<bool> written{false};
    std::thread writer([&] {
        for (int i = 1; i <= kWrites; ++i) {
            const std::pair<int32, int32>& size = sizes[i % 2];
            wrappertest::writeNumbers(sizeParam, {double(size.first), double(size.second)});
        }
        written.store(true, std::memory_order_release);
    });
    int rounds = 0;
    int torn = 0;
    while (!written.load(std::memory_order_acquire) || rounds < 50) {
        // The host's content scale: the view takes the instance's size anew.
        const int32 ratio = 1 + rounds % 2;
        EXPECT_EQ(scaling->setContentScaleFactor(float(ratio)), kResultTrue);
        ViewRect rect{};
        EXPECT_EQ(view->getSize(&rect), kResultOk);
        const std::pair<int32, int32> seen{rect.getWidth(), rect.getHeight()};
        if (seen != std::make_pair(sizes[0].first * ratio, sizes[0].second * ratio) &&
            seen != std::make_pair(sizes[1].first * ratio, sizes[1].second * ratio))
            ++torn;
        // Now and then another view (which reads the scale and the stored
        // size again), and the host's timers (the resize left for this
        // thread).
        if (rounds % 10 == 5) {
            IPlugView* other = host->adaptor.controller->createView(Vst::ViewType::kEditor);
            EXPECT_NE(other, nullptr);
            if (other) other->release();
        }
        mainThreadChores();
        ++rounds;
        std::this_thread::yield();
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    scaling->release();
    view->release();

    // The last write stands.
    mainThreadChores();
    const std::pair<int32, int32>& last = sizes[kWrites % 2];
    const CAudioWrapper::CWindowSize size = plugin->getWindowSize();
    EXPECT_EQ(std::make_pair(size.unitWidth, size.unitHeight), last);
    EXPECT_EQ(std::make_pair(size.width, size.height), last);
}
