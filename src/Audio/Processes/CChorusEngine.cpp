#include "Audio/Processes/CChorusEngine.h"

#include <cmath>
#include <cstring>

#include "Audio/CpuFeatures.h"
#include "Audio/FiniteSample.h"
#include "Audio/Processes/ChorusKernels.h"
#include "Core/MathConstants.h"

// The AVX2 form of the taps is built on x86-64 with GCC or Clang.
#if defined(__x86_64__) && defined(__GNUC__)
#define CHORUS_AVX2 1
#define CHORUS_AVX2_FUNCTION __attribute__((target("avx2")))
#include <immintrin.h>
#else
#define CHORUS_AVX2 0
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace chorusdsp;

namespace {

constexpr double kQuarterPi = 0.7853981633974483;

constexpr double kLineSeconds = 0.065;
constexpr double kGlideSeconds = 0.05;
constexpr double kDcTrackerFreq = 10.0;
constexpr double kLfoAmplitude = 0.5;

constexpr double kLfoRatio[CChorusEngine::kTapCount] = {1.0, 0.74915, 0.5, 0.37458};

// Start phases of the oscillators: channel key 0, and every other key a
// quarter cycle apart, which widens the stereo image.
constexpr double kStartPhaseKey0[CChorusEngine::kTapCount] = {-kHalfPi, kQuarterPi, 0.0, -kQuarterPi};
constexpr double kStartPhaseOther[CChorusEngine::kTapCount] = {0.0, -kQuarterPi, -kHalfPi, kQuarterPi};

// Corner frequencies of the seven coefficients of the four-stage smoother:
// k1..k4 pull each stage towards the one before, k5..k7 add the difference to
// the last stage.
constexpr double kSmootherFreq[7] = {8.876312298420057,  12.489632278185676, 15.992555145728563,
                                     22.011639072380664, 3.1081045186674032, 6.4375643726261185,
                                     28.414007662519108};

// fmod(x, 2 pi). Inside (-2 pi, 2 pi), where the phases of a frequency
// change nearly always are, fmod returns x itself, so the library call is
// skipped there.
inline double wrapTwoPi(double x) { return std::fabs(x) < kTwoPi ? x : std::fmod(x, kTwoPi); }

// Bit equality of two doubles (no library call).
inline bool sameChorusBits(double x, double y) {
    std::uint64_t a, b;
    std::memcpy(&a, &x, sizeof a);
    std::memcpy(&b, &y, sizeof b);
    return a == b;
}

double roundHalfAway(double v) { return v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v); }

// Keep a stored value inside [lo, hi]; a value that is not a number takes def.
double clampValue(double v, double lo, double hi, double def) {
    if (std::isnan(v)) return def;
    return v < lo ? lo : (v > hi ? hi : v);
}

// ---- The four taps of one sample ----
// Two forms of the per-sample tap work: a portable one with the taps in two
// pairs, and on x86-64 one with all four taps in one AVX2 vector, picked at
// load time when the processor has AVX2. Both do the same IEEE operations in
// the same order, so they give the same bits.
//
// The work is split in two: prepare turns the oscillator values into read
// positions and advances the oscillators; read fetches the four samples
// around each position, interpolates and sums. The kernel prepares the next
// sample's taps while the current one is still being read.

typedef int V4i __attribute__((vector_size(16)));

// Taps 1 and 2 in one pair, 3 and 4 in the other.
struct CPairTaps {
    struct State {
        V2 next01, next23;  // oscillator values for the sample to prepare
        V2 prev01, prev23;
        V2 coef01, coef23;
        V2 base01, base23;  // tap bases as exact integers
    };
    struct Prepared {
        V2 t01, t23;
        int i0, i1, i2, i3;
    };

    static void load(State& st, const double* next, const double* prev, const double* coef, const int* base) {
        st.next01 = V2{next[0], next[1]};
        st.next23 = V2{next[2], next[3]};
        st.prev01 = V2{prev[0], prev[1]};
        st.prev23 = V2{prev[2], prev[3]};
        st.coef01 = V2{coef[0], coef[1]};
        st.coef23 = V2{coef[2], coef[3]};
        st.base01 = V2{double(base[0]), double(base[1])};
        st.base23 = V2{double(base[2]), double(base[3])};
    }
    static void save(const State& st, double* next, double* prev) {
        next[0] = st.next01[0];
        next[1] = st.next01[1];
        next[2] = st.next23[0];
        next[3] = st.next23[1];
        prev[0] = st.prev01[0];
        prev[1] = st.prev01[1];
        prev[2] = st.prev23[0];
        prev[3] = st.prev23[1];
    }

    // Truncate both lanes toward zero (positions are never negative): the
    // indices, and the fractions left over.
    [[gnu::always_inline]] static void truncate(const V2& pos, V2& frac, int& i0, int& i1) {
#if defined(__SSE2__)
        __m128i iv = _mm_cvttpd_epi32(__m128d(pos));
        long long both = _mm_cvtsi128_si64(iv);
        i0 = int(both);
        i1 = int(both >> 32);
        frac = pos - V2(_mm_cvtepi32_pd(iv));
#else
        typedef long long V2l __attribute__((vector_size(16)));
        V2l iv = __builtin_convertvector(pos, V2l);
        i0 = int(iv[0]);
        i1 = int(iv[1]);
        frac = pos - __builtin_convertvector(iv, V2);
#endif
    }

    [[gnu::always_inline]] static void prepare(Prepared& p, State& st, double d, double depth) {
        V2 pos01 = st.base01 + d + depth * (st.next01 + 0.5);
        V2 pos23 = st.base23 + d + depth * (st.next23 + 0.5);
        V2 n01 = st.coef01 * st.next01 - st.prev01;
        V2 n23 = st.coef23 * st.next23 - st.prev23;
        st.prev01 = st.next01;
        st.prev23 = st.next23;
        st.next01 = n01;
        st.next23 = n23;
        st.base01 -= 1.0;
        st.base23 -= 1.0;
        truncate(pos01, p.t01, p.i0, p.i1);
        truncate(pos23, p.t23, p.i2, p.i3);
    }

    // Two taps: each reads b0 b1 and b2 b3 as pairs, regrouped by lane.
    [[gnu::always_inline]] static void readPair(V2& tap, const double* buf, int i0, int i1, const V2& t) {
        V2 a0, c0, a1, c1;
        loadVector(a0, buf + i0);
        loadVector(c0, buf + i0 + 2);
        loadVector(a1, buf + i1);
        loadVector(c1, buf + i1 + 2);
        V2 b0 = __builtin_shufflevector(a0, a1, 0, 2);
        V2 b1 = __builtin_shufflevector(a0, a1, 1, 3);
        V2 b2 = __builtin_shufflevector(c0, c1, 0, 2);
        V2 b3 = __builtin_shufflevector(c0, c1, 1, 3);
        catmullRom(tap, b0, b1, b2, b3, t);
    }

    [[gnu::always_inline]] static double read(const Prepared& p, const double* buf, int, double) {
        V2 tap01, tap23;
        readPair(tap01, buf, p.i0, p.i1, p.t01);
        readPair(tap23, buf, p.i2, p.i3, p.t23);
        return kTapGain * (tap01[0] + tap01[1] + tap23[0] + tap23[1]);
    }
};

#if CHORUS_AVX2
// All four taps in one vector. Its functions are inlined only into the AVX2
// segment runner, which flattens everything it calls.
struct CQuadTaps {
    struct State {
        V4 next;  // oscillator values for the sample to prepare
        V4 prev;
        V4 coef;
        V4 base;  // tap bases as exact integers
    };
    struct Prepared {
        V4 t;
        __m128i index;
    };

    CHORUS_AVX2_FUNCTION static void load(State& st, const double* next, const double* prev, const double* coef,
                                          const int* base) {
        st.next = V4{next[0], next[1], next[2], next[3]};
        st.prev = V4{prev[0], prev[1], prev[2], prev[3]};
        st.coef = V4{coef[0], coef[1], coef[2], coef[3]};
        st.base = V4{double(base[0]), double(base[1]), double(base[2]), double(base[3])};
    }
    CHORUS_AVX2_FUNCTION static void save(const State& st, double* next, double* prev) {
        for (int k = 0; k < CChorusEngine::kTapCount; ++k) {
            next[k] = st.next[k];
            prev[k] = st.prev[k];
        }
    }

    CHORUS_AVX2_FUNCTION static inline void prepare(Prepared& p, State& st, double d, double depth) {
        V4 pos = st.base + d + depth * (st.next + 0.5);
        V4 next = st.coef * st.next - st.prev;
        st.prev = st.next;
        st.next = next;
        st.base -= 1.0;
        // Positions are never negative, so truncation is the integer part.
        p.index = _mm256_cvttpd_epi32(__m256d(pos));
        p.t = pos - V4(_mm256_cvtepi32_pd(p.index));
    }

    // Each tap reads b0..b3 as one vector; a 4 x 4 transpose regroups them
    // by lane. A tap whose b0 is at position fixIndex takes fixValue instead
    // of what the line holds there (see the write-ahead in the kernel).
    CHORUS_AVX2_FUNCTION static inline double read(const Prepared& p, const double* buf, int fixIndex,
                                                   double fixValue) {
        V4 r0, r1, r2, r3;
        loadVector(r0, buf + std::uint32_t(_mm_cvtsi128_si32(p.index)));
        loadVector(r1, buf + std::uint32_t(_mm_extract_epi32(p.index, 1)));
        loadVector(r2, buf + std::uint32_t(_mm_extract_epi32(p.index, 2)));
        loadVector(r3, buf + std::uint32_t(_mm_extract_epi32(p.index, 3)));
        V4 lo01 = __builtin_shufflevector(r0, r1, 0, 4, 2, 6);
        V4 hi01 = __builtin_shufflevector(r0, r1, 1, 5, 3, 7);
        V4 lo23 = __builtin_shufflevector(r2, r3, 0, 4, 2, 6);
        V4 hi23 = __builtin_shufflevector(r2, r3, 1, 5, 3, 7);
        V4 b0 = __builtin_shufflevector(lo01, lo23, 0, 1, 4, 5);
        V4 b1 = __builtin_shufflevector(hi01, hi23, 0, 1, 4, 5);
        V4 b2 = __builtin_shufflevector(lo01, lo23, 2, 3, 6, 7);
        V4 b3 = __builtin_shufflevector(hi01, hi23, 2, 3, 6, 7);
        __m128i hit = _mm_cmpeq_epi32(p.index, _mm_set1_epi32(fixIndex));
        if (_mm_movemask_epi8(hit)) {
            __m256d lanes = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(hit));
            b0 = V4(_mm256_blendv_pd(__m256d(b0), _mm256_set1_pd(fixValue), lanes));
        }
        V4 tap;
        catmullRom(tap, b0, b1, b2, b3, p.t);
        return kTapGain * (tap[0] + tap[1] + tap[2] + tap[3]);
    }
};

#endif

}  // namespace

double CChorusEngine::onePoleCoefficient(double freq, double sampleRate) {
    double w = kTwoPi * freq / sampleRate;
    if (w > kPi) w = kPi;
    double c = std::cos(w);
    double q = 2.0 - c;
    return c - 1.0 + std::sqrt(q * q - 1.0);
}

double CChorusEngine::feedbackGain(double fraction) {
    double magnitude = std::fabs(fraction);
    if (!(magnitude >= 0.01)) return 0.0;
    double gain = std::exp(magnitude * 2.0794415416798357 - 2.995732273553991);
    return fraction < 0.0 ? -gain : gain;
}

int CChorusEngine::lineLengthFor(double sampleRate) {
    double length = roundHalfAway(kLineSeconds * sampleRate);
    if (!(length >= 0.0)) return 0;
    if (length > 1e9) return 1000000000;
    return int(length);
}

CChorusEngine::CChorusEngine()
    : m_freq(kFreqDefault),
      m_depth(kDepthDefault),
      m_delay(kDelayDefault),
      m_feedback(kFeedbackDefault),
      m_sampleRate(0.0),
      m_buffer(nullptr),
      m_terms(nullptr),
      m_termsStride(0),
      m_termsPending(kTermsStale),
      m_lineLength(0),
      m_channelKey(0),
      m_writeIndex(0),
      m_tapBase{},
      m_runLeft(0),
      m_lfoNext{},
      m_lfoPrev{},
      m_lfoCoef{},
      m_lfoIncrement{},
      m_lfoPhaseRef{},
      m_lfoAmplitude(kLfoAmplitude),
      m_lfoSamples(0),
      m_dcLevel(0.0),
      m_dcCoef(0.0),
      m_prevOut(0.0),
      m_feedbackGain(0.0),
      m_feedbackGainFraction(0.0),
      m_depthSmoother{},
      m_delaySmoother{},
      m_avx2(hasAvx2()),
      m_avx512(hasAvx512()),
      m_writeAhead(false),
      m_pairFlags(0),
      m_pairForm(0),
      m_pairWith(nullptr) {
    refreshPairFlags();
}

void CChorusEngine::setValues(double freq, double depth, double delay, double feedback) {
    m_freq = clampValue(freq, kFreqMin, kFreqMax, kFreqDefault);
    m_depth = clampValue(depth, 0.0, kDepthMax, kDepthDefault);
    m_delay = clampValue(delay, 0.0, kDelayMax, kDelayDefault);
    m_feedback = clampValue(feedback, -1.0, 1.0, kFeedbackDefault);
}

void CChorusEngine::setupSmoother(CSmoother& sm) {
    sm.glideTime = kGlideSeconds;
    sm.glideSamples = int(roundHalfAway(m_sampleRate * sm.glideTime));
    for (int i = 0; i < 7; ++i) sm.k[i] = onePoleCoefficient(kSmootherFreq[i], m_sampleRate);
}

bool CChorusEngine::setup(double sampleRate, int channelKey, double* buffer, int bufferSamples) {
    const bool ready = setUpLine(sampleRate, channelKey, buffer, bufferSamples);
    refreshPairFlags();
    return ready;
}

bool CChorusEngine::setUpLine(double sampleRate, int channelKey, double* buffer, int bufferSamples) {
    m_buffer = nullptr;
    if (!(sampleRate >= kMinSampleRate)) return false;
    int length = lineLengthFor(sampleRate);
    if (!buffer || bufferSamples < bufferSamplesFor(sampleRate)) return false;

    m_lineLength = length;
    m_channelKey = channelKey;
    m_sampleRate = sampleRate;
    // The line and the terms lines start on 32-byte boundaries, so that
    // whole vectors of four samples are stored aligned.
    const std::size_t skip = (32 - reinterpret_cast<std::uintptr_t>(buffer) % 32) % 32 / sizeof(double);
    m_buffer = buffer + skip;
    m_terms = m_buffer + (2 * std::size_t(length) + 3) / 4 * 4;
    m_termsStride = (length + 4 + 3) / 4 * 4;
    m_dcCoef = onePoleCoefficient(kDcTrackerFreq, sampleRate);
    // The taps read at most delay + depth (with the smoothers' slight
    // overshoot) plus 4 samples back; the chunk written ahead must stay
    // clear of that.
    m_writeAhead = (kDelayMax + kDepthMax) * sampleRate * 1.01 + 8.0 + kWriteAheadChunk < length;
    m_depthSmoother.target = m_depth * sampleRate;
    m_feedbackGain = feedbackGain(m_feedback);
    m_feedbackGainFraction = m_feedback;
    setupSmoother(m_depthSmoother);
    setupSmoother(m_delaySmoother);
    reset();
    return true;
}

void CChorusEngine::setIncrements() {
    double w1 = 2.0 * m_freq / m_sampleRate;
    for (int k = 0; k < kTapCount; ++k) m_lfoIncrement[k] = kLfoRatio[k] * w1;
}

void CChorusEngine::refreshRunLeft() {
    int lowest = m_writeIndex;
    for (int k = 0; k < kTapCount; ++k)
        if (m_tapBase[k] < lowest) lowest = m_tapBase[k];
    m_runLeft = lowest + 1;
}

void CChorusEngine::reset() {
    m_pairWith = nullptr;
    if (!m_buffer) return;
    int length = m_lineLength;
    // The line and the terms lines: the terms of a silent window are 0.
    std::memset(m_buffer, 0, sizeof(double) * std::size_t(m_terms + 3 * std::size_t(m_termsStride) - m_buffer));
    m_termsPending = 0;

    setIncrements();
    const double* phases = m_channelKey == 0 ? kStartPhaseKey0 : kStartPhaseOther;
    for (int k = 0; k < kTapCount; ++k) {
        double p = phases[k];
        double w = m_lfoIncrement[k];
        m_lfoPrev[k] = m_lfoAmplitude * std::sin(p);
        m_lfoNext[k] = m_lfoAmplitude * std::sin(p + w);
        m_lfoCoef[k] = 2.0 * std::cos(w);
        m_lfoPhaseRef[k] = p;
    }
    m_lfoSamples = 1;

    m_writeIndex = length - 1;
    for (int k = 0; k < kTapCount; ++k) m_tapBase[k] = (length - 1) - int(roundHalfAway(0.5 + m_lfoPrev[k]));
    refreshRunLeft();

    m_dcLevel = 0.0;
    m_prevOut = 0.0;
    m_depthSmoother.value = m_depthSmoother.target;
    m_depthSmoother.samplesLeft = 0;
    double delaySamples = m_delay * m_sampleRate;
    m_delaySmoother.value = delaySamples < kMinDelaySamples ? kMinDelaySamples : delaySamples;
    m_delaySmoother.samplesLeft = 0;
}

void CChorusEngine::setFreq(double freq, const CChorusEngine* peer) {
    m_freq = clampValue(freq, kFreqMin, kFreqMax, kFreqDefault);
    if (!m_buffer) return;
    // A set-up engine always holds 2 cos(increment) as its coefficients.
    if (peer == this || (peer && !peer->m_buffer)) peer = nullptr;
    double elapsed = double(m_lfoSamples);
    double oldIncrement[kTapCount];
    for (int k = 0; k < kTapCount; ++k) oldIncrement[k] = m_lfoIncrement[k];
    setIncrements();
    for (int k = 0; k < kTapCount; ++k) {
        double w = m_lfoIncrement[k];
        double phase = wrapTwoPi(wrapTwoPi(elapsed * oldIncrement[k]) + m_lfoPhaseRef[k]);
        m_lfoPhaseRef[k] = phase;
        m_lfoNext[k] = m_lfoAmplitude * std::sin(phase);
        m_lfoPrev[k] = m_lfoAmplitude * std::sin(phase - w);
        if (sameChorusBits(oldIncrement[k], w)) continue;
        m_lfoCoef[k] = peer && sameChorusBits(peer->m_lfoIncrement[k], w) ? peer->m_lfoCoef[k] : 2.0 * std::cos(w);
    }
    m_lfoSamples = 0;
}

void CChorusEngine::startGlide(CSmoother& sm) {
    if (sm.samplesLeft == 0)
        for (double& s : sm.s) s = sm.value;
    sm.samplesLeft = sm.glideSamples;
}

void CChorusEngine::setDepth(double seconds) {
    m_depth = clampValue(seconds, 0.0, kDepthMax, kDepthDefault);
    if (!m_buffer) return;
    m_depthSmoother.target = m_depth * m_sampleRate;
    startGlide(m_depthSmoother);
}

void CChorusEngine::setDelay(double seconds) {
    m_delay = clampValue(seconds, 0.0, kDelayMax, kDelayDefault);
    if (!m_buffer) return;
    startGlide(m_delaySmoother);
}

void CChorusEngine::endGlides() {
    if (!m_buffer) return;
    m_depthSmoother.value = m_depthSmoother.target;
    m_depthSmoother.samplesLeft = 0;
    const double delaySamples = m_delay * m_sampleRate;
    m_delaySmoother.value = delaySamples < kMinDelaySamples ? kMinDelaySamples : delaySamples;
    m_delaySmoother.samplesLeft = 0;
}

void CChorusEngine::setFeedback(double fraction, const CChorusEngine* peer) {
    m_feedback = clampValue(fraction, -1.0, 1.0, kFeedbackDefault);
    if (sameChorusBits(m_feedbackGainFraction, m_feedback)) return;
    m_feedbackGain = peer && sameChorusBits(peer->m_feedbackGainFraction, m_feedback) ? peer->m_feedbackGain
                                                                                 : feedbackGain(m_feedback);
    m_feedbackGainFraction = m_feedback;
    // Of the pair flags only the feedback one can change here: the others
    // are made again wherever they change.
    if ((m_feedbackGain != 0.0) != ((m_pairFlags & kPairFeeds) != 0)) refreshPairFlags();
}

// One run of n samples with no index wrap. In the steady form both smoothers
// are at rest, so delay and depth are constant; the glide form steps them
// every sample. Without feedback (gain exactly 0) the previous output cannot
// change the line, and the loop through it is left out.
template <class Taps, bool kFeedback, bool kGlide, bool kWriteAhead>
inline void CChorusEngine::runKernel(const double* in, double* out, int n) {
    typename Taps::State st;
    Taps::load(st, m_lfoNext, m_lfoPrev, m_lfoCoef, m_tapBase);
    double dcLevel = m_dcLevel;
    double prevOut = m_prevOut;

    double* buf = m_buffer;
    const int length = m_lineLength;
    const double gain = m_feedbackGain;
    const double dcCoef = m_dcCoef;
    int w = m_writeIndex;

    // Smoother state in locals: the compiler cannot tell it from the line.
    CSmoother& ds = m_depthSmoother;
    CSmoother& ls = m_delaySmoother;
    double depth = ds.value;
    double d = ls.value;
    const double depthTarget = ds.target;
    const double delayTarget = m_sampleRate * m_delay;
    int depthLeft = ds.samplesLeft;
    int delayLeft = ls.samplesLeft;
    double depthK[7], delayK[7];
    for (int i = 0; i < 7; ++i) {
        depthK[i] = ds.k[i];
        delayK[i] = ls.k[i];
    }
    CStages<double> depthStages{ds.s[0], ds.s[1], ds.s[2], ds.s[3]};
    CStages<double> delayStages{ls.s[0], ls.s[1], ls.s[2], ls.s[3]};

    // Depth and delay (samples) of the sample about to be prepared.
    auto glideStep = [&]() __attribute__((always_inline)) {
        if constexpr (kGlide) {
            if (depthLeft > 0) {
                if (depthLeft == 1) {
                    depth = depthTarget;
                } else {
                    smootherStep(depthStages, depthK, depthTarget);
                    const double s3 = depthStages.s3;
                    depth = 0.0 < s3 ? s3 : 0.0;
                }
                --depthLeft;
            }
            if (delayLeft > 0) {
                if (delayLeft == 1) {
                    d = delayTarget < kMinDelaySamples ? kMinDelaySamples : delayTarget;
                } else {
                    smootherStep(delayStages, delayK, delayTarget);
                    const double s3 = delayStages.s3;
                    d = s3 < kMinDelaySamples ? kMinDelaySamples : s3;
                }
                --delayLeft;
            }
        }
    };
    typename Taps::Prepared taps;

    // Without feedback the line's input is known ahead: a chunk of it is
    // written before its samples are read, so that the reads do not wait on
    // stores just made (this is what makes short delays slow). The only
    // position a sample reads beyond its own is the next write position, as
    // b0 of a tap whose base is one lower; its value before the chunk write
    // is kept and put back into that read. The oldest samples of the line
    // are overwritten a chunk early, which the set-up allows only when the
    // reads never reach that far back (m_writeAhead).
    static_assert(!(kFeedback && kWriteAhead), "the line's input needs the previous output");
    int fixIndex[kWriteAheadChunk];
    double fixValue[kWriteAheadChunk];
    for (int m = 0; m < kWriteAheadChunk; ++m) {
        fixIndex[m] = -1;  // matches no position
        fixValue[m] = 0.0;
    }
    auto writeChunk = [&](int c, int cn) __attribute__((always_inline)) {
        for (int m = 0; m < cn; ++m) {
            int next = w - m - 1;  // read position of sample c + m beyond its own
            if (next < 0) next += length;
            fixIndex[m] = next;
            fixValue[m] = buf[next];
            double v = finiteOrZero(in[c + m]);
            buf[w - m] = v;
            buf[w - m + length] = v;
        }
        w -= cn;
    };
    // Write the line (unless written ahead), then read the taps prepared for
    // this sample.
    auto writeAndRead = [&](int j, int m, const typename Taps::Prepared& taps) __attribute__((always_inline)) {
        if constexpr (kWriteAhead) {
            return Taps::read(taps, buf, fixIndex[m], fixValue[m]);
        } else {
            // A sample that is not a finite number goes in as 0, or the line
            // and the feedback would keep it for good.
            const double x = finiteOrZero(in[j]);
            double v = kFeedback ? x + gain * prevOut : x;
            buf[w] = v;
            buf[w + length] = v;
            --w;
            return Taps::read(taps, buf, -1, 0.0);
        }
    };
    auto finish = [&](int j, double s) __attribute__((always_inline)) {
        dcLevel = dcLevel + dcCoef * (s - dcLevel);
        double y = s - dcLevel;
        prevOut = y;
        out[j] = y;
    };
    // One sample; the next sample's taps are prepared before this one is
    // finished, unless it is the last of the run.
    auto step = [&](int j, int m, bool more) __attribute__((always_inline)) {
        double s = writeAndRead(j, m, taps);
        if (more) {
            glideStep();
            Taps::prepare(taps, st, d, depth);
        }
        finish(j, s);
    };

    glideStep();
    Taps::prepare(taps, st, d, depth);
    for (int c = 0; c < n; c += kWriteAheadChunk) {
        const int cn = n - c < kWriteAheadChunk ? n - c : kWriteAheadChunk;
        if constexpr (kWriteAhead) writeChunk(c, cn);
        int m = 0;
        for (; m < cn - 1; ++m) step(c + m, m, true);
        step(c + m, m, c + m + 1 < n);
    }

    Taps::save(st, m_lfoNext, m_lfoPrev);
    m_dcLevel = dcLevel;
    m_prevOut = prevOut;
    ds.value = depth;
    ls.value = d;
    if constexpr (kGlide) {
        ds.samplesLeft = depthLeft;
        ls.samplesLeft = delayLeft;
        const double depthNew[4] = {depthStages.s0, depthStages.s1, depthStages.s2, depthStages.s3};
        const double delayNew[4] = {delayStages.s0, delayStages.s1, delayStages.s2, delayStages.s3};
        for (int i = 0; i < 4; ++i) {
            ds.s[i] = depthNew[i];
            ls.s[i] = delayNew[i];
        }
    }
}

void CChorusEngine::runSegment(const double* in, double* out, int n, bool feedback, bool glide) {
    if (glide) {
        if (feedback)
            runKernel<CPairTaps, true, true, false>(in, out, n);
        else
            runKernel<CPairTaps, false, true, false>(in, out, n);
    } else if (feedback) {
        runKernel<CPairTaps, true, false, false>(in, out, n);
    } else {
        runKernel<CPairTaps, false, false, false>(in, out, n);
    }
}

#if CHORUS_AVX2
// Everything the AVX2 taps need is inlined here, where AVX2 is allowed.
CHORUS_AVX2_FUNCTION __attribute__((flatten)) void CChorusEngine::runSegmentAvx2(const double* in, double* out, int n,
                                                                            bool feedback, bool glide) {
    if (feedback) {
        if (glide)
            runKernel<CQuadTaps, true, true, false>(in, out, n);
        else
            runKernel<CQuadTaps, true, false, false>(in, out, n);
    } else if (m_writeAhead) {
        if (glide)
            runKernel<CQuadTaps, false, true, true>(in, out, n);
        else
            runKernel<CQuadTaps, false, false, true>(in, out, n);
    } else {
        if (glide)
            runKernel<CQuadTaps, false, true, false>(in, out, n);
        else
            runKernel<CQuadTaps, false, false, false>(in, out, n);
    }
}
#else
void CChorusEngine::runSegmentAvx2(const double* in, double* out, int n, bool feedback, bool glide) {
    runSegment(in, out, n, feedback, glide);
}
#endif

namespace {

// Asked once at load time, so that no engine runs cpuid.
const bool gChorusHasAvx2 = CHORUS_AVX2 && cpuHasAvx2();
const bool gChorusHasAvx512 = CHORUS_AVX2 && cpuHasAvx512();

}  // namespace

bool CChorusEngine::hasAvx2() { return gChorusHasAvx2; }
bool CChorusEngine::hasAvx512() { return gChorusHasAvx512; }

void CChorusEngine::process(const double* in, double* out, int count) {
    if (count <= 0) return;
    if (!m_buffer) {
        std::memset(out, 0, sizeof(double) * std::size_t(count));
        return;
    }
    const int length = m_lineLength;
    // This form writes the line alone, and leaves the pair's step.
    m_termsPending = kTermsStale;
    m_pairWith = nullptr;
    // The feedback gain is exactly 0 below 1 %; then the previous output
    // cannot change the line and the loop through it is left out.
    const bool feedback = m_feedbackGain != 0.0;
    while (count > 0) {
        // Longest run in which neither the write index nor a tap base wraps.
        int n = count;
        if (m_writeIndex + 1 < n) n = m_writeIndex + 1;
        for (int k = 0; k < kTapCount; ++k)
            if (m_tapBase[k] + 1 < n) n = m_tapBase[k] + 1;

        int glideLeft = m_depthSmoother.samplesLeft > m_delaySmoother.samplesLeft ? m_depthSmoother.samplesLeft
                                                                                  : m_delaySmoother.samplesLeft;
        if (glideLeft > 0 && glideLeft < n) n = glideLeft;
        if (m_avx2)
            runSegmentAvx2(in, out, n, feedback, glideLeft > 0);
        else
            runSegment(in, out, n, feedback, glideLeft > 0);

        m_writeIndex -= n;
        if (m_writeIndex < 0) m_writeIndex += length;
        for (int k = 0; k < kTapCount; ++k) {
            m_tapBase[k] -= n;
            if (m_tapBase[k] < 0) m_tapBase[k] += length;
        }
        m_lfoSamples += std::uint64_t(n);
        in += n;
        out += n;
        count -= n;
    }
    refreshRunLeft();
}
