// The adaptor's audio-processor side: host blocks against the instance core,
// thinning of automation, bus layout, checked host input, latency and tail.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "VST3AdaptorTestSupport.h"
#include "VST3HostProcess.h"
#include "WrapperTestSupport.h"

using namespace vst3adaptortest;
using wrappertest::CProjectAttrOverride;
using wrappertest::CTestAudioWrapper;
using wrappertest::errorLines;

namespace {

constexpr double kAudioWrapperVST3ProcessRate = 48000.;

// The points that a queue of n points keeps: m - 1 spread from the first on,
// then the last (m = min(n, 32)).
std::vector<int32> thinnedIndices(int32 n) {
    std::vector<int32> kept;
    const int32 m = n < 32 ? n : 32;
    for (int32 k = 0; k + 1 < m; ++k) kept.push_back(int32((int64(k) * n) / m));
    if (n > 0) kept.push_back(n - 1);
    return kept;
}

double signal(int32 channel, int64 i) {
    const double t = double(i) / kAudioWrapperVST3ProcessRate;
    return 0.4 * std::sin(2. * 3.141592653589793 * (channel ? 330. : 220.) * t) +
           0.1 * std::sin(2. * 3.141592653589793 * 1234.5 * t + channel);
}

struct TimedPoint {
    int32 offset;
    ParamID id;
    double value;
};

// One stereo block of the instance core, in the buffers of the sample size
// asked for.
void runCoreBlock(CTestAudioWrapper& core, bool is64, std::vector<double>* in, std::vector<float>* in32,
                  std::vector<double>* out64, std::vector<float>* out32, int32 n) {
    void* inPtrs[2];
    void* outPtrs[2];
    for (int32 c = 0; c < 2; ++c) {
        inPtrs[c] = is64 ? static_cast<void*>(in[c].data()) : static_cast<void*>(in32[c].data());
        outPtrs[c] = is64 ? static_cast<void*>(out64[c].data()) : static_cast<void*>(out32[c].data());
    }
    core.processBlock(inPtrs, outPtrs, n);
}

// The instance core, initialised at kRate with two inputs and two outputs of
// the given sample size, processing.
void startCore(CTestAudioWrapper& core, bool is64) {
    ASSERT_EQ(errorLines(core.init()), "");
    core.postInit();
    core.setSampleRate(kAudioWrapperVST3ProcessRate);
    core.configureBuses(2, 2, is64);
    core.startProcessing();
}

}  // namespace

// ---------------------------------------------------------------------------
// Host blocks give what the instance core gives for the same input and events
// ---------------------------------------------------------------------------

class VST3ProcessEquivalence : public testing::TestWithParam<bool> {};

TEST_P(VST3ProcessEquivalence, SameOutputAsTheInstanceCore) {
    const bool is64 = GetParam();
    // Denormal noise is seeded per instance; without it both are exact.
    CProjectAttrOverride project;
    project.set("use-denorm", "false");

    Adaptor host;
    ASSERT_TRUE(host.initialized);
    host.prepare(kAudioWrapperVST3ProcessRate, 1024, is64 ? kSample64 : kSample32);

    CTestAudioWrapper core;
    startCore(core, is64);
    ASSERT_FALSE(testing::Test::HasFatalFailure());

    const int32 depth = host.idOf("Depth"), dry = host.idOf("DryMix"), freq = host.idOf("Freq");
    ASSERT_GE(depth, 0);
    ASSERT_GE(dry, 0);
    ASSERT_GE(freq, 0);

    const int32 n = 1000;
    vst3host::ProcessBuffers buffers(2, 2, n, is64);
    vst3host::HostParameterChanges changes;
    std::vector<double> in[2] = {std::vector<double>(n), std::vector<double>(n)};
    std::vector<float> in32[2] = {std::vector<float>(n), std::vector<float>(n)};
    std::vector<double> out64[2] = {std::vector<double>(n), std::vector<double>(n)};
    std::vector<float> out32[2] = {std::vector<float>(n), std::vector<float>(n)};
    double maxDiff = 0.;
    double energy = 0.;
    for (int32 block = 0; block < 4; ++block) {
        // Block 0: two points and one; block 1: a dense ramp that the
        // adaptor thins; block 2: points past the block's end and before its
        // start; block 3: nothing.
        std::vector<TimedPoint> points;
        if (block == 0) points = {{0, ParamID(depth), 0.3}, {300, ParamID(depth), 0.8}, {700, ParamID(dry), 0.2}};
        if (block == 1)
            for (int32 i = 0; i < 90; ++i) points.push_back({i * 11, ParamID(freq), 0.1 + 0.008 * i});
        if (block == 2) points = {{-20, ParamID(dry), 0.9}, {5000, ParamID(depth), 0.1}};
        changes.clear();
        for (const TimedPoint& p : points) changes.addPoint(p.id, p.offset, p.value);

        // The core gets the points the adaptor keeps, at offsets in the block.
        std::vector<TimedPoint> kept;
        for (int32 index : thinnedIndices(int32(points.size()))) kept.push_back(points[size_t(index)]);
        if (block == 0) kept = points;  // two queues of at most 32 points: all pass
        for (const TimedPoint& p : kept)
            core.queueParam(p.offset < 0 ? 0 : (p.offset >= n ? n - 1 : p.offset), int32(p.id), p.value);

        for (int32 c = 0; c < 2; ++c) {
            for (int32 i = 0; i < n; ++i) {
                in[c][size_t(i)] = signal(c, int64(block) * n + i);
                in32[c][size_t(i)] = float(in[c][size_t(i)]);
            }
            buffers.setInput(c, in[c].data(), n);
        }
        ASSERT_EQ(buffers.process(host.processor, n, &changes), kResultOk);

        runCoreBlock(core, is64, in, in32, out64, out32, n);
        for (int32 c = 0; c < 2; ++c) {
            for (int32 i = 0; i < n; ++i) {
                const double expected = is64 ? out64[c][size_t(i)] : double(out32[c][size_t(i)]);
                maxDiff = std::max(maxDiff, std::fabs(buffers.output(c, i) - expected));
                energy += expected * expected;
            }
        }
    }
    EXPECT_EQ(maxDiff, 0.);
    EXPECT_GT(energy, 1.);
    // The automation reached the host parameters too.
    EXPECT_DOUBLE_EQ(host.controller->getParamNormalized(ParamID(dry)), 0.9);
    EXPECT_DOUBLE_EQ(host.controller->getParamNormalized(ParamID(depth)), 0.1);
}

INSTANTIATE_TEST_SUITE_P(SampleSizes, VST3ProcessEquivalence, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Bits64" : "Bits32"; });

// ---------------------------------------------------------------------------
// Automation thinning and the event queue
// ---------------------------------------------------------------------------

TEST(VST3ProcessEvents, QueuesAreThinnedToAtMost32Points) {
    Adaptor host;
    host.prepare(kAudioWrapperVST3ProcessRate, 512, kSample32);
    const int32 depth = host.idOf("Depth");
    const std::vector<int32> expected100 = {0,  3,  6,  9,  12, 15, 18, 21, 25, 28, 31, 34, 37, 40, 43, 46,
                                            50, 53, 56, 59, 62, 65, 68, 71, 75, 78, 81, 84, 87, 90, 93, 99};
    struct Case {
        int32 points;
        std::vector<int32> kept;
    };
    std::vector<int32> all32;
    for (int32 i = 0; i < 32; ++i) all32.push_back(i);
    const Case cases[] = {{1, {0}}, {2, {0, 1}}, {32, all32}, {100, expected100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        vst3host::HostParameterChanges changes;
        // Point i sits at offset i and carries i / 1000.
        for (int32 i = 0; i < c.points; ++i) changes.addPoint(ParamID(depth), i, i / 1000.);
        host.plugin->events.clear();
        host.plugin->queueParamChanges(&changes, 512);
        ASSERT_EQ(host.plugin->events.count(), int(c.kept.size()));
        for (size_t k = 0; k < c.kept.size(); ++k) {
            const CAudioTimedEvent& e = host.plugin->events[int(k)];
            EXPECT_EQ(e.offset, c.kept[k]);
            EXPECT_EQ(e.kind, CAudioTimedEvent::kParamChange);
            EXPECT_EQ(e.paramIndex, depth);
            EXPECT_DOUBLE_EQ(e.value, c.kept[k] / 1000.);
        }
    }
    host.plugin->events.clear();
}

TEST(VST3ProcessEvents, HostPointsAreChecked) {
    Adaptor host;
    host.prepare(kAudioWrapperVST3ProcessRate, 512, kSample32);
    const int32 depth = host.idOf("Depth");
    vst3host::HostParameterChanges changes;
    // Skipped whole: the program parameter, an id past the exported ones, an
    // id that is negative as a signed number.
    changes.addPoint(999, 0, 0.5);
    changes.addPoint(ParamID(host.exportedCount()), 0, 0.5);
    changes.addPoint(0xFFFFFFF0u, 0, 0.5);
    // Offsets outside the block are clamped into it; values that are not
    // numbers are dropped.
    changes.addPoint(ParamID(depth), -7, 0.1);
    changes.addPoint(ParamID(depth), 100, std::nan(""));
    changes.addPoint(ParamID(depth), 200, INFINITY);
    changes.addPoint(ParamID(depth), 9999, 0.4);
    host.plugin->events.clear();
    host.plugin->queueParamChanges(&changes, 512);
    ASSERT_EQ(host.plugin->events.count(), 2);
    EXPECT_EQ(host.plugin->events[0].offset, 0);
    EXPECT_EQ(host.plugin->events[1].offset, 511);
    EXPECT_DOUBLE_EQ(host.plugin->events[1].value, 0.4);
    host.plugin->events.clear();
}

// A point whose value is the one in force (the parameter's before the
// block, or the point before it in its queue) changes nothing and is not
// queued, in both queue forms; after events left by a call that ran no
// block, the parameter's value is not taken as the one in force.
TEST(VST3ProcessEvents, PointsThatChangeNothingAreNotQueued) {
    Adaptor host;
    host.prepare(kAudioWrapperVST3ProcessRate, 512, kSample32);
    const int32 depth = host.idOf("Depth"), dry = host.idOf("DryMix");
    const double depthNow = host.ext(depth)->getNormalized(), dryNow = host.ext(dry)->getNormalized();
    struct Case {
        const char* name;
        std::vector<TimedPoint> points;
        bool leftOver;
        std::vector<TimedPoint> expected;
    };
    const ParamID d = ParamID(depth), m = ParamID(dry);
    const Case cases[] = {
        {"one queue",
         {{0, d, depthNow}, {10, d, 0.3}, {20, d, 0.3}, {30, d, 0.4}, {40, d, 0.3}},
         false,
         {{10, d, 0.3}, {30, d, 0.4}, {40, d, 0.3}}},
        {"queues alike",
         {{0, d, depthNow}, {0, m, 0.7}, {16, d, 0.2}, {16, m, 0.7}, {32, d, 0.2}, {32, m, dryNow}},
         false,
         {{0, m, 0.7}, {16, d, 0.2}, {32, m, dryNow}}},
        {"held throughout", {{0, d, depthNow}, {100, d, depthNow}, {200, d, depthNow}}, false, {}},
        {"after left-over events", {{0, d, depthNow}, {100, d, depthNow}}, true, {{0, d, depthNow}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vst3host::HostParameterChanges changes;
        for (const TimedPoint& p : c.points) changes.addPoint(p.id, p.offset, p.value);
        host.plugin->events.clear();
        // A left-over event of another parameter, as a call without a block
        // leaves it.
        if (c.leftOver) host.plugin->queueEvent(CAudioTimedEvent{0, CAudioTimedEvent::kParamChange, dry, 0.1});
        const int before = host.plugin->events.count();
        host.plugin->queueParamChanges(&changes, 512);
        const CArray<CAudioTimedEvent>& events = host.plugin->events;
        std::vector<CAudioTimedEvent> got(events.data() + before, events.data() + events.count());
        std::stable_sort(got.begin(), got.end(),
                         [](const CAudioTimedEvent& a, const CAudioTimedEvent& b) { return a.offset < b.offset; });
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].offset, c.expected[k].offset) << k;
            EXPECT_EQ(got[k].paramIndex, int32(c.expected[k].id)) << k;
            EXPECT_EQ(got[k].value, c.expected[k].value) << k;
        }
    }
    host.plugin->events.clear();
    host.plugin->orderedEventCount = 0;
}

// Queues that hold as many points each with the same rising offsets (every
// parameter automated over the block) are queued position by position, and
// the queue is then marked as ordered for the block. Whatever the shape, the
// events are the thinned points of the queues (the same set as queue by
// queue), and when marked ordered, in the order a stable sort by offset of
// the queue-by-queue form gives. A flush call's events wait unmarked, and
// the next (shorter) block clamps them into itself.
TEST(VST3ProcessEvents, QueuesOfEveryParameterComeInSortedOrder) {
    Adaptor host;
    host.prepare(kAudioWrapperVST3ProcessRate, 512, kSample32);
    const int32 depth = host.idOf("Depth"), dry = host.idOf("DryMix"), freq = host.idOf("Freq");
    struct Queue {
        int32 id;
        std::vector<TimedPoint> points;
    };
    auto ramp = [](int32 id, int32 n, int32 spacing, int32 first = 0) {
        Queue q{id, {}};
        for (int32 i = 0; i < n; ++i) q.points.push_back({first + i * spacing, ParamID(id), 0.25 + i / 1000.});
        return q;
    };
    struct Case {
        const char* name;
        std::vector<Queue> queues;
        bool ordered;
    };
    Queue shifted = ramp(dry, 100, 5, 1);
    Queue withNan = ramp(dry, 100, 5);
    withNan.points[3].value = std::nan("");
    Queue repeated = ramp(dry, 40, 5);
    repeated.points[1].offset = 0;
    Queue repeatedFreq = ramp(freq, 40, 5);
    repeatedFreq.points[1].offset = 0;
    Queue repeatedDepth = ramp(depth, 40, 5);
    repeatedDepth.points[1].offset = 0;
    const Case cases[] = {
        {"three alike", {ramp(depth, 100, 5), ramp(dry, 100, 5), ramp(freq, 100, 5)}, true},
        {"one point each", {ramp(depth, 1, 0, 7), ramp(dry, 1, 0, 7)}, true},
        {"offsets differ", {ramp(depth, 100, 5), shifted}, false},
        {"a value dropped", {ramp(depth, 100, 5), withNan}, false},
        {"an offset repeated", {repeatedDepth, repeated, repeatedFreq}, false},
        {"past the end", {ramp(depth, 40, 20), ramp(dry, 40, 20)}, false},
        {"counts differ", {ramp(depth, 100, 5), ramp(dry, 90, 5)}, false},
        {"one queue", {ramp(depth, 100, 5)}, true},
        {"one after the other", {ramp(depth, 10, 5), ramp(dry, 10, 5, 100)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vst3host::HostParameterChanges changes;
        // The expected events: each queue thinned and checked on its own,
        // queue after queue, then (for a marked queue) stable-sorted.
        std::vector<CAudioTimedEvent> expected;
        for (const Queue& q : c.queues) {
            for (const TimedPoint& p : q.points) changes.addPoint(ParamID(q.id), p.offset, p.value);
            for (int32 index : thinnedIndices(int32(q.points.size()))) {
                const TimedPoint& p = q.points[size_t(index)];
                if (!std::isfinite(p.value)) continue;
                expected.push_back({std::min(p.offset, 511), CAudioTimedEvent::kParamChange, q.id, p.value});
            }
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const CAudioTimedEvent& a, const CAudioTimedEvent& b) { return a.offset < b.offset; });
        host.plugin->events.clear();
        host.plugin->queueParamChanges(&changes, 512);
        const CArray<CAudioTimedEvent>& events = host.plugin->events;
        ASSERT_EQ(events.count(), int(expected.size()));
        EXPECT_EQ(host.plugin->orderedEventCount == events.count(), c.ordered);
        std::vector<CAudioTimedEvent> got(events.data(), events.data() + events.count());
        if (host.plugin->orderedEventCount != events.count())
            std::stable_sort(got.begin(), got.end(),
                             [](const CAudioTimedEvent& a, const CAudioTimedEvent& b) { return a.offset < b.offset; });
        for (size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(got[k].offset, expected[k].offset) << k;
            EXPECT_EQ(got[k].paramIndex, expected[k].paramIndex) << k;
            EXPECT_DOUBLE_EQ(got[k].value, expected[k].value) << k;
        }
    }
    host.plugin->events.clear();
    host.plugin->orderedEventCount = 0;

    // A flush call leaves its events unmarked; the next block of 64 samples
    // applies the last of them at its last sample.
    vst3host::ProcessBuffers buffers(2, 2, 512, false);
    vst3host::HostParameterChanges changes;
    changes.addPoint(ParamID(depth), 100, 0.125);
    changes.addPoint(ParamID(depth), 300, 0.375);
    changes.addPoint(ParamID(dry), 100, 0.25);
    changes.addPoint(ParamID(dry), 300, 0.625);
    ASSERT_EQ(buffers.process(host.processor, 0, &changes), kResultOk);
    EXPECT_EQ(host.plugin->orderedEventCount, 0);
    changes.clear();
    ASSERT_EQ(buffers.process(host.processor, 64, &changes), kResultOk);
    EXPECT_DOUBLE_EQ(host.ext(depth)->getNormalized(), 0.375);
    EXPECT_DOUBLE_EQ(host.ext(dry)->getNormalized(), 0.625);
    EXPECT_EQ(host.plugin->events.count(), 0);
}

TEST(VST3ProcessEvents, QueueNeverGrowsOnTheAudioThread) {
    Adaptor host;
    host.prepare(kAudioWrapperVST3ProcessRate, 512, kSample32);
    const std::uint32_t capacity = host.plugin->events.capacity();
    ASSERT_GE(capacity, std::uint32_t(host.exportedCount() * 33));

    vst3host::ProcessBuffers buffers(2, 2, 512, false);
    vst3host::HostParameterChanges changes;
    for (int32 id = 0; id < host.exportedCount(); ++id)
        for (int32 i = 0; i < 200; ++i) changes.addPoint(ParamID(id), i, (id == 0 ? 0 : 0.5) + i / 1000.);
    // Flush calls (0 samples) run no block: their events wait, one per
    // parameter, however many such calls come.
    for (int call = 0; call < 10; ++call) {
        ASSERT_EQ(buffers.process(host.processor, 0, &changes), kResultOk);
        EXPECT_LE(host.plugin->events.count(), host.exportedCount());
    }
    // The last point of each parameter survives and is applied in the next
    // block.
    const int32 depth = host.idOf("Depth");
    changes.clear();
    ASSERT_EQ(buffers.process(host.processor, 512, &changes), kResultOk);
    EXPECT_DOUBLE_EQ(host.controller->getParamNormalized(ParamID(depth)), 0.5 + 199 / 1000.);
    // A fully automated block fits the reserve.
    for (int32 id = 0; id < host.exportedCount(); ++id)
        for (int32 i = 0; i < 200; ++i) changes.addPoint(ParamID(id), i, 0.25);
    ASSERT_EQ(buffers.process(host.processor, 512, &changes), kResultOk);
    EXPECT_EQ(host.plugin->events.capacity(), capacity);
    EXPECT_EQ(host.plugin->events.count(), 0);
}

TEST(VST3ProcessEvents, FlushCallAppliesNothingAtOnce) {
    Adaptor host;
    host.prepare(kAudioWrapperVST3ProcessRate, 512, kSample32);
    const int32 depth = host.idOf("Depth");
    const double before = host.ext(depth)->getNormalized();
    vst3host::ProcessBuffers buffers(2, 2, 512, false);
    vst3host::HostParameterChanges changes;
    changes.addPoint(ParamID(depth), 10, 0.77);
    ASSERT_EQ(buffers.process(host.processor, 0, &changes), kResultOk);
    EXPECT_DOUBLE_EQ(host.ext(depth)->getNormalized(), before);
    changes.clear();
    ASSERT_EQ(buffers.process(host.processor, 64, &changes), kResultOk);
    EXPECT_DOUBLE_EQ(host.ext(depth)->getNormalized(), 0.77);
}

// A write by the audio thread (here: any write in a no-delivery scope)
// leaves its host report for the main thread to deliver. An instance
// released before that (the host closed it right after a block) drops it:
// its teardown ends parameter write batches, and a delivery then would call
// into the half-destroyed instance.
TEST(VST3ProcessEvents, HostReportsStillWaitingAtReleaseAreDropped) {
    for (const char* name : {"Depth", "WetCut", "Bypass"}) {
        SCOPED_TRACE(name);
        // A host with a run loop: its timers, not the controller's calls,
        // deliver host reports, and none fires here.
        vst3host::HostRunLoopApplication context;
        auto host = std::make_unique<Adaptor>(static_cast<IHostApplication*>(&context));
        host->prepare(kAudioWrapperVST3ProcessRate, 512, kSample32);
        // The wet low-pass on: its switch filter holds parameters of its own.
        vst3host::ProcessBuffers buffers(2, 2, 512, false);
        vst3host::HostParameterChanges changes;
        changes.addPoint(ParamID(host->idOf("WetCut")), 0, 0.3);
        ASSERT_EQ(buffers.process(host->processor, 512, &changes), kResultOk);
        const int32 id = host->idOf(name);
        ASSERT_GE(id, 0);
        CAudioExtParam* ext = host->ext(id);
        const double before = host->controller->getParamNormalized(ParamID(id));
        const double plain = plainAt(ext, before > 0.5 ? 0. : 1.);
        ext->setNormalized(before);
        writeLeavingReportPending(ext, plain);
        CAudioParamCollector* collector = host->plugin->processContext.paramCollector;
        ASSERT_GT(collector->getPendingNotificationCount(), 0);
        host.reset();
    }
}

// ---------------------------------------------------------------------------
// Bus layout and checked host input
// ---------------------------------------------------------------------------

TEST(VST3ProcessBuses, SidechainCountsOnlyWhenNotSilent) {
    CProjectAttrOverride project;
    project.set("use-sidechain", "true");
    Adaptor host;
    ASSERT_TRUE(host.initialized);
    SpeakerArrangement ins[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    SpeakerArrangement out = SpeakerArr::kStereo;
    ASSERT_EQ(host.processor->setBusArrangements(ins, 2, &out, 1), kResultTrue);
    ProcessSetup setup{kRealtime, kSample64, 256, kAudioWrapperVST3ProcessRate};
    host.processor->setupProcessing(setup);
    host.processor->setProcessing(1);

    std::vector<double> samples[6];
    double* ptrs[6];
    for (int c = 0; c < 6; ++c) {
        samples[c].assign(256, 0.25);
        ptrs[c] = samples[c].data();
    }
    AudioBusBuffers inputs[2] = {};
    inputs[0].numChannels = 2;
    inputs[0].channelBuffers64 = ptrs;
    inputs[1].numChannels = 2;
    inputs[1].channelBuffers64 = ptrs + 2;
    AudioBusBuffers output{};
    output.numChannels = 2;
    output.channelBuffers64 = ptrs + 4;
    output.silenceFlags = 3;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample64;
    data.numSamples = 256;
    data.numInputs = 2;
    data.inputs = inputs;
    data.numOutputs = 1;
    data.outputs = &output;

    inputs[1].silenceFlags = 3;
    ASSERT_EQ(host.processor->process(data), kResultOk);
    EXPECT_EQ(host.plugin->getInputChannelCount(), 2);
    EXPECT_EQ(host.plugin->getSidechainChannelCount(), 0);
    EXPECT_FALSE(host.plugin->sidechain64);
    EXPECT_EQ(output.silenceFlags, 0u);

    inputs[1].silenceFlags = 0;
    ASSERT_EQ(host.processor->process(data), kResultOk);
    EXPECT_EQ(host.plugin->getInputChannelCount(), 4);
    EXPECT_EQ(host.plugin->getSidechainChannelCount(), 2);
    EXPECT_TRUE(host.plugin->sidechain64);

    // A host that offers more sidechain channels than were negotiated, or a
    // null buffer array, gets no more than negotiated / no sidechain.
    inputs[1].numChannels = 4;
    ASSERT_EQ(host.processor->process(data), kResultOk);
    EXPECT_EQ(host.plugin->getSidechainChannelCount(), 2);
    inputs[1].channelBuffers64 = nullptr;
    ASSERT_EQ(host.processor->process(data), kResultOk);
    EXPECT_EQ(host.plugin->getSidechainChannelCount(), 0);
    EXPECT_EQ(host.plugin->getInputChannelCount(), 2);
}

namespace {

// The block form the adaptor derived is the one the instance core derives.
void expectSameForm(const CAudioWrapper::CBlockForm& derived, const CAudioWrapper::CBlockForm& core) {
    EXPECT_EQ(derived.mainCount, core.mainCount);
    EXPECT_EQ(derived.sideCount, core.sideCount);
    EXPECT_EQ(derived.outputCount, core.outputCount);
    EXPECT_EQ(derived.mainInPlace, core.mainInPlace);
    EXPECT_EQ(derived.outputInPlace, core.outputInPlace);
}

}  // namespace

// The form the adaptor derives along with the layout is the one the instance
// core derives from the counts and flags stored (the sub-block loop takes it
// in place of the core's), for every sample size, noise setting and host
// layout within and beyond what was negotiated.
TEST(VST3ProcessBuses, DerivedBlockFormIsTheCoreForm) {
    for (const char* noise : {"false", "true"}) {
        CProjectAttrOverride project;
        project.set("use-sidechain", "true");
        project.set("use-denorm", noise);
        Adaptor host;
        ASSERT_TRUE(host.initialized);
        SpeakerArrangement ins[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
        SpeakerArrangement out = SpeakerArr::kStereo;
        ASSERT_EQ(host.processor->setBusArrangements(ins, 2, &out, 1), kResultTrue);
        host.prepare(kAudioWrapperVST3ProcessRate, 64, kSample32);

        float sample = 0.f;
        void* ptrs[8] = {&sample, &sample, &sample, &sample, &sample, &sample, &sample, &sample};
        // main channels, sidechain channels (-1: no sidechain bus), sidechain
        // silence flags, sidechain buffers present, output channels
        struct Case {
            int32 main, side;
            uint64 sideSilence;
            bool sideBuffers;
            int32 outs;
        };
        const Case cases[] = {{2, -1, 0, true, 2}, {1, -1, 0, true, 1}, {0, -1, 0, true, 0}, {4, -1, 0, true, 4},
                              {-3, -1, 0, true, -1}, {2, 2, 0, true, 2},  {2, 2, 3, true, 2}, {2, 2, 1, true, 2},
                              {2, 4, 0, true, 3},  {2, 2, 0, false, 2}, {3, 1, 0, true, 2}, {1, 0, 0, true, 2}};
        for (bool is64 : {false, true}) {
            for (const Case& c : cases) {
                AudioBusBuffers inputs[2] = {};
                inputs[0].numChannels = c.main;
                inputs[0].channelBuffers32 = reinterpret_cast<float**>(ptrs);
                inputs[1].numChannels = c.side;
                inputs[1].silenceFlags = c.sideSilence;
                inputs[1].channelBuffers32 = c.sideBuffers ? reinterpret_cast<float**>(ptrs) : nullptr;
                AudioBusBuffers output{};
                output.numChannels = c.outs;
                output.channelBuffers32 = reinterpret_cast<float**>(ptrs);
                ProcessData data{};
                data.symbolicSampleSize = is64 ? kSample64 : kSample32;
                data.numSamples = 1;
                data.numInputs = c.side < 0 ? 1 : 2;
                data.inputs = inputs;
                data.numOutputs = 1;
                data.outputs = &output;
                // The second call finds the shape of the first (the steady
                // block) and must give the same form.
                for (int repeat = 0; repeat < 2; ++repeat) {
                    const CAudioWrapper::CBlockForm derived = host.plugin->publishBusLayout(data);
                    const CAudioWrapper::CBlockForm core = host.plugin->blockForm();
                    SCOPED_TRACE(testing::Message() << "noise " << noise << " 64-bit " << is64 << " main " << c.main
                                                    << " side " << c.side << " outs " << c.outs << " repeat "
                                                    << repeat);
                    expectSameForm(derived, core);
                }
            }
        }
    }
}

// Every block publishes its host layout: whatever changes it (sample size,
// channel counts, a sidechain that comes and goes, new negotiated buses,
// processing switched off and on) reaches the counts, flags and form, and a
// block of the same layout as the one before leaves them as they are. Each
// step runs two blocks, and the form is asked once more, with that layout in
// place.
TEST(VST3ProcessBuses, RepeatedLayoutFollowsEveryChange) {
    CProjectAttrOverride project;
    project.set("use-sidechain", "true");
    project.set("use-denorm", "true");
    Adaptor host;
    ASSERT_TRUE(host.initialized);
    auto negotiate = [&](SpeakerArrangement in, SpeakerArrangement side, SpeakerArrangement out) {
        SpeakerArrangement ins[2] = {in, side};
        EXPECT_EQ(host.processor->setBusArrangements(ins, 2, &out, 1), kResultTrue);
        ProcessSetup setup{kRealtime, kSample32, 64, kAudioWrapperVST3ProcessRate};
        EXPECT_EQ(host.processor->setupProcessing(setup), kResultOk);
        EXPECT_EQ(host.processor->setProcessing(1), kResultOk);
    };
    negotiate(SpeakerArr::kStereo, SpeakerArr::kStereo, SpeakerArr::kStereo);
    // New buses without a new set-up: the negotiated counts alone change.
    auto arrange = [&](SpeakerArrangement in) {
        SpeakerArrangement ins[2] = {in, SpeakerArr::kStereo};
        SpeakerArrangement out = SpeakerArr::kStereo;
        EXPECT_EQ(host.processor->setBusArrangements(ins, 2, &out, 1), kResultTrue);
    };

    const int32 n = 8;
    std::vector<double> samples[8];
    void* ptrs[8];
    for (int c = 0; c < 8; ++c) {
        samples[c].assign(size_t(n), 0.);
        ptrs[c] = samples[c].data();
    }
    // steps: what happens first (' ' nothing, 'm' mono input negotiated,
    // 's' stereo again, 'p' processing off and on, 'a' mono input and 'b'
    // stereo input arranged without a set-up), sample size, main
    // channels, sidechain channels (-1: no sidechain bus), output channels;
    // then the counts expected (at most what was negotiated).
    struct Step {
        char before;
        bool is64;
        int32 main, side, outs;
        int32 inputs, sideCount, outputs;
    };
    const Step steps[] = {{' ', false, 2, -1, 2, 2, 0, 2}, {' ', true, 2, -1, 2, 2, 0, 2},
                          {' ', false, 2, -1, 2, 2, 0, 2}, {' ', false, 1, -1, 2, 1, 0, 2},
                          {' ', false, 1, -1, 1, 1, 0, 1}, {' ', false, 2, 2, 2, 4, 2, 2},
                          {' ', false, 2, -1, 2, 2, 0, 2}, {' ', false, 2, 0, 2, 2, 0, 2},
                          {'m', false, 2, -1, 2, 1, 0, 2}, {'s', false, 2, -1, 2, 2, 0, 2},
                          {'p', false, 2, -1, 2, 2, 0, 2}, {' ', true, 0, -1, 2, 0, 0, 2},
                          {' ', false, 2, -1, 2, 2, 0, 2}, {'a', false, 2, -1, 2, 1, 0, 2},
                          {'b', false, 2, -1, 2, 2, 0, 2}, {' ', false, 2, 2, 2, 4, 2, 2},
                          {' ', false, 2, 2, 2, 4, 2, 2},  {' ', false, 2, -1, 2, 2, 0, 2}};
    for (const Step& step : steps) {
        if (step.before == 'm') negotiate(SpeakerArr::kMono, SpeakerArr::kStereo, SpeakerArr::kStereo);
        if (step.before == 's') negotiate(SpeakerArr::kStereo, SpeakerArr::kStereo, SpeakerArr::kStereo);
        if (step.before == 'a') arrange(SpeakerArr::kMono);
        if (step.before == 'b') arrange(SpeakerArr::kStereo);
        if (step.before == 'p') {
            EXPECT_EQ(host.processor->setProcessing(0), kResultOk);
            EXPECT_EQ(host.processor->setProcessing(1), kResultOk);
        }
        AudioBusBuffers inputs[2] = {};
        inputs[0].numChannels = step.main;
        inputs[0].channelBuffers64 = reinterpret_cast<double**>(ptrs);
        inputs[1].numChannels = step.side;
        inputs[1].channelBuffers64 = reinterpret_cast<double**>(ptrs + 2);
        AudioBusBuffers output{};
        output.numChannels = step.outs;
        output.channelBuffers64 = reinterpret_cast<double**>(ptrs + 4);
        ProcessData data{};
        data.symbolicSampleSize = step.is64 ? kSample64 : kSample32;
        data.numSamples = n;
        data.numInputs = step.side < 0 ? 1 : 2;
        data.inputs = inputs;
        data.numOutputs = 1;
        data.outputs = &output;
        SCOPED_TRACE(testing::Message() << "step '" << step.before << "' 64-bit " << step.is64 << " main "
                                        << step.main << " side " << step.side << " outs " << step.outs);
        for (int block = 0; block < 2; ++block) {
            output.silenceFlags = 3;
            ASSERT_EQ(host.processor->process(data), kResultOk);
            EXPECT_EQ(output.silenceFlags, 0u);
            EXPECT_EQ(host.plugin->getInputChannelCount(), step.inputs);
            EXPECT_EQ(host.plugin->getSidechainChannelCount(), step.sideCount);
            EXPECT_EQ(host.plugin->getOutputChannelCount(), step.outputs);
            EXPECT_EQ(host.plugin->outputModule->outputChannelCount, step.outputs);
            EXPECT_EQ(host.plugin->mainInput64, step.is64);
            EXPECT_EQ(host.plugin->output64, step.is64);
            EXPECT_EQ(host.plugin->outputModule->output64, step.is64);
            EXPECT_EQ(host.plugin->sidechain64, false);
            EXPECT_EQ(host.plugin->sidechainBuffers != nullptr, step.side > 0);
        }
        const CAudioWrapper::CBlockForm derived = host.plugin->publishBusLayout(data);
        const CAudioWrapper::CBlockForm core = host.plugin->blockForm();
        EXPECT_EQ(derived.mainCount, step.inputs - step.sideCount);
        EXPECT_EQ(derived.sideCount, step.sideCount);
        EXPECT_EQ(derived.outputCount, step.outputs);
        EXPECT_EQ(derived.mainInPlace, !step.is64);
        EXPECT_EQ(derived.outputInPlace, !step.is64);
        expectSameForm(derived, core);
    }
}

// Host blocks that switch between 32-bit and 64-bit samples give, block for
// block, what the instance core gives with the same switches.
TEST(VST3ProcessEquivalenceSwitch, SampleSizeSwitchesGiveTheCoreOutput) {
    CProjectAttrOverride project;
    project.set("use-denorm", "false");
    Adaptor host;
    ASSERT_TRUE(host.initialized);
    host.prepare(kAudioWrapperVST3ProcessRate, 256, kSample32);
    CTestAudioWrapper core;
    startCore(core, false);
    ASSERT_FALSE(testing::Test::HasFatalFailure());

    const int32 n = 256;
    vst3host::ProcessBuffers host32(2, 2, n, false), host64(2, 2, n, true);
    std::vector<double> in[2] = {std::vector<double>(n), std::vector<double>(n)};
    std::vector<float> in32[2] = {std::vector<float>(n), std::vector<float>(n)};
    std::vector<double> out64[2] = {std::vector<double>(n), std::vector<double>(n)};
    std::vector<float> out32[2] = {std::vector<float>(n), std::vector<float>(n)};
    double energy = 0.;
    const bool sizes[] = {false, false, true, true, false, true, false};
    int64 start = 0;
    for (const bool is64 : sizes) {
        vst3host::ProcessBuffers& buffers = is64 ? host64 : host32;
        for (int32 c = 0; c < 2; ++c) {
            for (int32 i = 0; i < n; ++i) {
                // Values that 32-bit samples hold exactly: both sizes read the same input.
                in32[c][size_t(i)] = float(signal(c, start + i));
                in[c][size_t(i)] = double(in32[c][size_t(i)]);
            }
            buffers.setInput(c, in[c].data(), n);
        }
        start += n;
        ASSERT_EQ(buffers.process(host.processor, n, nullptr), kResultOk);
        core.configureBuses(2, 2, is64);
        runCoreBlock(core, is64, in, in32, out64, out32, n);
        for (int32 c = 0; c < 2; ++c) {
            for (int32 i = 0; i < n; ++i) {
                const double expected = is64 ? out64[c][size_t(i)] : double(out32[c][size_t(i)]);
                ASSERT_EQ(buffers.output(c, i), expected) << "64-bit " << is64 << " channel " << c << " sample " << i;
                energy += expected * expected;
            }
        }
    }
    EXPECT_GT(energy, 1.);
}

TEST(VST3ProcessBuses, HostInputIsChecked) {
    Adaptor host;
    host.prepare(kAudioWrapperVST3ProcessRate, 512, kSample32);
    const int32 n = 256;
    std::vector<float> samples[8];
    float* ptrs[8];
    for (int c = 0; c < 8; ++c) {
        samples[c].assign(size_t(n), c < 4 ? 0.5f : 9.f);
        ptrs[c] = samples[c].data();
    }
    AudioBusBuffers input{};
    AudioBusBuffers output{};
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numInputs = 1;
    data.inputs = &input;
    data.numOutputs = 1;
    data.outputs = &output;

    // More channels than negotiated (stereo): only two are read and written.
    input.numChannels = 4;
    input.channelBuffers32 = ptrs;
    output.numChannels = 4;
    output.channelBuffers32 = ptrs + 4;
    data.numSamples = n;
    ASSERT_EQ(host.processor->process(data), kResultOk);
    EXPECT_EQ(host.plugin->getInputChannelCount(), 2);
    EXPECT_EQ(host.plugin->getOutputChannelCount(), 2);
    EXPECT_EQ(samples[6][0], 9.f);
    EXPECT_EQ(samples[7][n - 1], 9.f);
    EXPECT_NE(samples[4][n - 1], 9.f);

    // A null input array is silence; a null output array is not written.
    input.numChannels = 2;
    output.numChannels = 2;
    input.channelBuffers32 = nullptr;
    ASSERT_EQ(host.processor->process(data), kResultOk);
    for (int c = 4; c < 6; ++c)
        for (int i = 0; i < n; ++i) ASSERT_TRUE(std::isfinite(samples[c][size_t(i)]));
    output.channelBuffers32 = nullptr;
    input.channelBuffers32 = ptrs;
    ASSERT_EQ(host.processor->process(data), kResultOk);

    // A negative sample count processes nothing; no buses: nothing either.
    output.channelBuffers32 = ptrs + 4;
    samples[4].assign(size_t(n), 3.f);
    data.numSamples = -100;
    ASSERT_EQ(host.processor->process(data), kResultOk);
    EXPECT_EQ(samples[4][0], 3.f);
    data.numSamples = n;
    data.numInputs = 0;
    ASSERT_EQ(host.processor->process(data), kResultOk);
    EXPECT_EQ(samples[4][0], 3.f);
    data.numInputs = 1;
    data.inputs = nullptr;
    ASSERT_EQ(host.processor->process(data), kResultOk);
    EXPECT_EQ(samples[4][0], 3.f);
}

TEST(VST3ProcessBuses, SampleSizesAndModes) {
    Adaptor host;
    EXPECT_EQ(host.processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(host.processor->canProcessSampleSize(kSample64), kResultTrue);
    EXPECT_EQ(host.processor->canProcessSampleSize(2), kResultFalse);

    host.prepare(44100., 512, kSample32, kOffline);
    EXPECT_TRUE(host.plugin->offline);
    EXPECT_DOUBLE_EQ(host.plugin->getSampleRate(), 44100.);
    // A set-up rate that is no positive number leaves the rate alone.
    ProcessSetup bad{kRealtime, kSample32, 512, 0.};
    EXPECT_EQ(host.processor->setupProcessing(bad), kResultOk);
    EXPECT_DOUBLE_EQ(host.plugin->getSampleRate(), 44100.);
    EXPECT_FALSE(host.plugin->offline);
    bad.sampleRate = NAN;
    host.processor->setupProcessing(bad);
    EXPECT_DOUBLE_EQ(host.plugin->getSampleRate(), 44100.);

    // The process call's own mode wins; 32-bit and 64-bit blocks alternate.
    vst3host::ProcessBuffers b32(2, 2, 64, false), b64(2, 2, 64, true);
    b32.process(host.processor, 64, nullptr, nullptr, kOffline);
    EXPECT_TRUE(host.plugin->offline);
    EXPECT_FALSE(host.plugin->mainInput64);
    b64.process(host.processor, 64, nullptr, nullptr, kRealtime);
    EXPECT_FALSE(host.plugin->offline);
    EXPECT_TRUE(host.plugin->mainInput64);
    EXPECT_TRUE(host.plugin->output64);
}

TEST(VST3ProcessBuses, HostTempoOnlyWhenMarkedValid) {
    CProjectAttrOverride project;
    project.set("use-host-bpm", "true");
    Adaptor host;
    host.prepare(kAudioWrapperVST3ProcessRate, 64, kSample32);
    void* face = nullptr;
    ASSERT_EQ(host.processor->queryInterface(IProcessContextRequirements::iid, &face), kResultOk);
    auto* requirements = static_cast<IProcessContextRequirements*>(face);
    EXPECT_EQ(requirements->getProcessContextRequirements(), uint32(IProcessContextRequirements::kNeedTempo));
    requirements->release();
    vst3host::ProcessBuffers buffers(2, 2, 64, false);
    ProcessContext context{};
    context.tempo = 140.;
    buffers.process(host.processor, 64, nullptr, &context);
    EXPECT_EQ(host.plugin->lastHostTempo, -1.);
    context.state = ProcessContext::kTempoValid;
    buffers.process(host.processor, 64, nullptr, &context);
    EXPECT_EQ(host.plugin->lastHostTempo, 140.);
    context.tempo = NAN;
    buffers.process(host.processor, 64, nullptr, &context);
    EXPECT_EQ(host.plugin->lastHostTempo, 140.);
}

// ---------------------------------------------------------------------------
// Latency and tail
// ---------------------------------------------------------------------------

TEST(VST3ProcessLatency, TailInSamples) {
    Adaptor host;
    host.prepare(44100., 512, kSample32);
    EXPECT_EQ(host.processor->getTailSamples(), 176400u);  // 4 s
    host.prepare(48000., 512, kSample32);
    EXPECT_EQ(host.processor->getTailSamples(), 192000u);
}

// A host stops processing at the reported tail: whatever the chorus settings,
// a full-scale input has decayed below -120 dBFS by then. The slowest decays
// come with 100 % feedback of either sign; a fixed tap position (no depth)
// keeps the four taps in phase, so the loop loses least per pass.
TEST(VST3ProcessLatency, TailCoversTheDecayOfEverySetting) {
    struct Case {
        double rate;
        const char* feedback;
        const char* delay;
        const char* depth;
        bool noise;  // else a 440 Hz sine
    } cases[] = {
        {48000., "100", "30", "0", true},   {48000., "-100", "30", "0", true},  {48000., "-100", "30", "0", false},
        {48000., "100", "30", "0", false},  {48000., "-100", "30", "30", true}, {48000., "100", "30", "30", false},
        {48000., "100", "0", "0", true},    {48000., "50", "15", "5", true},    {48000., "0", "0", "10", false},
        {44100., "-100", "30", "0", true},  {96000., "100", "30", "0", false},
    };
    constexpr int32 kBlock = 512;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, feedback " << c.feedback << " %, delay " << c.delay
                                        << " ms, depth " << c.depth << " ms, " << (c.noise ? "noise" : "sine"));
        Adaptor host;
        host.prepare(c.rate, kBlock, kSample64);
        const std::pair<const char*, const char*> settings[] = {
            {"Feedbk", c.feedback}, {"Delay", c.delay}, {"Depth", c.depth}, {"DryMix", "0"}, {"OutGain", "12"}};
        for (const auto& [name, text] : settings) {
            double normalized = 0.;
            ASSERT_TRUE(vst3host::paramValueOf(host.controller, ParamID(host.idOf(name)), text, normalized)) << name;
            host.controller->setParamNormalized(ParamID(host.idOf(name)), normalized);
        }
        const int64 inputFrames = int64(1.5 * c.rate);
        const int64 tail = host.processor->getTailSamples();
        const int64 after = int64(0.25 * c.rate);
        vst3host::ProcessBuffers buffers(2, 2, kBlock, true);
        std::vector<double> in(kBlock);
        std::uint32_t seed = 12345;
        double loudestEarlyTail = 0., loudestAfterTail = 0.;
        for (int64 start = 0; start < inputFrames + tail + after; start += kBlock) {
            for (int32 i = 0; i < kBlock; ++i) {
                const int64 frame = start + i;
                seed = seed * 1664525u + 1013904223u;
                const double x = c.noise ? double(seed >> 8) / double(1u << 23) - 1.
                                         : std::sin(2. * 3.141592653589793 * 440. * double(frame) / c.rate);
                in[size_t(i)] = frame < inputFrames ? x : 0.;
            }
            buffers.setInput(0, in.data(), kBlock);
            buffers.setInput(1, in.data(), kBlock);
            ASSERT_EQ(buffers.process(host.processor, kBlock, nullptr), kResultOk);
            for (int32 i = 0; i < kBlock; ++i) {
                const int64 sinceEnd = start + i - inputFrames;
                const double y = std::max(std::fabs(buffers.output(0, i)), std::fabs(buffers.output(1, i)));
                if (sinceEnd >= 0 && sinceEnd < int64(0.01 * c.rate)) loudestEarlyTail = std::max(loudestEarlyTail, y);
                if (sinceEnd >= tail) loudestAfterTail = std::max(loudestAfterTail, y);
            }
        }
        EXPECT_GT(loudestEarlyTail, 0.01);  // the sound did go on after the input
        EXPECT_LT(loudestAfterTail, 1e-6);  // -120 dBFS
    }
}

TEST(VST3ProcessLatency, ChangeIsReportedOnTheMainThreadTimer) {
    vst3host::HostRunLoopApplication context;
    {
        Adaptor host(static_cast<IHostApplication*>(&context));
        host.prepare(kAudioWrapperVST3ProcessRate, 512, kSample32);
        ASSERT_EQ(context.timerCount(), 1);
        EXPECT_EQ(host.processor->getLatencySamples(), host.plugin->env->latency);
        host.handler.calls.clear();

        // The audio thread only marks the change; the host hears of it at the
        // next timer tick on its main thread, once.
        host.plugin->onLatencyChanged();
        EXPECT_EQ(host.handler.count('r'), 0);
        context.runTimers();
        ASSERT_EQ(host.handler.count('r'), 1);
        EXPECT_EQ(host.handler.calls.back().id, kLatencyChanged);
        context.runTimers();
        EXPECT_EQ(host.handler.count('r'), 1);

        // A host that reads the latency before the tick needs no restart.
        host.plugin->onLatencyChanged();
        host.processor->getLatencySamples();
        context.runTimers();
        EXPECT_EQ(host.handler.count('r'), 1);

        // Without a component handler the report waits for one.
        host.plugin->onLatencyChanged();
        host.controller->setComponentHandler(nullptr);
        context.runTimers();
        host.controller->setComponentHandler(&host.handler);
        context.runTimers();
        EXPECT_EQ(host.handler.count('r'), 2);
    }
    // terminate took the timer off the host's run loop.
    EXPECT_EQ(context.timerCount(), 0);
}

TEST(VST3ProcessLatency, MarkingTheChangeDeliversNoPendingReports) {
    // Reports that other threads' edits left pending must not reach the host
    // from the thread that marks a latency change (the audio thread), also
    // when it marks it outside a processing call: the main thread's timer
    // delivers them.
    vst3host::HostRunLoopApplication context;
    Adaptor host(static_cast<IHostApplication*>(&context));
    host.prepare(kAudioWrapperVST3ProcessRate, 512, kSample32);
    const int32 id = host.idOf("DryMix");
    ASSERT_GE(id, 0);
    CAudioExtParam* ext = host.ext(id);
    const double plain = plainAt(ext, 0.75);
    ext->setNormalized(0.25);
    context.runTimers();
    writeLeavingReportPending(ext, plain);
    CAudioParamCollector* collector = host.plugin->processContext.paramCollector;
    ASSERT_GT(collector->getPendingNotificationCount(), 0);
    host.handler.calls.clear();

    host.plugin->onLatencyChanged();
    EXPECT_TRUE(host.handler.calls.empty());
    EXPECT_GT(collector->getPendingNotificationCount(), 0);

    context.runTimers();
    EXPECT_EQ(collector->getPendingNotificationCount(), 0);
    EXPECT_GE(host.handler.count('p'), 1);
}
