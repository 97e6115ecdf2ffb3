// The audio-side endpoint without its message link: what the instance asks
// of it is counted and answered from the data provider.

#include <gtest/gtest.h>

#include "Audio/CAudioInterfaceBase.h"
#include "Plugin/WrapperTestSupport.h"

using wrappertest::CTestAudioWrapper;
using wrappertest::takeErrorText;

TEST(CAudioInterfaceBase, AnswersFromTheProviderOrDefaults) {
    CTestAudioWrapper w;
    ASSERT_EQ(takeErrorText(w.init()), "");
    CAudioInterfaceBase* base = w.interfaceBase;
    ASSERT_NE(base, nullptr);
    // As the instance's undo list it writes through the instance's
    // collector and keeps the data set's "undo-count-max".
    EXPECT_EQ(base->collector, w.collector());
    EXPECT_EQ(base->maxCount, 32);

    // Without a provider: 1 in, 1 out, no sidechain.
    base->updateIoChannelCounts(3);
    EXPECT_EQ(base->ioChannelCountCalls.count, 1);
    EXPECT_EQ(base->ioChannelCountCalls.lastClient, 3);
    EXPECT_EQ(base->lastIoCounts[0], 1u);
    EXPECT_EQ(base->lastIoCounts[1], 1u);
    EXPECT_EQ(base->lastIoCounts[2], 0u);

    w.postInit();
    w.setSampleRate(96000.0);
    EXPECT_EQ(base->sampleRateCalls.lastClient, -1);
    EXPECT_EQ(base->lastSampleRate, 96000.0);
    const std::uint32_t sequence = base->sampleRateSequence;
    base->updateSampleRate(2);
    EXPECT_EQ(base->sampleRateSequence, sequence + 1);

    w.configureBuses(2, 2, true);
    EXPECT_EQ(base->lastIoCounts[0], 2u);
    EXPECT_EQ(base->lastIoCounts[1], 2u);
    base->exportSlotNames(5);
    base->clearClient();
    EXPECT_EQ(base->exportSlotNameCalls.lastClient, 5);
    EXPECT_EQ(base->clearClientCalls.lastClient, -1);
}
