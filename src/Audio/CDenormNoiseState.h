#pragma once

#include <cstdint>

// State of one denormal noise generator: a faint noise of about 1e-13 that
// the audio path adds or emits instead of exact zeros, so that filters and
// feedback loops never decay into the denormal range. Each user embeds a
// state of its own and seeds it once; all states are seeded from one
// process-wide seed value, so no two produce the same sequence.
//
// One generator step yields a 64-bit word; its four 16-bit fields, least
// significant first, give four samples (field - 32768) x 2^-57, which lie in
// [-2^-42, 32767 x 2^-57] (about +-2.27e-13). A call uses whole steps: when
// its count is not a multiple of 4, the last step's remaining fields are
// dropped and the next call starts with a fresh step.
//
// A state belongs to the thread that runs its owner's audio; only seeding
// touches shared data (the seed value, by one atomic increment: no lock).
struct CDenormNoiseState {
    std::uint64_t x;
    std::uint64_t y;
    std::uint64_t z;
};

// One generator step and the sample of a field, for the inline short forms
// below (the noise functions use the same).
namespace DenormNoise {
constexpr double kFieldScale = 1.0 / 144115188075855872.0;  // 2^-57
constexpr double kOffset = 1.0 / 4398046511104.0;           // 2^-42
constexpr std::uint64_t kZStep = 0xAAAAAAAAAAAAAAAAull;
constexpr std::uint64_t kYStep = 0x5555555555555555ull;

// One generator step on state words held in registers; returns the output word.
inline std::uint64_t step(std::uint64_t& x, std::uint64_t& y, std::uint64_t& z) {
    const std::uint64_t t = (2u * y + 1u) * x;
    const std::uint64_t r = (t << 32) | (t >> 32);
    z = z + kZStep + r;
    y = y + kYStep + t;
    x = t ^ z;
    return r ^ y;
}

inline double sample(std::uint64_t word, int field) {
    return double((word >> (16 * field)) & 0xFFFFu) * kFieldScale - kOffset;
}

// dst[i] = double(src[i]) + field i of one generator step, for n of 1 to 3.
[[gnu::always_inline]] inline void convertAddFew(std::uint64_t& x, std::uint64_t& y, std::uint64_t& z,
                                                 const float* src, double* dst, std::int32_t n) {
    const std::uint64_t a = step(x, y, z);
    dst[0] = double(src[0]) + sample(a, 0);
    if (n > 1) dst[1] = double(src[1]) + sample(a, 1);
    if (n > 2) dst[2] = double(src[2]) + sample(a, 2);
}
}  // namespace DenormNoise

// Takes the next process-wide seed (incremented by 1) as x, clears y and z
// and discards five generator steps.
void seedDenormNoise(CDenormNoiseState& state);

// dst[i] = noise sample i, for n samples.
void fillDenormNoise(CDenormNoiseState& state, double* dst, std::int32_t n);
// dst[i] = src[i] + noise sample i; src and dst may be the same buffer.
void addDenormNoise(CDenormNoiseState& state, const double* src, double* dst, std::int32_t n);
// dst[i] = double(src[i]) + noise sample i, for 32-bit float sources.
void convertAddDenormNoise(CDenormNoiseState& state, const float* src, double* dst, std::int32_t n);
// convertAddDenormNoise of two channels in one call, for the usual stereo
// input: the same bits and state as convertAddDenormNoise of channel 0 and
// then of channel 1.
void convertAddDenormNoise2(CDenormNoiseState& state, const float* src0, double* dst0, const float* src1,
                            double* dst1, std::int32_t n);
// convertAddDenormNoise with the form for one to three samples (one step,
// its first n fields) inline, for callers on the path of every small host
// block; other counts call convertAddDenormNoise. The same bits.
inline void convertAddDenormNoiseInline(CDenormNoiseState& state, const float* src, double* dst, std::int32_t n) {
    if (n < 1 || n > 3) return convertAddDenormNoise(state, src, dst, n);
    std::uint64_t x = state.x, y = state.y, z = state.z;
    DenormNoise::convertAddFew(x, y, z, src, dst, n);
    state.x = x;
    state.y = y;
    state.z = z;
}

// convertAddDenormNoise2 with the form for one to three samples inline (one
// step a channel), like convertAddDenormNoiseInline. The same bits.
[[gnu::always_inline]] inline void convertAddDenormNoise2Inline(CDenormNoiseState& state, const float* src0, double* dst0,
                                                            const float* src1, double* dst1, std::int32_t n) {
    if (n < 1 || n > 3) return convertAddDenormNoise2(state, src0, dst0, src1, dst1, n);
    std::uint64_t x = state.x, y = state.y, z = state.z;
    DenormNoise::convertAddFew(x, y, z, src0, dst0, n);
    DenormNoise::convertAddFew(x, y, z, src1, dst1, n);
    state.x = x;
    state.y = y;
    state.z = z;
}

// The process-wide seed value. It starts from a fixed value when the library
// is loaded (renders repeat bit for bit); tests set it to pick a sequence.
std::uint64_t getDenormNoiseSeed();
void setDenormNoiseSeed(std::uint64_t value);

// Whether the noise functions run their AVX2 form (chosen when the library
// is loaded, if the processor has AVX2). Both forms give the same bits;
// tests may pick the other one (not while audio runs).
bool denormNoiseUsesAvx2();
void setDenormNoiseAvx2(bool use);
