#pragma once

#include <cstdint>

class CDSPModDelayBase;

// One tap of a delay line: its delay and gain, and the raised-cosine crossfade
// that moves it from a previous delay (and gain) to the current one. While a
// fade runs, the old side's weight is weight + 0.5 and the new side's
// 0.5 - weight, the weight following w(m) = 0.5 cos(pi m / N) by the
// recurrence w' = stepFactor * w - previousWeight.
struct CDSPModDelayTap {
    CDSPModDelayBase* owner = nullptr;
    std::int32_t delay = 0;           // current delay (the target while fading)
    std::int32_t previousDelay = 0;   // delay being faded out
    std::int32_t pendingDelay = -1;   // delay to fade to when the running fade ends; -1 = none
    double gain = 0.5;
    double previousGain = 0.5;        // gain being faded out
    double pendingGain = -1.0;        // gain for the next fade; negative = none
    std::uint8_t fading = 0;
    double weight = 0.5;
    double previousWeight = 0.0;
    double stepFactor = 0.0;
    std::int32_t remaining = 0;       // samples left in the running fade

    // Starts the weights of a fade over fadeLength samples.
    void startWeights(std::int32_t fadeLength);
    // Starts the next fade of a tap that is fading: takes over a pending
    // gain, restarts the weights and lets the line fit its ring.
    void startNextFade();
    // Moves the running fade on by n samples; at its end it starts a fade to
    // what is pending, or ends fading.
    void advanceFade(std::int32_t n);
};
