/*
 * Tests the crossfade of a modulated-delay tap. startWeights must set up weights that a two-term
 * recurrence carries along half a cosine from 0.5 to -0.5 over n steps. advanceFade counts
 * `remaining` down and, at zero, either stops or starts a new fade toward a pending delay or gain.
 * The tap's fields are set directly, with a CDSPModDelay attached as owner.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "Audio/CAudioBlockPoolSet.h"
#include "Audio/CDSPModDelay.h"

// The recurrence gives w(m) = 0.5 cos(pi m / N) without a cosine per sample.
TEST(CDSPModDelayTap, WeightsFollowTheHalfCosine) {
    // With n = 1 the weight goes from 0.5 to -0.5 in a single step.
    for (int n : {1, 2, 7, 662, 1440}) {
        CDSPModDelayTap tap;
        tap.startWeights(n);
        EXPECT_EQ(tap.remaining, n);
        double w = tap.weight, pw = tap.previousWeight;
        for (int m = 0; m <= n; ++m) {
            ASSERT_NEAR(w, 0.5 * std::cos(std::numbers::pi * m / n), 1e-10) << n << " " << m;
            double next = tap.stepFactor * w - pw;
            pw = w;
            w = next;
        }
    }
}

// What the end of a fade leads to, depending on what is waiting.
TEST(CDSPModDelayTap, FadeEndStartsWhatIsPendingOrStops) {
    CAudioBlockPoolSet set;
    // Its last argument, 100, is the fade length the cases expect `remaining` to restart from.
    std::unique_ptr<CDSPModDelay> line(new CDSPModDelay(set.getPool(0), 1024, 100, 0.0, false, 100));
    struct Case {
        std::int32_t pendingDelay;
        double pendingGain;
        bool fadesAgain;
        std::int32_t delay, previousDelay;
        double gain, previousGain;
    };
    // A pendingDelay of -1 and a negative pendingGain mean nothing is waiting. A new fade starts
    // from the values held when the old one ended, so previousGain becomes 0.5, not 0.3.
    const Case cases[] = {
        {-1, -1.0, false, 40, 10, 0.5, 0.5},  // nothing waiting: the fade ends
        {70, -1.0, true, 70, 40, 0.5, 0.5},   // a waiting delay: fade from 40 to 70
        {-1, 0.8, true, 40, 40, 0.8, 0.5},    // only a gain: same delay on both sides
        {70, 0.8, true, 70, 40, 0.8, 0.5},
    };
    for (const Case& c : cases) {
        CDSPModDelayTap tap;
        tap.owner = line.get();
        tap.fading = 1;
        tap.delay = 40;
        tap.previousDelay = 10;
        tap.gain = 0.5;
        tap.previousGain = 0.3;
        tap.pendingDelay = c.pendingDelay;
        tap.pendingGain = c.pendingGain;
        tap.remaining = 30;
        tap.weight = -0.2;

        // 29 of the 30 samples leave one, so the fade is still running; the next single sample
        // ends it.
        tap.advanceFade(29);
        EXPECT_EQ(tap.remaining, 1);
        EXPECT_TRUE(tap.fading);
        tap.advanceFade(1);
        EXPECT_EQ(tap.fading != 0, c.fadesAgain);
        if (c.fadesAgain) {
            EXPECT_EQ(tap.delay, c.delay);
            EXPECT_EQ(tap.previousDelay, c.previousDelay);
            EXPECT_EQ(tap.gain, c.gain);
            EXPECT_EQ(tap.previousGain, c.previousGain);
            EXPECT_EQ(tap.pendingDelay, -1);
            EXPECT_LT(tap.pendingGain, 0.0);
            EXPECT_EQ(tap.remaining, 100);
            // A new fade restarts the weights at the top of the half cosine.
            EXPECT_EQ(tap.weight, 0.5);
        } else {
            EXPECT_EQ(tap.delay, 40);
        }
    }
}
