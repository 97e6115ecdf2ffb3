/*
 * Computes the meter's measurements. coefficient and the two stage builders derive filter
 * constants from the sample rate, setup picks a routine and stores the pool data, and restart sets
 * every statistic to the initial value. run hands each block to one of four per-sample routines.
 * The level, compression and biased difference routines feed a per-chunk extreme through
 * stepChunkMax or stepChunkMin into closeChunk, which keeps a sliding extreme over the history
 * ring; loudness closes its chunks directly. getReadings turns the stored powers and extremes into
 * linear level and peak values. setup must come before restart, and both before run.
 */
#include "Audio/Processes/CModMeterStats.h"

#include <cmath>

#include "Audio/FiniteSample.h"
#include "Core/MathConstants.h"

namespace {
// Reading of a signal normalised by an average that has fallen to zero.
constexpr double kSilentBiasRatio = 1e12;

// Closes a chunk with extreme v into the sliding extreme; atLeast(a, b) tells
// whether a is at least as extreme as b, so that a tie goes to the newer value.
template <typename AtLeast>
void closeChunk(CModMeterStats& s, double v, AtLeast atLeast) {
    // The ring is written downward and wraps from 0 to lastIndex. After this step, writeIndex
    // names the oldest entry, the next one to be overwritten.
    s.history[s.writeIndex] = v;
    s.writeIndex = s.writeIndex == 0 ? s.lastIndex : s.writeIndex - 1;
    // holdAge counts the closes left before the window extreme leaves the ring. A new extreme is
    // the newest entry and lasts lastIndex more closes.
    if (atLeast(v, s.windowExtreme)) {
        s.windowExtreme = v;
        s.holdAge = s.lastIndex;
    } else if (s.holdAge > 0) {
        --s.holdAge;
    } else {
        // The extreme has left the window: scan from the oldest entry (the
        // new write index) to the newest; a later entry wins a tie.
        std::int32_t index = s.writeIndex;
        double best = s.history[index];
        std::int32_t bestAge = 0;
        // Example with 4 entries: after slot 2 is written, the scan visits 1, 0, 3, 2, oldest to
        // newest. bestAge is the winner's position counted from the oldest, which is how many more
        // closes it survives.
        for (std::int32_t j = 0; j < s.historyLength; ++j) {
            if (atLeast(s.history[index], best)) {
                best = s.history[index];
                bestAge = j;
            }
            index = index == 0 ? s.lastIndex : index - 1;
        }
        s.windowExtreme = best;
        s.holdAge = bestAge;
    }
    // heldExtreme, which getReadings uses, changes only when a chunk closes.
    s.heldExtreme = s.windowExtreme;
}
}  // namespace

double CModMeterStats::coefficient(double t, double sampleRate, bool allowBypass) {
    // A bypassed time gives coefficient 1, so the one-pole follows its input on every sample.
    if (allowBypass && t < kMinTime) return 1.0;
    const double w = kTwoPi / sampleRate;
    const double c = std::cos(w / (1.362 * t));
    const double d = 2.0 - c;
    // d is at least 1, so the root is real. Example: t = 0.15 s at 48000 Hz gives a cut-off near
    // 4.9 Hz and a coefficient near 6.4e-4; longer times bring it closer to 0.
    return c - 1.0 + std::sqrt(d * d - 1.0);
}

CModMeterStats::Stage CModMeterStats::highPassStage(double sampleRate) {
    const double w2 = 239.61223106957323 / sampleRate;
    const double s = std::sin(w2);
    const double c = std::cos(w2);
    const double alpha = s * std::sinh(211.07623108366076 / sampleRate / s);
    const double a0 = 1.0 + alpha;
    // Value-initialisation leaves the state values z1 and z2 at 0.
    Stage stage{};
    stage.b0 = (1.0 + c) / 2.0 / a0;
    stage.b2 = stage.b0;
    // Every coefficient is divided by a0. The feedback terms c1 and c2 carry the opposite sign of
    // the usual denominator terms because Stage::run adds them.
    stage.b1 = -(1.0 + c) / a0;
    stage.c1 = 2.0 * c / a0;
    stage.c2 = (alpha - 1.0) / a0;
    return stage;
}

CModMeterStats::Stage CModMeterStats::shelfStage(double sampleRate) {
    // A high shelf of gain A^2 (about +4 dB) at about 1500.8 Hz.
    constexpr double kA = 1.2588999027632095;
    constexpr double kAPlus1 = 2.2588999027632095;
    constexpr double kAMinus1 = 0.2588999027632095;
    const double w1 = 9429.912441572329 / sampleRate;
    const double s = std::sin(w1);
    const double c = std::cos(w1);
    const double t = 2.244014173540987 * s * std::sinh(6168.293148788002 / sampleRate / s);
    const double a0 = kAPlus1 - kAMinus1 * c + t;
    Stage stage{};
    stage.b0 = kA * (kAPlus1 + kAMinus1 * c + t) / a0;
    stage.b1 = (-0.6518581248280177 - 5.687457735880856 * c) / a0;
    stage.b2 = kA * (kAPlus1 + kAMinus1 * c - t) / a0;
    // As in the high-pass stage, c1 and c2 are negated feedback terms over a0, matching the
    // addition in Stage::run.
    stage.c1 = (4.517799805526419 * c - 0.517799805526419) / a0;
    stage.c2 = (kAMinus1 * c - kAPlus1 + t) / a0;
    return stage;
}

void CModMeterStats::setup(double* historyData, double* windowData, std::int32_t windowSize, double sampleRate) {
    // Difference and compression track minimums of a ratio, so they start at unity; level and
    // loudness start from silence.
    initialValue = isDiff || isCompression ? 1.0 : 0.0;
    coefA = coefficient(timeA, sampleRate, true);
    coefB = coefficient(timeB, sampleRate, true);
    // The bias time is never bypassed, so the bias average always smooths.
    coefC = coefficient(timeC, sampleRate, false);
    // The precedence is difference, compression, loudness, then level, so is-diff wins when
    // several flags are set.
    if (isDiff)
        routine = kRoutineDifference;
    else if (isCompression)
        routine = kRoutineCompression;
    else if (useLoudness)
        routine = kRoutineLoudness;
    else
        routine = kRoutineLevel;
    history = historyData;
    if (useLoudness) {
        highPass = highPassStage(sampleRate);
        shelf = shelfStage(sampleRate);
        window = windowData;
        windowLength = windowSize;
    } else {
        // Outside loudness the window is detached, and its block is left untouched.
        window = nullptr;
        windowLength = 0;
    }
}

void CModMeterStats::restart() {
    const double v = initialValue;
    power1 = v;
    power2 = v;
    reading = v;
    biasAverage = v;
    heldExtreme = v;
    chunkExtreme = v;
    chunkRemaining = chunkLength;
    // Filling the ring with the initial value keeps a rescan from seeing values from an earlier
    // setup. The history block must hold holdCount entries.
    for (std::int32_t i = 0; i < holdCount; ++i) history[i] = v;
    windowExtreme = v;
    holdAge = holdCount;
    writeIndex = holdCount - 1;
    historyLength = holdCount;
    lastIndex = holdCount - 1;
    if (useLoudness) {
        highPass.z1 = highPass.z2 = 0.0;
        shelf.z1 = shelf.z2 = 0.0;
        windowIndex = 0;
        // Both countdowns start at W, so the window fills without subtraction and the first exact
        // resum covers exactly one full window.
        fillCountdown = windowLength;
        resumCountdown = windowLength;
        exactSum = 0.0;
    }
}

void CModMeterStats::run(const double* x, const double* r, std::int32_t count) {
    // A zero or negative count leaves all state unchanged.
    if (count <= 0) return;
    switch (routine) {
    case kRoutineLevel:
        runLevel(x, count);
        break;
    case kRoutineLoudness:
        runLoudness(x, count);
        break;
    case kRoutineCompression:
        runCompression(x, count);
        break;
    case kRoutineDifference:
        runDifference(x, r, count);
        break;
    }
}

void CModMeterStats::runLevel(const double* x, std::int32_t count) {
    // The state is copied into locals for the loop and written back after it.
    const double a = coefA, b = coefB;
    double p1 = power1, rd = reading, ce = chunkExtreme;
    for (std::int32_t j = 0; j < count; ++j) {
        const double xj = finiteOrZero(x[j]);
        const double q = xj * xj;
        // The chunk peak sees each raw square as well as the smoothed reading, so short transients
        // still register.
        if (q > ce) ce = q;
        p1 += (q - p1) * a;
        // The reading rises at once to the smoothed power and falls with the release coefficient.
        // A release of 0 gives b = 1, so it also falls at once.
        if (p1 > rd)
            rd = p1;
        else
            rd += (p1 - rd) * b;
        stepChunkMax(rd, ce);
    }
    power1 = p1;
    reading = rd;
    chunkExtreme = ce;
}

void CModMeterStats::runLoudness(const double* x, std::int32_t count) {
    double p1 = power1, ce = chunkExtreme;
    for (std::int32_t j = 0; j < count; ++j) {
        const double xj = finiteOrZero(x[j]);
        // The peak uses the unweighted magnitude, not its square, which is why getReadings takes
        // no root of the loudness peak.
        const double m = std::fabs(xj);
        if (m > ce) ce = m;
        const double y = shelf.run(highPass.run(xj));
        const double e = y * y;
        p1 += e;
        // For the first W samples nothing leaves the window. After that, the entry about to be
        // overwritten, W samples old, is subtracted.
        if (fillCountdown > 0)
            --fillCountdown;
        else
            p1 -= window[windowIndex];
        window[windowIndex] = e;
        // The window position moves downward and wraps from 0 to W - 1.
        windowIndex = windowIndex == 0 ? windowLength - 1 : windowIndex - 1;
        // The running sum is replaced by an exact one every W samples, so
        // that rounding errors cannot pile up.
        exactSum += e;
        if (--resumCountdown == 0) {
            p1 = exactSum;
            exactSum = 0.0;
            resumCountdown = windowLength;
        }
        if (--chunkRemaining == 0) {
            closeChunkMax(ce);
            // Loudness restarts its chunk peak at 0 rather than at a reading.
            ce = 0.0;
            chunkRemaining = chunkLength;
        }
    }
    power1 = p1;
    // The reading is the raw window sum; getReadings divides it by W.
    reading = p1;
    chunkExtreme = ce;
}

void CModMeterStats::runCompression(const double* x, std::int32_t count) {
    const double a = coefA, b = coefB, c = coefC;
    double p1 = power1, rd = reading, ce = chunkExtreme, bias = biasAverage;
    const bool withBias = useBias != 0;
    for (std::int32_t j = 0; j < count; ++j) {
        const double xj = finiteOrZero(x[j]);
        const double q = xj * xj;
        double v = q;
        if (withBias) {
            // After a long silence the slow average can flush to zero; silence
            // over silence reads as unity and a signal over it as very loud,
            // never 0/0.
            v = bias > 0.0 ? q / bias : (q > 0.0 ? kSilentBiasRatio : 1.0);
            // The bias average updates after the division, so each sample is divided by the
            // average of the samples before it.
            bias += (q - bias) * c;
        }
        if (v < ce) ce = v;
        p1 += (v - p1) * a;
        // This is the reverse of level: the reading drops at once and rises with the release
        // coefficient, and chunks keep minimums.
        if (p1 >= rd)
            rd += (p1 - rd) * b;
        else
            rd = p1;
        stepChunkMin(rd, ce);
    }
    power1 = p1;
    reading = rd;
    chunkExtreme = ce;
    biasAverage = bias;
}

void CModMeterStats::runDifference(const double* x, const double* r, std::int32_t count) {
    const double a = coefA, c = coefC;
    double p1 = power1, p2 = power2;
    // Without bias only the two powers are tracked. getReadings forms their ratio, and no chunk
    // extreme is kept.
    if (!useBias) {
        for (std::int32_t j = 0; j < count; ++j) {
            const double xj = finiteOrZero(x[j]), rj = finiteOrZero(r[j]);
            p1 += (xj * xj - p1) * a;
            p2 += (rj * rj - p2) * a;
        }
        power1 = p1;
        power2 = p2;
        return;
    }
    double rd = reading, ce = chunkExtreme, bias = biasAverage;
    for (std::int32_t j = 0; j < count; ++j) {
        const double xj = finiteOrZero(x[j]), rj = finiteOrZero(r[j]);
        p1 += (xj * xj - p1) * a;
        p2 += (rj * rj - p2) * a;
        // Example: two silent channels give 1e-15 / 1e-15 = 1.
        const double ratio = (p1 + kDiffFloor) / (p2 + kDiffFloor);
        bias += (ratio - bias) * c;
        // The ratio is divided by its own slow average, which restart sets to 1, so a steady
        // difference reads near 1 once the average settles.
        rd = ratio / bias;
        stepChunkMin(rd, ce);
    }
    power1 = p1;
    power2 = p2;
    reading = rd;
    chunkExtreme = ce;
    biasAverage = bias;
}

void CModMeterStats::closeChunkMax(double v) {
    closeChunk(*this, v, [](double a, double b) { return a >= b; });
}

void CModMeterStats::closeChunkMin(double v) {
    closeChunk(*this, v, [](double a, double b) { return a <= b; });
}

void CModMeterStats::getReadings(double* level, double* peak) const {
    const double g = gain, p = peakGain;
    double l, k;
    switch (routine) {
    case kRoutineDifference:
        if (!useBias) {
            // The level already includes g, so the peak here scales it by peakGain alone.
            l = g * std::sqrt((power1 + kDiffFloor) / (power2 + kDiffFloor));
            k = l * p;
            break;
        }
        // A biased difference reads like compression, with a minimum-tracking peak.
        [[fallthrough]];
    case kRoutineCompression:
        l = g * std::sqrt(std::fabs(reading));
        // The lower of the open chunk's extreme and the held extreme is used, so a minimum still
        // forming in the current chunk shows at once.
        k = g * p * std::sqrt(chunkExtreme < heldExtreme ? chunkExtreme : heldExtreme);
        break;
    case kRoutineLoudness:
        // The window sum over W is the mean square of the weighted signal. Example: W = 7200 and a
        // sum of 72 give a root of 0.1 before scaling.
        l = g * kLoudnessScale * std::sqrt(std::fabs(reading / double(windowLength)));
        // There is no root here, since loudness chunks hold magnitudes rather than squares.
        k = g * p * (chunkExtreme > heldExtreme ? chunkExtreme : heldExtreme);
        break;
    case kRoutineLevel:
    default:
        l = g * std::sqrt(std::fabs(reading));
        k = g * p * std::sqrt(chunkExtreme > heldExtreme ? chunkExtreme : heldExtreme);
        break;
    }
    if (isInverted) {
        // Under IEEE division a reading of 0 becomes infinity.
        l = 1.0 / l;
        k = 1.0 / k;
    }
    *level = l;
    *peak = k;
}
