/*
 * Runs a tap's raised-cosine crossfade: startWeights seeds the cosine recurrence, and advanceFade
 * counts samples down. At zero, advanceFade either chains a fade to a pending delay or gain, or
 * ends fading and lets the owning line reselect its mode and refit its ring.
 */
#include "Audio/CDSPModDelayTap.h"

#include <cmath>
#include <numbers>

#include "Audio/CDSPModDelayBase.h"

void CDSPModDelayTap::startWeights(std::int32_t fadeLength) {
    const double step = std::numbers::pi / double(fadeLength);
    remaining = fadeLength;
    weight = 0.5;
    // Seeds w(-1) = 0.5 cos(step), so the first recurrence step gives 2cos(step)*0.5 -
    // 0.5cos(step) = 0.5 cos(step) = w(1).
    previousWeight = 0.5 * std::sin(std::numbers::pi / 2.0 - step);
    stepFactor = 2.0 * std::cos(step);
}

void CDSPModDelayTap::startNextFade() {
    previousGain = gain;
    if (pendingGain >= 0.0) {
        gain = pendingGain;
        pendingGain = -1.0;
    }
    startWeights(owner->fadeLength());
    owner->fitRing();
}

void CDSPModDelayTap::advanceFade(std::int32_t n) {
    remaining -= n;
    if (remaining > 0) return;
    if (pendingDelay != -1) {
        previousDelay = delay;
        delay = pendingDelay;
        pendingDelay = -1;
        startNextFade();
    } else if (pendingGain >= 0.0) {
        // A gain-only change fades between two reads at the same delay, from the old gain to the
        // pending one.
        previousDelay = delay;
        startNextFade();
    } else {
        fading = 0;
        owner->chooseMode();
        owner->fitRing();
    }
}
