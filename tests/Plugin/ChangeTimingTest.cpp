// Every change is heard from the block that brings it, whatever the main
// thread has done in between: the wet cut-off set before processing starts,
// by a program, by a state or by host automation that leaves "Off", in real
// time and offline. The instance runs as a host drives it, and no run-loop
// timer fires; its output is compared with the chorus fed by a model of the
// wet low-pass (dry mix 0 %, so the output is the wet path alone).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Plugin/ChorusPathModel.h"
#include "Plugin/VST3AdaptorTestSupport.h"
#include "VST3HostProcess.h"

using namespace vst3adaptortest;
using chorusmodel::LowPassModel;
using chorusmodel::wetCutHz;

namespace {

constexpr double kChangeTimingRate = 48000.0;
constexpr int32 kChangeTimingBlock = 512;
constexpr int kBlocks = 12;
constexpr int kTotal = kChangeTimingBlock * kBlocks;
// Float rounding (stored settings are single floats); the denormal noise of
// the input stays far below it.
constexpr double kTolerance = 1e-6;
// The start of processing runs one silent sample through the graph.
constexpr int kLeadingZeros = 1;

double inputSample(int channel, int i) {
    const double t = double(i) / kChangeTimingRate;
    return channel ? 0.5 * std::sin(2.0 * 3.141592653589793 * 3100.0 * t + 0.3) +
                         0.2 * std::sin(2.0 * 3.141592653589793 * 170.0 * t)
                   : 0.6 * std::sin(2.0 * 3.141592653589793 * 2200.0 * t) +
                         0.3 * std::sin(2.0 * 3.141592653589793 * 9000.0 * t + 1.0);
}

// A change of the wet cut-off at a sample (normalized value; above the
// threshold the low-pass leaves the path).
struct WetCutPoint {
    int sample;
    double value;
};

// The expected output of one channel: the input through the wet low-pass
// model, which follows the points (its state before the first point given
// by `initial`), then through the chorus.
std::vector<double> expectedChannel(int channel, double initial, const std::vector<WetCutPoint>& points) {
    LowPassModel lowPass(kChangeTimingRate);
    auto apply = [&lowPass](double value) {
        if (value > chorusmodel::kWetCutOffAbove) lowPass.leave();
        else if (!lowPass.live()) lowPass.join(wetCutHz(value));
        else lowPass.change(wetCutHz(value));
    };
    apply(initial);
    std::vector<double> wet(kTotal);
    std::size_t next = 0;
    for (int i = 0; i < kTotal; ++i) {
        while (next < points.size() && points[next].sample == i) apply(points[next++].value);
        wet[std::size_t(i)] = lowPass.step(inputSample(channel, i));
    }
    return chorusmodel::chorusReference(kChangeTimingRate, channel, wet, kLeadingZeros);
}

// The first sample where got and expected differ by more than the
// tolerance (kTotal: none), and the largest difference.
struct Comparison {
    int firstDifference = kTotal;
    double largest = 0.0;
};
Comparison compare(const std::vector<double>& got, const std::vector<double>& expected) {
    Comparison result;
    for (int i = 0; i < kTotal; ++i) {
        const double d = std::fabs(got[std::size_t(i)] - expected[std::size_t(i)]);
        if (d > kTolerance && result.firstDifference == kTotal) result.firstDifference = i;
        result.largest = std::max(result.largest, d);
    }
    return result;
}

// An adaptor instance as a host drives it: dry mix 0 %, two programs (0
// with the wet low-pass "Off", 1 with it at 0.45) and the states of both
// made before set-up; blocks of 64-bit stereo in the given process mode.
class TimingRig {
public:
    explicit TimingRig(int32 mode) : host(static_cast<IHostApplication*>(&context)), mMode(mode), mBuffers(2, 2, kChangeTimingBlock, true) {
        EXPECT_TRUE(host.initialized);
        mDryMix = host.idOf("DryMix");
        mWetCut = host.idOf("WetCut");
        EXPECT_GE(mDryMix, 0);
        EXPECT_GE(mWetCut, 0);
        set(mDryMix, 0.0);
        set(mWetCut, 1.0);
        stateOff = stateNow();
        set(mWetCut, kProgramWetCut);
        stateOn = stateNow();
        std::vector<double> on;
        for (int32 id = 0; id < host.exportedCount(); ++id) on.push_back(host.controller->getParamNormalized(ParamID(id)));
        set(mWetCut, 1.0);
        // Program 1 takes the settings with the low-pass on, program 0 keeps
        // those with it off.
        selectProgram(1);
        for (int32 id = 0; id < host.exportedCount(); ++id) set(id, on[std::size_t(id)]);
        selectProgram(0);
    }

    static constexpr double kProgramWetCut = 0.45;

    void set(int32 id, double normalized) { host.controller->setParamNormalized(ParamID(id), normalized); }
    int32 wetCut() const { return mWetCut; }
    std::vector<char> stateNow() {
        vst3test::TestStream stream;
        EXPECT_EQ(host.component->getState(&stream), kResultOk);
        return stream.bytes;
    }
    void loadState(const std::vector<char>& bytes) {
        vst3test::TestStream stream;
        stream.bytes = bytes;
        EXPECT_EQ(host.component->setState(&stream), kResultOk);
    }
    void selectProgram(int index) {
        ProgramListInfo info{};
        ASSERT_EQ(host.units->getProgramListInfo(0, info), kResultOk);
        ASSERT_GT(info.programCount, 1);
        set(CAudioWrapperVST3::kProgramListId, double(index) / double(info.programCount - 1));
    }
    // Buses, set-up and activation; processing is switched on by start.
    void setUp() {
        SpeakerArrangement in = SpeakerArr::kStereo, out = SpeakerArr::kStereo;
        EXPECT_EQ(host.processor->setBusArrangements(&in, 1, &out, 1), kResultTrue);
        ProcessSetup setup{mMode, kSample64, kChangeTimingBlock, kChangeTimingRate};
        EXPECT_EQ(host.processor->setupProcessing(setup), kResultOk);
    }
    void start() {
        EXPECT_EQ(host.component->setActive(true), kResultOk);
        EXPECT_EQ(host.processor->setProcessing(true), kResultOk);
    }

    // Block b (its points, may be null); the output goes into out.
    void block(int b, vst3host::HostParameterChanges* changes) {
        std::vector<double> samples(kChangeTimingBlock);
        for (int32 c = 0; c < 2; ++c) {
            for (int32 i = 0; i < kChangeTimingBlock; ++i) samples[std::size_t(i)] = inputSample(c, b * kChangeTimingBlock + i);
            mBuffers.setInput(c, samples.data(), kChangeTimingBlock);
        }
        EXPECT_EQ(mBuffers.process(host.processor, kChangeTimingBlock, changes, nullptr, mMode), kResultOk);
        for (int32 c = 0; c < 2; ++c)
            for (int32 i = 0; i < kChangeTimingBlock; ++i) out[std::size_t(c)][std::size_t(b * kChangeTimingBlock + i)] = mBuffers.output(c, i);
    }

    // The host's run loop, whose timers never fire here.
    vst3host::HostRunLoopApplication context;
    Adaptor host;
    std::vector<char> stateOff, stateOn;
    std::vector<std::vector<double>> out{std::vector<double>(kTotal), std::vector<double>(kTotal)};

private:
    int32 mMode;
    vst3host::ProcessBuffers mBuffers;
    int32 mDryMix = -1, mWetCut = -1;
};

// What happens before processing starts, between blocks and in blocks; the
// wet cut-off before the first block and its changes that the host's
// output should show.
struct TimingCase {
    const char* name;
    // Before set-up, between set-up and start, before block b (main thread).
    std::function<void(TimingRig&)> beforeSetUp, beforeStart;
    std::function<void(TimingRig&, int)> beforeBlock;
    // The host's points of block b.
    std::function<void(TimingRig&, int, vst3host::HostParameterChanges&)> points;
    double initial;
    std::vector<WetCutPoint> expectedPoints;
};

// A ramp of the wet cut-off from "Off" (1.0) to `to` over blocks 2 to 9, a
// point every 32 samples as the render host sends them.
constexpr double kRampTo = 0.3;
double rampValue(int sample) {
    const int from = 2 * kChangeTimingBlock, to = 10 * kChangeTimingBlock;
    if (sample <= from) return 1.0;
    if (sample >= to) return kRampTo;
    return 1.0 + (kRampTo - 1.0) * double(sample - from) / double(to - from);
}
std::vector<WetCutPoint> rampPoints() {
    std::vector<WetCutPoint> points;
    for (int i = 0; i < kTotal; i += 32) points.push_back({i, rampValue(i)});
    return points;
}

std::vector<TimingCase> timingCases() {
    const auto nothing = [](TimingRig&) {};
    const auto noBlockChange = [](TimingRig&, int) {};
    const auto noPoints = [](TimingRig&, int, vst3host::HostParameterChanges&) {};
    const double programValue = TimingRig::kProgramWetCut;
    std::vector<TimingCase> cases;
    cases.push_back({"off throughout", nothing, nothing, noBlockChange, noPoints, 1.0, {}});
    for (double value : {0.0, 0.2, 0.6, 0.99}) {
        cases.push_back({"set before set-up", [value](TimingRig& r) { r.set(r.wetCut(), value); }, nothing,
                         noBlockChange, noPoints, value, {}});
        cases.push_back({"set before processing", nothing, [value](TimingRig& r) { r.set(r.wetCut(), value); },
                         noBlockChange, noPoints, value, {}});
    }
    cases.push_back({"program before processing", nothing, [](TimingRig& r) { r.selectProgram(1); },
                     noBlockChange, noPoints, programValue, {}});
    cases.push_back({"state before processing", nothing, [](TimingRig& r) { r.loadState(r.stateOn); },
                     noBlockChange, noPoints, programValue, {}});
    cases.push_back({"program between blocks", nothing, nothing,
                     [](TimingRig& r, int b) {
                         if (b == 3) r.selectProgram(1);
                         if (b == 7) r.selectProgram(0);
                     },
                     noPoints, 1.0, {{3 * kChangeTimingBlock, programValue}, {7 * kChangeTimingBlock, 1.0}}});
    cases.push_back({"state between blocks", nothing, nothing,
                     [](TimingRig& r, int b) {
                         if (b == 2) r.loadState(r.stateOn);
                         if (b == 5) r.loadState(r.stateOff);
                         if (b == 6) r.loadState(r.stateOn);
                     },
                     noPoints, 1.0, {{2 * kChangeTimingBlock, programValue}, {5 * kChangeTimingBlock, 1.0}, {6 * kChangeTimingBlock, programValue}}});
    cases.push_back({"set between blocks", nothing, nothing,
                     [](TimingRig& r, int b) {
                         if (b == 1) r.set(r.wetCut(), 0.5);
                         if (b == 4) r.set(r.wetCut(), 1.0);
                         if (b == 5) r.set(r.wetCut(), 0.25);
                     },
                     noPoints, 1.0, {{1 * kChangeTimingBlock, 0.5}, {4 * kChangeTimingBlock, 1.0}, {5 * kChangeTimingBlock, 0.25}}});
    cases.push_back({"ramp leaving off", nothing, nothing, noBlockChange,
                     [](TimingRig& r, int b, vst3host::HostParameterChanges& changes) {
                         for (int i = 0; i < kChangeTimingBlock; i += 32)
                             changes.addPoint(ParamID(r.wetCut()), i, rampValue(b * kChangeTimingBlock + i));
                     },
                     1.0, rampPoints()});
    cases.push_back({"switched by points", nothing, nothing, noBlockChange,
                     [](TimingRig& r, int b, vst3host::HostParameterChanges& changes) {
                         if (b == 1) changes.addPoint(ParamID(r.wetCut()), 100, 0.4);
                         if (b == 2) changes.addPoint(ParamID(r.wetCut()), 7, 1.0);
                         if (b == 2) changes.addPoint(ParamID(r.wetCut()), 300, 0.7);
                         if (b == 4) changes.addPoint(ParamID(r.wetCut()), 0, 0.2);
                     },
                     1.0, {{kChangeTimingBlock + 100, 0.4}, {2 * kChangeTimingBlock + 7, 1.0}, {2 * kChangeTimingBlock + 300, 0.7}, {4 * kChangeTimingBlock, 0.2}}});
    return cases;
}

class ChangeTiming : public testing::TestWithParam<int32> {};

TEST_P(ChangeTiming, EveryChangeIsHeardFromTheBlockThatBringsIt) {
    for (const TimingCase& c : timingCases()) {
        SCOPED_TRACE(c.name);
        TimingRig rig(GetParam());
        c.beforeSetUp(rig);
        rig.setUp();
        c.beforeStart(rig);
        rig.start();
        for (int b = 0; b < kBlocks; ++b) {
            c.beforeBlock(rig, b);
            vst3host::HostParameterChanges changes;
            c.points(rig, b, changes);
            rig.block(b, &changes);
        }
        for (int channel = 0; channel < 2; ++channel) {
            SCOPED_TRACE(channel);
            const Comparison result =
                compare(rig.out[std::size_t(channel)], expectedChannel(channel, c.initial, c.expectedPoints));
            EXPECT_EQ(result.firstDifference, kTotal) << "largest difference " << result.largest;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ChangeTiming, testing::Values(kRealtime, kOffline),
                         [](const testing::TestParamInfo<int32>& info) {
                             return std::string(info.param == kOffline ? "Offline" : "Realtime");
                         });

}  // namespace
