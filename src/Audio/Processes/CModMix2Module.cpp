#include "Audio/Processes/CModMix2Module.h"

#include <cmath>

#include "Audio/Processes/CModMix2.h"

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDbToLn = 0.11512925464970228;  // ln(10) / 20
}  // namespace

void CModMix2Module::init() { midGainDb = owner ? static_cast<CModMix2*>(owner)->getMidGain() : 0.0; }

void CModMix2Module::registerParams() { regParam(kParamMix, &mixStorage, &mixChanged); }

void CModMix2Module::updateParams() {
    if (initialUpdate) owner->findInputChannels(&second, inputs, 1, 1);
    if (mixChanged) {
        const double m = readParam(mixStorage, 0.0);
        weight = 0.5 - 0.5 * std::cos(kPi * m);
        const double s = 0.5 - 0.5 * std::cos(kTwoPi * m);
        gainFactor = std::exp(s * s * midGainDb * kDbToLn);
    }
    if (!second || weight <= 1e-10) {
        passFirst = 1;
    } else {
        passFirst = 0;
        passSecond = weight >= 0.9999999999 ? 1 : 0;
    }
}

void CModMix2Module::process() {
    const double* a = inputBlock(0);
    const double* b = second && *second ? (*second)->block : nullptr;
    if (passFirst || !a || !b) {
        // A missing block on either side leaves the first input standing.
        passBlock(0, passFirst || !b ? a : b);
        return;
    }
    if (passSecond) {
        passBlock(0, b);
        return;
    }
    double* out = newBlock();
    const std::int32_t n = std::int32_t(blockLength);
    const double w = weight;
    std::int32_t j = 0;
    if (gainFactor == 1.0) {
        for (; j + 4 <= n; j += 4) {
            out[j] = (b[j] - a[j]) * w + a[j];
            out[j + 1] = (b[j + 1] - a[j + 1]) * w + a[j + 1];
            out[j + 2] = (b[j + 2] - a[j + 2]) * w + a[j + 2];
            out[j + 3] = (b[j + 3] - a[j + 3]) * w + a[j + 3];
        }
        for (; j < n; ++j) out[j] = (b[j] - a[j]) * w + a[j];
    } else {
        const double g = gainFactor;
        for (; j + 4 <= n; j += 4) {
            out[j] = ((b[j] - a[j]) * w + a[j]) * g;
            out[j + 1] = ((b[j + 1] - a[j + 1]) * w + a[j + 1]) * g;
            out[j + 2] = ((b[j + 2] - a[j + 2]) * w + a[j + 2]) * g;
            out[j + 3] = ((b[j + 3] - a[j + 3]) * w + a[j + 3]) * g;
        }
        for (; j < n; ++j) out[j] = ((b[j] - a[j]) * w + a[j]) * g;
    }
    outputs[0].block = out;
}
