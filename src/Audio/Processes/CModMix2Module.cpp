#include "Audio/Processes/CModMix2Module.h"

#include <cmath>

#include "Audio/CpuFeatures.h"
#include "Audio/Processes/CModMix2.h"
#include "Core/MathConstants.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {
constexpr double kDbToLn = 0.11512925464970228;  // ln(10) / 20

// The crossfade out = (b - a) x w + a, times g unless g is 1; with AVX2
// (four samples an instruction) where the processor has it, chosen when the
// library loads. Both forms do the same operations on every sample.
[[gnu::always_inline]] inline double crossfadeSample(double a, double b, double w) { return (b - a) * w + a; }
[[gnu::always_inline]] inline void crossfadeLoop(const double* a, const double* b, double* out, std::int32_t n,
                                                 double w, double g) {
    if (g == 1.0)
        for (std::int32_t j = 0; j < n; ++j) out[j] = crossfadeSample(a[j], b[j], w);
    else
        for (std::int32_t j = 0; j < n; ++j) out[j] = crossfadeSample(a[j], b[j], w) * g;
}
#if defined(__x86_64__) && defined(__GNUC__)
// The lanes of a last group of 1 to 3 samples (by n & 3).
alignas(32) constexpr std::int64_t kMixTailMasks[4][4] = {{0, 0, 0, 0}, {-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}};

// One group of four: (b - a) x w + a, times g with kGain.
template <bool kGain>
__attribute__((target("avx2"), always_inline)) inline __m256d mix4(__m256d a, __m256d b, __m256d w, __m256d g) {
    const __m256d m = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(b, a), w), a);
    if constexpr (kGain)
        return _mm256_mul_pd(m, g);
    else
        return m;
}

// The groups of four of the AVX2 crossfade of eight samples and more (whole
// = n & ~3): one group when n has it, then groups of eight. out may be a
// (each group is read before it is written).
template <bool kGain>
__attribute__((target("avx2"), always_inline)) inline void crossfadeAvx2Groups(const double* a, const double* b,
                                                                                double* out, std::intptr_t whole,
                                                                                __m256d wv, __m256d gv) {
    std::intptr_t i = 0;
    if (whole & 4) {
        _mm256_storeu_pd(out, mix4<kGain>(_mm256_loadu_pd(a), _mm256_loadu_pd(b), wv, gv));
        i = 4;
    }
    for (; i < whole; i += 8) {
        const __m256d m0 = mix4<kGain>(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i), wv, gv);
        const __m256d m1 = mix4<kGain>(_mm256_loadu_pd(a + i + 4), _mm256_loadu_pd(b + i + 4), wv, gv);
        _mm256_storeu_pd(out + i, m0);
        _mm256_storeu_pd(out + i + 4, m1);
    }
}
// The last 1 to 3 samples, from whole on, through masked loads and stores.
template <bool kGain>
__attribute__((target("avx2"), always_inline)) inline void crossfadeAvx2Tail(const double* a, const double* b,
                                                                              double* out, std::intptr_t whole,
                                                                              __m256i mask, __m256d wv, __m256d gv) {
    const __m256d m = mix4<kGain>(_mm256_maskload_pd(a + whole, mask), _mm256_maskload_pd(b + whole, mask), wv, gv);
    _mm256_maskstore_pd(out + whole, mask, m);
}
// The AVX2 crossfade of eight samples and more.
template <bool kGain>
__attribute__((target("avx2"), always_inline)) inline void crossfadeAvx2Form(const double* a, const double* b,
                                                                              double* out, std::int32_t n, double w,
                                                                              double g) {
    const __m256d wv = _mm256_set1_pd(w);
    const __m256d gv = _mm256_set1_pd(g);
    const std::intptr_t whole = n & ~3;
    crossfadeAvx2Groups<kGain>(a, b, out, whole, wv, gv);
    if (const std::int32_t rest = n & 3) {
        const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(kMixTailMasks[rest]));
        crossfadeAvx2Tail<kGain>(a, b, out, whole, mask, wv, gv);
    }
}
__attribute__((target("avx2"))) void crossfadeAvx2(const double* a, const double* b, double* out, std::int32_t n,
                                                   double w, double g) {
    if (g == 1.0) return crossfadeAvx2Form<false>(a, b, out, n, w, g);
    crossfadeAvx2Form<true>(a, b, out, n, w, g);
}
// Two channels of one weight and gain in place (a0 and a1), with one set-up
// and one loop: each step takes eight samples of both channels.
template <bool kGain>
__attribute__((target("avx2"), always_inline)) inline void crossfadeAvx2PairForm(double* a0, const double* b0,
                                                                                  double* a1, const double* b1,
                                                                                  std::int32_t n, double w, double g) {
    const __m256d wv = _mm256_set1_pd(w);
    const __m256d gv = _mm256_set1_pd(g);
    const std::intptr_t whole = n & ~3;
    std::intptr_t i = 0;
    if (whole & 4) {
        _mm256_storeu_pd(a0, mix4<kGain>(_mm256_loadu_pd(a0), _mm256_loadu_pd(b0), wv, gv));
        _mm256_storeu_pd(a1, mix4<kGain>(_mm256_loadu_pd(a1), _mm256_loadu_pd(b1), wv, gv));
        i = 4;
    }
    for (; i < whole; i += 8) {
        const __m256d m0 = mix4<kGain>(_mm256_loadu_pd(a0 + i), _mm256_loadu_pd(b0 + i), wv, gv);
        const __m256d m1 = mix4<kGain>(_mm256_loadu_pd(a0 + i + 4), _mm256_loadu_pd(b0 + i + 4), wv, gv);
        const __m256d m2 = mix4<kGain>(_mm256_loadu_pd(a1 + i), _mm256_loadu_pd(b1 + i), wv, gv);
        const __m256d m3 = mix4<kGain>(_mm256_loadu_pd(a1 + i + 4), _mm256_loadu_pd(b1 + i + 4), wv, gv);
        _mm256_storeu_pd(a0 + i, m0);
        _mm256_storeu_pd(a0 + i + 4, m1);
        _mm256_storeu_pd(a1 + i, m2);
        _mm256_storeu_pd(a1 + i + 4, m3);
    }
    if (const std::int32_t rest = n & 3) {
        const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(kMixTailMasks[rest]));
        crossfadeAvx2Tail<kGain>(a0, b0, a0, whole, mask, wv, gv);
        crossfadeAvx2Tail<kGain>(a1, b1, a1, whole, mask, wv, gv);
    }
}
__attribute__((target("avx2"))) void crossfadeAvx2Pair(double* a0, const double* b0, double* a1, const double* b1,
                                                       std::int32_t n, double w, double g) {
    if (g == 1.0) return crossfadeAvx2PairForm<false>(a0, b0, a1, b1, n, w, g);
    crossfadeAvx2PairForm<true>(a0, b0, a1, b1, n, w, g);
}
const bool gCrossfadeAvx2 = cpuHasAvx2();
#endif
}  // namespace

void CModMix2Module::init() {
    midGainDb = owner ? static_cast<CModMix2*>(owner)->getMidGain() : 0.0;
    emptiesInput0 = 1;
}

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

void CModMix2Module::processOther(double* a) {
    // Port 1's slot is there whenever the first input is not passed.
    const double* const b = passFirst ? nullptr : (*second)->block;
    if (passFirst || !b) {
        // A missing second block leaves the first input standing.
        passInput0();
        return;
    }
    if (passSecond || !a) {
        passBlock(0, b);
        dropInput0();
        return;
    }
    double* const out = newBlock();
    *output0 = out;
    mixInto(a, b, out);
    dropInput0();
}

#if defined(__x86_64__) && defined(__GNUC__)
const bool CModMix2Module::sWideMix = gCrossfadeAvx2;

void CModMix2Module::mixWide(const double* a, const double* b, double* out, std::int32_t n, double w, double g) {
    crossfadeAvx2(a, b, out, n, w, g);
}

void CModMix2Module::mixPairWide(double* a0, const double* b0, double* a1, const double* b1, std::int32_t n, double w,
                                 double g) {
    crossfadeAvx2Pair(a0, b0, a1, b1, n, w, g);
}
#else
const bool CModMix2Module::sWideMix = false;

void CModMix2Module::mixWide(const double* a, const double* b, double* out, std::int32_t n, double w, double g) {
    crossfadeLoop(a, b, out, n, w, g);
}

void CModMix2Module::mixPairWide(double* a0, const double* b0, double* a1, const double* b1, std::int32_t n, double w,
                                 double g) {
    mixPairNarrow(a0, b0, a1, b1, n, w, g);
}
#endif

// Short blocks: both channels a sample at a time in one loop, left scalar:
// the checks and set-up of a vectorised loop would cost more than its few
// samples. (GCC takes that per function, clang per loop.)
#if defined(__clang__)
#define MIX_SCALAR_FUNCTION
#define MIX_SCALAR_LOOP _Pragma("clang loop vectorize(disable) interleave(disable)")
#else
#define MIX_SCALAR_FUNCTION [[gnu::optimize("no-tree-vectorize")]]
#define MIX_SCALAR_LOOP
#endif
MIX_SCALAR_FUNCTION void CModMix2Module::mixPairNarrow(double* a0, const double* b0, double* a1, const double* b1,
                                                       std::int32_t n, double w, double g) {
    if (g == 1.0) {
        MIX_SCALAR_LOOP
        for (std::int32_t j = 0; j < n; ++j) {
            a0[j] = crossfadeSample(a0[j], b0[j], w);
            a1[j] = crossfadeSample(a1[j], b1[j], w);
        }
    } else {
        MIX_SCALAR_LOOP
        for (std::int32_t j = 0; j < n; ++j) {
            a0[j] = crossfadeSample(a0[j], b0[j], w) * g;
            a1[j] = crossfadeSample(a1[j], b1[j], w) * g;
        }
    }
}

void CModMix2Module::mixNarrow(const double* a, const double* b, double* out) {
    crossfadeLoop(a, b, out, std::int32_t(blockLength), weight, gainFactor);
}
