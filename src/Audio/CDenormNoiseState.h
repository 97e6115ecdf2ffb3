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

// Takes the next process-wide seed (incremented by 1) as x, clears y and z
// and discards five generator steps.
void seedDenormNoise(CDenormNoiseState& state);

// dst[i] = noise sample i, for n samples.
void fillDenormNoise(CDenormNoiseState& state, double* dst, std::int32_t n);
// dst[i] = src[i] + noise sample i; src and dst may be the same buffer.
void addDenormNoise(CDenormNoiseState& state, const double* src, double* dst, std::int32_t n);
// dst[i] = double(src[i]) + noise sample i, for 32-bit float sources.
void convertAddDenormNoise(CDenormNoiseState& state, const float* src, double* dst, std::int32_t n);

// The process-wide seed value. It starts from the time of day and a run-time
// address when the library is loaded; tests set it to make sequences
// repeatable.
std::uint64_t getDenormNoiseSeed();
void setDenormNoiseSeed(std::uint64_t value);

// Whether the noise functions run their AVX2 form (chosen when the library
// is loaded, if the processor has AVX2). Both forms give the same bits;
// tests may pick the other one (not while audio runs).
bool denormNoiseUsesAvx2();
void setDenormNoiseAvx2(bool use);
