/*
 * Tests of the block cycle of CAudioProcessBase, built from small test processes: sources make
 * blocks, pass-throughs forward them, sinks record what they read, and delegates route their
 * inputs straight to readers. Each test wires processes with output links or routes and then runs
 * cycles by calling process on every node from upstream to downstream, since a reader can only
 * take blocks its producers made in the same cycle. The checks cover port and channel records,
 * block reference counts, the pool's made and free counts, latency compensation entries and
 * routes. Each test gets a pool set whose pool 0 serves the blocks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioBlockPoolSet.h"
#include "Audio/CAudioLinkComp.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CDSPModDelay.h"
#include "AudioAllocProbe.h"
#include "AudioProcessTestSupport.h"

namespace {

// Pool list of a 512-sample block.
constexpr std::int32_t kList512 = 7;

// x[n - delay], silence before the stream starts.
std::function<double(std::int64_t)> delayedRamp(std::int64_t delay) {
    // Worked example for delay 64: n = 63 gives 0.0 and n = 64 gives ramp(0), so the stream is the
    // plain ramp shifted 64 samples later.
    return [delay](std::int64_t n) { return n < delay ? 0.0 : ramp(n - delay); };
}

// A fresh pool set per test keeps the made and free counts of pool 0 limited to the blocks of that
// one test.
class CAudioProcessBaseTest : public ::testing::Test {
protected:
    CAudioBlockPoolSet set;
    CAudioBlockPool* pool = set.getPool(0);

    // Walks the null-terminated compensation list, so a process without any compensation entry
    // yields 0.
    std::uint32_t compCount(const CAudioProcessBase& p) {
        std::uint32_t n = 0;
        for (CAudioLinkComp* const* c = p.compList(); *c; ++c) ++n;
        return n;
    }
};

}  // namespace

// A sink that has never run expects a change counter of 1 and a placeholder input rate of 1.0,
// while its output layout already states 44100 Hz; its lists start empty apart from the null
// terminators.
TEST_F(CAudioProcessBaseTest, NewProcessRebuildsItsInputsAtItsFirstBlock) {
    TestSink sink(&set);
    EXPECT_TRUE(sink.isLeaf());
    EXPECT_EQ(sink.inputChangeCounter(), 1u);
    EXPECT_EQ(sink.inputSampleRate(), 1.0);
    EXPECT_EQ(sink.outputLayout().sampleRate, 44100.0);
    ASSERT_EQ(sink.ports().count(), 1);
    EXPECT_EQ(sink.mainPort()->changeCounter, 1u);
    EXPECT_EQ(sink.inputLinkList()[0], nullptr);
    EXPECT_EQ(sink.compList()[0], nullptr);
    EXPECT_EQ(sink.routeTable()[0].link, nullptr);

    // A process made by new lives in zero-filled pool memory.
    TestSink* made = new TestSink(&set);
    // These zero values are the ones the existing comment ties to the zero-filled memory a process
    // made by new lives in.
    EXPECT_EQ(made->group(), 0u);
    EXPECT_EQ(made->definition(), nullptr);
    delete made;
}

TEST_F(CAudioProcessBaseTest, ChainPassesBlocksByReferenceAndCountsReturnToOne) {
    TestSource src(&set);
    TestPass pass(&set);
    TestSink sink(&set);
    src.setOutputs({{0, 0, 0}, {1, 0, 0}});
    src.signal = {ramp, [](std::int64_t n) { return -ramp(n); }};
    src.keep = true;
    src.addOutputLink(&pass, 0, 0);
    pass.addOutputLink(&sink, 0, 0);

    // Three cycles of 512 samples each, so each recorded channel ends with 1536 samples, as
    // checked below.
    for (int block = 0; block < 3; ++block) {
        src.process();
        pass.process();
        sink.process();
        ASSERT_EQ(sink.seen.size(), 2u);
        for (std::uint32_t k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(sink.seen[k].channel, std::int32_t(k));
            // The very block the source made, never a copy: held by the
            // source and by the sink's link while the sink runs ...
            EXPECT_EQ(sink.seen[k].block, src.kept[k]);
            EXPECT_EQ(sink.seen[k].refCount, 2u);
            // ... and by the source alone once the cycle is over.
            EXPECT_EQ(CAudioBlockPool::refCount(src.kept[k]), 1u);
        }
    }
    EXPECT_EQ(sink.seen[0].samples.size(), 3u * 512u);
    // Sample 1000 falls in the second block, so the ramp keeps running across block borders rather
    // than restarting at each block.
    EXPECT_EQ(sink.seen[0].samples[1000], ramp(1000));
    EXPECT_EQ(sink.seen[1].samples[1535], -ramp(1535));
    EXPECT_EQ(sink.blockLength(), 512u);
    EXPECT_EQ(pass.inputSampleRate(), 44100.0);
    // Nothing else holds a block: every block made lies on the free list.
    src.keep = false;
    // With keep off the source stops holding its blocks, so once the sink's block ends no
    // reference is left and the free list must hold every block the pool ever made.
    src.process();
    pass.process();
    sink.process();
    EXPECT_EQ(std::uint32_t(freeBlockCount(pool, kList512)), pool->madeCount());
}

// The sink's port takes the four channels of the chosen sub-port only: for sub-port 1, ids 16 to
// 19 in group 2 arrive as ids 0 to 3.
TEST_F(CAudioProcessBaseTest, LinkTakesTheChannelsOfItsSourcePort) {
    // Producer channels: ids 0..3 (sub-port 0) and 16..19 (sub-port 1).
    for (std::uint32_t sourcePort : {0u, 1u}) {
        SCOPED_TRACE(sourcePort);
        TestSource src(&set);
        TestSink sink(&set);
        src.setOutputs({{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {16, 2, 0}, {17, 2, 0}, {18, 2, 0}, {19, 2, 0}});
        for (int k = 0; k < 8; ++k) src.signal.push_back([k](std::int64_t) { return double(k); });
        src.addOutputLink(&sink, 0, sourcePort);
        src.process();
        sink.process();
        ASSERT_EQ(sink.mainPort()->channelCount, 4u);
        for (std::uint32_t j = 0; j < 4; ++j) {
            EXPECT_EQ(sink.mainPort()->records[j].id, std::int32_t(j));
            EXPECT_EQ(sink.mainPort()->records[j].group, 1u + sourcePort);
            EXPECT_EQ(sink.mainPort()->channels[j]->subPort, std::int32_t(sourcePort));
            // Source channel k carries the constant k, so for sub-port 1 and j = 2 the sink reads
            // the sixth producer channel, id 18, whose value is 6.
            EXPECT_EQ(sink.seen[j].samples[0], double(j + 4 * sourcePort));
        }
        // An id of -1 marks the first record beyond the four channels in use.
        EXPECT_EQ(sink.mainPort()->records[4].id, -1);
    }
}

// Worked values at index 2: avg of 3.0 and 2.0 is 2.5, max is 3.0 and sum is 5.0; at index 3 max
// of -0.5 and -0.25 is -0.25.
TEST_F(CAudioProcessBaseTest, SeveralLinksIntoOneChannelAreCombined) {
    const double a[4] = {1.0, -2.0, 3.0, -0.5};
    const double b[4] = {-1.0, 4.0, 2.0, -0.25};
    struct Case {
        const char* mode;
        double expected[4];
    };
    const Case cases[] = {
        {"avg", {0.0, 1.0, 2.5, -0.375}},
        {"max", {1.0, 4.0, 3.0, -0.25}},
        {"sum", {0.0, 2.0, 5.0, -0.75}},
        {"mean", {0.0, 2.0, 5.0, -0.75}},  // any other text sums
        {"", {0.0, 2.0, 5.0, -0.75}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TestSource srcA(&set), srcB(&set);
        TestSink sink(&set);
        sink.setInputComboMode(CString(c.mode));
        // A block length of 4 puts all four test values into one block, so a single cycle checks
        // the whole table.
        srcA.setBlockLength(4);
        srcB.setBlockLength(4);
        srcA.setOutputs({{0, 0, 0}});
        srcB.setOutputs({{0, 0, 0}});
        // Capture by reference is fine here because a and b outlive every source of the loop.
        srcA.signal = {[&](std::int64_t n) { return a[n % 4]; }};
        srcB.signal = {[&](std::int64_t n) { return b[n % 4]; }};
        srcA.keep = srcB.keep = true;
        srcA.addOutputLink(&sink, 0, 0);
        srcB.addOutputLink(&sink, 0, 0);
        srcA.process();
        srcB.process();
        sink.process();

        ASSERT_EQ(sink.mainPort()->channelCount, 1u);
        EXPECT_EQ(sink.mainPort()->records[0].linkCount, 2u);
        // The single channel pointer leads to the combined record, which also heads the sink's
        // list of records fed by several links.
        EXPECT_EQ(sink.mainPort()->channels[0], &sink.mainPort()->records[0]);
        EXPECT_EQ(sink.multiLinkHead(), &sink.mainPort()->records[0]);
        ASSERT_EQ(sink.seen.size(), 1u);
        // A new block of the sink, released at its block end.
        EXPECT_NE(sink.seen[0].block, srcA.kept[0]);
        EXPECT_NE(sink.seen[0].block, srcB.kept[0]);
        EXPECT_EQ(sink.seen[0].refCount, 1u);
        EXPECT_EQ(sink.seen[0].samples, std::vector<double>(c.expected, c.expected + 4));
        // The combined block is released at the sink's block end, so the record no longer holds
        // it.
        EXPECT_EQ(sink.mainPort()->records[0].block, nullptr);
        EXPECT_EQ(CAudioBlockPool::refCount(srcA.kept[0]), 1u);
        EXPECT_EQ(CAudioBlockPool::refCount(srcB.kept[0]), 1u);
    }
}

TEST_F(CAudioProcessBaseTest, ManyLinksFoldFourAtATimeAndReleaseTheIntermediates) {
    struct Case {
        const char* mode;
        int links;
        double expected;
        std::uint32_t made;    // blocks the combination takes from the memory pools
        std::uint32_t folded;  // folds back on the free list after the block start
    };
    // Link i delivers the constant values[i]; links are folded from the last.
    const double values[9] = {1.0, 2.0, -8.0, 4.0, 16.0, 32.0, -64.0, 128.0, 256.0};
    const Case cases[] = {
        {"sum", 5, 15.0, 2, 1},  {"avg", 5, 3.0, 2, 1},   {"max", 5, 16.0, 2, 1},
        // The second fold releases the first, whose block the result reuses.
        {"sum", 9, 367.0, 2, 1}, {"avg", 9, 367.0 / 9.0, 2, 1}, {"max", 9, 256.0, 2, 1},
        {"sum", 4, -1.0, 1, 0},  {"avg", 4, -0.25, 2, 1}, {"max", 3, 2.0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " x" + std::to_string(c.links));
        // A local pool set per case, so madeCount starts from zero and counts only this case's
        // link, fold and result blocks.
        CAudioBlockPoolSet localSet;
        CAudioBlockPool* localPool = localSet.getPool(0);
        std::vector<TestSource*> sources;
        TestSink sink(&localSet);
        sink.setInputComboMode(CString(c.mode));
        for (int i = 0; i < c.links; ++i) {
            TestSource* src = new TestSource(&localSet);
            src->setOutputs({{0, 0, 0}});
            const double v = values[i];
            src->signal = {[v](std::int64_t) { return v; }};
            src->addOutputLink(&sink, 0, 0);
            sources.push_back(src);
        }
        // Each source makes one block that stays held by its link until the sink runs, so the made
        // count equals the link count.
        for (TestSource* src : sources) src->process();
        // The link blocks, all held by the sink's links.
        const std::uint32_t links = std::uint32_t(c.links);
        EXPECT_EQ(localPool->madeCount(), links);
        // Calling beginBlock and endBlock apart, rather than process, lets the test look at the
        // pool between the combination and the release.
        sink.beginBlock();
        // Folds and the result were made; every fold is back on the free
        // list already.
        EXPECT_EQ(localPool->madeCount(), links + c.made);
        EXPECT_EQ(std::uint32_t(freeBlockCount(localPool, kList512)), c.folded);
        const double* result = sink.mainPort()->channels[0]->block;
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(CAudioBlockPool::refCount(result), 1u);
        EXPECT_DOUBLE_EQ(result[0], c.expected);
        EXPECT_DOUBLE_EQ(result[511], c.expected);
        sink.endBlock();
        // After the block end every block of this case, link blocks included, is on the free list.
        EXPECT_EQ(std::uint32_t(freeBlockCount(localPool, kList512)), links + c.made);
        for (TestSource* src : sources) delete src;
    }
}

// B's channel claims latency 64 and its signal really lags by 64, so only delaying A's channel
// makes both inputs identical.
TEST_F(CAudioProcessBaseTest, EarlyChannelIsDelayedSoThatInputsLineUp) {
    // Both sources carry the same signal; B's is 64 samples later and says so.
    TestSource srcA(&set), srcB(&set);
    TestSink sink(&set);
    srcA.setOutputs({{0, 0, 0}});
    srcB.setOutputs({{1, 0, 64}});
    srcA.signal = {ramp};
    srcB.signal = {delayedRamp(64)};
    srcA.addOutputLink(&sink, 0, 0);
    srcB.addOutputLink(&sink, 0, 0);
    for (int block = 0; block < 4; ++block) {
        srcA.process();
        srcB.process();
        sink.process();
    }
    EXPECT_EQ(sink.inputLatency(), 64u);
    // Every record reports the aligned latency of 64, not the latency its own link declared.
    for (const CAudioChannelDesc& record : sink.mainPort()->records) EXPECT_EQ(record.latency, 64u);
    ASSERT_EQ(compCount(sink), 1u);
    const CAudioLinkComp* comp = sink.compList()[0];
    // Only channel 0, the earlier one, needs a delay line; the already late channel is left alone.
    EXPECT_EQ(comp->channel, 0);
    EXPECT_EQ(comp->delay->tapA().delay, 64);
    EXPECT_EQ(comp->delay->fadeLength(), 662);  // 15 ms at 44100 Hz
    ASSERT_EQ(sink.seen.size(), 2u);
    EXPECT_EQ(sink.seen[0].samples, sink.seen[1].samples);
    // Four blocks give 2048 samples; index 63 is still the silence of the delay line and index 64
    // the first ramp sample.
    EXPECT_EQ(sink.seen[0].samples[63], 0.0);
    EXPECT_EQ(sink.seen[0].samples[64], ramp(0));
    EXPECT_EQ(sink.seen[0].samples[2047], ramp(2047 - 64));
}

// Both links feed the pass's channel 0 with latencies 0 and 100; aligning before combining makes
// the sum exactly twice the delayed ramp.
TEST_F(CAudioProcessBaseTest, LinksIntoOneChannelAreAlignedBeforeTheyAreCombined) {
    TestSource srcA(&set), srcB(&set);
    TestPass pass(&set);
    TestSink sink(&set);
    srcA.setOutputs({{0, 0, 0}});
    srcB.setOutputs({{0, 0, 100}});
    srcA.signal = {ramp};
    srcB.signal = {delayedRamp(100)};
    srcA.addOutputLink(&pass, 0, 0);
    srcB.addOutputLink(&pass, 0, 0);
    pass.addOutputLink(&sink, 0, 0);
    for (int block = 0; block < 3; ++block) {
        srcA.process();
        srcB.process();
        pass.process();
        sink.process();
    }
    // The pass reports the aligned latency downstream.
    EXPECT_EQ(sink.mainPort()->channels[0]->latency, 100u);
    EXPECT_EQ(sink.inputLatency(), 100u);
    // The alignment happened in the pass, so the sink's single incoming channel needs no
    // compensation of its own.
    EXPECT_EQ(compCount(sink), 0u);
    const std::vector<double>& out = sink.seen[0].samples;
    for (std::int64_t n : {0, 99, 100, 511, 1000, 1535})
        EXPECT_EQ(out[std::size_t(n)], 2.0 * delayedRamp(100)(n)) << n;
}

TEST_F(CAudioProcessBaseTest, SteadyBlockCycleAllocatesNothing) {
    // Delayed channels (compensation on a shared block), a combined channel
    // and a pass-through.
    TestSource srcA(&set), srcB(&set);
    TestPass pass(&set);
    TestSink sinkA(&set), sinkB(&set);
    srcA.setOutputs({{0, 0, 0}, {1, 0, 0}});
    // Latency 48 on both of B's channels against 0 on A's forces compensation on each of the
    // pass's two channels.
    srcB.setOutputs({{0, 0, 48}, {1, 0, 48}});
    srcA.signal = {ramp, ramp};
    srcB.signal = {ramp, ramp};
    srcA.addOutputLink(&pass, 0, 0);
    srcA.addOutputLink(&sinkB, 0, 0);
    srcB.addOutputLink(&pass, 0, 0);
    pass.addOutputLink(&sinkA, 0, 0);
    // Recording is off so the sinks keep no growing sample vectors while the allocations are
    // counted.
    sinkA.record = sinkB.record = false;
    pass.setInputComboMode(CString("avg"));
    auto cycle = [&](int blocks) {
        for (int i = 0; i < blocks; ++i) {
            srcA.process();
            srcB.process();
            pass.process();
            sinkA.process();
            sinkB.process();
        }
    };
    // Three warm-up cycles let layouts, compensation lines and pool blocks be set up before
    // anything is measured.
    cycle(3);
    ASSERT_EQ(compCount(pass), 2u);
    // The pool's made count after warm-up; the steady cycles below must not raise it.
    const std::uint32_t made = pool->madeCount();
    {
        AudioAllocProbe probe;
        // 200 cycles with the probe active: any heap allocation or chunk growth in that span fails
        // the test.
        cycle(200);
        EXPECT_EQ(probe.mallocCount(), 0u);
        EXPECT_EQ(probe.chunkGrowth(), 0u);
    }
    EXPECT_EQ(pool->madeCount(), made);
}

TEST_F(CAudioProcessBaseTest, LayoutChangeTravelsDownstreamWithinOneBlock) {
    TestSource src(&set);
    TestPass pass(&set);
    TestSink sink(&set);
    src.setOutputs({{0, 0, 0}});
    src.signal = {ramp};
    src.addOutputLink(&pass, 0, 0);
    pass.addOutputLink(&sink, 0, 0);
    for (int i = 0; i < 2; ++i) {
        src.process();
        pass.process();
        sink.process();
    }
    const int passReconfigures = pass.reconfigureCount;
    const std::uint32_t passCounter = pass.inputChangeCounter();
    // Re-assigning the same layout changes nothing downstream.
    src.assignOutputLayout();
    EXPECT_EQ(pass.inputChangeCounter(), passCounter);

    // A new group only.
    src.setOutputs({{0, 5, 0}});
    // Setting a new layout raises the pass's change counter at once, before any block runs.
    EXPECT_GT(pass.inputChangeCounter(), passCounter);
    src.process();
    pass.process();
    sink.process();
    // Exactly one reconfigure for the change, made in the same cycle the new layout appeared.
    EXPECT_EQ(pass.reconfigureCount, passReconfigures + 1);
    // Once the block has run, the pass no longer reports pending input changes.
    EXPECT_FALSE(pass.inputsChanged());
    ASSERT_EQ(sink.mainPort()->channelCount, 1u);
    EXPECT_EQ(sink.mainPort()->records[0].group, 5u);

    // A second channel.
    src.setOutputs({{0, 5, 0}, {1, 5, 0}});
    src.signal = {ramp, ramp};
    src.process();
    pass.process();
    sink.process();
    EXPECT_EQ(pass.reconfigureCount, passReconfigures + 2);
    ASSERT_EQ(sink.mainPort()->channelCount, 2u);
    EXPECT_EQ(sink.mainPort()->records[0].group, 5u);
    EXPECT_EQ(sink.mainPort()->records[1].group, 5u);
    // Both channels of the new layout are delivered to the sink in that very cycle.
    EXPECT_EQ(sink.seen.size(), 2u);

    // Fewer channels: the record beyond the count is marked unused.
    src.setOutputs({{0, 5, 0}});
    src.signal = {ramp};
    src.process();
    pass.process();
    sink.process();
    EXPECT_EQ(sink.mainPort()->channelCount, 1u);
    EXPECT_EQ(sink.mainPort()->records[1].id, -1);
}

TEST_F(CAudioProcessBaseTest, RateChangeRemakesCompensationLines) {
    TestSource srcA(&set), srcB(&set);
    TestSink sink(&set);
    srcA.setOutputs({{0, 0, 0}}, 44100.0);
    srcB.setOutputs({{1, 0, 10}}, 44100.0);
    srcA.signal = srcB.signal = {ramp};
    srcA.addOutputLink(&sink, 0, 0);
    srcB.addOutputLink(&sink, 0, 0);
    srcA.process();
    srcB.process();
    sink.process();
    ASSERT_EQ(compCount(sink), 1u);
    const CAudioLinkComp* before = sink.compList()[0];
    EXPECT_EQ(before->delay->fadeLength(), 662);
    // A line that has run a block is no longer fresh.
    EXPECT_FALSE(before->delay->isFresh());

    // Reset makes the line fresh again.
    sink.reset();
    EXPECT_TRUE(sink.compList()[0]->delay->isFresh());

    srcA.setOutputs({{0, 0, 0}}, 48000.0);
    srcB.setOutputs({{1, 0, 10}}, 48000.0);
    srcA.process();
    srcB.process();
    sink.process();
    ASSERT_EQ(compCount(sink), 1u);
    EXPECT_EQ(sink.inputSampleRate(), 48000.0);
    // 15 ms at 48000 Hz is 720 samples, so the line was remade for the new rate rather than kept
    // at 662.
    EXPECT_EQ(sink.compList()[0]->delay->fadeLength(), 720);

    // Same latency on every channel: no compensation at all.
    srcB.setOutputs({{1, 0, 0}}, 48000.0);
    srcA.process();
    srcB.process();
    sink.process();
    EXPECT_EQ(compCount(sink), 0u);
    EXPECT_EQ(sink.inputLatency(), 0u);
}

TEST_F(CAudioProcessBaseTest, EmptiedPortIsRemovedButPortZeroStays) {
    TestSource src(&set);
    TestSink sink(&set);
    src.setOutputs({{0, 0, 0}});
    src.signal = {ramp};
    src.addOutputLink(&sink, 0, 0);
    // A second link into port 1 of the sink creates that port beside port 0.
    src.addOutputLink(&sink, 1, 0);
    src.process();
    sink.process();
    ASSERT_EQ(sink.ports().count(), 2);
    EXPECT_EQ(sink.findPort(1)->channelCount, 1u);

    src.removeOutputLink(&sink, 1, 0);
    EXPECT_EQ(src.outputLinkCount(), 1u);
    // Removing a link raises the sink's change counter, so the next rebuild sees it.
    EXPECT_GT(sink.inputChangeCounter(), 0u);
    // rebuildInputs reports true here because a change was pending.
    EXPECT_TRUE(sink.rebuildInputs());
    EXPECT_EQ(sink.ports().count(), 1);
    EXPECT_EQ(sink.findPort(1), nullptr);

    src.removeOutputLink(&sink, 0, 0);
    // With no link left, port 0 stays but its first input link slot is null.
    EXPECT_EQ(sink.inputLinkList()[0], nullptr);
    EXPECT_TRUE(sink.rebuildInputs());
    ASSERT_EQ(sink.ports().count(), 1);
    EXPECT_EQ(sink.mainPort()->channelCount, 0u);
    // The emptied main port keeps its records, marked unused by id -1.
    EXPECT_EQ(sink.mainPort()->records[0].id, -1);

    // Removing a connection that does not exist does nothing.
    src.removeOutputLink(&sink, 0, 0);
    EXPECT_EQ(src.outputLinkCount(), 0u);
}

TEST_F(CAudioProcessBaseTest, RemovingALinkDropsItsCompensationAtOnce) {
    TestSource srcA(&set), srcB(&set);
    TestSink sink(&set);
    srcA.setOutputs({{0, 0, 0}});
    srcB.setOutputs({{1, 0, 32}});
    srcA.signal = srcB.signal = {ramp};
    srcA.addOutputLink(&sink, 0, 0);
    srcB.addOutputLink(&sink, 0, 0);
    srcA.process();
    srcB.process();
    sink.process();
    ASSERT_EQ(compCount(sink), 1u);
    srcA.removeOutputLink(&sink, 0, 0);
    // The compensation entry goes with the link, before any rebuild or block.
    EXPECT_EQ(compCount(sink), 0u);
    sink.reset();  // must not touch the freed entry
    srcB.process();
    sink.process();
    // Only B's channel remains, so its 32 samples become the whole input latency with nothing to
    // compensate.
    EXPECT_EQ(sink.inputLatency(), 32u);
    EXPECT_EQ(sink.mainPort()->channelCount, 1u);
}

TEST_F(CAudioProcessBaseTest, DelegatingProcessRoutesUntilItHasOutputChildren) {
    TestSource src(&set);
    TestDelegate outer(&set);
    TestPass child(&set);
    TestSink sink(&set);
    src.setOutputs({{0, 3, 0}});
    src.signal = {ramp};
    src.keep = true;
    src.addOutputLink(&outer, 0, 0);
    outer.addOutputLink(&sink, 0, 0);
    EXPECT_FALSE(outer.isLeaf());
    ASSERT_EQ(outer.mainPort()->routes.count(), 1);
    // The route's link is the sink's own input link, which lets the sink read the source's block
    // without a copy.
    EXPECT_EQ(outer.routeTable()[0].link, sink.mainPort()->inputLinks[0]);

    src.process();
    outer.process();
    sink.process();
    // The route hands the source's block straight on.
    ASSERT_EQ(sink.seen.size(), 1u);
    EXPECT_EQ(sink.seen[0].block, src.kept[0]);
    EXPECT_EQ(sink.seen[0].refCount, 2u);  // the source's and the sink link's
    EXPECT_EQ(sink.mainPort()->records[0].group, 3u);
    // After the cycle the source is again the only holder of its block.
    EXPECT_EQ(CAudioBlockPool::refCount(src.kept[0]), 1u);

    // A latency change alone reaches the route's reader in the same block.
    src.setOutputs({{0, 3, 40}});
    src.process();
    outer.process();
    sink.process();
    // The new latency of 40 reaches the sink through the route in the same cycle it was set.
    EXPECT_EQ(sink.inputLatency(), 40u);
    EXPECT_EQ(sink.mainPort()->channels[0]->latency, 40u);

    // The first output child takes the connection over.
    outer.addOutputChild(&child);
    EXPECT_EQ(outer.mainPort()->routes.count(), 0);
    EXPECT_EQ(outer.routeTable()[0].link, nullptr);
    ASSERT_EQ(child.outputLinkCount(), 1u);
    // The child now owns the outgoing connection to the sink, and the sink's only input link is
    // the child's.
    EXPECT_EQ(child.outputConnections()[0].dest, &sink);
    ASSERT_EQ(sink.mainPort()->inputLinks.count(), 1);
    EXPECT_EQ(sink.mainPort()->inputLinks[0], child.outputLink(0));

    // Without children the route comes back.
    outer.removeOutputChild(&child);
    EXPECT_EQ(child.outputLinkCount(), 0u);
    EXPECT_EQ(outer.mainPort()->routes.count(), 1);
    ASSERT_EQ(sink.mainPort()->inputLinks.count(), 1);
    // The restored route is again the link the sink reads from.
    EXPECT_EQ(sink.mainPort()->inputLinks[0], outer.mainPort()->routes[0].link);
    src.process();
    outer.process();
    sink.process();
    EXPECT_EQ(sink.seen[0].block, src.kept[0]);
}

// A delegating process reads nothing itself: the last route of each channel
// takes its input reference over, so a reader holds the block's only other
// reference. The flattened routes and the block-end release list must follow
// every rewiring made between blocks.
TEST_F(CAudioProcessBaseTest, RoutesHandInputReferencesOnAcrossRewiring) {
    TestSource src(&set), extra(&set);
    TestDelegate outer(&set);
    TestSink sinkA(&set), sinkB(&set), sinkC(&set);
    const std::vector<double> gains = {1.0, -1.0, 2.0};
    // Three signals are set up front so that the third channel, added by a later step, already has
    // a signal.
    for (double g : gains) src.signal.push_back([g](std::int64_t n) { return g * ramp(n); });
    src.setOutputs({{0, 0, 0}, {1, 0, 0}});
    extra.setOutputs({{0, 0, 0}});
    extra.signal = {[](std::int64_t) { return 0.5; }};
    src.addOutputLink(&outer, 0, 0);
    outer.routePort(0, &sinkA, 0);
    outer.routePort(0, &sinkB, 0);

    // Each step rewires between blocks, then runs one cycle and states which sinks read, in what
    // order, how many channels they see and what the extra link adds to channel 0.
    struct Step {
        const char* name;
        std::function<void()> rewire;
        std::vector<TestSink*> readers;  // in run order
        std::uint32_t channels;
        double added;  // by the second link into channel 0
    };
    const std::vector<Step> steps = {
        {"two routes", [] {}, {&sinkA, &sinkB}, 2, 0.0},
        {"a route removed", [&] { outer.unroutePort(0, &sinkB, 0); }, {&sinkA}, 2, 0.0},
        {"a route added", [&] { outer.routePort(0, &sinkC, 0); }, {&sinkA, &sinkC}, 2, 0.0},
        {"a third channel", [&] { src.setOutputs({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}); }, {&sinkA, &sinkC}, 3, 0.0},
        // Two links into channel 0: the combined record is handed on.
        {"a second link", [&] { extra.addOutputLink(&outer, 0, 0); }, {&sinkA, &sinkC}, 3, 0.5},
        {"the second link removed", [&] { extra.removeOutputLink(&outer, 0, 0); }, {&sinkA, &sinkC}, 3, 0.0},
        {"the input relinked",
         [&] {
             src.removeOutputLink(&outer, 0, 0);
             src.addOutputLink(&outer, 0, 0);
         },
         {&sinkA, &sinkC}, 3, 0.0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.rewire();
        // The source's position before this cycle, so the expected values refer to the first
        // sample of the block made now.
        const std::int64_t first = src.position;
        src.process();
        extra.process();
        outer.process();
        for (std::size_t r = 0; r < step.readers.size(); ++r) {
            TestSink* sink = step.readers[r];
            sink->process();
            ASSERT_EQ(sink->seen.size(), step.channels);
            for (std::uint32_t k = 0; k < step.channels; ++k) {
                SCOPED_TRACE(k);
                const std::vector<double>& samples = sink->seen[k].samples;
                ASSERT_GE(samples.size(), 512u);
                const double added = k == 0 ? step.added : 0.0;
                // samples.size() - 512 indexes the first sample of the latest block; for the
                // second-link step, channel 0 expects ramp(first) + 0.5.
                EXPECT_EQ(samples[samples.size() - 512], gains[k] * ramp(first) + added);
                EXPECT_EQ(samples.back(), gains[k] * ramp(first + 511) + added);
                // Held by this reader and by the readers still to run.
                EXPECT_EQ(sink->seen[k].refCount, std::uint32_t(step.readers.size() - r));
            }
        }
        // Every block made is back on the free list: nothing was kept or
        // released twice.
        EXPECT_EQ(std::uint32_t(freeBlockCount(pool, kList512)), pool->madeCount());
    }
}

TEST_F(CAudioProcessBaseTest, RouteFromAnotherPortStaysWhileRouted) {
    TestSource src(&set);
    TestDelegate outer(&set);
    TestSink sink(&set);
    src.setOutputs({{0, 0, 0}});
    src.signal = {ramp};
    // The route into port 1 is made before any link reaches port 1.
    outer.routePort(1, &sink, 0);
    src.addOutputLink(&outer, 1, 0);
    src.process();
    outer.process();
    sink.process();
    ASSERT_EQ(sink.seen.size(), 1u);
    EXPECT_EQ(sink.seen[0].samples[5], ramp(5));

    // Port 1 without links but with a route stays; without both it goes.
    src.removeOutputLink(&outer, 1, 0);
    // Port 1 has lost its link but still has a route, so the rebuild keeps it with zero channels.
    outer.rebuildInputs();
    ASSERT_NE(outer.findPort(1), nullptr);
    EXPECT_EQ(outer.findPort(1)->channelCount, 0u);
    const std::uint32_t counter = outer.inputChangeCounter();
    outer.unroutePort(1, &sink, 0);
    // Unrouting raises the change counter by exactly one and takes the route's link out of the
    // sink.
    EXPECT_EQ(outer.inputChangeCounter(), counter + 1);
    EXPECT_EQ(sink.mainPort()->inputLinks.count(), 0);
    outer.rebuildInputs();
    // With neither links nor routes, the next rebuild removes port 1.
    EXPECT_EQ(outer.findPort(1), nullptr);
}

TEST_F(CAudioProcessBaseTest, UnlinkRemovesEveryConnectionAndRoute) {
    TestSource src(&set);
    TestDelegate outer(&set);
    TestSink sinkA(&set), sinkB(&set);
    src.setOutputs({{0, 0, 0}});
    src.addOutputLink(&sinkA, 0, 0);
    src.addOutputLink(&sinkB, 2, 0);
    // A route from the delegate's port 0 into the sink's port 1, so unlink has to clear routes as
    // well as links.
    outer.routePort(0, &sinkA, 1);
    src.unlink();
    outer.unlink();
    EXPECT_EQ(src.outputLinkCount(), 0u);
    EXPECT_EQ(outer.mainPort()->routes.count(), 0);
    for (TestSink* sink : {&sinkA, &sinkB}) {
        EXPECT_EQ(sink->inputLinkList()[0], nullptr);
        for (const CAudioProcessPort* port : sink->ports()) EXPECT_EQ(port->inputLinks.count(), 0);
    }
}

TEST_F(CAudioProcessBaseTest, FindInputChannelByChannelAndGroup) {
    TestSource src(&set);
    TestSink sink(&set);
    src.setOutputs({{0, 1, 0}, {2, 7, 0}});
    src.signal = {ramp, ramp};
    src.addOutputLink(&sink, 0, 0);
    src.process();
    sink.process();
    CAudioChannelDesc** out = nullptr;
    // Arguments are port 0, channel id 2 and group 7; the slot found is the second channel, and
    // out receives the same slot.
    CAudioChannelDesc** slot = sink.findInputChannel(&out, 0, 2, 7);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(out, slot);
    EXPECT_EQ(slot, &sink.mainPort()->channels[1]);
    // The same id in group 1 does not match, and out is reset to null.
    EXPECT_EQ(sink.findInputChannel(&out, 0, 2, 1), nullptr);
    EXPECT_EQ(out, nullptr);
    // Port 3 does not exist, so the lookup fails there too.
    EXPECT_EQ(sink.findInputChannel(&out, 3, 0, 1), nullptr);
    // A null out pointer is accepted; id 0 in group 1 is the first channel.
    EXPECT_EQ(sink.findInputChannel(nullptr, 0, 0, 1), &sink.mainPort()->channels[0]);
}

TEST_F(CAudioProcessBaseTest, LeafRefusesASeventeenthConnection) {
    TestSource src(&set);
    TestSink sink(&set);
    // The loop tries ports 0 to 16; only the first sixteen connections are taken.
    for (std::uint32_t i = 0; i < 17; ++i) src.addOutputLink(&sink, i, 0);
    EXPECT_EQ(src.outputLinkCount(), 16u);
    EXPECT_EQ(sink.ports().count(), 16);
    // Detaches all sixteen links before the two processes go out of scope.
    src.unlink();
}
