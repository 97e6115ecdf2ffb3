// Hosts that switch processing (setProcessing, setupProcessing) on one thread
// while another thread is inside process. The switch waits for the running
// block to end; a block that meets a switch in progress is silent and leaves
// the instance alone. Built into plugin_tests (AddressSanitizer) and into the
// ThreadSanitizer program.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "VST3AdaptorTestSupport.h"
#include "VST3HostProcess.h"
#include "Platform/VST3/VST3TestHost.h"

using namespace vst3adaptortest;

namespace {

constexpr double kSwitchRate = 48000.;
constexpr int32 kSwitchBlock = 256;

// A one-point queue whose read holds the audio thread inside process until
// the test lets it go.
class HoldingQueue : public vst3test::HostObject<IParamValueQueue> {
public:
    explicit HoldingQueue(ParamID id) : mId(id) {}
    ParamID getParameterId() override { return mId; }
    int32 getPointCount() override { return 1; }
    tresult getPoint(int32, int32& offset, ParamValue& value) override {
        entered.store(true, std::memory_order_release);
        while (!released.load(std::memory_order_acquire)) std::this_thread::yield();
        offset = 0;
        value = 0.5;
        return kResultOk;
    }
    tresult addPoint(int32, ParamValue, int32&) override { return kResultFalse; }

    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};

private:
    ParamID mId;
};

class OneQueueChanges : public vst3test::HostObject<IParameterChanges> {
public:
    explicit OneQueueChanges(IParamValueQueue* queue) : mQueue(queue) {}
    int32 getParameterCount() override { return 1; }
    IParamValueQueue* getParameterData(int32 index) override { return index == 0 ? mQueue : nullptr; }
    IParamValueQueue* addParameterData(const ParamID&, int32&) override { return nullptr; }

private:
    IParamValueQueue* mQueue;
};

// Stereo planar buffers of one block and the process record over them.
struct Block {
    explicit Block(bool use64, double fill) : is64(use64) {
        for (int c = 0; c < 2; ++c) {
            in32[c].assign(kSwitchBlock, 0.25f);
            in64[c].assign(kSwitchBlock, 0.25);
            out32[c].assign(kSwitchBlock, float(fill));
            out64[c].assign(kSwitchBlock, fill);
            inPtrs[c] = is64 ? static_cast<void*>(in64[c].data()) : static_cast<void*>(in32[c].data());
            outPtrs[c] = is64 ? static_cast<void*>(out64[c].data()) : static_cast<void*>(out32[c].data());
        }
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = reinterpret_cast<Sample32**>(inPtrs);
        outBus.channelBuffers32 = reinterpret_cast<Sample32**>(outPtrs);
        data.processMode = kRealtime;
        data.symbolicSampleSize = is64 ? kSample64 : kSample32;
        data.numSamples = kSwitchBlock;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
    }
    double out(int c, int i) const { return is64 ? out64[c][size_t(i)] : double(out32[c][size_t(i)]); }

    bool is64;
    std::vector<float> in32[2], out32[2];
    std::vector<double> in64[2], out64[2];
    void* inPtrs[2];
    void* outPtrs[2];
    AudioBusBuffers inBus{}, outBus{};
    ProcessData data{};
};

// Holds the audio thread inside a block (its parameter changes are being
// read) until release(); the block's end is stamped on `clock`.
class HeldBlock {
public:
    HeldBlock(IAudioProcessor* processor, ParamID id, std::atomic<int>& clock)
        : queue(id), changes(&queue), block(false, 0.) {
        block.data.inputParameterChanges = &changes;
        mThread = std::thread([this, processor, &clock] {
            processor->process(block.data);
            endedAt.store(clock.fetch_add(1) + 1);
        });
        while (!queue.entered.load(std::memory_order_acquire)) std::this_thread::yield();
    }
    ~HeldBlock() { release(); }
    void release() {
        queue.released.store(true, std::memory_order_release);
        if (mThread.joinable()) mThread.join();
    }

    HoldingQueue queue;
    OneQueueChanges changes;
    Block block;
    std::atomic<int> endedAt{0};

private:
    std::thread mThread;
};

struct SwitchCase {
    const char* name;
    std::function<void(IAudioProcessor*)> before;  // on the main thread, before the block
    std::function<void(IAudioProcessor*)> call;    // while the block runs
};

}  // namespace

TEST(VST3ProcessingSwitch, WaitsForTheRunningBlockToEnd) {
    const SwitchCase cases[] = {
        {"processing off", nullptr, [](IAudioProcessor* p) { p->setProcessing(0); }},
        {"processing on", [](IAudioProcessor* p) { p->setProcessing(0); },
         [](IAudioProcessor* p) { p->setProcessing(1); }},
        {"new set-up", nullptr,
         [](IAudioProcessor* p) {
             ProcessSetup setup{kOffline, kSample64, 1024, 96000.};
             p->setupProcessing(setup);
         }},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        Adaptor host;
        host.prepare(kSwitchRate, kSwitchBlock, kSample32);
        if (c.before) c.before(host.processor);
        std::atomic<int> clock{0};
        HeldBlock held(host.processor, ParamID(host.idOf("Depth")), clock);
        std::atomic<int> callEndedAt{0};
        std::thread caller([&] {
            c.call(host.processor);
            callEndedAt.store(clock.fetch_add(1) + 1);
        });
        // However long the block takes, the call does not come back before it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(callEndedAt.load(), 0);
        held.release();
        caller.join();
        EXPECT_EQ(held.endedAt.load(), 1);
        EXPECT_EQ(callEndedAt.load(), 2);
    }
}

TEST(VST3ProcessingSwitch, ABlockMeetingAnotherIsSilentAndLeavesTheInstanceAlone) {
    for (const bool is64 : {false, true}) {
        SCOPED_TRACE(is64 ? "64-bit" : "32-bit");
        Adaptor host;
        host.prepare(kSwitchRate, kSwitchBlock, is64 ? kSample64 : kSample32);
        const ParamID depth = ParamID(host.idOf("Depth"));
        const double depthBefore = host.controller->getParamNormalized(depth);
        std::atomic<int> clock{0};
        {
            HeldBlock held(host.processor, depth, clock);
            // A second block while the first runs: outputs zeros in place of
            // what the host left there, and its automation does not apply.
            Block second(is64, 0.75);
            vst3host::HostParameterChanges changes;
            changes.addPoint(depth, 0, depthBefore < 0.5 ? 0.9 : 0.1);
            second.data.inputParameterChanges = &changes;
            EXPECT_EQ(host.processor->process(second.data), kResultOk);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kSwitchBlock; ++i) ASSERT_EQ(second.out(c, i), 0.) << c << " " << i;
            EXPECT_EQ(host.controller->getParamNormalized(depth), depthBefore);
        }
        // The held block applied its point, and blocks run as before.
        EXPECT_EQ(host.controller->getParamNormalized(depth), 0.5);
        Block next(is64, 0.);
        EXPECT_EQ(host.processor->process(next.data), kResultOk);
        double energy = 0.;
        for (int i = 0; i < kSwitchBlock; ++i) energy += next.out(0, i) * next.out(0, i);
        EXPECT_GT(energy, 0.);
    }
}

TEST(VST3ProcessingSwitch, SwitchesFromAnotherThreadKeepMemoryIntact) {
    Adaptor host;
    host.prepare(kSwitchRate, kSwitchBlock, kSample32);
    const ParamID depth = ParamID(host.idOf("Depth"));
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    // The audio thread never stops processing, as a host that ignores the
    // call rules; the main thread switches processing and changes the
    // set-up (rate, mode and sample size) meanwhile.
    std::thread audio([&] {
        vst3host::ProcessBuffers buffers(2, 2, kSwitchBlock, false);
        vst3host::HostParameterChanges changes;
        std::vector<double> in(kSwitchBlock);
        for (int k = 0; k < 400; ++k) {
            for (int32 i = 0; i < kSwitchBlock; ++i) in[size_t(i)] = 0.5 * std::sin(0.05 * double(k * kSwitchBlock + i));
            buffers.setInput(0, in.data(), kSwitchBlock);
            buffers.setInput(1, in.data(), kSwitchBlock);
            changes.clear();
            changes.addPoint(depth, k % kSwitchBlock, 0.2 + 0.6 * double(k % 9) / 9.);
            if (buffers.process(host.processor, kSwitchBlock, &changes) != kResultOk) bad.fetch_add(1);
            for (int32 i = 0; i < kSwitchBlock; ++i)
                if (!std::isfinite(buffers.output(0, i)) || !std::isfinite(buffers.output(1, i))) bad.fetch_add(1);
        }
        done.store(true, std::memory_order_release);
    });
    const double rates[] = {44100., 96000., 48000.};
    int rounds = 0;
    while (!done.load(std::memory_order_acquire) || rounds < 10) {
        EXPECT_EQ(host.processor->setProcessing(0), kResultOk);
        ProcessSetup setup{rounds % 2 ? kOffline : kRealtime, rounds % 3 ? kSample32 : kSample64, kSwitchBlock,
                           rates[rounds % 3]};
        EXPECT_EQ(host.processor->setupProcessing(setup), kResultOk);
        EXPECT_EQ(host.processor->setProcessing(1), kResultOk);
        ++rounds;
    }
    audio.join();
    EXPECT_EQ(bad.load(), 0);
}
