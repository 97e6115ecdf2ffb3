#include "Audio/Processes/CModGainModule.h"

#include <cmath>

namespace {
constexpr double kEpsilon = 2.2204461e-16;
}

void CModGainModule::init() {
    seedDenormNoise(noise);
    emptiesInput0 = 1;
}

void CModGainModule::registerParams() {
    regParam(kParamGain, &gainStorage, &gainChanged);
    regParam(kParamMute, &muteStorage, &muteChanged);
    regParam(kParamPhaseInvert, &invertStorage, &invertChanged);
}

void CModGainModule::updateParams() {
    muted = hasValues(muteStorage) && readParam(muteStorage, 0.0) >= 0.5 ? 1 : 0;
    const double invert = readParam(invertStorage, 0.0);
    if (muted)
        factor = 0.0;
    else
        factor = invert >= 0.5 ? -readParam(gainStorage, 1.0) : readParam(gainStorage, 1.0);
    active = std::fabs(factor - 1.0) > std::fabs(factor) * kEpsilon + kEpsilon ? 1 : 0;
}

void CModGainModule::process() {
    if (!active) {
        passInput0();
        return;
    }
    processGain();
}

void CModGainModule::processGain() {
    const double* const in = input0()->block;
    if (!muted && !in) {
        outputs[0].block = nullptr;
        return;
    }
    double* out = newBlock();
    const std::int32_t n = std::int32_t(blockLength);
    if (muted) {
        fillDenormNoise(noise, out, n);
    } else {
        const double f = factor;
        std::int32_t j = 0;
        for (; j + 4 <= n; j += 4) {
            out[j] = in[j] * f;
            out[j + 1] = in[j + 1] * f;
            out[j + 2] = in[j + 2] * f;
            out[j + 3] = in[j + 3] * f;
        }
        for (; j < n; ++j) out[j] = in[j] * f;
    }
    outputs[0].block = out;
    dropInput0();
}
