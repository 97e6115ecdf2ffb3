#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Audio/CAudioProcessPort.h"
#include "Audio/Processes/CModDualMono.h"
#include "Audio/ProcessRoutingTestSupport.h"

namespace {

using namespace graphtest;
using namespace routetest;

constexpr std::uint32_t kDualMonoLen = 32;

// A source feeds the dual-mono process at "plugin.dm"; its outputs reach
// one sink (two with a second output link).
class CModDualMonoTest : public RoutingFixture {
protected:
    void TearDown() override {
        if (source) source->unlink();
        if (dm) dm->unlink();
        delete dm;
        dm = nullptr;
        source.reset();
        sink.reset();
        sink2.reset();
        RoutingFixture::TearDown();
    }
    void make(const char* def, std::initializer_list<TestChannelSpec> channels, bool twoSinks = false) {
        CAudioProcessBase* slot = nullptr;
        ASSERT_EQ(takeErrorLines(build(&slot, def, CString("plugin.dm"))), "");
        dm = dynamic_cast<CModDualMono*>(slot);
        ASSERT_NE(dm, nullptr);
        source = std::make_unique<TestSource>(&poolSet);
        source->setBlockLength(kDualMonoLen);
        source->keep = true;
        sink = std::make_unique<TestSink>(&poolSet);
        source->addOutputLink(dm, 0, 0);
        dm->addOutputLink(sink.get(), 0, 0);
        if (twoSinks) {
            sink2 = std::make_unique<TestSink>(&poolSet);
            dm->addOutputLink(sink2.get(), 0, 0);
        }
        source->setOutputs(channels);
        source->signal = {ramp, negRamp, [](std::int64_t n) { return 10.0 * ramp(n); }};
    }
    void run(int blocks = 1) {
        for (int i = 0; i < blocks; ++i) {
            sink->seen.clear();
            source->process();
            dm->process();
            sink->process();
            if (sink2) {
                sink2->seen.clear();
                sink2->process();
            }
        }
    }
    // The source block of input k in the last block at output j of the sink.
    void expectRouted(std::vector<int> inputOfOutput) {
        ASSERT_EQ(sink->seen.size(), inputOfOutput.size());
        for (std::size_t j = 0; j < inputOfOutput.size(); ++j) {
            EXPECT_EQ(sink->seen[j].channel, std::int32_t(j));
            EXPECT_EQ(sink->seen[j].block, source->kept[std::size_t(inputOfOutput[j])]) << "output " << j;
        }
    }
    void setSwap(double value) { setParam("plugin.dm.lr-swap", value); }

    CModDualMono* dm = nullptr;
    std::unique_ptr<TestSource> source;
    std::unique_ptr<TestSink> sink;
    std::unique_ptr<TestSink> sink2;
};

TEST_F(CModDualMonoTest, MonoInputFeedsTwoOutputsWithOneBlock) {
    make("audio.dualMono", {{0, 0, 0}});
    run(2);
    EXPECT_EQ(dm->outputCount(), 2);
    expectRouted({0, 0});
    // Held by the source's copy and by both channels of the sink's link.
    EXPECT_EQ(sink->seen[0].refCount, 3u);
    EXPECT_EQ(dm->output(1).id, 1);
}

TEST_F(CModDualMonoTest, StereoIsRoutedInGroupZeroWithTheInputLatency) {
    make("audio.dualMono", {{0, 2, 9}, {1, 5, 9}, {2, 1, 9}});
    run(2);
    expectRouted({0, 1, 2});
    const CAudioProcessPort* port = sink->mainPort();
    ASSERT_EQ(port->channelCount, 3u);
    for (std::uint32_t j = 0; j < 3; ++j) {
        EXPECT_EQ(port->records[j].group, 0u);
        EXPECT_EQ(port->records[j].latency, 9u);
    }
}

TEST_F(CModDualMonoTest, SwapExchangesTheFirstTwoOutputsAndNeverAccumulates) {
    make("audio.dualMono", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, true);
    run();
    expectRouted({0, 1, 2});
    setSwap(1.0);
    run();
    expectRouted({1, 0, 2});
    ASSERT_EQ(sink2->seen.size(), 3u);
    EXPECT_EQ(sink2->seen[0].block, source->kept[1]);
    // Source copy, two sinks.
    EXPECT_EQ(sink->seen[0].refCount, 3u);

    // A layout change rebuilds the map; the swap stays applied once.
    source->setOutputs({{0, 0, 0}, {1, 0, 0}});
    run();
    expectRouted({1, 0});
    setSwap(0.6);  // still rounds to 1
    run();
    expectRouted({1, 0});
    setSwap(0.4);
    run();
    expectRouted({0, 1});
}

TEST_F(CModDualMonoTest, SwapOfAMonoInputKeepsBothOutputsOnIt) {
    make("audio.dualMono", {{0, 0, 0}});
    setSwap(1.0);
    run(2);
    expectRouted({0, 0});
    source->setOutputs({{0, 0, 0}, {1, 0, 0}});
    run();
    expectRouted({1, 0});
}

TEST_F(CModDualMonoTest, ALayoutChangeBetweenMonoAndStereoKeepsEveryOutputFed) {
    // Each change of the channel map decides anew which output hands on the
    // input's own reference: a stale choice would empty a channel before a
    // later output reads it, or keep a reference that is never given back.
    make("audio.dualMono", {{0, 0, 0}, {1, 0, 0}});
    run();
    expectRouted({0, 1});
    EXPECT_EQ(sink->seen[0].refCount, 2u);
    source->setOutputs({{0, 0, 0}});
    run(2);
    expectRouted({0, 0});
    EXPECT_EQ(sink->seen[0].refCount, 3u);
    source->setOutputs({{0, 0, 0}, {1, 0, 0}});
    run(2);
    expectRouted({0, 1});
    EXPECT_EQ(sink->seen[0].refCount, 2u);
    EXPECT_EQ(sink->seen[1].refCount, 2u);
}

TEST_F(CModDualMonoTest, EveryInputBlockIsGivenBackAtTheBlockEnd) {
    // The outputs take their inputs' references over, so the end of the
    // block skips the channels they carry; a channel that reaches the link
    // but no output (one more than the port holds) must still be given
    // back, also after the layout shrinks and grows again.
    const std::initializer_list<TestChannelSpec> wide = {
        {0, 0, 0},  {1, 0, 0},  {2, 0, 0},  {3, 0, 0},  {4, 0, 0},  {5, 0, 0},  {6, 0, 0},  {7, 0, 0},  {8, 0, 0},
        {9, 0, 0},  {10, 0, 0}, {11, 0, 0}, {12, 0, 0}, {13, 0, 0}, {14, 0, 0}, {15, 0, 0}, {16, 0, 0}};
    static_assert(CAudioProcessPort::kMaxChannels == 16 && CModDualMono::kMaxOutputs == 16,
                  "one channel more than the port and the outputs");
    make("audio.dualMono", {{0, 0, 0}});
    const auto expectOnlySourceHolds = [this](std::size_t channels) {
        ASSERT_EQ(source->kept.size(), channels);
        for (std::size_t c = 0; c < channels; ++c) {
            EXPECT_EQ(CAudioBlockPool::refCount(source->kept[c]), 1u) << "channel " << c;
        }
    };
    for (int round = 0; round < 2; ++round) {
        source->setOutputs(wide);
        run(2);
        EXPECT_EQ(dm->outputCount(), CModDualMono::kMaxOutputs);
        EXPECT_EQ(sink->seen.size(), std::size_t(CModDualMono::kMaxOutputs));
        expectOnlySourceHolds(wide.size());
        source->setOutputs({{0, 0, 0}, {1, 0, 0}});
        run(2);
        expectOnlySourceHolds(2);
    }
}

TEST_F(CModDualMonoTest, WithoutParameterNothingIsSwapped) {
    make("audio.dualMonoFixed", {{0, 0, 0}, {1, 0, 0}});
    run(2);
    expectRouted({0, 1});
}

}  // namespace
