#pragma once

#include <cstdint>

#include "Audio/CDSPModDelayBase.h"

// The delay line that processes create (link latency compensation); adds the
// vector kernels that the feedback modes use.
class CDSPModDelay : public CDSPModDelayBase {
public:
    // The ring gets its first slots at once (all empty until first used).
    CDSPModDelay(CAudioBlockPool* pool, std::int32_t blockSize, std::int32_t fadeLength, double fillValue,
                 bool prefill, std::int32_t minLength);
    ~CDSPModDelay() override;

    // out[i] = a[i] + b[i] * g for i = 0 .. n-1 in increasing order, each
    // result stored before the next b[i] is read: b may lie one or more
    // samples before out in the same array and the recursion is exact.
    virtual void addScaled(const double* a, const double* b, double* out, std::int32_t n, double g);
    // b[i] += a[i] for i = 0 .. n-1.
    virtual void addTo(const double* a, double* b, std::int32_t n);
};
