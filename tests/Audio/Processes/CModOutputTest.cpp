#include <gtest/gtest.h>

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

}  // namespace
