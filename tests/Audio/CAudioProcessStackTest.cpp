#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioProcess.h"
#include "Audio/CAudioProcessStack.h"
#include "Audio/Processes/CModDualMono.h"
#include "Audio/Processes/CModOutput.h"
#include "AudioAllocProbe.h"
#include "ProcessRoutingTestSupport.h"

namespace {

using namespace graphtest;
using namespace routetest;

constexpr std::uint32_t kLen = 64;

// A source (port 0, optionally port 1) feeds the stacked process at
// "plugin.st", whose output reaches a sink.
class CAudioProcessStackTest : public RoutingFixture {
protected:
    void TearDown() override {
        if (source) source->unlink();
        if (second) second->unlink();
        if (stack) stack->unlink();
        delete stack;
        stack = nullptr;
        source.reset();
        second.reset();
        sink.reset();
        EXPECT_EQ(StackLeaf::live(), 0);
        RoutingFixture::TearDown();
    }

    // Builds "audio.<name>" as plugin.st; the source's channels are
    // (channel id, group) pairs carrying ramp, negRamp, ramp x 10, ...
    void make(const char* name, std::initializer_list<TestChannelSpec> channels) {
        CAudioProcessBase* slot = nullptr;
        ASSERT_EQ(takeErrorLines(build(&slot, (std::string("audio.") + name).c_str(), CString("plugin.st"))), "");
        stack = dynamic_cast<CAudioProcessStack*>(slot);
        ASSERT_NE(stack, nullptr);
        source = std::make_unique<TestSource>(&poolSet);
        source->setBlockLength(kLen);
        sink = std::make_unique<TestSink>(&poolSet);
        source->addOutputLink(stack, 0, 0);
        stack->addOutputLink(sink.get(), 0, 0);
        source->setOutputs(channels);
        source->signal = {ramp, negRamp, [](std::int64_t n) { return 10.0 * ramp(n); }};
    }
    void run(int blocks = 1) {
        for (int i = 0; i < blocks; ++i) {
            sink->seen.clear();
            if (second) second->process();
            source->process();
            stack->process();
            sink->process();
        }
    }
    // Sample s of the last block at the sink for channel id c, checked
    // against the source signal k plus offset.
    void expectOut(std::int32_t channel, int signal, double offset) {
        const TestSink::Seen* seen = nullptr;
        for (const TestSink::Seen& s : sink->seen)
            if (s.channel == channel) seen = &s;
        ASSERT_NE(seen, nullptr) << "channel " << channel;
        ASSERT_EQ(seen->samples.size(), std::size_t(kLen));
        const std::int64_t start = source->position - kLen;
        for (std::uint32_t s = 0; s < kLen; s += 17)
            EXPECT_DOUBLE_EQ(seen->samples[s], source->signal[std::size_t(signal)](start + s) + offset)
                << "channel " << channel << " sample " << s;
    }
    int levels(std::uint32_t group) const {
        const CAudioProcessStackGroup* g = stack->findGroup(group);
        return g ? g->instances.count() : -1;
    }
    StackLeaf* leaf(std::uint32_t group, int level, int item = 0) const {
        const CAudioProcessStackGroup* g = stack->findGroup(group);
        return dynamic_cast<StackLeaf*>(g->instances[level].items[item].process);
    }
    int runCount() const {
        int n = 0;
        for (CAudioProcessBase* const* p = stack->runList(); *p; ++p) ++n;
        return n;
    }
    void setSize(std::int32_t group, double value) { setValues("plugin.st.size", group, {value}); }

    CAudioProcessStack* stack = nullptr;
    std::unique_ptr<TestSource> source;
    std::unique_ptr<TestSource> second;
    std::unique_ptr<TestSink> sink;
};

TEST_F(CAudioProcessStackTest, EmptyStackParamBuildsOneChainPerGroup) {
    make("perGroup", {{0, 0, 0}, {1, 0, 0}});
    run(2);
    ASSERT_EQ(stack->groupCount(), 1);
    EXPECT_EQ(levels(0), 1);
    EXPECT_EQ(stack->stackGroup(0).itemCount, 1u);
    // One process takes both channels of the group.
    EXPECT_EQ(leaf(0, 0)->mainPort()->channelCount, 2u);
    expectOut(0, 0, 1.0);
    expectOut(1, 1, 1.0);

    // Two groups: two chains, each built for its group.
    source->setOutputs({{0, 0, 0}, {1, 3, 0}});
    run(2);
    ASSERT_EQ(stack->groupCount(), 2);
    EXPECT_EQ(leaf(0, 0)->group(), 0u);
    EXPECT_EQ(leaf(3, 0)->group(), 3u);
    EXPECT_EQ(leaf(3, 0)->element(), 0u);
    EXPECT_EQ(runCount(), 2);
    EXPECT_EQ(StackLeaf::live(), 2);
    expectOut(0, 0, 1.0);
    expectOut(1, 1, 301.0);
}

TEST_F(CAudioProcessStackTest, LevelCountIsTheRoundedStackParameter) {
    make("sized", {{0, 0, 0}});
    run();
    EXPECT_EQ(levels(0), 1);  // the default, 1
    struct Case {
        double value;
        int levels;
    };
    const Case cases[] = {{2.6, 3}, {2.5, 3}, {2.4, 2}, {0.5, 1}, {0.49, 0}, {-0.5, 0}, {-3.0, 0}, {4.0, 4}};
    for (const Case& c : cases) {
        setSize(0, c.value);
        run();
        EXPECT_EQ(stack->wantedLevels(0), c.levels) << c.value;
        EXPECT_EQ(levels(0), c.levels) << c.value;
        EXPECT_EQ(StackLeaf::live(), c.levels) << c.value;
        // Level k adds k + 1; without any level the input passes unchanged.
        expectOut(0, 0, c.levels * (c.levels + 1) / 2.0);
        for (int k = 0; k < c.levels; ++k) EXPECT_EQ(leaf(0, k)->element(), std::uint32_t(k));
    }
}

TEST_F(CAudioProcessStackTest, GroupWithoutLevelsProducesNoOutput) {
    make("sized", {{0, 0, 0}, {1, 1, 0}});
    setSize(0, 0.0);
    setSize(1, 2.0);
    run(2);
    EXPECT_EQ(levels(0), 0);
    EXPECT_EQ(levels(1), 2);
    ASSERT_EQ(sink->seen.size(), 1u);
    expectOut(1, 1, 101.0 + 102.0);

    // A change in a group other than the stack's own reaches the stack.
    setSize(1, 1.0);
    run();
    EXPECT_EQ(levels(1), 1);
    expectOut(1, 1, 101.0);
}

TEST_F(CAudioProcessStackTest, ShrinkingKeepsTheLowerLevelsAndTheirState) {
    make("sized", {{0, 0, 0}});
    setSize(0, 3.0);
    run(3);
    StackLeaf* level0 = leaf(0, 0);
    StackLeaf* level1 = leaf(0, 1);
    ASSERT_EQ(level1->blocks, 3);

    setSize(0, 2.0);
    run();
    ASSERT_EQ(levels(0), 2);
    EXPECT_EQ(leaf(0, 0), level0);
    EXPECT_EQ(leaf(0, 1), level1);
    EXPECT_EQ(level1->blocks, 4);
    // Level 1 is now the group's output.
    const CArray<CAudioProcessBase*>& children = stack->outputChildren();
    ASSERT_EQ(children.count(), 1);
    EXPECT_EQ(children[0], level1);
    expectOut(0, 0, 3.0);

    setSize(0, 3.0);
    run();
    EXPECT_EQ(leaf(0, 1), level1);
    EXPECT_EQ(stack->outputChildren()[0], leaf(0, 2));
    expectOut(0, 0, 6.0);
}

TEST_F(CAudioProcessStackTest, ChannelStackGivesEveryChannelItsOwnChain) {
    make("perChannel", {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}});
    setSize(0, 2.0);
    run(2);
    const CAudioProcessStackGroup* g = stack->findGroup(0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->itemCount, 2u);
    ASSERT_EQ(g->instances.count(), 2);
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(g->instances[k].items.count(), 2);
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(leaf(0, k, i)->mainPort()->channelCount, 1u);
            EXPECT_EQ(leaf(0, k, i)->mainPort()->records[0].id, i);
            EXPECT_EQ(leaf(0, k, i)->element(), std::uint32_t(k));
        }
    }
    EXPECT_EQ(stack->findGroup(1)->itemCount, 1u);
    EXPECT_EQ(runCount(), 5);
    expectOut(0, 0, 3.0);
    expectOut(1, 1, 3.0);
    expectOut(2, 2, 101.0);

    // Channel 0 leaves: its chain goes, channel 1 keeps its chain and moves
    // to item 0.
    StackLeaf* chain1 = leaf(0, 1, 1);
    source->setOutputs({{1, 0, 0}, {2, 1, 0}});
    source->signal = {negRamp, [](std::int64_t n) { return 10.0 * ramp(n); }};
    run();
    EXPECT_EQ(g->itemCount, 1u);
    EXPECT_EQ(g->itemChannels[0], 1);
    EXPECT_EQ(g->itemOfChannel[1], 0);
    EXPECT_EQ(leaf(0, 1, 0), chain1);
    EXPECT_EQ(StackLeaf::live(), 3);
    expectOut(1, 0, 3.0);
    expectOut(2, 1, 101.0);
}

TEST_F(CAudioProcessStackTest, ChannelGroupsFollowTheInput) {
    make("perGroup", {{0, 0, 0}, {1, 0, 0}});
    run();
    source->setOutputs({{0, 2, 0}, {1, 5, 0}});
    run();
    EXPECT_EQ(stack->findGroup(0), nullptr);
    ASSERT_EQ(stack->groupCount(), 2);
    EXPECT_EQ(stack->stackGroup(0).group, 2u);
    EXPECT_EQ(stack->stackGroup(1).group, 5u);
    EXPECT_EQ(StackLeaf::live(), 2);
    EXPECT_EQ(leaf(2, 0)->group(), 2u);
    EXPECT_EQ(leaf(5, 0)->group(), 5u);
    expectOut(0, 0, 201.0);
    expectOut(1, 1, 501.0);
}

TEST_F(CAudioProcessStackTest, InputsOfSeveralPortsReachLevelZero) {
    make("perGroup", {{0, 0, 0}});
    second = std::make_unique<TestSource>(&poolSet);
    second->setBlockLength(kLen);
    second->addOutputLink(stack, 1, 0);
    second->setOutputs({{0, 0, 0}, {1, 0, 0}});
    run(2);
    const CAudioProcessStackGroup* g = stack->findGroup(0);
    ASSERT_EQ(g->ports.count(), 2);
    EXPECT_EQ(g->ports[1].channelCount, 2u);
    EXPECT_EQ(g->channelTotal, 3u);
    EXPECT_EQ(g->channelUses[0], 2u);
    ASSERT_NE(leaf(0, 0)->findPort(1), nullptr);
    EXPECT_EQ(leaf(0, 0)->findPort(1)->channelCount, 2u);

    // Every input block is handed on and released once a block: the pool
    // makes no further blocks in the steady state.
    const std::uint32_t made = poolSet.getPool(0)->madeCount();
    run(8);
    EXPECT_EQ(poolSet.getPool(0)->madeCount(), made);

    // The second port goes away: its record and level-0 link go with it.
    second->unlink();
    run(2);
    EXPECT_EQ(g->ports.count(), 1);
    EXPECT_EQ(g->instances[0].items[0].inputLinks.count(), 1);
    EXPECT_EQ(leaf(0, 0)->findPort(1), nullptr);
    expectOut(0, 0, 1.0);
    const std::uint32_t madeAfter = poolSet.getPool(0)->madeCount();
    run(8);
    EXPECT_EQ(poolSet.getPool(0)->madeCount(), madeAfter);
}

TEST_F(CAudioProcessStackTest, StackIndexShiftMovesTheElement) {
    make("shifted", {{0, 0, 0}});
    run();
    EXPECT_EQ(leaf(0, 0)->element(), 2u);
    expectOut(0, 0, 3.0);
}

TEST_F(CAudioProcessStackTest, ResetReachesEveryLevel) {
    make("sized", {{0, 0, 0}, {1, 1, 0}});
    setSize(0, 2.0);
    run();
    stack->reset();
    for (int k = 0; k < 2; ++k) EXPECT_EQ(leaf(0, k)->resets, 1);
    EXPECT_EQ(leaf(1, 0)->resets, 1);
}

TEST_F(CAudioProcessStackTest, ItemThatCannotBeBuiltIsLoggedAndLeftOut) {
    LogCapture log;
    make("failing", {{0, 0, 0}});
    run(2);
    EXPECT_GE(log.count("Test leaf refuses to start."), 1);
    EXPECT_EQ(StackLeaf::live(), 0);
    EXPECT_EQ(runCount(), 0);
    EXPECT_EQ(stack->forwardList()[0].link, nullptr);
}

TEST_F(CAudioProcessStackTest, GrowingAndShrinkingAllocateNothingFromTheSystem) {
    make("perChannel", {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}});
    // Warm the pools with the largest shape first.
    for (double size : {4.0, 1.0, 4.0, 0.0, 4.0, 1.0}) {
        setSize(0, size);
        run(2);
    }
    const std::uint32_t made = poolSet.getPool(0)->madeCount();
    // The sink keeps what it sees in standard containers: not while probing.
    sink->record = false;
    for (double size : {3.0, 1.0, 4.0, 0.0, 2.0}) {
        // The parameter write is the host side; only the blocks are probed.
        setSize(0, size);
        AudioAllocProbe probe;
        run(2);
        EXPECT_TRUE(probe.allocatedNothing())
            << size << ": " << probe.mallocCount() << " mallocs, " << probe.chunkGrowth() << " chunks";
    }
    sink->record = true;
    run();
    EXPECT_EQ(levels(0), 2);
    EXPECT_EQ(poolSet.getPool(0)->madeCount(), made);
    expectOut(0, 0, 3.0);
}

// ---- The stacked composite and output gain of the main graph ----

class StackedMainGraphTest : public RoutingFixture {
protected:
    void TearDown() override {
        if (source) source->unlink();
        if (main) main->unlink();
        delete main;
        delete output;
        source.reset();
        EXPECT_EQ(StackLeaf::live(), 0);
        RoutingFixture::TearDown();
    }
    void make(std::initializer_list<TestChannelSpec> channels, const char* def = "audio.modMain") {
        CAudioProcessBase* slot = nullptr;
        ASSERT_EQ(takeErrorLines(build(&slot, def, CString("plugin.modMain"))), "");
        main = dynamic_cast<CAudioProcess*>(slot);
        ASSERT_NE(main, nullptr);
        slot = nullptr;
        ASSERT_EQ(takeErrorLines(build(&slot, "audio.output", CString("plugin.modOutput"))), "");
        output = dynamic_cast<CModOutput*>(slot);
        ASSERT_NE(output, nullptr);
        source = std::make_unique<TestSource>(&poolSet);
        source->setBlockLength(kLen);
        source->addOutputLink(main, 0, 0);
        main->addOutputLink(output, 0, 0);
        source->setOutputs(channels);
        source->signal = {ramp, negRamp};
    }
    // One block; returns the output process's channels (id -> samples).
    std::vector<std::pair<std::int32_t, std::vector<double>>> run() {
        source->process();
        main->process();
        std::vector<std::pair<std::int32_t, std::vector<double>>> out;
        output->beginBlock();
        const CAudioProcessPort* port = output->mainPort();
        for (std::uint32_t j = 0; j < port->channelCount; ++j) {
            const double* block = port->channels[j]->block;
            out.emplace_back(port->records[j].id,
                             block ? std::vector<double>(block, block + kLen) : std::vector<double>());
        }
        output->endBlock();
        return out;
    }
    // One block of a source that keeps its blocks: each channel against the
    // expected sample at every step-th stream position (left, right), and
    // every input block's reference given back.
    template <class Left, class Right>
    void runAndCheck(Left left, Right right, std::uint32_t step, const std::string& tag) {
        const auto out = run();
        ASSERT_EQ(out.size(), 2u) << tag;
        ASSERT_EQ(out[0].second.size(), kLen) << tag;
        ASSERT_EQ(out[1].second.size(), kLen) << tag;
        const std::int64_t start = source->position - kLen;
        for (std::uint32_t s = 0; s < kLen; s += step) {
            EXPECT_DOUBLE_EQ(out[0].second[s], left(start + s)) << tag;
            EXPECT_DOUBLE_EQ(out[1].second[s], right(start + s)) << tag;
        }
        ASSERT_EQ(source->kept.size(), 2u) << tag;
        for (const double* block : source->kept) {
            EXPECT_EQ(CAudioBlockPool::refCount(block), 1u) << tag;
        }
    }
    CAudioProcessStack* stackChild(const char* name) const {
        CAudioProcess::CChild* child = main->findEntry(CString(name));
        return child ? dynamic_cast<CAudioProcessStack*>(child->process) : nullptr;
    }

    CAudioProcess* main = nullptr;
    CModOutput* output = nullptr;
    std::unique_ptr<TestSource> source;
};

TEST_F(StackedMainGraphTest, EmptyStackParamRunsOneInstancePerGroup) {
    make({{0, 0, 0}, {1, 0, 0}});
    run();
    const auto out = run();
    CAudioProcessStack* chorus = stackChild("modChorus");
    CAudioProcessStack* gain = stackChild("modOutGain");
    ASSERT_NE(chorus, nullptr);
    ASSERT_NE(gain, nullptr);
    ASSERT_EQ(chorus->groupCount(), 1);
    ASSERT_EQ(chorus->stackGroup(0).instances.count(), 1);
    EXPECT_NE(dynamic_cast<CAudioProcess*>(chorus->stackGroup(0).instances[0].items[0].process), nullptr);
    ASSERT_EQ(gain->groupCount(), 1);
    EXPECT_EQ(gain->stackGroup(0).instances.count(), 1);
    // The three leaves each add 1; latencies 3 + 2 reach the environment.
    ASSERT_EQ(out.size(), 2u);
    const std::int64_t start = source->position - kLen;
    for (std::uint32_t s = 0; s < kLen; s += 13) {
        EXPECT_DOUBLE_EQ(out[0].second[s], ramp(start + s) + 3.0);
        EXPECT_DOUBLE_EQ(out[1].second[s], negRamp(start + s) + 3.0);
    }
    EXPECT_EQ(env->latency, 5u);

    // Swapped at the routing stage.
    setParam("plugin.modMain.modDualMono.lr-swap", 1.0);
    const auto swapped = run();
    ASSERT_EQ(swapped.size(), 2u);
    EXPECT_DOUBLE_EQ(swapped[0].second[0], negRamp(source->position - kLen) + 3.0);
    EXPECT_DOUBLE_EQ(swapped[1].second[0], ramp(source->position - kLen) + 3.0);
}

// The routing stage, the stacked composite and its children run as one
// block while none of them has rare work due; a swap at the routing stage
// still takes effect at the next block, either way round, and every input
// block's references are given back after each block.
TEST_F(StackedMainGraphTest, SwapsFollowBlockAfterBlock) {
    make({{0, 0, 0}, {1, 0, 0}});
    source->keep = true;
    run();
    for (double swap : {0.0, 1.0, 0.0, 1.0}) {
        setParam("plugin.modMain.modDualMono.lr-swap", swap);
        for (int b = 0; b < 3; ++b) {
            const auto left = [swap](std::int64_t t) { return (swap != 0.0 ? negRamp(t) : ramp(t)) + 3.0; };
            const auto right = [swap](std::int64_t t) { return (swap != 0.0 ? ramp(t) : negRamp(t)) + 3.0; };
            runAndCheck(left, right, 21, std::to_string(swap) + " block " + std::to_string(b));
        }
    }
}

// The stacked output gain, a later child of the main graph, runs in place
// in the main graph's block while it has nothing else to do. A change of its
// level count runs its own block, and the main graph follows the new levels
// from the next block on: every level adds its share once a block, and the
// input blocks' references are all given back.
TEST_F(StackedMainGraphTest, InPlaceStackFollowsItsLevelCount) {
    make({{0, 0, 0}, {1, 0, 0}}, "audio.modMainSized");
    source->keep = true;
    run();
    CAudioProcessStack* gain = stackChild("modOutGain");
    ASSERT_NE(gain, nullptr);
    for (int levels : {3, 1, 4, 2, 1}) {
        setValues("plugin.modMain.modOutGain.size", 0, {double(levels)});
        // The composite's two leaves add 1 each, gain level k adds k + 1.
        const double added = 2.0 + levels * (levels + 1) / 2.0;
        for (int b = 0; b < 3; ++b) {
            runAndCheck([added](std::int64_t t) { return ramp(t) + added; },
                        [added](std::int64_t t) { return negRamp(t) + added; }, 17,
                        std::to_string(levels) + " block " + std::to_string(b));
            ASSERT_EQ(gain->groupCount(), 1);
            EXPECT_EQ(gain->stackGroup(0).instances.count(), levels);
        }
    }
}

// The gain process of a stacked output gain is merged into the stack's
// in-place block while it passes its input on. A gain change runs its own
// block, and the main graph follows from the next block on, either way
// round.
TEST_F(StackedMainGraphTest, InPlaceStackFollowsItsMergedGain) {
    make({{0, 0, 0}, {1, 0, 0}}, "audio.modMainGain");
    source->keep = true;
    run();
    for (double gain : {1.0, 2.0, 1.0, 0.5, 1.0}) {
        setValues("plugin.modMain.modOutGain.gain", 0, {gain});
        // The composite's two leaves add 1 each.
        for (int b = 0; b < 3; ++b) {
            runAndCheck([gain](std::int64_t t) { return (ramp(t) + 2.0) * gain; },
                        [gain](std::int64_t t) { return (negRamp(t) + 2.0) * gain; }, 19,
                        std::to_string(gain) + " block " + std::to_string(b));
        }
    }
}

TEST_F(StackedMainGraphTest, MonoInputBecomesTwoChannels) {
    make({{0, 0, 0}});
    run();
    const auto out = run();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].first, 0);
    EXPECT_EQ(out[1].first, 1);
    EXPECT_EQ(out[0].second, out[1].second);
    EXPECT_DOUBLE_EQ(out[1].second[5], ramp(source->position - kLen + 5) + 3.0);
}

}  // namespace
