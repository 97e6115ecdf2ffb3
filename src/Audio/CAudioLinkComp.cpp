/*
 * Builds a latency-compensation entry whose delay line takes the sample rate's fade length as both
 * crossfade and minimum length.
 */
#include "Audio/CAudioLinkComp.h"

#include "Audio/CDSPModDelay.h"

CAudioLinkComp::CAudioLinkComp(CAudioBlockPool* pool, double sampleRate, bool prefill) {
    const std::int32_t n = CDSPModDelayBase::fadeLengthFor(sampleRate);
    delay = new CDSPModDelay(pool, CDSPModDelayBase::kLinkBlockSize, n, 0.0, prefill, n);
}

CAudioLinkComp::~CAudioLinkComp() { delete delay; }
