#include <gtest/gtest.h>

#include "Audio/Processes/CModNode.h"
#include "Audio/AudioProcessTestSupport.h"

namespace {

class CModNodeTest : public ::testing::Test {
protected:
    CAudioBlockPoolSet set;
};

TEST_F(CModNodeTest, EveryInputChannelReachesEveryOutputLinkByReference) {
    TestSource src(&set);
    src.keep = true;
    auto* node = new CModNode();
    node->setPools(&set, set.getPool(0));
    TestSink a(&set), b(&set);
    src.setOutputs({{0, 3, 7}, {1, 4, 7}});
    src.signal = {ramp, ramp};
    src.addOutputLink(node, 0, 0);
    node->addOutputLink(&a, 0, 0);
    node->addOutputLink(&b, 0, 0);
    for (int i = 0; i < 2; ++i) {
        a.seen.clear();
        b.seen.clear();
        src.process();
        node->process();
        a.process();
        b.process();
    }
    for (TestSink* sink : {&a, &b}) {
        ASSERT_EQ(sink->seen.size(), 2u);
        for (std::size_t j = 0; j < 2; ++j) {
            EXPECT_EQ(sink->seen[j].block, src.kept[j]);
            // The source's copy and both sinks (the first sink has given its
            // reference back when the second one looks).
            EXPECT_EQ(sink->seen[j].refCount, sink == &a ? 3u : 2u);
        }
        // The node passes each channel's group and latency on.
        const CAudioProcessPort* port = sink->mainPort();
        EXPECT_EQ(port->records[0].group, 3u);
        EXPECT_EQ(port->records[1].group, 4u);
        EXPECT_EQ(port->records[0].latency, 7u);
    }

    // No output link: the blocks are given back.
    node->unlink();
    src.process();
    node->process();
    EXPECT_EQ(CAudioBlockPool::refCount(src.kept[0]), 1u);
    src.unlink();
    delete node;
}

}  // namespace
