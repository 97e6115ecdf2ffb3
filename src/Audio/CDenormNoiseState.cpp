#include "Audio/CDenormNoiseState.h"

#include <atomic>

#include "Audio/CpuFeatures.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The AVX2 form (four samples a register) is built on x86-64 with GCC or Clang.
#if defined(__x86_64__) && defined(__GNUC__)
#define NOISE_AVX2 1
#define NOISE_AVX2_FUNCTION __attribute__((target("avx2")))
#include <immintrin.h>
#else
#define NOISE_AVX2 0
#endif

namespace {

// The process-wide seed. Seeding only ever adds 1 and takes the new value,
// so one atomic increment does it: modules seed on the audio thread when
// they are made or reused, and must not wait for a lock there. It starts
// from the same value at every load of the library, so that a render made
// twice in the same way comes out with the same bits; the generators of one
// process still differ from one another, each taking the next value.
constexpr std::uint64_t kInitialSeed = 0x9E3779B97F4A7C15ull;
std::atomic<std::uint64_t> gSeed{kInitialSeed};

using DenormNoise::kFieldScale;
using DenormNoise::kOffset;
using DenormNoise::kYStep;
using DenormNoise::kZStep;
using DenormNoise::sample;
using DenormNoise::step;

// The same step with zc = z + kZStep held instead of z: the words depend
// on one another through the multiply, the rotation, one add and the
// exclusive or, and kZStep is added beside that chain.
inline std::uint64_t stepAhead(std::uint64_t& x, std::uint64_t& y, std::uint64_t& zc) {
    const std::uint64_t t = (2u * y + 1u) * x;
    const std::uint64_t r = (t << 32) | (t >> 32);
    const std::uint64_t z = zc + r;
    zc = z + kZStep;
    y = y + kYStep + t;
    x = t ^ z;
    return r ^ y;
}

#if defined(__SSE2__)
// The four samples of one word, two per register, with the operations of
// sample: each field converted exactly, scaled, offset.
inline void samples(std::uint64_t word, __m128d& first, __m128d& second) {
    const __m128i fields = _mm_unpacklo_epi16(_mm_cvtsi64_si128(static_cast<long long>(word)), _mm_setzero_si128());
    const __m128d scale = _mm_set1_pd(kFieldScale);
    const __m128d offset = _mm_set1_pd(kOffset);
    first = _mm_sub_pd(_mm_mul_pd(_mm_cvtepi32_pd(fields), scale), offset);
    second = _mm_sub_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(fields, 0xEE)), scale), offset);
}
#endif

// Runs the generator over n samples; emit(i, noise) receives each one, or
// with SSE2 emit2(i, noise pair) two at a time.
template <class Emit, class Emit2>
inline void run(CDenormNoiseState& state, std::int32_t n, Emit emit, [[maybe_unused]] Emit2 emit2) {
    std::uint64_t x = state.x, y = state.y, z = state.z + kZStep;
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t a = stepAhead(x, y, z);
        const std::uint64_t b = stepAhead(x, y, z);
#if defined(__SSE2__)
        __m128d n0, n1, n2, n3;
        samples(a, n0, n1);
        samples(b, n2, n3);
        emit2(i + 0, n0);
        emit2(i + 2, n1);
        emit2(i + 4, n2);
        emit2(i + 6, n3);
#else
        emit(i + 0, sample(a, 0));
        emit(i + 1, sample(a, 1));
        emit(i + 2, sample(a, 2));
        emit(i + 3, sample(a, 3));
        emit(i + 4, sample(b, 0));
        emit(i + 5, sample(b, 1));
        emit(i + 6, sample(b, 2));
        emit(i + 7, sample(b, 3));
#endif
    }
    for (; i < n; i += 4) {
        const std::uint64_t a = stepAhead(x, y, z);
        const std::int32_t m = n - i < 4 ? n - i : 4;
        for (std::int32_t f = 0; f < m; ++f) emit(i + f, sample(a, f));
    }
    state.x = x;
    state.y = y;
    state.z = z - kZStep;
}

// run for n of 1 to 3 samples (short host blocks): one step, its first n
// fields, without the set-up of the loops.
template <class Emit>
inline void runFew(CDenormNoiseState& state, std::int32_t n, Emit emit) {
    std::uint64_t x = state.x, y = state.y, z = state.z;
    const std::uint64_t a = step(x, y, z);
    emit(0, sample(a, 0));
    if (n > 1) emit(1, sample(a, 1));
    if (n > 2) emit(2, sample(a, 2));
    state.x = x;
    state.y = y;
    state.z = z;
}

#if NOISE_AVX2
// The four samples of one word in one register, exactly as sample gives
// them: each field put into the low bits of the mantissa of 2^-5 makes
// 2^-5 + field x 2^-57, and subtracting 2^-5 + 2^-42 leaves
// (field - 32768) x 2^-57, which both operations hold exactly.
constexpr std::int64_t kFieldBase = 0x3FA0000000000000;  // 2^-5
constexpr double kFieldBias = 0.03125 + kOffset;          // 2^-5 + 2^-42
NOISE_AVX2_FUNCTION inline __m256d samples4(std::uint64_t word, __m256i base, __m256d bias) {
    const __m256i fields = _mm256_cvtepu16_epi64(_mm_cvtsi64_si128(static_cast<long long>(word)));
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(fields, base)), bias);
}

// What the AVX2 form does with the noise: store it, add it to doubles, or
// add it to floats converted to doubles.
enum class Use { kFill, kAdd, kConvertAdd };

// The lanes a last word of 1 to 3 samples loads and stores (by count & 3),
// for doubles and for floats.
alignas(32) constexpr std::int64_t kTailMasks[4][4] = {{0, 0, 0, 0}, {-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}};
alignas(16) constexpr std::int32_t kTailMasks32[4][4] = {{0, 0, 0, 0}, {-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}};

// One whole word of four samples at dEnd + i (sources at sEnd/fEnd + i).
template <Use kUse>
[[gnu::always_inline]] NOISE_AVX2_FUNCTION inline void groupAvx2(std::uint64_t& x, std::uint64_t& y, std::uint64_t& z,
                                                                __m256i base, __m256d bias, const double* sEnd,
                                                                const float* fEnd, double* dEnd, std::intptr_t i) {
    const __m256d noise = samples4(stepAhead(x, y, z), base, bias);
    if constexpr (kUse == Use::kFill)
        _mm256_storeu_pd(dEnd + i, noise);
    else if constexpr (kUse == Use::kAdd)
        _mm256_storeu_pd(dEnd + i, _mm256_add_pd(_mm256_loadu_pd(sEnd + i), noise));
    else
        _mm256_storeu_pd(dEnd + i, _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(fEnd + i)), noise));
}

// run in the AVX2 form on generator words held in registers: four samples
// from each whole word, two words a pass, the fields of a last partial
// word through masked loads and stores (no lane past n is read or written).
template <Use kUse>
[[gnu::always_inline]] NOISE_AVX2_FUNCTION inline void runAvx2Words(std::uint64_t& x, std::uint64_t& y,
                                                                   std::uint64_t& z, __m256i base, __m256d bias,
                                                                   const void* source, double* dst, std::int32_t n) {
    // Indexed up to 0 from the end of the whole words.
    const std::intptr_t whole = n & ~3;
    double* const dEnd = dst + whole;
    // Only the form that reads a source offsets it: filling has none, and
    // offsetting a null pointer is undefined.
    const double* const sEnd = kUse == Use::kAdd ? static_cast<const double*>(source) + whole : nullptr;
    const float* const fEnd = kUse == Use::kConvertAdd ? static_cast<const float*>(source) + whole : nullptr;
    // One word when n has it, then two a pass.
    std::intptr_t i = -whole;
    if (n & 4) {
        groupAvx2<kUse>(x, y, z, base, bias, sEnd, fEnd, dEnd, i);
        i += 4;
    }
    for (; i != 0; i += 8) {
        groupAvx2<kUse>(x, y, z, base, bias, sEnd, fEnd, dEnd, i);
        groupAvx2<kUse>(x, y, z, base, bias, sEnd, fEnd, dEnd, i + 4);
    }
    if (const std::int32_t rest = n & 3) {
        const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(kTailMasks[rest]));
        const __m256d noise = samples4(stepAhead(x, y, z), base, bias);
        if constexpr (kUse == Use::kFill)
            _mm256_maskstore_pd(dEnd, mask, noise);
        else if constexpr (kUse == Use::kAdd)
            _mm256_maskstore_pd(dEnd, mask, _mm256_add_pd(_mm256_maskload_pd(sEnd, mask), noise));
        else {
            const __m128i mask32 = _mm_load_si128(reinterpret_cast<const __m128i*>(kTailMasks32[rest]));
            _mm256_maskstore_pd(dEnd, mask, _mm256_add_pd(_mm256_cvtps_pd(_mm_maskload_ps(fEnd, mask32)), noise));
        }
    }
}

// runAvx2Words for one channel.
template <Use kUse>
NOISE_AVX2_FUNCTION void runAvx2(CDenormNoiseState& state, const void* source, double* dst, std::int32_t n) {
    const __m256i base = _mm256_set1_epi64x(kFieldBase);
    const __m256d bias = _mm256_set1_pd(kFieldBias);
    std::uint64_t x = state.x, y = state.y, z = state.z + kZStep;
    runAvx2Words<kUse>(x, y, z, base, bias, source, dst, n);
    state.x = x;
    state.y = y;
    state.z = z - kZStep;
}

// Two channels, one after the other on the same state, in one call: the
// state and the constants are loaded and stored once.
[[gnu::noinline]] NOISE_AVX2_FUNCTION void convertAddPairAnyAvx2(CDenormNoiseState& state, const float* src0,
                                                                 double* dst0, const float* src1, double* dst1,
                                                                 std::int32_t n) {
    const __m256i base = _mm256_set1_epi64x(kFieldBase);
    const __m256d bias = _mm256_set1_pd(kFieldBias);
    std::uint64_t x = state.x, y = state.y, z = state.z + kZStep;
    runAvx2Words<Use::kConvertAdd>(x, y, z, base, bias, src0, dst0, n);
    runAvx2Words<Use::kConvertAdd>(x, y, z, base, bias, src1, dst1, n);
    state.x = x;
    state.y = y;
    state.z = z - kZStep;
}

// Whole pairs of words in each channel (the usual lengths) without the
// set-up of the single word and the last partial one; any other length
// takes convertAddPairAnyAvx2.
NOISE_AVX2_FUNCTION void convertAddPairAvx2(CDenormNoiseState& state, const float* src0, double* dst0,
                                            const float* src1, double* dst1, std::int32_t n) {
    if ((n & 7) != 0) return convertAddPairAnyAvx2(state, src0, dst0, src1, dst1, n);
    const __m256i base = _mm256_set1_epi64x(kFieldBase);
    const __m256d bias = _mm256_set1_pd(kFieldBias);
    std::uint64_t x = state.x, y = state.y, z = state.z + kZStep;
    const std::intptr_t whole = n;
    for (std::intptr_t i = -whole; i != 0; i += 8) {
        groupAvx2<Use::kConvertAdd>(x, y, z, base, bias, nullptr, src0 + whole, dst0 + whole, i);
        groupAvx2<Use::kConvertAdd>(x, y, z, base, bias, nullptr, src0 + whole, dst0 + whole, i + 4);
    }
    for (std::intptr_t i = -whole; i != 0; i += 8) {
        groupAvx2<Use::kConvertAdd>(x, y, z, base, bias, nullptr, src1 + whole, dst1 + whole, i);
        groupAvx2<Use::kConvertAdd>(x, y, z, base, bias, nullptr, src1 + whole, dst1 + whole, i + 4);
    }
    state.x = x;
    state.y = y;
    state.z = z - kZStep;
}
#endif

// Fewer samples than one word take runFew, which gives the same bits for
// them without entering the loops of either form (small host blocks).
constexpr std::int32_t kAvx2MinCount = 4;

// Asked once when the library is loaded, so that no call runs cpuid.
const bool gHasAvx2 = NOISE_AVX2 && cpuHasAvx2();
bool gUseAvx2 = gHasAvx2;

}  // namespace

void seedDenormNoise(CDenormNoiseState& state) {
    const std::uint64_t seed = gSeed.fetch_add(1, std::memory_order_relaxed) + 1;
    state.x = seed;
    state.y = 0;
    state.z = 0;
    for (int i = 0; i < 5; ++i) step(state.x, state.y, state.z);
}

namespace {

// The portable forms for four samples and more, kept out of line (also
// when the build optimises across units) like the AVX2 forms: callers run
// the noise once per channel, and the set-up of these loops belongs to the
// call, not to every caller's pass, while the short form below stays small
// enough to inline.
[[gnu::noinline]] void fillMany(CDenormNoiseState& state, double* dst, std::int32_t n) {
    run(
        state, n, [dst](std::int32_t i, double noise) { dst[i] = noise; },
#if defined(__SSE2__)
        [dst](std::int32_t i, __m128d noise) { _mm_storeu_pd(dst + i, noise); }
#else
        0
#endif
    );
}

[[gnu::noinline]] void addMany(CDenormNoiseState& state, const double* src, double* dst, std::int32_t n) {
    run(
        state, n, [src, dst](std::int32_t i, double noise) { dst[i] = src[i] + noise; },
#if defined(__SSE2__)
        [src, dst](std::int32_t i, __m128d noise) { _mm_storeu_pd(dst + i, _mm_add_pd(_mm_loadu_pd(src + i), noise)); }
#else
        0
#endif
    );
}

[[gnu::noinline]] void convertAddMany(CDenormNoiseState& state, const float* src, double* dst, std::int32_t n) {
    run(
        state, n, [src, dst](std::int32_t i, double noise) { dst[i] = double(src[i]) + noise; },
#if defined(__SSE2__)
        [src, dst](std::int32_t i, __m128d noise) {
            const __m128 pair = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i)));
            _mm_storeu_pd(dst + i, _mm_add_pd(_mm_cvtps_pd(pair), noise));
        }
#else
        0
#endif
    );
}

}  // namespace

void fillDenormNoise(CDenormNoiseState& state, double* dst, std::int32_t n) {
    if (n >= kAvx2MinCount) {
#if NOISE_AVX2
        if (gUseAvx2) return runAvx2<Use::kFill>(state, nullptr, dst, n);
#endif
        return fillMany(state, dst, n);
    }
    if (n > 0) runFew(state, n, [dst](std::int32_t i, double noise) { dst[i] = noise; });
}

void addDenormNoise(CDenormNoiseState& state, const double* src, double* dst, std::int32_t n) {
    if (n >= kAvx2MinCount) {
#if NOISE_AVX2
        if (gUseAvx2) return runAvx2<Use::kAdd>(state, src, dst, n);
#endif
        return addMany(state, src, dst, n);
    }
    if (n > 0) runFew(state, n, [src, dst](std::int32_t i, double noise) { dst[i] = src[i] + noise; });
}

void convertAddDenormNoise(CDenormNoiseState& state, const float* src, double* dst, std::int32_t n) {
    if (n >= kAvx2MinCount) {
#if NOISE_AVX2
        if (gUseAvx2) return runAvx2<Use::kConvertAdd>(state, src, dst, n);
#endif
        return convertAddMany(state, src, dst, n);
    }
    if (n > 0) runFew(state, n, [src, dst](std::int32_t i, double noise) { dst[i] = double(src[i]) + noise; });
}

namespace {
// convertAddDenormNoise2 without AVX2 or below one word: channel by channel.
[[gnu::noinline]] void convertAddPair(CDenormNoiseState& state, const float* src0, double* dst0, const float* src1,
                                      double* dst1, std::int32_t n) {
    convertAddDenormNoise(state, src0, dst0, n);
    convertAddDenormNoise(state, src1, dst1, n);
}
}  // namespace

void convertAddDenormNoise2(CDenormNoiseState& state, const float* src0, double* dst0, const float* src1,
                            double* dst1, std::int32_t n) {
#if NOISE_AVX2
    if (n >= kAvx2MinCount && gUseAvx2) return convertAddPairAvx2(state, src0, dst0, src1, dst1, n);
#endif
    convertAddPair(state, src0, dst0, src1, dst1, n);
}

std::uint64_t getDenormNoiseSeed() { return gSeed.load(std::memory_order_relaxed); }

void setDenormNoiseSeed(std::uint64_t value) { gSeed.store(value, std::memory_order_relaxed); }

bool denormNoiseUsesAvx2() { return gUseAvx2; }

void setDenormNoiseAvx2(bool use) { gUseAvx2 = use && gHasAvx2; }
