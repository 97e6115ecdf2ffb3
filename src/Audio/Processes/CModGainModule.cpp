/*
 * Applies one channel's gain. updateParams folds mute, phase invert and gain into a single factor
 * and an active flag. process then either hands the input block on untouched or, through
 * processGain, writes a new block that is scaled by the factor or filled with denormal noise. The
 * scaling runs in an AVX2 routine or a portable loop, picked once by a processor check during
 * static initialisation. updateParams must run before process so that factor, muted and active are
 * current.
 */
#include "Audio/Processes/CModGainModule.h"

#include <cmath>

#include "Audio/CpuFeatures.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {
constexpr double kEpsilon = 2.2204461e-16;

// out = in x f over n samples.
void scaleLoop(const double* in, double* out, std::int32_t n, double f) {
    std::int32_t j = 0;
    // Four samples per step, then the last zero to three one by one; an n of 0 or less writes
    // nothing.
    for (; j + 4 <= n; j += 4) {
        out[j] = in[j] * f;
        out[j + 1] = in[j + 1] * f;
        out[j + 2] = in[j + 2] * f;
        out[j + 3] = in[j + 3] * f;
    }
    for (; j < n; ++j) out[j] = in[j] * f;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same with AVX2 where the processor has it (chosen when the library
// loads): eight samples a step, then the last 1 to 7 one by one.
__attribute__((target("avx2"))) void scaleAvx2(const double* in, double* out, std::int32_t n, double f) {
    const __m256d fv = _mm256_set1_pd(f);
    std::int32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256d a = _mm256_mul_pd(_mm256_loadu_pd(in + j), fv);
        const __m256d b = _mm256_mul_pd(_mm256_loadu_pd(in + j + 4), fv);
        _mm256_storeu_pd(out + j, a);
        _mm256_storeu_pd(out + j + 4, b);
    }
    for (; j < n; ++j) out[j] = in[j] * f;
}

const bool gScaleAvx2 = cpuHasAvx2();
#endif
}  // namespace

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
    // A mute storage without values is never muted, and a stored value counts as on from 0.5
    // upward.
    muted = hasValues(muteStorage) && readParam(muteStorage, 0.0) >= 0.5 ? 1 : 0;
    const double invert = readParam(invertStorage, 0.0);
    // Mute wins over gain and invert. It gives a factor of 0, which the test below treats as
    // active, so processGain emits noise.
    if (muted)
        factor = 0.0;
    else
        factor = invert >= 0.5 ? -readParam(gainStorage, 1.0) : readParam(gainStorage, 1.0);
    // The tolerance is both relative and absolute. A factor of 1.0 gives 0 > 4.4e-16, which is
    // false, so the module passes its input through. Inverted unity gain, -1, gives 2 and stays
    // active.
    active = std::fabs(factor - 1.0) > std::fabs(factor) * kEpsilon + kEpsilon ? 1 : 0;
}

void CModGainModule::process() {
    if (!active) {
        // When inactive, the output is the input block itself, the case passesInput0 reports.
        passInput0();
        return;
    }
    processGain();
}

void CModGainModule::processGain() {
    const double* const in = input0()->block;
    // With no input block an unmuted module outputs no block, while a muted one still writes
    // noise, which needs no input.
    if (!muted && !in) {
        *output0 = nullptr;
        return;
    }
    double* out = newBlock();
    const std::int32_t n = std::int32_t(blockLength);
    if (muted) {
        fillDenormNoise(noise, out, n);
    } else {
#if defined(__x86_64__) && defined(__GNUC__)
        if (gScaleAvx2)
            scaleAvx2(in, out, n, factor);
        else
#endif
            scaleLoop(in, out, n, factor);
    }
    *output0 = out;
    // The input is dropped only after the scale has finished reading it.
    dropInput0();
}
