#include "Audio/Filters/CFirstOrderFilterState.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "Audio/Filters/CFilterOpContext.h"
#include "Audio/FiniteSample.h"
#include "Core/MathConstants.h"

namespace {

enum { kLowPass = 0, kHighPass = 1, kHighPassGain = 2 };

// c(-1) = 0.5 * cos(x), written as a sine of the complementary angle.
inline double oscillatorPrevious(double x) { return 0.5 * std::sin(kHalfPi - x); }

// True when the samples of in[0, count) are finite numbers and so is their
// sum: a NaN or an infinity makes the sum one too. A finite block whose sum
// overflows merely takes the checked path. One check per block costs less
// than one per sample in the filter loop.
bool allFinite(const double* in, std::int32_t count) {
    __m128d sum0 = _mm_setzero_pd(), sum1 = _mm_setzero_pd();
    std::int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        sum0 = _mm_add_pd(sum0, _mm_loadu_pd(in + i));
        sum1 = _mm_add_pd(sum1, _mm_loadu_pd(in + i + 2));
    }
    const __m128d sum = _mm_add_pd(sum0, sum1);
    double rest = _mm_cvtsd_f64(_mm_add_sd(sum, _mm_unpackhi_pd(sum, sum)));
    for (; i < count; ++i) rest += in[i];
    return rest - rest == 0.0;
}

// allFinite of two blocks of one length, in one pass.
bool allFinite(const double* a, const double* b, std::int32_t count) {
    __m128d sum0 = _mm_setzero_pd(), sum1 = _mm_setzero_pd();
    std::int32_t i = 0;
    for (; i + 2 <= count; i += 2) {
        sum0 = _mm_add_pd(sum0, _mm_loadu_pd(a + i));
        sum1 = _mm_add_pd(sum1, _mm_loadu_pd(b + i));
    }
    const __m128d sum = _mm_add_pd(sum0, sum1);
    double rest = _mm_cvtsd_f64(_mm_add_sd(sum, _mm_unpackhi_pd(sum, sum)));
    for (; i < count; ++i) rest += a[i] + b[i];
    return rest - rest == 0.0;
}

// An input sample as the filter takes it: as it is where the block was
// found finite, else through finiteOrZero.
template <bool kChecked>
[[gnu::always_inline]] inline double inputSample(double x) {
    if constexpr (kChecked) return finiteOrZero(x);
    else return x;
}

}  // namespace

std::int32_t CFirstOrderFilterState::rampLengthFor(double sampleRate) {
    const double n = std::round(sampleRate * kRampSeconds);
    if (!(n >= 1.0)) return 1;
    if (n > 2147483647.0) return 2147483647;
    return static_cast<std::int32_t>(n);
}

void CFirstOrderFilterState::setUp(const double* params, double sampleRate) {
    const double b1 = params[1], a1 = params[2];
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    k = a1 + 1.0;
    g = b1 / a1;
    rampLength = rampLengthFor(sampleRate);
}

void CFirstOrderFilterState::startGlide(double newK, double newG) {
    const double x = kPi / rampLength;
    amplitude = 0.5;
    step = x;
    startPhase = kHalfPi;
    zero = 0.0;
    c = 0.5;
    prevC = oscillatorPrevious(x);
    multiplier = 2.0 * std::cos(x);
    remaining = rampLength;
    targetK = newK;
    targetG = newG;
}

void CFirstOrderFilterState::update(const double* params) {
    const double b1 = params[1], a1 = params[2];
    const double newK = a1 + 1.0, newG = b1 / a1;
    if (remaining != 0) {
        pendingK = newK;
        pendingG = newG;
        pending = 1;
        return;
    }
    startGlide(newK, newG);
}

template <int kMode>
void CFirstOrderFilterState::process(double* out, const double* in, std::int32_t count) {
    if (count <= 0) return;
    if (allFinite(in, count)) runBlock<kMode, false>(out, in, count);
    else runBlock<kMode, true>(out, in, count);
}

template <int kMode, bool kChecked>
void CFirstOrderFilterState::runBlock(double* out, const double* in, std::int32_t count) {
    double yy = y;
    std::int32_t i = 0;

    if (remaining > 0) {
        // Glide: sample m blends old and target with weights 0.5 + c and 0.5 - c.
        double kOld = k, gOld = g, kNew = targetK, gNew = targetG;
        double cc = c, pc = prevC;
        const double mul = multiplier;
        std::int32_t left = remaining;
        while (i < count) {
            // The samples up to the end of the block or of the glide, which
            // need no test for the glide's end.
            const std::int32_t run = count - i < left ? count - i : left;
            // Two samples a turn: the oscillator's values then change
            // registers by turns instead of moving each sample.
#pragma GCC unroll 2
            for (const std::int32_t end = i + run; i < end; ++i) {
                const double wOld = 0.5 + cc, wNew = 0.5 - cc;
                const double km = wOld * kOld + wNew * kNew;
                const double x = inputSample<kChecked>(in[i]);
                yy = yy + km * (x - yy);
                if constexpr (kMode == kLowPass) {
                    out[i] = yy;
                } else if constexpr (kMode == kHighPass) {
                    out[i] = x - yy;
                } else {
                    const double gm = wOld * gOld + wNew * gNew;
                    out[i] = gm * (x - yy);
                }
                const double nc = mul * cc - pc;
                pc = cc;
                cc = nc;
            }
            left -= run;
            if (left == 0) {
                kOld = kNew;
                if constexpr (kMode == kHighPassGain) gOld = gNew;
                if (!pending) break;
                // The queued update starts the next glide at once.
                kNew = pendingK;
                gNew = pendingG;
                pending = 0;
                cc = 0.5;
                pc = oscillatorPrevious(kPi / rampLength);
                left = rampLength;
            }
        }
        k = kOld;
        g = gOld;
        targetK = kNew;
        targetG = gNew;
        c = cc;
        prevC = pc;
        remaining = left;
    }

    const double kk = k;
    if constexpr (kMode == kLowPass) {
        for (; i < count; ++i) {
            yy = yy + kk * (inputSample<kChecked>(in[i]) - yy);
            out[i] = yy;
        }
    } else if constexpr (kMode == kHighPass) {
        for (; i < count; ++i) {
            const double x = inputSample<kChecked>(in[i]);
            yy = yy + kk * (x - yy);
            out[i] = x - yy;
        }
    } else {
        const double gg = g;
        for (; i < count; ++i) {
            const double x = inputSample<kChecked>(in[i]);
            yy = yy + kk * (x - yy);
            out[i] = gg * (x - yy);
        }
    }
    y = yy;
}

void CFirstOrderFilterState::processLowPass(double* out, const double* in, std::int32_t count) {
    process<kLowPass>(out, in, count);
}

void CFirstOrderFilterState::processHighPass(double* out, const double* in, std::int32_t count) {
    process<kHighPass>(out, in, count);
}

void CFirstOrderFilterState::processHighPassGain(double* out, const double* in, std::int32_t count) {
    process<kHighPassGain>(out, in, count);
}

namespace {

typedef double V2 __attribute__((vector_size(16)));

// Bit equality of two doubles (no library call).
inline bool sameStateBits(double x, double y) {
    std::uint64_t a, b;
    std::memcpy(&a, &x, sizeof a);
    std::memcpy(&b, &y, sizeof b);
    return a == b;
}

}  // namespace

bool CFirstOrderFilterState::inStep(const CFirstOrderFilterState& a, const CFirstOrderFilterState& b) {
    return a.remaining == b.remaining && a.pending == b.pending && a.rampLength == b.rampLength &&
           sameStateBits(a.k, b.k) && sameStateBits(a.g, b.g) && sameStateBits(a.targetK, b.targetK) &&
           sameStateBits(a.targetG, b.targetG) && sameStateBits(a.c, b.c) && sameStateBits(a.prevC, b.prevC) &&
           sameStateBits(a.multiplier, b.multiplier) && sameStateBits(a.pendingK, b.pendingK) &&
           sameStateBits(a.pendingG, b.pendingG);
}

void CFirstOrderFilterState::processLowPassPair(CFirstOrderFilterState& a, CFirstOrderFilterState& b, double* outA,
                                                const double* inA, double* outB, const double* inB,
                                                std::int32_t count) {
    if (count <= 0) return;
    // A finite sample reads as itself on the checked path too, so one
    // block that needs it takes both there.
    if (allFinite(inA, inB, count)) runLowPassPair<false>(a, b, outA, inA, outB, inB, count);
    else runLowPassPair<true>(a, b, outA, inA, outB, inB, count);
}

// runBlock<kLowPass> of both states, lane 0 a's memory and lane 1 b's; the
// glide's weights and coefficient, which depend on neither input, are made
// once and serve both lanes.
template <bool kChecked>
void CFirstOrderFilterState::runLowPassPair(CFirstOrderFilterState& a, CFirstOrderFilterState& b, double* outA,
                                            const double* inA, double* outB, const double* inB,
                                            std::int32_t count) {
    V2 yy = {a.y, b.y};
    std::int32_t i = 0;

    if (a.remaining > 0) {
        double kOld = a.k, kNew = a.targetK, gNew = a.targetG;
        double cc = a.c, pc = a.prevC;
        const double mul = a.multiplier;
        std::int32_t left = a.remaining;
        std::uint8_t pending = a.pending;
        while (i < count) {
            const std::int32_t run = count - i < left ? count - i : left;
            // One sample of the glide on the oscillator value c; p becomes
            // the value after c (the recurrence c(m+1) = mul c(m) - c(m-1)).
            auto step = [&](double c, double& p) {
                const double km = (0.5 + c) * kOld + (0.5 - c) * kNew;
                const V2 x = {inputSample<kChecked>(inA[i]), inputSample<kChecked>(inB[i])};
                yy = yy + V2{km, km} * (x - yy);
                outA[i] = yy[0];
                outB[i] = yy[1];
                p = mul * c - p;
                ++i;
            };
            // Two samples a turn, the two values trading places, so that
            // neither moves between registers.
            const std::int32_t end = i + run;
            while (i + 2 <= end) {
                step(cc, pc);
                step(pc, cc);
            }
            if (i < end) {
                step(cc, pc);
                std::swap(cc, pc);
            }
            left -= run;
            if (left == 0) {
                kOld = kNew;
                if (!pending) break;
                // The queued update starts the next glide at once.
                kNew = a.pendingK;
                gNew = a.pendingG;
                pending = 0;
                cc = 0.5;
                pc = oscillatorPrevious(kPi / a.rampLength);
                left = a.rampLength;
            }
        }
        for (CFirstOrderFilterState* s : {&a, &b}) {
            s->k = kOld;
            s->targetK = kNew;
            s->targetG = gNew;
            s->c = cc;
            s->prevC = pc;
            s->remaining = left;
            s->pending = pending;
        }
    }

    const V2 kk = {a.k, a.k};
    for (; i < count; ++i) {
        const V2 x = {inputSample<kChecked>(inA[i]), inputSample<kChecked>(inB[i])};
        yy = yy + kk * (x - yy);
        outA[i] = yy[0];
        outB[i] = yy[1];
    }
    // The memories are the last outputs (count > 0 here), read back so that
    // the loops need not keep them aside.
    a.y = outA[count - 1];
    b.y = outB[count - 1];
}

// ---- Op table entries ----

namespace {
inline CFirstOrderFilterState* stateOf(CFilterOpContext* op, int arg) {
    return reinterpret_cast<CFirstOrderFilterState*>(op->views[arg]);
}
}  // namespace

void KRSTW_fltlphp1i(CFilterOpContext* op) { stateOf(op, 0)->setUp(op->views[1], op->scalar); }

void KRSTW_fltlphp1u(CFilterOpContext* op) { stateOf(op, 0)->update(op->views[1]); }

void KRSTW_fltlp1(CFilterOpContext* op) {
    stateOf(op, 1)->processLowPass(op->views[0], op->views[2], op->count);
}

void KRSTW_flthp1(CFilterOpContext* op) {
    stateOf(op, 1)->processHighPass(op->views[0], op->views[2], op->count);
}

void KRSTW_flthp1g(CFilterOpContext* op) {
    stateOf(op, 1)->processHighPassGain(op->views[0], op->views[2], op->count);
}
