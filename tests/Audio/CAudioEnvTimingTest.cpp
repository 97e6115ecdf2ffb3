#include <gtest/gtest.h>

#include <cstdint>

#include "Audio/CAudioEnv.h"

// The audio graph's side of the audio environment: sample rate, stream time,
// block end time and the visualisation frame rate hand-over.

TEST(CAudioEnvTiming, StartsWithItsDefaults) {
    CAudioEnv env;
    EXPECT_FALSE(env.isProcessingActive());
    EXPECT_EQ(env.sampleRate, 44100.0);
    EXPECT_EQ(env.latency, 0u);
    EXPECT_EQ(env.streamTime, 0.0);
    EXPECT_EQ(env.blockEndTime, 0.0);
    EXPECT_EQ(env.vizFrameRate, 30.0);
    EXPECT_EQ(env.requestedVizFrameRate, 30.0);
}

TEST(CAudioEnvTiming, SameSampleRateTakesNoLock) {
    CAudioEnv env;
    // With the lock held elsewhere, an unchanged rate must return at once.
    ASSERT_TRUE(env.handoffLock.tryLock());
    EXPECT_FALSE(env.setSampleRate(44100.0));
    env.handoffLock.unlock();
    EXPECT_TRUE(env.setSampleRate(48000.0));
    EXPECT_FALSE(env.handoffLock.isLocked());
    EXPECT_EQ(env.sampleRate, 48000.0);
}

TEST(CAudioEnvTiming, StreamTimeAdvancesBySubBlocks) {
    CAudioEnv env;
    env.setSampleRate(48000.0);
    for (int i = 0; i < 375; ++i) env.advanceStreamTime(128);
    EXPECT_NEAR(env.streamTime, 1.0, 1e-12);
}

TEST(CAudioEnvTiming, RequestedFrameRateWaitsForTheNextHostBlock) {
    CAudioEnv env;
    env.setSampleRate(1000.0);
    auto hostBlock = [&](const std::uint32_t* subBlocks, int n, double requestAfterFirst) {
        for (int i = 0; i < n; ++i) {
            if (i == 0) {
                CAudioSpinLockGuard guard(env.handoffLock);
                env.beginHostBlockLocked(subBlocks[0]);
            }
            if (i == 0 && requestAfterFirst > 0.0) env.requestVizFrameRate(requestAfterFirst);
            env.advanceStreamTime(subBlocks[i]);
        }
    };
    const std::uint32_t first[] = {100, 250};
    hostBlock(first, 2, 60.0);
    // Requested during the block: not yet in effect.
    EXPECT_EQ(env.vizFrameRate, 30.0);
    EXPECT_EQ(env.requestedVizFrameRate, 60.0);
    EXPECT_DOUBLE_EQ(env.readBlockEndTime(), 0.1);  // end of the first sub-block

    const std::uint32_t second[] = {50};
    hostBlock(second, 1, 0.0);
    EXPECT_EQ(env.vizFrameRate, 60.0);
    EXPECT_DOUBLE_EQ(env.readBlockEndTime(), 0.35 + 0.05);
    EXPECT_DOUBLE_EQ(env.streamTime, 0.4);
}
