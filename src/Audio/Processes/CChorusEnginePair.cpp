#include <cstdint>
#include <cstring>

#include "Audio/FiniteSample.h"
#include "Audio/Processes/CChorusEngine.h"
#include "Audio/Processes/ChorusKernels.h"

// The stereo-pair form of the engine, on x86-64 with AVX2 (with feedback or
// while gliding, AVX-512 where the processor has it: the same code, in more
// registers).
//
// The two channels run side by side, in chunks of kWriteAheadChunk samples
// and in three passes over each chunk:
//
// 1. Read positions. The oscillators of both channels (eight, lane 2k + c
//    for tap k of channel c, 0: a, 1: b) advance one sample at a time; the
//    integer parts and fractions of the eight read positions of every
//    sample are kept.
// 2. Taps. For four samples at a time and one tap, the four read positions
//    are nearly always consecutive (each sample reads one line position
//    further back), so the lanes of a vector hold four samples of one tap,
//    newest sample in the last lane, and every operand comes from one plain
//    load. Beside the line, three terms lines hold per position p the cubic
//    and square terms and b2 - b0 of the Catmull-Rom window at p, computed
//    once when the line is written (for samples of the short form, before
//    the next chunked run); a tap then needs only the steps that
//    depend on its fraction. A tap whose positions step once by one more
//    or one less reads two runs and blends them; any other gathers its
//    operands one sample at a time.
// 3. The DC tracker and the outputs of both channels, sample by sample in
//    the two lanes of one register, and (with feedback) the line writes.
//
// Spread over passes, the work of one sample does not form one long chain,
// so the processor overlaps many samples. The outputs of a chunk and the
// read positions of the next run in one loop, so that their two short
// chains (the DC tracker, the oscillators) overlap; while a smoother
// glides, its steps for the next chunk run alongside the taps. Every value
// is computed with the IEEE operations of the one-channel forms in their
// order, so each channel gets the bits it would get alone.
//
// A chunk whose taps read a sample that the chunk itself writes (short
// delays with feedback) runs sample by sample in the oscillator lanes; the
// windows that start at the newest samples then come from registers.

using namespace chorusdsp;

#if defined(__x86_64__) && defined(__GNUC__)
#define CHORUS_PAIR 1
#define CHORUS_PAIR_AVX2 __attribute__((target("avx2")))
#define CHORUS_PAIR_AVX512 __attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw")))
#include <immintrin.h>
#else
#define CHORUS_PAIR 0
#endif

struct CChorusEngine::CPairRunner {
    // The body of every form.
    template <bool kFeedback, bool kGlide, bool kWriteAhead>
    static void run(CChorusEngine& a, CChorusEngine& b, const double* inA, const double* inB, double* outA,
                    double* outB, int n);
    template <bool kFeedback, bool kGlide, bool kWriteAhead>
    static void runAvx2Form(CChorusEngine& a, CChorusEngine& b, const double* inA, const double* inB, double* outA,
                            double* outB, int n);
    template <bool kFeedback, bool kGlide, bool kWriteAhead>
    static void runAvx512Form(CChorusEngine& a, CChorusEngine& b, const double* inA, const double* inB, double* outA,
                              double* outB, int n);
    // Runs shorter than a few chunks' set-up would pay for: sample by
    // sample, each sample written before its taps are read, as the
    // one-channel form does it; the lanes by channel (see channelLanes).
    template <bool kFeedback, bool kGlide>
    static void runShort(CChorusEngine& a, CChorusEngine& b, const double* inA, const double* inB, double* outA,
                         double* outB, int n);
    // kSingle: n is 1, and the form is compiled for that alone (straight
    // code that keeps its values in registers).
    template <bool kFeedback, bool kGlide, bool kSingle>
    static void runShortAvx2Form(CChorusEngine& a, CChorusEngine& b, const double* inA, const double* inB,
                                 double* outA, double* outB, int n);
    template <bool kFeedback, bool kGlide, bool kSingle>
    static void runShortAvx512Form(CChorusEngine& a, CChorusEngine& b, const double* inA, const double* inB,
                                   double* outA, double* outB, int n);
    template <bool kSingle>
    static void runShortForm(CChorusEngine& a, CChorusEngine& b, const double* inA, const double* inB, double* outA,
                             double* outB, int n, bool feedback, bool glide, bool wide);
    // The form of a pair in step (kPairFeeds, kPairWide, kPairWriteAhead),
    // as the engines hold it since the last pair run or chosen again; -1
    // where they are not in step.
    static int formOf(CChorusEngine& a, CChorusEngine& b);
    // processPair apart from a single sample, in step: the run cut into
    // chunks where an index wraps or a glide ends.
    static void runChunks(CChorusEngine& a, CChorusEngine& b, const double* inA, const double* inB, double* outA,
                          double* outB, int count, unsigned form);
    static void runVector(CChorusEngine& a, CChorusEngine& b, const double* inA, const double* inB, double* outA,
                          double* outB, int n, bool feedback, bool glide, bool writeAhead, bool wide);
    // Below this length a run takes the short form: the set-up of the
    // passes would cost more than they save (the gliding form's smoother
    // chain bounds both forms alike).
    static int shortBelow(bool glide) { return glide ? 8 : 4; }
    // The terms the short form left pending, made before a chunked run
    // reads them (or all of them, where they were given up).
    static void completeTerms(CChorusEngine& e);
    // After a run of n samples of a pair in step: the write index, the tap
    // bases and the oscillators' sample counts move on, wrapping into the
    // line. Each form does it at its end, where the engines are at hand.
    // kShortRun: the short form's run, which does not keep the count of
    // samples before a wrap (runLeft).
    template <bool kShortRun>
    static void advance(CChorusEngine& a, CChorusEngine& b, int n);
};

namespace {

// The terms of the Catmull-Rom window b0..b3 (see catmullRom), lane by lane.
template <class V>
[[gnu::always_inline]] inline void windowTerms(const V& b0, const V& b1, const V& b2, const V& b3, V& cubic,
                                               V& square, V& diff) {
    cubic = 3.0 * (b1 - b2) + b3 - b0;
    square = 2.0 * b0 - 5.0 * b1 + 4.0 * b2 - b3;
    diff = b2 - b0;
}

// The tap from the terms of its window: the steps of catmullRom that follow
// them, in its order.
template <class V>
[[gnu::always_inline]] inline void tapFromTerms(V& tap, const V& b1, const V& cubic, const V& square, const V& diff,
                                                const V& t) {
    tap = b1 + 0.5 * t * (diff + t * (square + t * cubic));
}

}  // namespace

void CChorusEngine::rebuildTerms() {
    const int length = m_lineLength;
    double* cubic = m_terms;
    double* square = m_terms + m_termsStride;
    double* diff = m_terms + 2 * std::size_t(m_termsStride);
    for (int p = 0; p < length + 4; ++p) {
        const double* b = m_buffer + (p < length ? p : p - length);
        windowTerms(b[0], b[1], b[2], b[3], cubic[p], square[p], diff[p]);
    }
    m_termsPending = 0;
}

template <bool kShortRun>
[[gnu::always_inline]] inline void CChorusEngine::CPairRunner::advance(CChorusEngine& a, CChorusEngine& b, int n) {
    // In step: one line length and one write index for both.
    const int length = a.m_lineLength;
    int w = a.m_writeIndex - n;
    if (w < 0) w += length;
    a.m_writeIndex = w;
    b.m_writeIndex = w;
    // The four tap bases of each at once.
    typedef std::int32_t Bases __attribute__((vector_size(16)));
    static_assert(sizeof(Bases) == sizeof a.m_tapBase);
    CChorusEngine* const both[2] = {&a, &b};
    for (CChorusEngine* e : both) {
        Bases bases;
        std::memcpy(&bases, e->m_tapBase, sizeof bases);
        bases -= n;
        bases += (bases < 0) & length;
        std::memcpy(e->m_tapBase, &bases, sizeof bases);
        e->m_lfoSamples += std::uint64_t(n);
        // A chunked run stops where an index wraps, so the count moves on
        // with them (0 where one has wrapped); after a short run it is made
        // again before the next chunked one.
        e->m_runLeft = kShortRun ? 0 : e->m_runLeft - n;
    }
}

#if CHORUS_PAIR

namespace {

typedef long long M2 __attribute__((vector_size(16)));
typedef long long M4 __attribute__((vector_size(32)));
typedef int I8 __attribute__((vector_size(32)));

// A sample that is not a finite number as 0, in both lanes.
[[gnu::always_inline]] inline V2 finiteOrZero2(V2 x) {
    const V2 zero = {0.0, 0.0};
    return x - x == zero ? x : zero;
}

// Eight lanes in two AVX2 registers, lanes 0-3 and 4-7.
struct V8 {
    V4 lo, hi;

    [[gnu::always_inline]] friend V8 operator+(const V8& x, const V8& y) { return {x.lo + y.lo, x.hi + y.hi}; }
    [[gnu::always_inline]] friend V8 operator-(const V8& x, const V8& y) { return {x.lo - y.lo, x.hi - y.hi}; }
    [[gnu::always_inline]] friend V8 operator*(const V8& x, const V8& y) { return {x.lo * y.lo, x.hi * y.hi}; }
    [[gnu::always_inline]] friend V8 operator+(const V8& x, double s) { return {x.lo + s, x.hi + s}; }
    [[gnu::always_inline]] friend V8 operator-(const V8& x, double s) { return {x.lo - s, x.hi - s}; }
    [[gnu::always_inline]] friend V8 operator*(double s, const V8& x) { return {s * x.lo, s * x.hi}; }
};

[[gnu::always_inline]] inline void load8(V8& v, const double* p) {
    loadVector(v.lo, p);
    loadVector(v.hi, p + 4);
}
[[gnu::always_inline]] inline void store8(const V8& v, double* p) {
    std::memcpy(p, &v.lo, sizeof v.lo);
    std::memcpy(p + 4, &v.hi, sizeof v.hi);
}
[[gnu::always_inline]] inline void store4(const V4& v, double* p) { std::memcpy(p, &v, sizeof v); }

// Lanes 0-1 (low) or 2-3 (high) of a four-lane value in every pair of lanes.
CHORUS_PAIR_AVX2 void lowPairs(V8& v, const V4& p) { v.lo = v.hi = __builtin_shufflevector(p, p, 0, 1, 0, 1); }
CHORUS_PAIR_AVX2 void highPairs(V8& v, const V4& p) { v.lo = v.hi = __builtin_shufflevector(p, p, 2, 3, 2, 3); }

// Lane 2k + c of the pair from value k of channel c, and back, in registers
// (stores of single values read back as one vector stall).
[[gnu::always_inline]] CHORUS_PAIR_AVX2 inline void gatherLanes(V8& v, const double* fa, const double* fb) {
    V4 va, vb;
    loadVector(va, fa);
    loadVector(vb, fb);
    v.lo = __builtin_shufflevector(va, vb, 0, 4, 1, 5);
    v.hi = __builtin_shufflevector(va, vb, 2, 6, 3, 7);
}
[[gnu::always_inline]] CHORUS_PAIR_AVX2 inline void scatterLanes(const V8& v, double* fa, double* fb) {
    store4(__builtin_shufflevector(v.lo, v.hi, 0, 2, 4, 6), fa);
    store4(__builtin_shufflevector(v.lo, v.hi, 1, 3, 5, 7), fb);
}
// The four tap bases of each channel in the lanes, converted in registers.
[[gnu::always_inline]] CHORUS_PAIR_AVX2 inline void tapBaseLanes(V8& base, const std::int32_t* fa,
                                                                 const std::int32_t* fb) {
    __m128i ia, ib;
    std::memcpy(&ia, fa, sizeof ia);
    std::memcpy(&ib, fb, sizeof ib);
    const V4 baseA = V4(_mm256_cvtepi32_pd(ia));
    const V4 baseB = V4(_mm256_cvtepi32_pd(ib));
    base.lo = __builtin_shufflevector(baseA, baseB, 0, 4, 1, 5);
    base.hi = __builtin_shufflevector(baseA, baseB, 2, 6, 3, 7);
}

// Positions are never negative: truncation is the integer part.
CHORUS_PAIR_AVX2 void truncate(const V8& pos, I8& index, V8& frac) {
    const __m128i lo = _mm256_cvttpd_epi32(__m256d(pos.lo));
    const __m128i hi = _mm256_cvttpd_epi32(__m256d(pos.hi));
    index = I8(_mm256_set_m128i(hi, lo));
    frac = {pos.lo - V4(_mm256_cvtepi32_pd(lo)), pos.hi - V4(_mm256_cvtepi32_pd(hi))};
}

// x > y ? x : y in every lane (y where either is NaN or both are zeros).
CHORUS_PAIR_AVX2 void maxOf(const V4& x, const V4& y, V4& result) {
    result = V4(_mm256_max_pd(__m256d(x), __m256d(y)));
}

// c_l = {r0[l], r1[l], r2[l], r3[l]}.
CHORUS_PAIR_AVX2 void transpose(const V4& r0, const V4& r1, const V4& r2, const V4& r3, V4& c0, V4& c1, V4& c2,
                                V4& c3) {
    const V4 lo01 = __builtin_shufflevector(r0, r1, 0, 4, 2, 6);
    const V4 hi01 = __builtin_shufflevector(r0, r1, 1, 5, 3, 7);
    const V4 lo23 = __builtin_shufflevector(r2, r3, 0, 4, 2, 6);
    const V4 hi23 = __builtin_shufflevector(r2, r3, 1, 5, 3, 7);
    c0 = __builtin_shufflevector(lo01, lo23, 0, 1, 4, 5);
    c1 = __builtin_shufflevector(hi01, hi23, 0, 1, 4, 5);
    c2 = __builtin_shufflevector(lo01, lo23, 2, 3, 6, 7);
    c3 = __builtin_shufflevector(hi01, hi23, 2, 3, 6, 7);
}

// The eight taps of one sample in the oscillator lanes, read straight from
// the lines (a, b, a, b, ...) and summed per channel in tap order: the form
// for samples that read what was just written. Lanes whose b0 is at
// position fix take the channels' fixed values instead (see the write-ahead).
CHORUS_PAIR_AVX2 void readQuad(const double* bufA, const double* bufB, const std::int32_t* at, V4& b0, V4& b1,
                               V4& b2, V4& b3) {
    V4 r0, r1, r2, r3;
    loadVector(r0, bufA + std::uint32_t(at[0]));
    loadVector(r1, bufB + std::uint32_t(at[1]));
    loadVector(r2, bufA + std::uint32_t(at[2]));
    loadVector(r3, bufB + std::uint32_t(at[3]));
    transpose(r0, r1, r2, r3, b0, b1, b2, b3);
}
template <bool kFix>
CHORUS_PAIR_AVX2 V2 tapsOfSample(const double* bufA, const double* bufB, const std::int32_t* at, const V8& frac,
                                 int fix, V2 fixValues) {
    V8 b0, b1, b2, b3, tap;
    readQuad(bufA, bufB, at, b0.lo, b1.lo, b2.lo, b3.lo);
    readQuad(bufA, bufB, at + 4, b0.hi, b1.hi, b2.hi, b3.hi);
    if constexpr (kFix) {
        __m128i lo, hi;
        std::memcpy(&lo, at, sizeof lo);
        std::memcpy(&hi, at + 4, sizeof hi);
        const __m128i where = _mm_set1_epi32(fix);
        const __m128i hitLo = _mm_cmpeq_epi32(lo, where);
        const __m128i hitHi = _mm_cmpeq_epi32(hi, where);
        if (_mm_movemask_epi8(_mm_or_si128(hitLo, hitHi))) {
            const __m256d with = __m256d(__builtin_shufflevector(fixValues, fixValues, 0, 1, 0, 1));
            b0.lo = V4(_mm256_blendv_pd(__m256d(b0.lo), with, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(hitLo))));
            b0.hi = V4(_mm256_blendv_pd(__m256d(b0.hi), with, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(hitHi))));
        }
    }
    catmullRom(tap, b0, b1, b2, b3, frac);
    const V2 t0 = __builtin_shufflevector(tap.lo, tap.lo, 0, 1);
    const V2 t1 = __builtin_shufflevector(tap.lo, tap.lo, 2, 3);
    const V2 t2 = __builtin_shufflevector(tap.hi, tap.hi, 0, 1);
    const V2 t3 = __builtin_shufflevector(tap.hi, tap.hi, 2, 3);
    return kTapGain * (((t0 + t1) + t2) + t3);
}

// The short form keeps its lanes by channel: lanes 0-3 taps 0-3 of a,
// lanes 4-7 those of b, so that the state loads and stores as it is kept.
[[gnu::always_inline]] CHORUS_PAIR_AVX2 inline void channelLanes(V8& v, const double* fa, const double* fb) {
    loadVector(v.lo, fa);
    loadVector(v.hi, fb);
}
[[gnu::always_inline]] CHORUS_PAIR_AVX2 inline void storeChannelLanes(const V8& v, double* fa, double* fb) {
    store4(v.lo, fa);
    store4(v.hi, fb);
}
// Depth a, depth b, delay a, delay b (p) in every lane of their channel.
CHORUS_PAIR_AVX2 void channelValues(V8& depth, V8& d, const V4& p) {
    depth.lo = __builtin_shufflevector(p, p, 0, 0, 0, 0);
    depth.hi = __builtin_shufflevector(p, p, 1, 1, 1, 1);
    d.lo = __builtin_shufflevector(p, p, 2, 2, 2, 2);
    d.hi = __builtin_shufflevector(p, p, 3, 3, 3, 3);
}
// The eight taps of one sample in the lanes by channel, summed per channel
// in tap order.
CHORUS_PAIR_AVX2 V2 tapsByChannel(const double* bufA, const double* bufB, const std::int32_t* at, const V8& frac) {
    V8 b0, b1, b2, b3, tap;
    readQuad(bufA, bufA, at, b0.lo, b1.lo, b2.lo, b3.lo);
    readQuad(bufB, bufB, at + 4, b0.hi, b1.hi, b2.hi, b3.hi);
    catmullRom(tap, b0, b1, b2, b3, frac);
    const V4 even = __builtin_shufflevector(tap.lo, tap.hi, 0, 4, 2, 6);  // taps 0 and 2 of a and b
    const V4 odd = __builtin_shufflevector(tap.lo, tap.hi, 1, 5, 3, 7);   // taps 1 and 3
    const V2 t0 = __builtin_shufflevector(even, even, 0, 1);
    const V2 t1 = __builtin_shufflevector(odd, odd, 0, 1);
    const V2 t2 = __builtin_shufflevector(even, even, 2, 3);
    const V2 t3 = __builtin_shufflevector(odd, odd, 2, 3);
    return kTapGain * (((t0 + t1) + t2) + t3);
}

// The lanes of an eight-lane mask as two four-lane masks of 64 bits.
CHORUS_PAIR_AVX2 void widen(const I8& m, M4& lo, M4& hi) {
    lo = M4(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(__m256i(m))));
    hi = M4(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(__m256i(m), 1)));
}

CHORUS_PAIR_AVX2 int laneMask(const I8& m) { return _mm256_movemask_ps(_mm256_castsi256_ps(__m256i(m))); }

// lowest and highest take in the values of x, lane by lane.
CHORUS_PAIR_AVX2 void widenRange(I8& lowest, I8& highest, const I8& x) {
    lowest = I8(_mm256_min_epi32(__m256i(lowest), __m256i(x)));
    highest = I8(_mm256_max_epi32(__m256i(highest), __m256i(x)));
}

// Whether a chunk of cn samples whose windows start (b0) from lowest to
// highest in each lane may take all its taps before its line writes (from
// w down): sample m reads what it or an earlier sample of the chunk writes
// where its window starts at w - m - 3 to w, in the line's cycle, so starts
// clear of w - cn - 2 to w keep every sample clear. Starts lie at 0 or above
// and below 2L, and w inside the line: relative to w, above -L and below 2L.
CHORUS_PAIR_AVX2 bool readsClearOfWrites(const I8& lowest, const I8& highest, int w, int cn, int length) {
    const I8 low = lowest - w;
    I8 from = low < 0 ? low + length : low;
    from = from >= length ? from - length : from;
    const I8 to = highest - w + (from - low);
    return laneMask((from < 1) | (to > length - cn - 3)) == 0;
}

// The samples at the start of a chunk of cn samples (read positions at
// indices, the line written from w down) before the first one that reads
// what it or an earlier sample of the chunk writes: the age of its b0 in
// samples (0: written by this sample) at most m, or b0 one of the three
// oldest samples, whose window reaches the newest.
CHORUS_PAIR_AVX2 int samplesClearOfWrites(const std::int32_t* indices, int w, int cn, int length) {
    for (int m = 0; m < cn; ++m) {
        I8 age;
        std::memcpy(&age, indices + 8 * m, sizeof age);
        age = age - (w - m);
        age = age < 0 ? age + length : age;
        age = age >= length ? age - length : age;
        if (laneMask((age <= m) | (age > length - 4))) return m;
    }
    return cn;
}

// The lines of one channel. The line has its mirror; the terms lines hold
// positions 0..L-1 and, after them, 0..3 again, so that four positions
// from any p below L can be read at once.
struct CLines {
    double* line;
    double* cubic;
    double* square;
    double* diff;
    int length;

    // Where the terms of line position p (0..2L-1) are.
    int terms(int p) const { return p >= length ? p - length : p; }
};

// The terms of the windows at positions p..p+3 (b0 = the line there; p a
// multiple of 4, so that the stores are aligned).
CHORUS_PAIR_AVX2 void storeTerms4(const CLines& l, int p, const V4& b0, const V4& b1, const V4& b2, const V4& b3) {
    V4 c, s, d;
    windowTerms(b0, b1, b2, b3, c, s, d);
    store4(c, l.cubic + p);
    store4(s, l.square + p);
    store4(d, l.diff + p);
    if (p == 0) {
        store4(c, l.cubic + l.length);
        store4(s, l.square + l.length);
        store4(d, l.diff + l.length);
    }
}
inline void storeTerms1(const CLines& l, int p) {
    const double* b = l.line + p;
    double c, s, d;
    windowTerms(b[0], b[1], b[2], b[3], c, s, d);
    l.cubic[p] = c;
    l.square[p] = s;
    l.diff[p] = d;
    if (p < 4) {
        l.cubic[p + l.length] = c;
        l.square[p + l.length] = s;
        l.diff[p + l.length] = d;
    }
}
// b1..b3 of the windows at four positions, from the line there (r) and at
// the four positions after them (older).
CHORUS_PAIR_AVX2 void windows(const V4& r, const V4& older, V4& b1, V4& b2, V4& b3) {
    b2 = V4(_mm256_permute2f128_pd(__m256d(r), __m256d(older), 0x21));
    b1 = V4(_mm256_shuffle_pd(__m256d(r), __m256d(b2), 5));
    b3 = V4(_mm256_shuffle_pd(__m256d(b2), __m256d(older), 5));
}
// The terms of the cn positions from w down, from the line: one at a time
// down to a multiple of 4, then four at a time.
CHORUS_PAIR_AVX2 void writeTerms(const CLines& l, int w, int cn) {
    int m = 0;
    for (; m < cn && ((w - m + 1) & 3); ++m) storeTerms1(l, w - m);
    for (; m + 4 <= cn; m += 4) {
        const int p = w - m - 3;
        V4 r, older, b1, b2, b3;
        loadVector(r, l.line + p);
        loadVector(older, l.line + p + 4);
        windows(r, older, b1, b2, b3);
        storeTerms4(l, p, r, b1, b2, b3);
    }
    for (; m < cn; ++m) storeTerms1(l, w - m);
}

// The terms of positions from..3 again after the line's end.
[[gnu::noinline, gnu::cold]] void repeatTerms(const CLines& l, int from) {
    for (int q = from < 0 ? 0 : from; q < 4; ++q) {
        l.cubic[l.length + q] = l.cubic[q];
        l.square[l.length + q] = l.square[q];
        l.diff[l.length + q] = l.diff[q];
    }
}

// The input of samples 0..cn-1 written ahead into the positions from w
// down, with its terms; oldest[q] keeps what positions w - cn + q held
// before (the oldest samples of the line, which the samples read as the
// next write position).
CHORUS_PAIR_AVX2 void writeAhead(const CLines& l, const double* in, int w, int cn, double* oldest) {
    const int length = l.length;
    if (cn == kWriteAheadChunk && w - cn >= 0) {
        // A whole chunk, in registers rather than through a library call.
        for (int q = 0; q < kWriteAheadChunk; q += 4) {
            V4 v;
            loadVector(v, l.line + (w - cn) + q);
            store4(v, oldest + q);
        }
    } else if (w - cn >= 0) {
        std::memcpy(oldest, l.line + (w - cn), std::size_t(cn) * sizeof(double));
    } else {
        for (int q = 0; q < cn; ++q) oldest[q] = l.line[w - cn + q < 0 ? w - cn + q + length : w - cn + q];
    }
    const V4 zero = {0.0, 0.0, 0.0, 0.0};
    // Four at a time from the first sample on (a run does not wrap, so p
    // stays inside the line), the rest one at a time. Where the chunk
    // starts off a multiple of 4 the stores are unaligned, which costs less
    // than writing the first samples one at a time.
    int m = 0;
    // The four positions above the run of fours: written by an earlier
    // chunk or call.
    V4 older = zero;
    if (cn >= 4) loadVector(older, l.line + w + 1);
    for (; m + 4 <= cn; m += 4) {
        V4 x;
        loadVector(x, in + m);
        x = x - x == zero ? x : zero;
        const V4 r = __builtin_shufflevector(x, x, 3, 2, 1, 0);
        const int p = w - m - 3;
        store4(r, l.line + p);
        store4(r, l.line + p + length);
        V4 b1, b2, b3, c, s, d;
        windows(r, older, b1, b2, b3);
        windowTerms(r, b1, b2, b3, c, s, d);
        store4(c, l.cubic + p);
        store4(s, l.square + p);
        store4(d, l.diff + p);
        older = r;
    }
    // Positions 0..3 repeat after the terms lines' end (the single writes
    // below see to their own).
    if (__builtin_expect(w - m < 3, 0)) repeatTerms(l, w - m + 1);
    for (; m < cn; ++m) {
        const double x = finiteOrZero(in[m]);
        l.line[w - m] = x;
        l.line[w - m + length] = x;
        storeTerms1(l, w - m);
    }
}

}  // namespace

// Each form is a function of its own (below), with everything it needs
// inlined into it where its instruction set is allowed.
template <bool kFeedback, bool kGlide, bool kWriteAhead>
[[gnu::always_inline]] CHORUS_PAIR_AVX2 inline void CChorusEngine::CPairRunner::run(
    CChorusEngine& a, CChorusEngine& b, const double* inA, const double* inB, double* outA, double* outB, int n) {
    constexpr int kChunk = kWriteAheadChunk;
    static_assert(!(kFeedback && kWriteAhead), "the line's input needs the previous output");
    static_assert(kTapCount == 4);
    V8 next, prev, coef, base;
    gatherLanes(next, a.m_lfoNext, b.m_lfoNext);
    gatherLanes(prev, a.m_lfoPrev, b.m_lfoPrev);
    gatherLanes(coef, a.m_lfoCoef, b.m_lfoCoef);
    tapBaseLanes(base, a.m_tapBase, b.m_tapBase);

    V2 dcLevel = {a.m_dcLevel, b.m_dcLevel};
    V2 prevOut = {a.m_prevOut, b.m_prevOut};
    const V2 gain = {a.m_feedbackGain, b.m_feedbackGain};
    const V2 zero2 = {0.0, 0.0};
    const M2 feeds = gain != zero2;
    const V2 dcCoef = {a.m_dcCoef, b.m_dcCoef};
    const int length = a.m_lineLength;
    const CLines lines[2] = {{a.m_buffer, a.m_terms, a.m_terms + a.m_termsStride,
                              a.m_terms + 2 * std::size_t(a.m_termsStride), length},
                             {b.m_buffer, b.m_terms, b.m_terms + b.m_termsStride,
                              b.m_terms + 2 * std::size_t(b.m_termsStride), length}};
    double* const bufA = a.m_buffer;
    double* const bufB = b.m_buffer;

    // The smoothers: depth a, depth b, delay a, delay b. Every lane steps
    // while any glides; a lane's value changes only while its own count
    // runs, and its stages matter only then (a glide from rest starts them
    // afresh).
    CSmoother* const sm[4] = {&a.m_depthSmoother, &b.m_depthSmoother, &a.m_delaySmoother, &b.m_delaySmoother};
    V4 value = {sm[0]->value, sm[1]->value, sm[2]->value, sm[3]->value};
    const V4 target = {sm[0]->target, sm[1]->target, a.m_sampleRate * a.m_delay, b.m_sampleRate * b.m_delay};
    const V4 minDelay = {kMinDelaySamples, kMinDelaySamples, kMinDelaySamples, kMinDelaySamples};
    const V4 zero4 = {0.0, 0.0, 0.0, 0.0};
    // Where a count ends, the value lands on the target (the delay's kept
    // above its least).
    const V4 landed = __builtin_shufflevector(target, target < minDelay ? minDelay : target, 0, 1, 6, 7);
    V4 k[7];
    CStages<V4> stages;
    const V4 left = {double(sm[0]->samplesLeft), double(sm[1]->samplesLeft), double(sm[2]->samplesLeft),
                     double(sm[3]->samplesLeft)};
    const V4 lastStep = left - 1.0;
    V4 step = zero4;
    if constexpr (kGlide) {
        for (int i = 0; i < 7; ++i) k[i] = V4{sm[0]->k[i], sm[1]->k[i], sm[2]->k[i], sm[3]->k[i]};
        stages.s0 = V4{sm[0]->s[0], sm[1]->s[0], sm[2]->s[0], sm[3]->s[0]};
        stages.s1 = V4{sm[0]->s[1], sm[1]->s[1], sm[2]->s[1], sm[3]->s[1]};
        stages.s2 = V4{sm[0]->s[2], sm[1]->s[2], sm[2]->s[2], sm[3]->s[2]};
        stages.s3 = V4{sm[0]->s[3], sm[1]->s[3], sm[2]->s[3], sm[3]->s[3]};
        const M4 resting = left <= zero4;
        stages.s0 = resting ? value : stages.s0;
        stages.s1 = resting ? value : stages.s1;
        stages.s2 = resting ? value : stages.s2;
        stages.s3 = resting ? value : stages.s3;
    }
    // The smoothed values of the next chunk's samples, while gliding.
    alignas(32) double glided[kChunk * 4];
    auto glideStep = [&](int m) __attribute__((always_inline)) {
        smootherStep(stages, k, target);
        const V4 s3 = stages.s3;
        // max(x, y) is x > y ? x : y (also for zeros and NaN): the depth
        // is s3 where s3 > 0, else 0; the delay minDelay where s3 is below
        // it, else s3.
        V4 depthStep, delayStep;
        maxOf(s3, zero4, depthStep);
        maxOf(minDelay, s3, delayStep);
        const V4 stepped = __builtin_shufflevector(depthStep, delayStep, 0, 1, 6, 7);
        const V4 moved = step == lastStep ? landed : stepped;
        value = step < left ? moved : value;
        step = step + 1.0;
        store4(value, glided + 4 * m);
    };

    // ---- Pass 1: read positions ----
    // The fractions and integer parts of two chunks, the one being read and
    // the next, in the oscillator lanes. Where the line is written sample by
    // sample, the lowest and highest integer part of each lane over a chunk
    // tell whether its reads may reach a sample that it writes itself.
    alignas(32) double fracs[2][kChunk * 8];
    alignas(32) std::int32_t indices[2][kChunk * 8];
    const I8 noneYet[2] = {I8{} + INT32_MAX, I8{} + INT32_MIN};
    I8 lowest[2] = {noneYet[0], noneYet[0]}, highest[2] = {noneYet[1], noneYet[1]};
    V8 depth, d;
    lowPairs(depth, value);
    highPairs(d, value);
    auto prepare = [&](int slot, int m) __attribute__((always_inline)) {
        if constexpr (kGlide) {
            V4 v;
            loadVector(v, glided + 4 * m);
            lowPairs(depth, v);
            highPairs(d, v);
        }
        const V8 pos = base + d + depth * (next + 0.5);
        const V8 advanced = coef * next - prev;
        prev = next;
        next = advanced;
        base = base - 1.0;
        V8 frac;
        I8 index;
        truncate(pos, index, frac);
        std::memcpy(indices[slot] + 8 * m, &index, sizeof index);
        store8(frac, fracs[slot] + 8 * m);
        if constexpr (!kWriteAhead) {
            widenRange(lowest[slot], highest[slot], index);
        }
    };

    // ---- Writes of the line ----
    // Without feedback a chunk of input is written ahead of its reads (see
    // runKernel). The only position a sample reads beyond its own is the
    // next write position, as b0 of a tap whose base is one lower; oldest
    // keeps per channel what the chunk's positions held before.
    alignas(32) double oldest[2][kChunk];
    int chunkWrite = 0;  // where the current chunk's writes start
    auto fixAt = [&](int m) __attribute__((always_inline)) {
        const int at = chunkWrite - m - 1;
        return at < 0 ? at + length : at;
    };
    // One sample's line write: the input, plus the previous output where a
    // channel feeds back.
    auto write = [&](int j, int w) __attribute__((always_inline)) {
        const V2 x = finiteOrZero2(V2{inA[j], inB[j]});
        V2 v = x;
        if constexpr (kFeedback) v = feeds ? x + gain * prevOut : x;
        bufA[w] = v[0];
        bufA[w + length] = v[0];
        bufB[w] = v[1];
        bufB[w + length] = v[1];
    };

    // ---- Pass 2: taps ----
    alignas(16) double sums[2 * kChunk];
    // One sample in the oscillator lanes.
    auto tapsOf = [&](int slot, int m, int cn) __attribute__((always_inline)) {
        V8 frac;
        load8(frac, fracs[slot] + 8 * m);
        const std::int32_t* at = indices[slot] + 8 * m;
        if constexpr (kWriteAhead) {
            const V2 fix = {oldest[0][cn - 1 - m], oldest[1][cn - 1 - m]};
            return tapsOfSample<true>(bufA, bufB, at, frac, fixAt(m), fix);
        } else {
            (void)cn;
            return tapsOfSample<false>(bufA, bufB, at, frac, 0, V2{});
        }
    };
    // Samples m0..m0 + 3, four samples per vector; the last lane holds the
    // first sample.
    // between runs after each tap's two lanes (four times).
    auto tapsOfFour = [&](int slot, int m0, int cn, auto&& between) __attribute__((always_inline)) {
        const double* f = fracs[slot] + 8 * m0;
        V4 r0, r1, r2, r3, r4, r5, r6, r7;
        loadVector(r0, f);
        loadVector(r1, f + 4);
        loadVector(r2, f + 8);
        loadVector(r3, f + 12);
        loadVector(r4, f + 16);
        loadVector(r5, f + 20);
        loadVector(r6, f + 24);
        loadVector(r7, f + 28);
        V4 t[8];
        transpose(r6, r4, r2, r0, t[0], t[1], t[2], t[3]);
        transpose(r7, r5, r3, r1, t[4], t[5], t[6], t[7]);
        const std::int32_t* at = indices[slot] + 8 * m0;
        I8 i0, i1, i2, i3;
        std::memcpy(&i0, at, sizeof i0);
        std::memcpy(&i1, at + 8, sizeof i1);
        std::memcpy(&i2, at + 16, sizeof i2);
        std::memcpy(&i3, at + 24, sizeof i3);
        // How far each sample's position is from one further back than the
        // first's: lanes with all three 0 read consecutive positions
        // (plain); lanes that step once by one more or one less (shifted)
        // read two runs of consecutive positions.
        const I8 d1 = i1 + 1 - i0, d2 = i2 + 2 - i0, d3 = i3 + 3 - i0;
        const I8 none = {};
        int plain = laneMask((d1 == none) & (d2 == none) & (d3 == none));
        I8 once = ((d3 == 1) | (d3 == -1)) & ((d2 == none) | (d2 == d3)) & ((d1 == none) | (d1 == d2));
        int oldestFirst = 0;
        if constexpr (kWriteAhead) {
            oldestFirst = laneMask(i0 == fixAt(m0));
            // Where the next write position wraps, the samples' reads of it
            // are not consecutive.
            if (fixAt(m0 + 3) != fixAt(m0) - 3) {
                plain = 0;
                once = none;
            }
            // A stepping lane must not reach the next write position.
            const I8 near = i0 - fixAt(m0);
            once &= (near > 1) | (near < -1);
        }
        const int shifted = laneMask(once);
        V4 sum[2];
        V4 oldCubic[2] = {}, oldSquare[2] = {}, oldDiff[2] = {};
        int oldReady = 0;
        // m0 as the general form below sees it: made opaque there (an empty
        // asm), so that the compiler does not keep a counter of its own in
        // the loop for every offset that form derives from it.
        int mg = m0;
        // Where the terms of the first sample's window are, for all eight
        // lanes at once (read back one lane at a time).
        alignas(32) std::int32_t termsAt[8];
        {
            const I8 p = i0 - 3;
            const I8 q = p >= length ? p - length : p;
            std::memcpy(termsAt, &q, sizeof q);
        }
        // Tap tap of channel c; general: some lane may need more than one
        // plain read.
        auto lane = [&](int tap, int c, bool general) __attribute__((always_inline)) {
            const int l = 2 * tap + c;
            const CLines& lines_ = lines[c];
            V4 b1, cubic, square, diff, value;
            if (!general || __builtin_expect(((plain & ~oldestFirst) >> l) & 1, 1)) {
                // Consecutive positions, all from the lines.
                const int p = at[l] - 3;
                const int q = termsAt[l];
                loadVector(b1, lines_.line + p + 1);
                loadVector(cubic, lines_.cubic + q);
                loadVector(square, lines_.square + q);
                loadVector(diff, lines_.diff + q);
            } else if ((shifted >> l) & 1) {
                // Two runs of consecutive positions: the samples from the
                // step on read one position further (or nearer) than the
                // first run continued.
                const int p = at[l] - 3;
                const int step = at[24 + l] + 3 - at[l];
                const int q = lines_.terms(p), q2 = lines_.terms(p + step);
                // Lanes of the samples from the step on (the last lane holds
                // the first sample, which is never among them).
                static const M4 kLater[4] = {{-1, 0, 0, 0}, {-1, -1, 0, 0}, {0, 0, 0, 0}, {-1, -1, -1, 0}};
                const M4 later = kLater[(at[16 + l] + 2 != at[l]) | (at[8 + l] + 1 != at[l]) << 1];
                V4 b1b, cubicB, squareB, diffB;
                loadVector(b1, lines_.line + p + 1);
                loadVector(cubic, lines_.cubic + q);
                loadVector(square, lines_.square + q);
                loadVector(diff, lines_.diff + q);
                loadVector(b1b, lines_.line + p + step + 1);
                loadVector(cubicB, lines_.cubic + q2);
                loadVector(squareB, lines_.square + q2);
                loadVector(diffB, lines_.diff + q2);
                b1 = later ? b1b : b1;
                cubic = later ? cubicB : cubic;
                square = later ? squareB : square;
                diff = later ? diffB : diff;
            } else if ((plain >> l) & 1) {
                // Consecutive positions, b0 the oldest sample of the line as
                // it was before the chunk write.
                const int p = at[l] - 3;
                loadVector(b1, lines_.line + p + 1);
                if (!((oldReady >> c) & 1)) {
                    V4 b0, b2, b3;
                    loadVector(b0, oldest[c] + (cn - 4 - mg));
                    loadVector(b2, lines_.line + p + 2);
                    loadVector(b3, lines_.line + p + 3);
                    windowTerms(b0, b1, b2, b3, oldCubic[c], oldSquare[c], oldDiff[c]);
                    oldReady |= 1 << c;
                }
                cubic = oldCubic[c];
                square = oldSquare[c];
                diff = oldDiff[c];
            } else {
                // One sample at a time, newest last.
                double ob1[4], oc[4], os[4], od[4];
                for (int i = 0; i < 4; ++i) {
                    const int p = at[8 * i + l];
                    const double* w = lines_.line + p;
                    ob1[3 - i] = w[1];
                    if (kWriteAhead && p == fixAt(mg + i)) {
                        windowTerms(oldest[c][cn - 1 - mg - i], w[1], w[2], w[3], oc[3 - i], os[3 - i], od[3 - i]);
                    } else {
                        const int q = lines_.terms(p);
                        oc[3 - i] = lines_.cubic[q];
                        os[3 - i] = lines_.square[q];
                        od[3 - i] = lines_.diff[q];
                    }
                }
                b1 = V4{ob1[0], ob1[1], ob1[2], ob1[3]};
                cubic = V4{oc[0], oc[1], oc[2], oc[3]};
                square = V4{os[0], os[1], os[2], os[3]};
                diff = V4{od[0], od[1], od[2], od[3]};
            }
            tapFromTerms(value, b1, cubic, square, diff, t[l]);
            sum[c] = tap == 0 ? value : sum[c] + value;
        };
        auto allLanes = [&](bool general) __attribute__((always_inline)) {
            lane(0, 0, general);
            lane(0, 1, general);
            between();
            lane(1, 0, general);
            lane(1, 1, general);
            between();
            lane(2, 0, general);
            lane(2, 1, general);
            between();
            lane(3, 0, general);
            lane(3, 1, general);
            between();
        };
        if (__builtin_expect(plain == 0xFF && oldestFirst == 0, 1)) {
            allLanes(false);
        } else {
            asm("" : "+r"(mg));
            allLanes(true);
        }
        const V4 sa = kTapGain * sum[0];
        const V4 sb = kTapGain * sum[1];
        // Back to one pair (a, b) per sample, in sample order.
        const V4 lo = __builtin_shufflevector(sa, sb, 0, 4, 2, 6);  // samples m0 + 3, m0 + 1
        const V4 hi = __builtin_shufflevector(sa, sb, 1, 5, 3, 7);  // samples m0 + 2, m0
        std::memcpy(sums + 2 * (m0 + 3), &lo, 2 * sizeof(double));
        std::memcpy(sums + 2 * (m0 + 1), reinterpret_cast<const double*>(&lo) + 2, 2 * sizeof(double));
        std::memcpy(sums + 2 * (m0 + 2), &hi, 2 * sizeof(double));
        std::memcpy(sums + 2 * m0, reinterpret_cast<const double*>(&hi) + 2, 2 * sizeof(double));
    };

    // ---- Pass 3: DC tracker and output ----
    auto finish = [&](int j, V2 s) __attribute__((always_inline)) {
        dcLevel = dcLevel + dcCoef * (s - dcLevel);
        const V2 y = s - dcLevel;
        prevOut = y;
        outA[j] = y[0];
        outB[j] = y[1];
    };

    int w = a.m_writeIndex;
    // The first chunk ends where the next write position is one below a
    // multiple of 4, so that the later chunks write whole aligned vectors;
    // a run that fits in one chunk is one chunk.
    const int lead = kChunk - ((3 - w) & 3);
    int cn = n <= kChunk ? n : lead;
    // Gliding with the input written ahead, the first chunk's smoother
    // steps run one group of four samples ahead of the read positions and
    // taps of the group before, so that the taps overlap the smoother's long
    // chain instead of waiting behind all of it.
    constexpr bool kDeferFirst = kGlide && kWriteAhead;
    // Steady with the input written ahead, the taps and the long chain of
    // the DC tracker overlap likewise where no next chunk's read positions
    // are there to overlap it: each group of four of a run's last chunk
    // takes the outputs of the group before.
    constexpr bool kPipeline = kWriteAhead && !kGlide;
    [[maybe_unused]] int firstGlided = 0, firstPrepared = 0;  // first-chunk samples stepped, prepared
    if constexpr (kDeferFirst) {
        for (; firstGlided < 4 && firstGlided < cn; ++firstGlided) glideStep(firstGlided);
    } else {
        if constexpr (kGlide)
            for (int m = 0; m < cn; ++m) glideStep(m);
        // Four a pass: the oscillator lanes move from one sample's
        // registers to the next without copies, and the loop's own steps
        // are paid once for four samples.
        int m = 0;
        for (; m + 4 <= cn; m += 4) {
            prepare(0, m);
            prepare(0, m + 1);
            prepare(0, m + 2);
            prepare(0, m + 3);
        }
        for (; m < cn; ++m) prepare(0, m);
    }
    for (int c = 0, slot = 0; c < n; slot ^= 1) {
        const int after = n - c - cn < kChunk ? n - c - cn : kChunk;  // samples of the next chunk
        const int wNext = w - cn;
        lowest[slot ^ 1] = noneYet[0];
        highest[slot ^ 1] = noneYet[1];
        chunkWrite = w;
        if constexpr (kWriteAhead) {
            writeAhead(lines[0], inA + c, w, cn, oldest[0]);
            writeAhead(lines[1], inB + c, w, cn, oldest[1]);
        }
        bool separate = true;
        if constexpr (!kWriteAhead) separate = readsClearOfWrites(lowest[slot], highest[slot], w, cn, length);
        // Where the reads reach the chunk's own writes, the samples before
        // the first that does still take their taps before the writes (when
        // there are a few); the rest run sample by sample.
        int clear = cn;
        if constexpr (!kWriteAhead) {
            if (!separate) {
                clear = samplesClearOfWrites(indices[slot], w, cn, length);
                separate = clear == cn;
            }
        }
        const bool split = !separate && clear >= 4;
        int glidedCount = 0;
        if (separate || split) {
            // Outputs (and line writes) of this chunk.
            auto output = [&](int m) __attribute__((always_inline)) {
                V2 s;
                loadVector(s, sums + 2 * m);
                if constexpr (!kWriteAhead) write(c + m, w - m);
                finish(c + m, s);
            };
            // Taps, with the next chunk's smoother steps alongside.
            int m = 0;
            [[maybe_unused]] const bool first = kDeferFirst && c == 0;
            [[maybe_unused]] int outputDone = 0;  // last chunk's samples output beside the taps
            // The last chunk of a steady run in a loop of its own: the
            // chunks before keep the registers of the plain loop.
            bool pipelined = false;
            if constexpr (kPipeline) pipelined = after == 0;
            if (pipelined) {
                for (; m + 4 <= cn; m += 4) {
                    tapsOfFour(slot, m, cn, [] {});
                    if (m >= 4) {
                        output(m - 4);
                        output(m - 3);
                        output(m - 2);
                        output(m - 1);
                        outputDone = m;
                    }
                }
            } else if (kDeferFirst && first) {
                // Here firstGlided is m + 4 and firstPrepared m: four read
                // positions a pass, without a loop of their own. The
                // smoother steps of the group after this one go between
                // the taps, one after each tap's two lanes, so that the
                // processor runs the taps while the smoother's chain waits.
                for (; m + 4 <= clear; m += 4) {
                    prepare(slot, m);
                    prepare(slot, m + 1);
                    prepare(slot, m + 2);
                    prepare(slot, m + 3);
                    firstPrepared = m + 4;
                    tapsOfFour(slot, m, cn, [&]() __attribute__((always_inline)) {
                        if (firstGlided < cn && firstGlided < m + 8) glideStep(firstGlided++);
                    });
                }
            } else {
                // While gliding, the next chunk's smoother steps go between
                // the taps likewise.
                for (; m + 4 <= clear; m += 4) {
                    tapsOfFour(slot, m, cn, [&]() __attribute__((always_inline)) {
                        if constexpr (kGlide)
                            if (!split && glidedCount < m + 4 && glidedCount < after) glideStep(glidedCount++);
                    });
                }
            }
            if constexpr (kDeferFirst) {
                if (first) {
                    for (; firstGlided < cn; ++firstGlided) glideStep(firstGlided);
                    for (; firstPrepared < cn; ++firstPrepared) prepare(slot, firstPrepared);
                }
            }
            for (; m < clear; ++m) {
                const V2 s = tapsOf(slot, m, cn);
                std::memcpy(sums + 2 * m, &s, sizeof s);
            }
            if constexpr (kGlide)
                if (!split)
                    for (; glidedCount < after; ++glidedCount) glideStep(glidedCount);
            // The outputs beside the next chunk's read positions.
            if (split) {
                // The samples before the first that reads the chunk's
                // writes; their positions' terms before the rest runs.
                for (m = 0; m < clear; ++m) {
                    output(m);
                    if (m < after) {
                        if constexpr (kGlide) glideStep(m);
                        prepare(slot ^ 1, m);
                    }
                }
                writeTerms(lines[0], w, clear);
                writeTerms(lines[1], w, clear);
            } else if (__builtin_expect(after == 0, 0)) {
                // The run's last chunk: its outputs alone, four a pass.
                for (m = outputDone; m + 4 <= cn; m += 4) {
                    output(m);
                    output(m + 1);
                    output(m + 2);
                    output(m + 3);
                }
                for (; m < cn; ++m) output(m);
            } else {
                const int both = cn > after ? cn : after;
                for (m = 0; m < both; ++m) {
                    if (m < cn) output(m);
                    if (m < after) prepare(slot ^ 1, m);
                }
            }
        } else if constexpr (kWriteAhead) {
            for (int m = 0; m < cn; ++m) finish(c + m, tapsOf(slot, m, cn));
            if constexpr (kGlide)
                for (int m = 0; m < after; ++m) glideStep(m);
            for (int m = 0; m < after; ++m) prepare(slot ^ 1, m);
        }
        if (!kWriteAhead && !separate) {
            // Sample by sample. A lane whose window starts at the sample
            // just written (age 0), or at the next write position (age -1:
            // the oldest sample, then the three newest), takes it from
            // registers: the newest values of both channels, one pair per
            // sample. Reading them from the line right after their
            // single-sample stores would wait for the stores.
            auto pairAt = [&](V4& pair, int p) __attribute__((always_inline)) {
                const V2 v = {bufA[p], bufB[p]};
                pair = __builtin_shufflevector(v, v, 0, 1, 0, 1);
            };
            // From the first sample that reads the chunk's writes (after
            // the samples before it, if they ran apart).
            const int start = split ? clear : 0;
            V4 pair1, pair2, pair3;
            pairAt(pair1, w - start + 1);
            pairAt(pair2, w - start + 2);
            pairAt(pair3, w - start + 3);
            for (int m = start; m < cn; ++m) {
                const int j = c + m;
                const int at = w - m;
                const V2 x = finiteOrZero2(V2{inA[j], inB[j]});
                V2 v = x;
                if constexpr (kFeedback) v = feeds ? x + gain * prevOut : x;
                bufA[at] = v[0];
                bufA[at + length] = v[0];
                bufB[at] = v[1];
                bufB[at + length] = v[1];
                const V4 pair0 = __builtin_shufflevector(v, v, 0, 1, 0, 1);
                {
                    // The terms of the window that starts at this sample,
                    // from the same registers.
                    V2 cubic, square, diff;
                    windowTerms(v, __builtin_shufflevector(pair1, pair1, 0, 1),
                                __builtin_shufflevector(pair2, pair2, 0, 1),
                                __builtin_shufflevector(pair3, pair3, 0, 1), cubic, square, diff);
                    for (int ch = 0; ch < 2; ++ch) {
                        const CLines& l = lines[ch];
                        l.cubic[at] = cubic[ch];
                        l.square[at] = square[ch];
                        l.diff[at] = diff[ch];
                        if (at < 4) {
                            l.cubic[at + length] = cubic[ch];
                            l.square[at + length] = square[ch];
                            l.diff[at + length] = diff[ch];
                        }
                    }
                }
                const std::int32_t* window = indices[slot] + 8 * m;
                I8 index;
                std::memcpy(&index, window, sizeof index);
                I8 age = index - at;
                age = age < -1 ? age + length : age;
                age = age >= length - 1 ? age - length : age;
                const I8 oldestFirst = age == -1;
                const I8 inRegisters = (age == 0) | oldestFirst;
                const int registerLanes = laneMask(inRegisters);
                V8 frac;
                load8(frac, fracs[slot] + 8 * m);
                V8 b0, b1, b2, b3;
                if (registerLanes == 0) {
                    readQuad(bufA, bufB, window, b0.lo, b1.lo, b2.lo, b3.lo);
                    readQuad(bufA, bufB, window + 4, b0.hi, b1.hi, b2.hi, b3.hi);
                } else {
                    V4 oldPair;
                    pairAt(oldPair, at > 0 ? at - 1 : length - 1);
                    M4 firstLo, firstHi;
                    widen(oldestFirst, firstLo, firstHi);
                    auto fromRegisters = [&](V4& lo, V4& hi, const V4& older, const V4& newer)
                                             __attribute__((always_inline)) {
                        lo = firstLo ? older : newer;
                        hi = firstHi ? older : newer;
                    };
                    if (registerLanes == 0xFF) {
                        fromRegisters(b0.lo, b0.hi, oldPair, pair0);
                        fromRegisters(b1.lo, b1.hi, pair0, pair1);
                        fromRegisters(b2.lo, b2.hi, pair1, pair2);
                        fromRegisters(b3.lo, b3.hi, pair2, pair3);
                    } else {
                        // The other lanes from the line; the register lanes
                        // read an old window there, which they then replace.
                        const I8 from = inRegisters ? I8{} + (at + 8) : index;
                        alignas(32) std::int32_t moved[8];
                        std::memcpy(moved, &from, sizeof from);
                        readQuad(bufA, bufB, moved, b0.lo, b1.lo, b2.lo, b3.lo);
                        readQuad(bufA, bufB, moved + 4, b0.hi, b1.hi, b2.hi, b3.hi);
                        M4 regLo, regHi;
                        widen(inRegisters, regLo, regHi);
                        auto patch = [&](V8& b, const V4& older, const V4& newer) __attribute__((always_inline)) {
                            V4 lo, hi;
                            fromRegisters(lo, hi, older, newer);
                            b.lo = regLo ? lo : b.lo;
                            b.hi = regHi ? hi : b.hi;
                        };
                        patch(b0, oldPair, pair0);
                        patch(b1, pair0, pair1);
                        patch(b2, pair1, pair2);
                        patch(b3, pair2, pair3);
                    }
                }
                V8 tap;
                catmullRom(tap, b0, b1, b2, b3, frac);
                const V2 t0 = __builtin_shufflevector(tap.lo, tap.lo, 0, 1);
                const V2 t1 = __builtin_shufflevector(tap.lo, tap.lo, 2, 3);
                const V2 t2 = __builtin_shufflevector(tap.hi, tap.hi, 0, 1);
                const V2 t3 = __builtin_shufflevector(tap.hi, tap.hi, 2, 3);
                finish(j, kTapGain * (((t0 + t1) + t2) + t3));
                pair3 = pair2;
                pair2 = pair1;
                pair1 = pair0;
                // The next chunk's read positions, beside this chain.
                if (m < after) {
                    if constexpr (kGlide) glideStep(m);
                    prepare(slot ^ 1, m);
                }
            }
            for (int m = cn; m < after; ++m) {
                if constexpr (kGlide) glideStep(m);
                prepare(slot ^ 1, m);
            }
        }
        if (!kWriteAhead && separate) {
            writeTerms(lines[0], w, cn);
            writeTerms(lines[1], w, cn);
        }
        w = wNext;
        c += cn;
        cn = n - c < kChunk ? n - c : kChunk;
    }

    scatterLanes(next, a.m_lfoNext, b.m_lfoNext);
    scatterLanes(prev, a.m_lfoPrev, b.m_lfoPrev);
    a.m_dcLevel = dcLevel[0];
    b.m_dcLevel = dcLevel[1];
    a.m_prevOut = prevOut[0];
    b.m_prevOut = prevOut[1];
    // Held values stay as they are.
    if constexpr (kGlide) {
        const V4 after = left - double(n);
        for (int i = 0; i < 4; ++i) {
            sm[i]->value = value[i];
            sm[i]->samplesLeft = after[i] > 0.0 ? int(after[i]) : 0;
            sm[i]->s[0] = stages.s0[i];
            sm[i]->s[1] = stages.s1[i];
            sm[i]->s[2] = stages.s2[i];
            sm[i]->s[3] = stages.s3[i];
        }
    }
}

template <bool kFeedback, bool kGlide, bool kWriteAhead>
CHORUS_PAIR_AVX2 __attribute__((flatten, noinline)) void CChorusEngine::CPairRunner::runAvx2Form(
    CChorusEngine& a, CChorusEngine& b, const double* inA, const double* inB, double* outA, double* outB, int n) {
    run<kFeedback, kGlide, kWriteAhead>(a, b, inA, inB, outA, outB, n);
    advance<false>(a, b, n);
}

// The same code with AVX-512 allowed: its 32 vector registers keep the
// sample-by-sample work of the feedback forms, and the smoothers' state
// while they glide, out of memory. (The steady forms without feedback gain
// nothing from it.)
template <bool kFeedback, bool kGlide, bool kWriteAhead>
CHORUS_PAIR_AVX512 __attribute__((flatten, noinline)) void CChorusEngine::CPairRunner::runAvx512Form(
    CChorusEngine& a, CChorusEngine& b, const double* inA, const double* inB, double* outA, double* outB, int n) {
    run<kFeedback, kGlide, kWriteAhead>(a, b, inA, inB, outA, outB, n);
    advance<false>(a, b, n);
}

template <bool kFeedback, bool kGlide>
[[gnu::always_inline]] CHORUS_PAIR_AVX2 inline void CChorusEngine::CPairRunner::runShort(
    CChorusEngine& a, CChorusEngine& b, const double* inA, const double* inB, double* outA, double* outB, int n) {
    V8 next, prev, coef, base;
    channelLanes(next, a.m_lfoNext, b.m_lfoNext);
    channelLanes(prev, a.m_lfoPrev, b.m_lfoPrev);
    channelLanes(coef, a.m_lfoCoef, b.m_lfoCoef);
    {
        __m128i ia, ib;
        std::memcpy(&ia, a.m_tapBase, sizeof ia);
        std::memcpy(&ib, b.m_tapBase, sizeof ib);
        base.lo = V4(_mm256_cvtepi32_pd(ia));
        base.hi = V4(_mm256_cvtepi32_pd(ib));
    }
    V2 dcLevel = {a.m_dcLevel, b.m_dcLevel};
    V2 prevOut = {a.m_prevOut, b.m_prevOut};
    const V2 gain = {a.m_feedbackGain, b.m_feedbackGain};
    const V2 zero2 = {0.0, 0.0};
    const M2 feeds = gain != zero2;
    const V2 dcCoef = {a.m_dcCoef, b.m_dcCoef};
    const int length = a.m_lineLength;
    double* const bufA = a.m_buffer;
    double* const bufB = b.m_buffer;

    CSmoother* const sm[4] = {&a.m_depthSmoother, &b.m_depthSmoother, &a.m_delaySmoother, &b.m_delaySmoother};
    V4 value = {sm[0]->value, sm[1]->value, sm[2]->value, sm[3]->value};
    V8 depth, d;
    channelValues(depth, d, value);
    [[maybe_unused]] V4 target, landed, left, lastStep, step, k[7];
    [[maybe_unused]] CStages<V4> stages;
    const V4 minDelay = {kMinDelaySamples, kMinDelaySamples, kMinDelaySamples, kMinDelaySamples};
    const V4 zero4 = {0.0, 0.0, 0.0, 0.0};
    if constexpr (kGlide) {
        target = V4{sm[0]->target, sm[1]->target, a.m_sampleRate * a.m_delay, b.m_sampleRate * b.m_delay};
        landed = __builtin_shufflevector(target, target < minDelay ? minDelay : target, 0, 1, 6, 7);
        left = V4{double(sm[0]->samplesLeft), double(sm[1]->samplesLeft), double(sm[2]->samplesLeft),
                  double(sm[3]->samplesLeft)};
        lastStep = left - 1.0;
        step = zero4;
        for (int i = 0; i < 7; ++i) k[i] = V4{sm[0]->k[i], sm[1]->k[i], sm[2]->k[i], sm[3]->k[i]};
        stages.s0 = V4{sm[0]->s[0], sm[1]->s[0], sm[2]->s[0], sm[3]->s[0]};
        stages.s1 = V4{sm[0]->s[1], sm[1]->s[1], sm[2]->s[1], sm[3]->s[1]};
        stages.s2 = V4{sm[0]->s[2], sm[1]->s[2], sm[2]->s[2], sm[3]->s[2]};
        stages.s3 = V4{sm[0]->s[3], sm[1]->s[3], sm[2]->s[3], sm[3]->s[3]};
        const M4 resting = left <= zero4;
        stages.s0 = resting ? value : stages.s0;
        stages.s1 = resting ? value : stages.s1;
        stages.s2 = resting ? value : stages.s2;
        stages.s3 = resting ? value : stages.s3;
    }

    int w = a.m_writeIndex;
    auto sample = [&](int m) __attribute__((always_inline)) {
        if constexpr (kGlide) {
            smootherStep(stages, k, target);
            const V4 s3 = stages.s3;
            V4 depthStep, delayStep;
            maxOf(s3, zero4, depthStep);
            maxOf(minDelay, s3, delayStep);
            const V4 stepped = __builtin_shufflevector(depthStep, delayStep, 0, 1, 6, 7);
            const V4 moved = step == lastStep ? landed : stepped;
            value = step < left ? moved : value;
            step = step + 1.0;
            channelValues(depth, d, value);
        }
        const V8 pos = base + d + depth * (next + 0.5);
        const V8 advanced = coef * next - prev;
        prev = next;
        next = advanced;
        base = base - 1.0;
        V8 frac;
        I8 index;
        truncate(pos, index, frac);
        alignas(32) std::int32_t at[8];
        std::memcpy(at, &index, sizeof index);

        const V2 x = finiteOrZero2(V2{inA[m], inB[m]});
        V2 v = x;
        if constexpr (kFeedback) v = feeds ? x + gain * prevOut : x;
        bufA[w] = v[0];
        bufA[w + length] = v[0];
        bufB[w] = v[1];
        bufB[w + length] = v[1];
        // The terms of the window at w are left to the next chunked run
        // (this form reads the line itself).
        --w;

        const V2 s = tapsByChannel(bufA, bufB, at, frac);
        dcLevel = dcLevel + dcCoef * (s - dcLevel);
        const V2 y = s - dcLevel;
        prevOut = y;
        outA[m] = y[0];
        outB[m] = y[1];
    };
    // A single sample (blocks of one, and host blocks cut at every
    // sample) as straight code: nothing is carried to a next sample, so
    // no value waits in memory between two.
    if (n == 1) {
        sample(0);
    } else {
        for (int m = 0; m < n; ++m) sample(m);
    }

    storeChannelLanes(next, a.m_lfoNext, b.m_lfoNext);
    storeChannelLanes(prev, a.m_lfoPrev, b.m_lfoPrev);
    a.m_dcLevel = dcLevel[0];
    b.m_dcLevel = dcLevel[1];
    a.m_prevOut = prevOut[0];
    b.m_prevOut = prevOut[1];
    a.addPendingTerms(n);
    b.addPendingTerms(n);
    // Held values stay as they are.
    if constexpr (kGlide) {
        const V4 after = left - double(n);
        for (int i = 0; i < 4; ++i) {
            sm[i]->value = value[i];
            sm[i]->samplesLeft = after[i] > 0.0 ? int(after[i]) : 0;
            sm[i]->s[0] = stages.s0[i];
            sm[i]->s[1] = stages.s1[i];
            sm[i]->s[2] = stages.s2[i];
            sm[i]->s[3] = stages.s3[i];
        }
    }
}

template <bool kFeedback, bool kGlide, bool kSingle>
CHORUS_PAIR_AVX2 __attribute__((flatten, noinline)) void CChorusEngine::CPairRunner::runShortAvx2Form(
    CChorusEngine& a, CChorusEngine& b, const double* inA, const double* inB, double* outA, double* outB, int n) {
    if constexpr (kSingle) n = 1;
    runShort<kFeedback, kGlide>(a, b, inA, inB, outA, outB, n);
    advance<true>(a, b, n);
}

template <bool kFeedback, bool kGlide, bool kSingle>
CHORUS_PAIR_AVX512 __attribute__((flatten, noinline)) void CChorusEngine::CPairRunner::runShortAvx512Form(
    CChorusEngine& a, CChorusEngine& b, const double* inA, const double* inB, double* outA, double* outB, int n) {
    if constexpr (kSingle) n = 1;
    runShort<kFeedback, kGlide>(a, b, inA, inB, outA, outB, n);
    advance<true>(a, b, n);
}

template <bool kSingle>
[[gnu::always_inline]] inline void CChorusEngine::CPairRunner::runShortForm(CChorusEngine& a, CChorusEngine& b,
                                                                            const double* inA, const double* inB,
                                                                            double* outA, double* outB, int n,
                                                                            bool feedback, bool glide, bool wide) {
    if (wide && (feedback || glide)) {
        if (feedback) {
            if (glide)
                runShortAvx512Form<true, true, kSingle>(a, b, inA, inB, outA, outB, n);
            else
                runShortAvx512Form<true, false, kSingle>(a, b, inA, inB, outA, outB, n);
        } else {
            runShortAvx512Form<false, true, kSingle>(a, b, inA, inB, outA, outB, n);
        }
    } else if (feedback) {
        if (glide)
            runShortAvx2Form<true, true, kSingle>(a, b, inA, inB, outA, outB, n);
        else
            runShortAvx2Form<true, false, kSingle>(a, b, inA, inB, outA, outB, n);
    } else if (glide) {
        runShortAvx2Form<false, true, kSingle>(a, b, inA, inB, outA, outB, n);
    } else {
        runShortAvx2Form<false, false, kSingle>(a, b, inA, inB, outA, outB, n);
    }
}

void CChorusEngine::CPairRunner::runVector(CChorusEngine& a, CChorusEngine& b, const double* inA, const double* inB,
                                           double* outA, double* outB, int n, bool feedback, bool glide,
                                           bool writeAhead, bool wide) {
    if (n < shortBelow(glide)) {
        runShortForm<false>(a, b, inA, inB, outA, outB, n, feedback, glide, wide);
        return;
    }
    if (feedback) {
        if (wide) {
            if (glide)
                runAvx512Form<true, true, false>(a, b, inA, inB, outA, outB, n);
            else
                runAvx512Form<true, false, false>(a, b, inA, inB, outA, outB, n);
        } else if (glide) {
            runAvx2Form<true, true, false>(a, b, inA, inB, outA, outB, n);
        } else {
            runAvx2Form<true, false, false>(a, b, inA, inB, outA, outB, n);
        }
    } else if (writeAhead) {
        if (glide && wide)
            runAvx512Form<false, true, true>(a, b, inA, inB, outA, outB, n);
        else if (glide)
            runAvx2Form<false, true, true>(a, b, inA, inB, outA, outB, n);
        else
            runAvx2Form<false, false, true>(a, b, inA, inB, outA, outB, n);
    } else {
        if (glide)
            runAvx2Form<false, true, false>(a, b, inA, inB, outA, outB, n);
        else
            runAvx2Form<false, false, false>(a, b, inA, inB, outA, outB, n);
    }
}

CHORUS_PAIR_AVX2 __attribute__((noinline)) void CChorusEngine::CPairRunner::completeTerms(CChorusEngine& e) {
    const int pending = e.m_termsPending;
    if (pending == kTermsStale) {
        e.rebuildTerms();
        return;
    }
    e.m_termsPending = 0;
    const int length = e.m_lineLength;
    const CLines l = {e.m_buffer, e.m_terms, e.m_terms + e.m_termsStride, e.m_terms + 2 * std::size_t(e.m_termsStride),
                      length};
    // Positions writeIndex + 1 .. writeIndex + pending, the oldest first
    // (top), in two runs where they wrap past the line's end.
    const int top = e.m_writeIndex + pending;
    if (top < length) {
        writeTerms(l, top, pending);
    } else {
        writeTerms(l, length - 1, length - 1 - e.m_writeIndex);
        writeTerms(l, top - length, top - length + 1);
    }
}

#else

void CChorusEngine::CPairRunner::runVector(CChorusEngine&, CChorusEngine&, const double*, const double*, double*,
                                           double*, int, bool, bool, bool, bool) {}
template <bool kSingle>
void CChorusEngine::CPairRunner::runShortForm(CChorusEngine&, CChorusEngine&, const double*, const double*, double*,
                                              double*, int, bool, bool, bool) {}
void CChorusEngine::CPairRunner::completeTerms(CChorusEngine&) {}

#endif

bool CChorusEngine::inStep(const CChorusEngine& a, const CChorusEngine& b) {
    return CHORUS_PAIR && (a.m_pairFlags & b.m_pairFlags & kPairReady) && &a != &b &&
           a.m_lineLength == b.m_lineLength && a.m_writeIndex == b.m_writeIndex;
}

inline int CChorusEngine::CPairRunner::formOf(CChorusEngine& a, CChorusEngine& b) {
    if (a.m_pairWith == &b && b.m_pairWith == &a) return a.m_pairForm;
    if (!inStep(a, b)) return -1;
    // Feedback runs when either channel has it (a lane without it writes
    // its input unchanged); the input is written ahead only when neither
    // has. The AVX-512 form (with feedback or while gliding) when both
    // engines may use it.
    const unsigned common = a.m_pairFlags & b.m_pairFlags;
    const unsigned feedback = (a.m_pairFlags | b.m_pairFlags) & kPairFeeds;
    const unsigned form = feedback | (common & kPairWide) | (feedback ? 0u : common & kPairWriteAhead);
    a.m_pairForm = b.m_pairForm = std::uint8_t(form);
    a.m_pairWith = &b;
    b.m_pairWith = &a;
    return int(form);
}

inline void CChorusEngine::CPairRunner::runChunks(CChorusEngine& a, CChorusEngine& b, const double* inA,
                                                  const double* inB, double* outA, double* outB, int count,
                                                  unsigned form) {
#if CHORUS_PAIR
    // The usual run: no feedback (the input written ahead), nothing gliding,
    // the terms in place, and no index wrapping before its end: the steady
    // form at once, without the plan below.
    if (__builtin_expect((form & (kPairFeeds | kPairWriteAhead)) == kPairWriteAhead && count >= shortBelow(false) &&
                             count <= a.m_runLeft && count <= b.m_runLeft &&
                             (a.m_depthSmoother.samplesLeft | a.m_delaySmoother.samplesLeft |
                              b.m_depthSmoother.samplesLeft | b.m_delaySmoother.samplesLeft | a.m_termsPending |
                              b.m_termsPending) == 0,
                         1)) {
        runAvx2Form<false, false, true>(a, b, inA, inB, outA, outB, count);
        return;
    }
#endif
    const bool feedback = (form & kPairFeeds) != 0;
    const bool wide = (form & kPairWide) != 0;
    const bool writeAhead = (form & kPairWriteAhead) != 0;
    CChorusEngine* const both[2] = {&a, &b};
    while (count > 0) {
        // Longest run in which neither the write index nor a tap base wraps
        // (at least one sample).
        int n = count;
        int runLeft = a.m_runLeft < b.m_runLeft ? a.m_runLeft : b.m_runLeft;
        if (__builtin_expect(runLeft <= 0, 0)) {
            a.refreshRunLeft();
            b.refreshRunLeft();
            runLeft = a.m_runLeft < b.m_runLeft ? a.m_runLeft : b.m_runLeft;
        }
        if (runLeft < n) n = runLeft;
        // Samples left to glide (never negative): usually none.
        int glideLeft = 0;
        if ((a.m_depthSmoother.samplesLeft | a.m_delaySmoother.samplesLeft | b.m_depthSmoother.samplesLeft |
             b.m_delaySmoother.samplesLeft) != 0) {
            for (const CChorusEngine* e : both) {
                if (e->m_depthSmoother.samplesLeft > glideLeft) glideLeft = e->m_depthSmoother.samplesLeft;
                if (e->m_delaySmoother.samplesLeft > glideLeft) glideLeft = e->m_delaySmoother.samplesLeft;
            }
            if (glideLeft < n) n = glideLeft;
        }
        // The chunked passes read the terms lines.
        if ((a.m_termsPending | b.m_termsPending) != 0 && n >= CPairRunner::shortBelow(glideLeft > 0)) {
            if (a.m_termsPending) CPairRunner::completeTerms(a);
            if (b.m_termsPending) CPairRunner::completeTerms(b);
        }
        // Each form moves the engines on by n samples (advance).
        CPairRunner::runVector(a, b, inA, inB, outA, outB, n, feedback, glideLeft > 0, writeAhead, wide);
        inA += n;
        inB += n;
        outA += n;
        outB += n;
        count -= n;
    }
}

void CChorusEngine::processPair(CChorusEngine& a, CChorusEngine& b, const double* inA, const double* inB,
                                double* outA, double* outB, int count) {
    if (count == 1) {
        // A single sample: no index wraps, and the short form runs it
        // whether or not a smoother glides (samplesLeft is never negative).
        if (const int form = CPairRunner::formOf(a, b); form >= 0) {
            const bool glide = (a.m_depthSmoother.samplesLeft | a.m_delaySmoother.samplesLeft |
                                b.m_depthSmoother.samplesLeft | b.m_delaySmoother.samplesLeft) != 0;
            CPairRunner::runShortForm<true>(a, b, inA, inB, outA, outB, 1, (form & kPairFeeds) != 0, glide,
                                            (form & kPairWide) != 0);
            return;
        }
    } else {
        if (count <= 0) return;
        if (const int form = CPairRunner::formOf(a, b); form >= 0) {
            CPairRunner::runChunks(a, b, inA, inB, outA, outB, count, unsigned(form));
            return;
        }
    }
    a.process(inA, outA, count);
    b.process(inB, outB, count);
}
