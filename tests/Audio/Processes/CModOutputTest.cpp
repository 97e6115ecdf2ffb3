#include <gtest/gtest.h>

#include <string>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/Processes/CModOutput.h"
#include "Audio/AudioProcessTestSupport.h"

namespace {

TEST(CModOutputTest, PublishesTheGraphLatencyWhenItsInputsChange) {
    CAudioBlockPoolSet set;
    CAudioEnv env;
    CAudioProcessContext context{&env, &set, nullptr, nullptr};
    TestSource src(&set);
    auto* output = new CModOutput();
    output->setPools(&set, set.getPool(0));
    output->setContext(&context);
    EXPECT_FALSE(output->output64);
    EXPECT_FALSE(output->outputInterleaved);
    EXPECT_EQ(output->outputChannelCount, 0);

    src.setOutputs({{0, 0, 12}, {1, 0, 30}});
    src.addOutputLink(output, 0, 0);
    auto block = [&] {
        src.process();
        output->beginBlock();
        output->endBlock();
    };
    block();
    EXPECT_EQ(env.latency, 30u);

    // Only a change of the inputs writes it.
    env.latency = 99;
    block();
    EXPECT_EQ(env.latency, 99u);
    src.setOutputs({{0, 0, 4}, {1, 0, 0}});
    block();
    EXPECT_EQ(env.latency, 4u);

    // Without a context nothing is written, and nothing fails.
    output->setContext(nullptr);
    src.setOutputs({{0, 0, 8}});
    block();
    EXPECT_EQ(env.latency, 4u);

    src.unlink();
    delete output;
}

// The instance writes and releases the output's blocks itself only while the
// main port's channels are the output channels in order, each delivered by
// one link, and nothing else is held; the form follows every change of the
// links and of the count asked for, and every block goes back to the pool.
TEST(CModOutputTest, DirectBlockFollowsTheLinksAndTheCount) {
    CAudioBlockPoolSet set;
    CAudioBlockPool* pool = set.getPool(0);
    TestSource a(&set), b(&set);
    auto* output = new CModOutput();
    output->setPools(&set, pool);
    bool bLinked = false;
    // One block: the direct form when offered (each channel's block released
    // as the instance does), else beginBlock and endBlock. Afterwards no
    // input descriptor holds a block.
    auto block = [&](std::int32_t count, std::uint32_t length) {
        a.process();
        if (bLinked) b.process();
        CAudioChannelDesc* const* direct = output->beginDirectBlock(count, length);
        if (direct) {
            EXPECT_EQ(output->blockLength(), 512u);
            for (std::int32_t c = 0; c < count; ++c) {
                EXPECT_EQ(direct[c], output->mainPort()->channels[c]);
                EXPECT_EQ(direct[c]->id, c);
                EXPECT_NE(direct[c]->block, nullptr);
                CAudioBlockPool::release(direct[c]->block);
                direct[c]->block = nullptr;
            }
        } else {
            output->beginBlock();
            output->endBlock();
        }
        for (CAudioProcessLink* const* link = output->inputLinkList(); *link; ++link) {
            for (std::uint32_t k = 0; k < (*link)->layout.count; ++k) {
                EXPECT_EQ((*link)->layout.descs[k].block, nullptr);
            }
        }
        return direct != nullptr;
    };
    struct Step {
        const char* change;
        std::int32_t count;
        std::uint32_t length;
        bool direct;
    };
    // The first block after a link change rebuilds the inputs (never direct).
    const Step steps[] = {
        {"stereo", 2, 512, false}, {"", 2, 512, true},    {"", 2, 64, true},   {"", 1, 512, false},
        {"", 3, 512, false},       {"", 2, 513, false},   {"", 2, 512, true},  {"second link", 2, 512, false},
        {"", 2, 512, false},       {"unlink second", 2, 512, false}, {"", 2, 512, true}, {"reversed", 2, 512, false},
        {"", 2, 512, false},       {"mono", 1, 512, false}, {"", 1, 512, true}, {"", 2, 512, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << '"' << step.change << "\" count " << step.count << " length " << step.length);
        const std::string change = step.change;
        if (change == "stereo") {
            a.setOutputs({{0, 0, 0}, {1, 0, 0}});
            a.addOutputLink(output, 0, 0);
        } else if (change == "second link") {
            // A second link delivers channel 0 too: the port combines it.
            b.setOutputs({{0, 0, 0}});
            b.addOutputLink(output, 0, 0);
            bLinked = true;
        } else if (change == "unlink second") {
            b.unlink();
            bLinked = false;
        } else if (change == "reversed") {
            // The link's descriptors in the other order than the port's.
            a.setOutputs({{1, 0, 0}, {0, 0, 0}});
        } else if (change == "mono") {
            a.setOutputs({{0, 0, 0}});
        }
        EXPECT_EQ(block(step.count, step.length), step.direct);
    }
    a.unlink();
    EXPECT_EQ(std::uint32_t(freeBlockCount(pool, 7)), pool->madeCount());
    delete output;
}

}  // namespace
