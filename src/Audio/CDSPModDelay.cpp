/*
 * Supplies the vector kernels that the base class's feedback modes reach through self(): addScaled
 * writes input plus scaled feedback into the ring, and addTo adds input onto feedback already
 * crossfaded into the ring.
 */
#include "Audio/CDSPModDelay.h"

CDSPModDelay::CDSPModDelay(CAudioBlockPool* pool, std::int32_t blockSize, std::int32_t fadeLength,
                           double fillValue, bool prefill, std::int32_t minLength)
    : CDSPModDelayBase(pool, blockSize, fadeLength, fillValue, prefill, minLength) {}

CDSPModDelay::~CDSPModDelay() = default;

void CDSPModDelay::addScaled(const double* a, const double* b, double* out, std::int32_t n, double g) {
    // No restrict: b may alias out a few samples behind.
    for (std::int32_t i = 0; i < n; ++i) out[i] = a[i] + b[i] * g;
}

void CDSPModDelay::addTo(const double* a, double* b, std::int32_t n) {
    // Here b is the ring, already holding the faded feedback.
    for (std::int32_t i = 0; i < n; ++i) b[i] = b[i] + a[i];
}
