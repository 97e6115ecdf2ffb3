// The plug-in instance core on the shipped shared data set: initialisation,
// its failures, and the audio cycle with timed events.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessLink.h"
#include "Core/CWriteSeqBuffer.h"
#include "Plugin/ChorusPathModel.h"
#include "Plugin/EditorLinkTestSupport.h"
#include "Plugin/WrapperTestSupport.h"

using testing::HasSubstr;
using wrappertest::CProjectAttrOverride;
using wrappertest::CTestAudioWrapper;
using wrappertest::startRunning;
using wrappertest::errorLines;

namespace {

constexpr double kAudioWrapperRate = wrappertest::kRunningRate;
// The denormal noise that "use-denorm" adds to every input sample is below
// 2.3e-13; outputs that follow the input are compared with this margin.
constexpr double kNoiseMargin = 1e-11;
// Samples of the 15 ms crossfades of the data set at 48 kHz, with margin.
constexpr int kSettled = 1024;

std::vector<double> sine(double hz, int n, double amp, double phase = 0.0) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[std::size_t(i)] = amp * std::sin(6.283185307179586 * hz * i / kAudioWrapperRate + phase);
    return v;
}

double maxDiff(const std::vector<double>& a, const std::vector<double>& b, int from, int to) {
    double worst = 0;
    for (int i = from; i < to; ++i) worst = std::max(worst, std::fabs(a[std::size_t(i)] - b[std::size_t(i)]));
    return worst;
}

// The chorus of one channel as the chorus module runs it.
std::vector<double> chorusReference(int key, const std::vector<double>& in, int leadingZeros) {
    return chorusmodel::chorusReference(kAudioWrapperRate, key, in, leadingZeros);
}

// An initialised, bound instance at 48 kHz with stereo buses, processing.
class CAudioWrapperTest : public wrappertest::CRunningInstanceTest {
protected:
    void setExt(const char* extName, double normalized) {
        const std::int32_t index = w.extIndex(extName);
        ASSERT_GE(index, 0) << extName;
        w.extParamList->params[index]->setNormalized(normalized);
    }

    // Runs a stereo signal through the instance in host blocks of blockSize
    // (planar, 64-bit).
    void run(const std::vector<double>& inL, const std::vector<double>& inR, std::vector<double>& outL,
             std::vector<double>& outR, int blockSize) {
        const int total = int(inL.size());
        outL.assign(inL.size(), -7.0);
        outR.assign(inR.size(), -7.0);
        for (int pos = 0; pos < total; pos += blockSize) {
            const int n = std::min(blockSize, total - pos);
            void* ins[2] = {const_cast<double*>(inL.data() + pos), const_cast<double*>(inR.data() + pos)};
            void* outs[2] = {outL.data() + pos, outR.data() + pos};
            w.processBlock(ins, outs, n);
        }
    }
};

// Records the sub-block structure through generic events: at each event,
// the position and the length of the sub-block that ran before it.
class CSubBlockRecorder : public CTestAudioWrapper {
public:
    void onEvent(const CAudioTimedEvent& event) override {
        seen.push_back({event.paramIndex, blockPosition, std::int32_t(inputLink->blockLength)});
    }
    struct Seen {
        std::int32_t tag;
        std::int32_t position;
        std::int32_t previousLength;
    };
    std::vector<Seen> seen;
};

}  // namespace

// ---- Initialisation ----

TEST(CAudioWrapperInit, BuildsTheInstanceFromTheShippedDataSet) {
    CTestAudioWrapper w;
    ASSERT_EQ(errorLines(w.init()), "");
    EXPECT_EQ(w.internalChannelCount, 2);
    EXPECT_EQ(w.groupCount, 8);
    EXPECT_EQ(w.pluginCode, 0x4F6E6473u);  // "Onds"
    EXPECT_EQ(w.versionMajor, 1);
    EXPECT_EQ(w.versionMinor, 0);
    EXPECT_EQ(w.versionPatch, 0);
    EXPECT_TRUE(w.hasTail);
    EXPECT_DOUBLE_EQ(w.tail, 4.0);
    EXPECT_TRUE(w.useRouting);
    EXPECT_FALSE(w.useMidSide);
    EXPECT_TRUE(w.useDenormNoise);
    ASSERT_NE(w.mainProcess, nullptr);
    ASSERT_NE(w.outputModule, nullptr);
    EXPECT_EQ(w.mainProcess->path(), CString("plugin.modMain"));
    EXPECT_EQ(w.processContext.poolSet, w.poolSet);
    EXPECT_EQ(w.paramRegistry->routingProvider, static_cast<CAudioRoutingInfoProvider*>(&w));
    EXPECT_EQ(w.inputChannelCount, 1);
    EXPECT_EQ(w.outputChannelCount, 1);
    EXPECT_TRUE(w.channelLayoutChanged);
    // Every exported parameter knows the instance and its position.
    ASSERT_EQ(w.extParamList->params.count(), 8);
    for (std::int32_t i = 0; i < w.extParamList->params.count(); ++i) {
        EXPECT_EQ(w.extParamList->params[i]->hostIndex, std::uint32_t(i));
        EXPECT_EQ(w.extParamList->params[i]->hostBridge, static_cast<CAudioExtParamHostBridge*>(&w));
    }
    EXPECT_FALSE(w.bound);
}

struct InitCase {
    const char* attr;
    const char* value;
    const char* message;  // empty: init succeeds
};

TEST(CAudioWrapperInit, FailureTable) {
    const InitCase cases[] = {
        {"plugin-intchannel-count", "0", "Invalid 'plugin-intchannel-count' attribute value."},
        {"plugin-intchannel-count", "17", "Invalid 'plugin-intchannel-count' attribute value."},
        {"plugin-intchannel-count", "1", ""},
        {"plugin-intchannel-count", "16", ""},
        {"plugin-group-count", "9", "Invalid 'plugin-group-count' attribute value."},
        {"plugin-group-count", "0", "Invalid 'plugin-group-count' attribute value."},
        {"plugin-group-count", "8", ""},
        {"plugin-code", "abc", "Invalid plug-in code in string 'abc'."},
        {"plugin-code", "abcde", "Invalid plug-in code in string 'abcde'."},
        {"app-version", "1", "Invalid version specification in string '1'."},
        {"app-version", "1.2.3.4", "Invalid version specification in string '1.2.3.4'."},
        {"app-version", "1.x", "Invalid version specification in string '1.x'."},
        {"app-version", "1.-2", "Invalid version specification in string '1.-2'."},
        {"app-name", "", "Plug-in name is empty."},
        {"app-vendor", "", "Vendor name is empty."},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.attr << "=\"" << c.value << "\"");
        CProjectAttrOverride project;
        project.set(c.attr, c.value);
        CTestAudioWrapper w;
        const std::string text = errorLines(w.init());
        if (*c.message)
            EXPECT_THAT(text, HasSubstr(c.message));
        else
            EXPECT_EQ(text, "");
    }
}

TEST(CAudioWrapperInit, PluginCodeVersionAndTail) {
    {
        CProjectAttrOverride project;
        project.set("plugin-code", "abcd");
        project.set("app-version", "1.2");
        project.set("plugin-tail", "");
        CTestAudioWrapper w;
        ASSERT_EQ(errorLines(w.init()), "");
        EXPECT_EQ(w.pluginCode, 0x61626364u);
        EXPECT_EQ(w.versionMajor, 1);
        EXPECT_EQ(w.versionMinor, 2);
        EXPECT_EQ(w.versionPatch, 0);
        EXPECT_FALSE(w.hasTail);
        EXPECT_EQ(w.tail, 0.0);
    }
    {
        CProjectAttrOverride project;
        project.set("app-version", "1.2.3");
        project.set("plugin-tail", "long");
        CTestAudioWrapper w;
        ASSERT_EQ(errorLines(w.init()), "");
        EXPECT_EQ(w.versionPatch, 3);
        EXPECT_TRUE(w.hasTail);
        EXPECT_DOUBLE_EQ(w.tail, 0.4);  // a text that is not a number
    }
}

// A failed run leaves a half-built instance; the next run releases it in
// reverse order of creation and builds a working one (the sanitizers watch
// for blocks released into a freed pool).
TEST(CAudioWrapperInit, RerunAfterFailureRebuildsCleanly) {
    CTestAudioWrapper w;
    {
        CProjectAttrOverride project;
        project.set("plugin-code", "toolong");
        ASSERT_THAT(errorLines(w.init()), HasSubstr("Invalid plug-in code"));
    }
    ASSERT_EQ(startRunning(w, kAudioWrapperRate), "");
    std::vector<double> in = sine(440, 2000, 0.5), outL(in.size()), outR(in.size());
    void* ins[2] = {in.data(), in.data()};
    void* outs[2] = {outL.data(), outR.data()};
    w.processBlock(ins, outs, 2000);
    // And once more on a processed instance: processes, tree and pools go
    // and come back.
    ASSERT_EQ(errorLines(w.init()), "");
    w.postInit();
    w.configureBuses(2, 2, true);
    w.processBlock(ins, outs, 2000);
}

TEST(CAudioWrapperInit, PostInitBindsAndSetsTheDataProvider) {
    CTestAudioWrapper w;
    ASSERT_EQ(errorLines(w.init()), "");
    CAudioParam* drymix = w.extParamList->params[w.extIndex("DryMix")]->param;
    w.beginParamEdit(drymix, 0, 0);  // not bound yet
    EXPECT_TRUE(w.beginEdits.empty());

    linktest::EditorLink editor(w);
    editor.tick();
    editor.recorder.clear();
    w.postInit();
    EXPECT_TRUE(w.bound);
    EXPECT_EQ(w.interfaceBase->getDataProvider(), static_cast<CAudioInterfaceDataProvider*>(&w));
    // One start and one stop of processing; the first start tells the
    // editors the channel counts.
    editor.tick();
    EXPECT_EQ(editor.recorder.names(linktest::kToEditor,
                                    {"start-viz", "stop-viz", "clear-client", "update-io-channel-counts"}),
              (std::vector<std::string>{"start-viz", "clear-client", "update-io-channel-counts", "stop-viz"}));

    w.beginParamEdit(drymix, 0, 0);
    w.endParamEdit(drymix, 0, 0);
    w.beginParamEdit(drymix, 1, 0);                                   // a group that is not exported
    w.beginParamEdit(w.collector()->getParam(CString("x.y")), 0, 0);  // a parameter that is not
    EXPECT_EQ(w.beginEdits, std::vector<std::int32_t>{w.extIndex("DryMix")});
    EXPECT_EQ(w.endEdits, std::vector<std::int32_t>{w.extIndex("DryMix")});
}

TEST(CAudioWrapperInit, ProgramListChangesReachTheHostUnlessTheInstanceCausedThem) {
    CTestAudioWrapper w;
    ASSERT_EQ(errorLines(w.init()), "");
    w.postInit();
    const int before = w.programListChanges;
    int other = 0;
    CUpdateInfo fromOther{&other, 0};
    w.paramRegistry->notify(&fromOther);
    EXPECT_EQ(w.programListChanges, before + 1);
    EXPECT_EQ(w.lastProgramListSender, &other);
    CUpdateInfo fromSelf{static_cast<CAudioWrapper*>(&w), 0};
    w.paramRegistry->notify(&fromSelf);
    EXPECT_EQ(w.programListChanges, before + 1);
}

TEST(CAudioWrapperInit, DataProviderAnswers) {
    CTestAudioWrapper w;
    ASSERT_EQ(errorLines(w.init()), "");
    w.postInit();
    w.setSampleRate(kAudioWrapperRate);
    linktest::EditorLink editor(w);
    w.configureBuses(2, 2, false);
    EXPECT_EQ(w.getInternalChannelCount(), 2);
    EXPECT_EQ(w.getGroupCount(), 8);
    EXPECT_EQ(w.getInputChannelCount(), 2);
    EXPECT_EQ(w.getOutputChannelCount(), 2);
    EXPECT_EQ(w.getSidechainChannelCount(), 0);
    EXPECT_EQ(w.getSampleRate(), kAudioWrapperRate);
    // The layout update told the editors the new counts.
    editor.tick();
    EXPECT_EQ(editor.recorder.count(linktest::kToEditor, "update-io-channel-counts"), 2);
    EXPECT_EQ(editor.recorder.last(linktest::kToEditor, "update-io-channel-counts").payload,
              msgbytes::MessageBytes().u32(2).u32(2).u32(0).bytes());
}

// ---- Sub-blocks and events ----

TEST(CAudioWrapperEvents, SubBlocksSplitAtEventsAndAt512Samples) {
    CSubBlockRecorder w;
    ASSERT_EQ(startRunning(w, kAudioWrapperRate), "");
    std::vector<double> in(1300, 0.25), outL(1300), outR(1300);
    void* ins[2] = {in.data(), in.data()};
    void* outs[2] = {outL.data(), outR.data()};

    // 1300 samples without events: 512 + 512 + 276; an event at 1024 shows
    // the length before it.
    w.queueEvent({1024, CAudioTimedEvent::kGeneric, 1, 0.0});
    w.processBlock(ins, outs, 1300);
    ASSERT_EQ(w.seen.size(), 1u);
    EXPECT_EQ(w.seen[0].position, 1024);
    EXPECT_EQ(w.seen[0].previousLength, 512);
    EXPECT_EQ(w.inputLink->blockLength, 276u);
    EXPECT_TRUE(w.events.isEmpty());

    // Events at 0, 100, 100 and 700 of 1024 (queued out of order): sub-blocks
    // 0-99, 100-611, 612-699, 700-1023; equal offsets in queue order.
    w.seen.clear();
    w.queueEvent({700, CAudioTimedEvent::kGeneric, 4, 0.0});
    w.queueEvent({100, CAudioTimedEvent::kGeneric, 2, 0.0});
    w.queueEvent({0, CAudioTimedEvent::kGeneric, 1, 0.0});
    w.queueEvent({100, CAudioTimedEvent::kGeneric, 3, 0.0});
    w.processBlock(ins, outs, 1024);
    ASSERT_EQ(w.seen.size(), 4u);
    EXPECT_EQ(w.seen[0].tag, 1);
    EXPECT_EQ(w.seen[0].position, 0);
    EXPECT_EQ(w.seen[1].tag, 2);
    EXPECT_EQ(w.seen[1].position, 100);
    EXPECT_EQ(w.seen[1].previousLength, 100);
    EXPECT_EQ(w.seen[2].tag, 3);
    EXPECT_EQ(w.seen[2].position, 100);
    EXPECT_EQ(w.seen[3].position, 700);
    EXPECT_EQ(w.seen[3].previousLength, 88);  // 612-699: the 512 cut at 612
    EXPECT_EQ(w.inputLink->blockLength, 324u);
    w.stopProcessing();
}

// Queues the runs' events in one 1024-sample block (each tagged with its
// place in the queue) and checks that they apply by offset, equal offsets in
// the order queued.
namespace {
void expectRunsApplyByOffsetInQueueOrder(const std::vector<std::vector<std::int32_t>>& runs) {
    CSubBlockRecorder w;
    ASSERT_EQ(startRunning(w, kAudioWrapperRate), "");
    std::vector<double> in(1024, 0.25), outL(1024), outR(1024);
    void* ins[2] = {in.data(), in.data()};
    void* outs[2] = {outL.data(), outR.data()};
    struct Queued {
        std::int32_t offset, tag;
    };
    std::vector<Queued> queued;
    for (const auto& run : runs)
        for (std::int32_t offset : run) queued.push_back({offset, std::int32_t(queued.size())});
    for (const Queued& q : queued) w.queueEvent({q.offset, CAudioTimedEvent::kGeneric, q.tag, 0.0});
    w.processBlock(ins, outs, 1024);

    std::vector<Queued> expected = queued;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Queued& a, const Queued& b) { return a.offset < b.offset; });
    ASSERT_EQ(w.seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(w.seen[i].tag, expected[i].tag) << i;
        EXPECT_EQ(w.seen[i].position, expected[i].offset) << i;
    }
    w.stopProcessing();
}
}  // namespace

// Many events in several runs of rising offsets (as host queues arrive), with
// equal offsets within and across runs.
TEST(CAudioWrapperEvents, ManyEventsApplyByOffsetThenInQueueOrder) {
    expectRunsApplyByOffsetInQueueOrder(
        {{0, 16, 16, 300, 1000}, {5, 16, 700}, {}, {1023}, {0, 0, 999, 1000, 1000, 1001}, {16}, {900, 3, 3, 700}});
}

// Runs shaped as thinned host queues: alike runs (the same rising offsets,
// taken position by position) and near misses that need the general merge
// (an offset twice in each run, one offset apart, unequal lengths).
TEST(CAudioWrapperEvents, AlikeRunsAndNearMissesApplyInQueueOrder) {
    using Runs = std::vector<std::vector<std::int32_t>>;
    const struct {
        const char* name;
        Runs runs;
    } cases[] = {
        {"alike", {{0, 7, 300, 1023}, {0, 7, 300, 1023}, {0, 7, 300, 1023}}},
        {"one event each, falling", {{9}, {3}, {1}}},
        {"an offset twice in each run", {{0, 7, 7, 1023}, {0, 7, 7, 1023}, {0, 7, 7, 1023}}},
        {"one offset apart", {{0, 7, 300}, {0, 8, 300}, {0, 7, 300}}},
        {"unequal lengths", {{0, 7}, {0, 7, 300}, {0, 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRunsApplyByOffsetInQueueOrder(c.runs);
    }
}

// Host offsets outside the block take effect at its first or last sample;
// no sub-block is empty or negative, and nothing is read or written outside
// the buffers (the sanitizers watch the exact-size buffers).
TEST(CAudioWrapperEvents, OffsetsOutsideTheBlockAreClamped) {
    CSubBlockRecorder w;
    ASSERT_EQ(startRunning(w, kAudioWrapperRate, false), "");
    std::vector<float> inL(300, 0.5f), inR(300, 0.5f), outL(300), outR(300);
    void* ins[2] = {inL.data(), inR.data()};
    void* outs[2] = {outL.data(), outR.data()};
    w.queueEvent({300, CAudioTimedEvent::kGeneric, 3, 0.0});
    w.queueEvent({-5, CAudioTimedEvent::kGeneric, 1, 0.0});
    w.queueEvent({0x7FFFFFFF, CAudioTimedEvent::kGeneric, 4, 0.0});
    w.queueEvent({std::int32_t(0x80000000u), CAudioTimedEvent::kGeneric, 2, 0.0});
    w.queueEvent({10, 77, 5, 0.0});  // unknown kind: consumed, no effect
    w.processBlock(ins, outs, 300);
    ASSERT_EQ(w.seen.size(), 4u);
    EXPECT_EQ(w.seen[0].tag, 1);
    EXPECT_EQ(w.seen[0].position, 0);
    EXPECT_EQ(w.seen[1].tag, 2);
    EXPECT_EQ(w.seen[1].position, 0);
    EXPECT_EQ(w.seen[2].tag, 3);
    EXPECT_EQ(w.seen[2].position, 299);
    EXPECT_EQ(w.seen[2].previousLength, 289);  // the unknown event still cut at 10
    EXPECT_EQ(w.seen[3].tag, 4);
    EXPECT_EQ(w.inputLink->blockLength, 1u);
    EXPECT_TRUE(w.events.isEmpty());

    // A block of 0 samples drops the queue and reads and writes nothing.
    w.seen.clear();
    w.queueEvent({0, CAudioTimedEvent::kGeneric, 1, 0.0});
    w.processBlock(nullptr, nullptr, 0);
    EXPECT_TRUE(w.seen.empty());
    EXPECT_TRUE(w.events.isEmpty());
    w.stopProcessing();
}

// Each host block publishes the stream time at the end of its first
// sub-block (cut at 512 samples or at an event) and takes over the
// visualisation rate asked for before it, whether the rate came through
// the environment or an editor's data request, repeated or new; the stream
// time goes on by every sub-block.
TEST(CAudioWrapperEvents, HostBlocksPublishTheirEndTimeAndTakeTheAskedRate) {
    CSubBlockRecorder w;
    ASSERT_EQ(startRunning(w, kAudioWrapperRate), "");
    CAudioEnv* env = w.env;
    CAudioVizCollector* viz = w.processContext.vizCollector;
    ASSERT_NE(env, nullptr);
    ASSERT_NE(viz, nullptr);
    std::vector<double> in(1300, 0.25), outL(1300), outR(1300);
    void* ins[2] = {in.data(), in.data()};
    void* outs[2] = {outL.data(), outR.data()};
    // block length, event offset (-1: none), how the rate is asked before
    // the block ('e' environment, 'v' editor request, ' ' not at all), the
    // rate asked, the rate the block runs at; then the sub-block lengths.
    struct Block {
        std::int32_t n, event;
        char how;
        double asked, rate;
        std::vector<std::int32_t> subBlocks;
    };
    const double start = env->requestedVizFrameRate;
    const Block blocks[] = {{32, -1, ' ', 0.0, start, {32}},
                            {32, -1, 'e', 60.0, 60.0, {32}},
                            {32, -1, ' ', 0.0, 60.0, {32}},
                            {1300, -1, 'v', 60.0, 60.0, {512, 512, 276}},
                            {300, 100, 'v', 25.0, 25.0, {100, 200}},
                            {32, -1, ' ', 0.0, 25.0, {32}},
                            {1, -1, 'e', 30.0, 30.0, {1}},
                            {64, 10, ' ', 0.0, 30.0, {10, 54}}};
    for (const Block& block : blocks) {
        SCOPED_TRACE(testing::Message() << "block of " << block.n << " asked " << block.how << block.asked);
        if (block.how == 'e') env->requestVizFrameRate(block.asked);
        if (block.how == 'v') {
            CWriteSeqBuffer out;
            EXPECT_EQ(errorLines(viz->writeVizData(out, block.asked)), "");
        }
        if (block.event >= 0) w.queueEvent({block.event, CAudioTimedEvent::kGeneric, 1, 0.0});
        const double before = env->streamTime;
        const double firstEnd = before + double(block.subBlocks[0]) / env->sampleRate;
        double end = firstEnd;
        for (std::size_t k = 1; k < block.subBlocks.size(); ++k) end += double(block.subBlocks[k]) / env->sampleRate;
        w.processBlock(ins, outs, block.n);
        EXPECT_EQ(env->readBlockEndTime(), firstEnd);
        EXPECT_EQ(env->streamTime, end);
        EXPECT_EQ(env->vizFrameRate, block.rate);
    }
    w.stopProcessing();
}

TEST_F(CAudioWrapperTest, ParameterEventsTakeEffectAtTheirSample) {
    // Dry mix 100 %: the output is the input. An automation point at 700 of
    // the second host block turns it to 0 %: from there the mix fades to
    // the chorus; before it the output is still the input.
    setExt("DryMix", 1.0);
    std::vector<double> inL = sine(441, 1300 * 4, 0.7), inR = sine(300, 1300 * 4, 0.5, 1.0);
    std::vector<double> outL, outR;
    run(inL, inR, outL, outR, 1300);  // settles at 100 % dry
    const std::int32_t drymix = w.extIndex("DryMix");
    outL.assign(inL.size(), 0.0);
    outR.assign(inR.size(), 0.0);
    for (int block = 0; block < 4; ++block) {
        if (block == 1) w.queueParam(700, drymix, 0.0);
        void* ins[2] = {inL.data() + block * 1300, inR.data() + block * 1300};
        void* outs[2] = {outL.data() + block * 1300, outR.data() + block * 1300};
        w.processBlock(ins, outs, 1300);
    }
    const int at = 1300 + 700;
    EXPECT_LE(maxDiff(outL, inL, 0, at), kNoiseMargin);
    EXPECT_LE(maxDiff(outR, inR, 0, at), kNoiseMargin);
    EXPECT_GT(std::fabs(outL[at + 200] - inL[at + 200]), 1e-4);
    ASSERT_EQ(w.paramEvents.size(), 1u);
    EXPECT_EQ(w.paramEvents[0].first, 700);
    EXPECT_EQ(w.extParamList->params[drymix]->getNormalized(), 0.0);
}

// Two points of one parameter at one offset: the one queued last wins.
TEST_F(CAudioWrapperTest, EqualOffsetsApplyInQueueOrder) {
    const std::int32_t drymix = w.extIndex("DryMix");
    for (int round = 0; round < 2; ++round) {
        const double a = round ? 0.75 : 0.25, b = round ? 0.25 : 0.75;
        w.queueParam(5, drymix, a);
        w.queueParam(3, w.extIndex("Depth"), 0.5);
        w.queueParam(5, drymix, b);
        std::vector<double> in(64, 0.0), out(64);
        void* ins[2] = {in.data(), in.data()};
        void* outs[2] = {out.data(), out.data()};
        w.processBlock(ins, outs, 64);
        EXPECT_DOUBLE_EQ(w.extParamList->params[drymix]->getNormalized(), b);
    }
}

// A value another thread wrote before the block, still on its way to the
// audio side, and a host point of the same parameter in the block: the audio
// side takes them in the order they were written and ends on the host's, as
// the writers' side does.
TEST_F(CAudioWrapperTest, HostPointsComeAfterEarlierWritesOfOtherThreads) {
    const std::int32_t drymix = w.extIndex("DryMix");
    CAudioParam* param = w.extParamList->params[drymix]->param;
    auto current = [](const CAudioParamStorage& storage) {
        return CAudioProcessBase::readParamValue(&storage, 0, 0, -1.0);
    };
    for (std::int32_t offset : {0, 40}) {
        SCOPED_TRACE(offset);
        setExt("DryMix", 0.9);
        const double earlier = current(param->values);
        w.queueParam(offset, drymix, 0.2);
        std::vector<double> in(64, 0.0), out(64);
        void* ins[2] = {in.data(), in.data()};
        void* outs[2] = {out.data(), out.data()};
        w.processBlock(ins, outs, 64);
        EXPECT_NE(current(param->values), earlier);
        EXPECT_EQ(current(param->audioValues), current(param->values));
    }
}

TEST_F(CAudioWrapperTest, DryMix100GivesTheInputIn1300SampleBlocks) {
    setExt("DryMix", 1.0);
    std::vector<double> inL = sine(441, 13000, 0.8), inR = sine(1000, 13000, 0.3, 0.5);
    std::vector<double> outL, outR;
    run(inL, inR, outL, outR, 1300);
    EXPECT_LE(maxDiff(outL, inL, kSettled, 13000), kNoiseMargin);
    EXPECT_LE(maxDiff(outR, inR, kSettled, 13000), kNoiseMargin);
}

// Dry mix 0 % with the wet low-pass off: each channel is the chorus of that
// channel, key 0 on the left and key 1 on the right (the dual-mono stage).
TEST_F(CAudioWrapperTest, DryMix0GivesTheChorusOnEachChannel) {
    setExt("DryMix", 0.0);
    ASSERT_NE(w.collector()->getParam(CString("plugin.modMain.modChorus.wetcut-disable")), nullptr);
    const int total = 13000;
    std::vector<double> inL = sine(441, total, 0.8), inR = sine(313, total, 0.6, 0.3);
    std::vector<double> outL, outR;
    run(inL, inR, outL, outR, 1300);
    // The start of processing ran one silent sample through the graph.
    const std::vector<double> refL = chorusReference(0, inL, 1), refR = chorusReference(1, inR, 1);
    EXPECT_LE(maxDiff(outL, refL, kSettled, total), 1e-9);
    EXPECT_LE(maxDiff(outR, refR, kSettled, total), 1e-9);
    // The chorus really differs from the input and between the keys.
    EXPECT_GT(maxDiff(outL, inL, kSettled, total), 1e-3);
}

TEST_F(CAudioWrapperTest, BypassGivesTheInputAfterItsCrossfade) {
    setExt("DryMix", 0.0);
    const int total = 13000;
    std::vector<double> inL = sine(441, total, 0.8), inR = sine(313, total, 0.6, 0.3);
    std::vector<double> outL, outR;
    run(inL, inR, outL, outR, 1300);
    w.queueParam(0, w.extIndex("Bypass"), 1.0);
    run(inL, inR, outL, outR, 1300);
    EXPECT_LE(maxDiff(outL, inL, kSettled, total), kNoiseMargin);
    EXPECT_LE(maxDiff(outR, inR, kSettled, total), kNoiseMargin);
    EXPECT_GT(maxDiff(outL, inL, 0, 200), 1e-3);  // still fading at the start
}

// ---- Buffers and formats ----

struct FormatCase {
    bool is64;
    bool interleaved;
};

TEST_F(CAudioWrapperTest, PlanarAndInterleaved32And64BitPaths) {
    setExt("DryMix", 1.0);
    const int total = 4000;
    const std::vector<double> srcL = sine(441, total, 0.8), srcR = sine(1000, total, 0.3, 0.5);
    const FormatCase cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.is64 ? "64-bit" : "32-bit")
                                        << (c.interleaved ? " interleaved" : " planar"));
        w.configureBuses(2, 2, c.is64, c.interleaved);
        std::vector<double> gotL(total), gotR(total);
        // Host buffers of exactly the block's size, so that any access past
        // them is caught.
        for (int pos = 0; pos < total; pos += 1300) {
            const int n = std::min(1300, total - pos);
            const std::size_t frames = static_cast<std::size_t>(n);
            std::vector<double> d0(frames * (c.interleaved ? 2 : 1)), d1(frames);
            std::vector<float> f0(d0.size()), f1(d1.size());
            std::vector<double> o0(d0.size(), -9.0), o1(d1.size(), -9.0);
            std::vector<float> p0(d0.size(), -9.0f), p1(d1.size(), -9.0f);
            for (int i = 0; i < n; ++i) {
                const double l = srcL[std::size_t(pos + i)], r = srcR[std::size_t(pos + i)];
                if (c.interleaved) {
                    d0[2 * std::size_t(i)] = l, d0[2 * std::size_t(i) + 1] = r;
                    f0[2 * std::size_t(i)] = float(l), f0[2 * std::size_t(i) + 1] = float(r);
                } else {
                    d0[std::size_t(i)] = l, d1[std::size_t(i)] = r;
                    f0[std::size_t(i)] = float(l), f1[std::size_t(i)] = float(r);
                }
            }
            void* ins[2] = {c.is64 ? static_cast<void*>(d0.data()) : f0.data(),
                            c.interleaved ? nullptr : (c.is64 ? static_cast<void*>(d1.data()) : f1.data())};
            void* outs[2] = {c.is64 ? static_cast<void*>(o0.data()) : p0.data(),
                             c.interleaved ? nullptr : (c.is64 ? static_cast<void*>(o1.data()) : p1.data())};
            w.processBlock(ins, outs, n);
            for (int i = 0; i < n; ++i) {
                const std::size_t li = c.interleaved ? 2 * std::size_t(i) : std::size_t(i);
                const std::size_t ri = c.interleaved ? li + 1 : std::size_t(i);
                gotL[std::size_t(pos + i)] = c.is64 ? o0[li] : double(p0[li]);
                gotR[std::size_t(pos + i)] = c.is64 ? (c.interleaved ? o0[ri] : o1[ri])
                                                    : double(c.interleaved ? p0[ri] : p1[ri]);
            }
        }
        const double margin = c.is64 ? kNoiseMargin : 1e-7;
        EXPECT_LE(maxDiff(gotL, srcL, kSettled, total), margin);
        EXPECT_LE(maxDiff(gotR, srcR, kSettled, total), margin);
    }
}

// 32-bit planar blocks of every length up to 20 and around the vector
// groups (and past the 512-sample sub-block) read and write exactly their
// samples: each output holds its input, and the sample past the block stays.
TEST_F(CAudioWrapperTest, Planar32BitBlocksOfEveryLengthWriteExactlyTheirSamples) {
    setExt("DryMix", 1.0);
    w.configureBuses(2, 2, false, false);
    std::vector<int> lengths;
    for (int n = 1; n <= 20; ++n) lengths.push_back(n);
    for (int n : {31, 32, 33, 36, 515}) lengths.push_back(n);
    int total = kSettled;
    for (int n : lengths) total += n;
    const std::vector<double> srcL = sine(441, total, 0.8), srcR = sine(1000, total, 0.3, 0.5);
    constexpr float kGuard = -9.0f;
    auto runBlock = [&](int pos, int n, bool check) {
        const std::size_t len = std::size_t(n);
        std::vector<float> inL(len), inR(len), outL(len + 1, kGuard), outR(len + 1, kGuard);
        for (std::size_t i = 0; i < len; ++i) {
            inL[i] = float(srcL[std::size_t(pos) + i]);
            inR[i] = float(srcR[std::size_t(pos) + i]);
        }
        void* ins[2] = {inL.data(), inR.data()};
        void* outs[2] = {outL.data(), outR.data()};
        w.processBlock(ins, outs, n);
        if (!check) return;
        SCOPED_TRACE(n);
        EXPECT_EQ(outL[len], kGuard);
        EXPECT_EQ(outR[len], kGuard);
        for (std::size_t i = 0; i < len; ++i) {
            EXPECT_NEAR(outL[i], inL[i], 1e-7) << "at " << i;
            EXPECT_NEAR(outR[i], inR[i], 1e-7) << "at " << i;
        }
    };
    for (int pos = 0; pos < kSettled; pos += 512) runBlock(pos, 512, false);
    int pos = kSettled;
    for (int n : lengths) {
        runBlock(pos, n, true);
        pos += n;
    }
}

// A null input channel is denormal noise only; a null output channel is
// neither written nor zeroed; an output channel without input is zero.
TEST_F(CAudioWrapperTest, NullBuffersAndMissingChannels) {
    setExt("DryMix", 1.0);
    std::vector<double> in(2000, 0.5), outL(2000, -3.0), outR(2000, -3.0);
    void* ins[2] = {in.data(), nullptr};
    void* outs[2] = {outL.data(), nullptr};
    w.processBlock(ins, outs, 2000);
    EXPECT_LE(maxDiff(outL, in, kSettled, 2000), kNoiseMargin);
    void* outs2[2] = {outL.data(), outR.data()};
    w.processBlock(ins, outs2, 2000);
    double worst = 0;
    for (double v : outR) worst = std::max(worst, std::fabs(v));
    EXPECT_LE(worst, 2.28e-13);
    EXPECT_GT(worst, 0.0);  // noise, not silence

    // Null bus arrays: silence in, nothing written.
    w.processBlock(nullptr, nullptr, 700);

    // Three output channels from a stereo graph: the third is zeroed.
    w.configureBuses(2, 3, true);
    std::vector<double> o3(2000, -3.0);
    void* ins3[2] = {in.data(), in.data()};
    void* outs3[3] = {outL.data(), outR.data(), o3.data()};
    w.processBlock(ins3, outs3, 2000);
    EXPECT_TRUE(std::all_of(o3.begin(), o3.end(), [](double v) { return v == 0.0; }));
}

// The output's block end follows every change of the bus counts, the sample
// size and the graph's output channels: each host channel the graph feeds
// holds its input (dry mix 100 %), a further one is zero, a null channel
// buffer is left alone, the sample past the block stays, and every block
// goes back to the pool (the pool makes no new ones once a layout has run).
TEST_F(CAudioWrapperTest, OutputLayoutChangesKeepEveryChannelAndEveryBlock) {
    setExt("DryMix", 1.0);
    struct Step {
        int inputs, outputs;
        bool is64;
        bool nullSecond = false;  // no buffer for channel 1
    };
    const Step steps[] = {{2, 2, false}, {2, 1, false}, {2, 2, false},       {2, 3, false}, {2, 2, false, true},
                          {2, 2, false}, {1, 1, false}, {1, 2, false},       {2, 2, true},  {2, 1, true},
                          {2, 2, true, true}, {2, 2, false}};
    constexpr int kBlock = 64;
    constexpr int kBlocks = 24;
    const int total = kBlock * kBlocks;
    const std::vector<double> src[2] = {sine(441, total, 0.8), sine(1000, total, 0.3, 0.5)};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.inputs << " in, " << step.outputs << " out, "
                                        << (step.is64 ? "64-bit" : "32-bit") << (step.nullSecond ? ", null 1" : ""));
        w.configureBuses(step.inputs, step.outputs, step.is64);
        const double margin = step.is64 ? kNoiseMargin : 1e-7;
        std::uint32_t made = 0;
        for (int block = 0; block < kBlocks; ++block) {
            const std::size_t at = std::size_t(block * kBlock);
            std::vector<double> in64[2], out64[3];
            std::vector<float> in32[2], out32[3];
            void* ins[2];
            void* outs[3];
            for (int c = 0; c < 2; ++c) {
                in64[c].assign(src[c].begin() + std::ptrdiff_t(at), src[c].begin() + std::ptrdiff_t(at) + kBlock);
                in32[c].assign(in64[c].begin(), in64[c].end());
                ins[c] = step.is64 ? static_cast<void*>(in64[c].data()) : in32[c].data();
            }
            for (int c = 0; c < 3; ++c) {
                out64[c].assign(kBlock + 1, -9.0);
                out32[c].assign(kBlock + 1, -9.0f);
                outs[c] = step.is64 ? static_cast<void*>(out64[c].data()) : out32[c].data();
            }
            if (step.nullSecond) outs[1] = nullptr;
            w.processBlock(ins, outs, kBlock);
            if (block == 2) made = w.blockPool->madeCount();
            if (block * kBlock < kSettled) continue;
            auto got = [&](int c, int i) {
                return step.is64 ? out64[c][std::size_t(i)] : double(out32[c][std::size_t(i)]);
            };
            for (int c = 0; c < step.outputs; ++c) {
                EXPECT_EQ(got(c, kBlock), -9.0) << "channel " << c;
                for (int i = 0; i < kBlock; ++i) {
                    if (c == 0 || (c == 1 && step.inputs == 2)) {
                        if (c == 1 && step.nullSecond) break;
                        const double expected = step.is64 ? in64[c][std::size_t(i)] : double(in32[c][std::size_t(i)]);
                        ASSERT_NEAR(got(c, i), expected, margin) << "channel " << c << " at " << i;
                    } else if (c == 2) {
                        ASSERT_EQ(got(c, i), 0.0) << "at " << i;
                    }
                }
            }
            for (int c = step.outputs; c < 3; ++c) {
                EXPECT_EQ(got(c, 0), -9.0) << "channel " << c;
            }
            if (step.nullSecond) {
                EXPECT_EQ(got(1, 0), -9.0);
            }
        }
        EXPECT_EQ(w.blockPool->madeCount(), made);
    }
}

// ---- Processor modes ----

TEST(CAudioWrapperFpMode, FlushToZeroIsSetForTheCallAndRestoredOnEveryPath) {
    const std::uint32_t mask = CAudioWrapper::CFpModeGuard::kFtzDazMask;
    const std::uint32_t original = CAudioWrapper::CFpModeGuard::readControlWord();
    class CModeProbe : public CTestAudioWrapper {
    public:
        void onEvent(const CAudioTimedEvent&) override { modes.push_back(CFpModeGuard::readControlWord()); }
        std::vector<std::uint32_t> modes;
    };

    // Not initialised: the early return restores too.
    {
        CModeProbe w;
        w.processBlock(nullptr, nullptr, 64);
        EXPECT_EQ(CAudioWrapper::CFpModeGuard::readControlWord(), original);
    }
    CModeProbe w;
    ASSERT_EQ(startRunning(w, kAudioWrapperRate), "");
    EXPECT_EQ(CAudioWrapper::CFpModeGuard::readControlWord(), original);
    std::vector<double> buf(600, 0.0);
    void* io[2] = {buf.data(), buf.data()};
    for (std::uint32_t preset : {original & ~mask, original | mask}) {
        SCOPED_TRACE(preset);
        _mm_setcsr(preset);
        w.modes.clear();
        w.queueEvent({100, CAudioTimedEvent::kGeneric, 0, 0.0});
        w.processBlock(io, io, 600);
        ASSERT_EQ(w.modes.size(), 1u);
        EXPECT_EQ(w.modes[0] & mask, mask);
        EXPECT_EQ(CAudioWrapper::CFpModeGuard::readControlWord(), preset);
        w.processBlock(io, io, 0);  // the n = 0 path
        EXPECT_EQ(CAudioWrapper::CFpModeGuard::readControlWord(), preset);
        w.stopProcessing();
        EXPECT_EQ(CAudioWrapper::CFpModeGuard::readControlWord(), preset);
        w.startProcessing();
        EXPECT_EQ(CAudioWrapper::CFpModeGuard::readControlWord(), preset);
        _mm_setcsr(original);
    }
    // Denormal arithmetic inside the guard flushes to zero.
    {
        CAudioWrapper::CFpModeGuard guard;
        volatile double tiny = 1e-300;
        volatile double product = tiny * 1e-20;
        EXPECT_EQ(product, 0.0);
    }
    EXPECT_EQ(CAudioWrapper::CFpModeGuard::readControlWord(), original);
    w.stopProcessing();
}
