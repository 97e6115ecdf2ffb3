#include "Audio/CDSPModDelayBase.h"

#include <cmath>
#include <cstring>

#include "Audio/CAudioBlockPool.h"
#include "Audio/CDSPModDelay.h"
#include "Core/CMemPool.h"

namespace {

inline std::int32_t minOf(std::int32_t a, std::int32_t b) { return a < b ? a : b; }

// Mixes the old side from into the new side to by the tap's fade weights,
// into out, and moves the weights on by count samples.
inline void crossfade(CDSPModDelayTap& tap, const double* from, const double* to, double* out, std::int32_t count) {
    double w = tap.weight;
    double pw = tap.previousWeight;
    const double k = tap.stepFactor;
    for (std::int32_t i = 0; i < count; ++i) {
        out[i] = (w + 0.5) * from[i] + (0.5 - w) * to[i];
        double next = k * w - pw;
        pw = w;
        w = next;
    }
    tap.weight = w;
    tap.previousWeight = pw;
}
inline std::int32_t maxOf(std::int32_t a, std::int32_t b) { return a > b ? a : b; }

}  // namespace

CDSPModDelayBase::CDSPModDelayBase(CAudioBlockPool* pool, std::int32_t blockSize, std::int32_t fadeLength,
                                   double fillValue, bool prefill, std::int32_t minLength)
    : mPool(pool),
      mBlockSize(blockSize),
      // A zero-length crossfade would divide by zero in the weight set-up.
      mFadeLength(fadeLength < 1 ? 1 : fadeLength),
      mFillValue(fillValue),
      mPrefill(prefill ? 1 : 0),
      mMinLength(minLength),
      mRing(mInlineRing) {
    for (std::int32_t i = 0; i < kInlineSlots; ++i) mInlineRing[i] = nullptr;
    mTapA.owner = this;
    mTapB.owner = this;
    fitRing();
}

CDSPModDelayBase::~CDSPModDelayBase() {
    dropRing();
    if (mRing != mInlineRing) memFree(mRing);
}

std::int32_t CDSPModDelayBase::fadeLengthFor(double sampleRate) {
    double n = std::round(sampleRate * kFadeSeconds);
    return n < 1.0 ? 1 : static_cast<std::int32_t>(n);
}

CDSPModDelay& CDSPModDelayBase::self() { return *static_cast<CDSPModDelay*>(this); }

// ---- ring storage ----

double* CDSPModDelayBase::takeBlock() {
    return mPool->alloc(mBlockSize * static_cast<std::int32_t>(sizeof(double)));
}

void CDSPModDelayBase::fillSamples(double* at, std::int32_t count) const {
    for (std::int32_t i = 0; i < count; ++i) at[i] = mFillValue;
}

// The block of a slot, taken on first use. A new block is filled with the
// fill value whether it is first read or first written: a write covers only
// part of it, and the rest may be read (as history that was never written)
// before the ring comes round to it.
double* CDSPModDelayBase::slotData(std::int32_t slot) {
    double*& block = mRing[slot];
    if (!block) {
        block = takeBlock();
        fillSamples(block, mBlockSize);
    }
    return block;
}

double* CDSPModDelayBase::readData(std::int32_t delay) {
    std::int32_t p = mWritePosition - delay;
    return slotData((p / mBlockSize) % mBlockCount) + p % mBlockSize;
}

void CDSPModDelayBase::dropRing() {
    for (std::int32_t i = 0; i < mBlockCount; ++i) {
        if (mRing[i]) {
            CAudioBlockPool::release(mRing[i]);
            mRing[i] = nullptr;
        }
    }
}

void CDSPModDelayBase::advance(std::int32_t count) {
    mWritePosition += count;
    mWriteOffset += count;
    if (mWriteOffset == mBlockSize) {
        mWriteOffset = 0;
        if (++mWriteBlock == mBlockCount) {
            mWriteBlock = 0;
            mWritePosition = mRingLength;
        }
    }
}

void CDSPModDelayBase::fitRing() {
    std::int32_t length = mTapA.delay;
    if (mTapA.fading) length = maxOf(length, mTapA.previousDelay);
    if (mTwoTaps) {
        length = maxOf(length, mTapB.delay);
        if (mTapB.fading) length = maxOf(length, mTapB.previousDelay);
    }
    resizeRing(length);
}

// The ring is re-laid with the write block in slot 0. Every sample keeps its
// distance from the write position: the block that was j blocks behind the
// write block goes to the slot j behind slot 0. The part of the write block
// beyond the write offset holds the oldest samples (one whole ring back); it
// moves to the slot that stands for that distance, or, when the ring shrinks,
// receives the samples that are now one whole ring back. So reads at every
// delay that the old ring could hold, in particular the old side of a
// crossfade, go on reading the same history.
void CDSPModDelayBase::resizeRing(std::int32_t length) {
    const std::int32_t needed = maxOf(length, mMinLength);
    const std::int32_t newCount = (needed + mBlockSize + kChunk - 1) / mBlockSize;
    const std::int32_t oldCount = mBlockCount;
    if (newCount == oldCount) return;

    double* saved[kInlineSlots];
    double** old = mRing;
    if (old == mInlineRing) {
        for (std::int32_t i = 0; i < oldCount; ++i) saved[i] = mInlineRing[i];
        old = saved;
    }
    double** ring = newCount <= kInlineSlots
                        ? mInlineRing
                        : static_cast<double**>(memAlloc(std::size_t(newCount) * sizeof(double*)));
    for (std::int32_t i = 0; i < newCount; ++i) ring[i] = nullptr;

    if (oldCount > 0) {
        const std::int32_t wb = mWriteBlock;
        const std::int32_t wo = mWriteOffset;
        const std::int32_t tail = mBlockSize - wo;
        auto behind = [&](std::int32_t j) -> double*& { return old[((wb - j) % oldCount + oldCount) % oldCount]; };
        const std::int32_t kept = minOf(oldCount, newCount);
        ring[0] = behind(0);
        behind(0) = nullptr;
        for (std::int32_t j = 1; j < kept; ++j) {
            ring[newCount - j] = behind(j);
            behind(j) = nullptr;
        }
        double* writeBlock = ring[0];
        if (newCount < oldCount) {
            double* source = behind(newCount);
            if (source) {
                if (!writeBlock) {
                    writeBlock = ring[0] = takeBlock();
                    fillSamples(writeBlock, wo);
                }
                std::memcpy(writeBlock + wo, source + wo, std::size_t(tail) * sizeof(double));
            } else if (writeBlock) {
                fillSamples(writeBlock + wo, tail);
            }
            for (std::int32_t j = newCount; j < oldCount; ++j) {
                if (behind(j)) {
                    CAudioBlockPool::release(behind(j));
                    behind(j) = nullptr;
                }
            }
        } else if (writeBlock) {
            double* moved = takeBlock();
            fillSamples(moved, wo);
            std::memcpy(moved + wo, writeBlock + wo, std::size_t(tail) * sizeof(double));
            ring[newCount - oldCount] = moved;
            fillSamples(writeBlock + wo, tail);
        }
    }

    if (mRing != mInlineRing) memFree(mRing);
    mRing = ring;
    mBlockCount = newCount;
    mRingLength = newCount * mBlockSize;
    mWriteBlock = 0;
    mWritePosition = mRingLength + mWriteOffset;
}

// ---- control ----

void CDSPModDelayBase::chooseMode() {
    if (mTwoTaps)
        mMode = (mTapA.fading || mTapB.fading) ? &CDSPModDelayBase::processDualFade : &CDSPModDelayBase::processDual;
    else
        mMode = mTapA.fading ? &CDSPModDelayBase::processSingleFade : &CDSPModDelayBase::processSingle;
}

void CDSPModDelayBase::setTap(CDSPModDelayTap& tap, std::int32_t delay, double gain) {
    if (tap.fading) {
        // Applied when the running fade ends; asking for the current target
        // cancels a waiting change.
        tap.pendingDelay = delay == tap.delay ? -1 : delay;
        tap.pendingGain = tap.gain != gain ? gain : -1.0;
        return;
    }
    if (delay == tap.delay && tap.gain == gain) return;
    if (mFresh) {
        tap.delay = delay;
        tap.gain = gain;
        fitRing();
        return;
    }
    tap.fading = 1;
    tap.previousDelay = tap.delay;
    tap.delay = delay;
    tap.pendingDelay = -1;
    tap.previousGain = tap.gain;
    tap.gain = gain;
    tap.pendingGain = -1.0;
    tap.startWeights(mFadeLength);
    chooseMode();
    fitRing();
}

void CDSPModDelayBase::setDelay(std::int32_t delay) { setTap(mTapA, delay, 0.5); }

void CDSPModDelayBase::setFeedback(std::int32_t delay, double gain) {
    if (mTwoTaps) {
        setTap(mTapB, delay, gain);
        return;
    }
    mTapB.delay = delay;
    mTapB.gain = gain;
    mTapB.previousDelay = delay;
    mTapB.previousGain = gain;
    mTapB.pendingDelay = -1;
    mTapB.pendingGain = -1.0;
    mTapB.fading = 0;
    mTwoTaps = 1;
    chooseMode();
    fitRing();
}

void CDSPModDelayBase::clearFeedback() {
    if (!mTwoTaps) return;
    mTwoTaps = 0;
    mTapB.fading = 0;
    mTapB.pendingDelay = -1;
    mTapB.pendingGain = -1.0;
    chooseMode();
    fitRing();
}

void CDSPModDelayBase::resetTap(CDSPModDelayTap& tap) {
    if (!tap.fading) return;
    tap.fading = 0;
    if (tap.pendingDelay != -1) {
        tap.delay = tap.pendingDelay;
        tap.pendingDelay = -1;
        fitRing();
    }
    if (tap.pendingGain >= 0.0) {
        tap.gain = tap.pendingGain;
        tap.pendingGain = -1.0;
    }
}

void CDSPModDelayBase::reset() {
    dropRing();
    mWriteBlock = 0;
    mWriteOffset = 0;
    mWritePosition = mRingLength;
    mFresh = 1;
    resetTap(mTapA);
    if (mTwoTaps) resetTap(mTapB);
    chooseMode();
}

void CDSPModDelayBase::run(double*& block, std::int32_t count) {
    if (mFresh) {
        if (!mPrefill) {
            mFresh = 0;
        } else if (count > 0) {
            mFillValue = block[0];
            mFresh = 0;
        }
    }
    if (count <= 0) return;
    if (CAudioBlockPool::refCount(block) == 1) {
        (this->*mMode)(block, block, count);
        return;
    }
    double* out = mPool->alloc(count * static_cast<std::int32_t>(sizeof(double)));
    (this->*mMode)(block, out, count);
    CAudioBlockPool::release(block);
    block = out;
}

// ---- modes ----

void CDSPModDelayBase::fadeOutput(CDSPModDelayTap& tap, double* out, std::int32_t count) {
    crossfade(tap, readData(tap.previousDelay), readData(tap.delay), out, count);
}

inline std::int32_t CDSPModDelayBase::chunkLimit(std::int32_t count) const {
    return minOf(minOf(count, mBlockSize - mWriteOffset), minOf(mBlockSize - readOffset(mTapA.delay), kChunk));
}

inline std::int32_t CDSPModDelayBase::fadeLimit(const CDSPModDelayTap& tap) const {
    return minOf(tap.remaining, mBlockSize - readOffset(tap.previousDelay));
}

void CDSPModDelayBase::processSingle(const double* in, double* out, std::int32_t count) {
    while (count > 0) {
        std::int32_t c = chunkLimit(count);
        std::memcpy(writeData(), in, std::size_t(c) * sizeof(double));
        std::memcpy(out, readData(mTapA.delay), std::size_t(c) * sizeof(double));
        advance(c);
        in += c;
        out += c;
        count -= c;
    }
}

void CDSPModDelayBase::processSingleFade(const double* in, double* out, std::int32_t count) {
    while (count > 0) {
        std::int32_t c = chunkLimit(count);
        // A fading chunk is cut to the fade's limits before it is written, so
        // that nothing is written ahead of the write position when the fade
        // step re-lays the ring.
        const bool fade = mTapA.fading != 0;
        if (fade) c = minOf(c, fadeLimit(mTapA));
        std::memcpy(writeData(), in, std::size_t(c) * sizeof(double));
        if (fade) {
            fadeOutput(mTapA, out, c);
            advance(c);
            mTapA.advanceFade(c);  // after the line moved on: it may re-lay the ring
        } else {
            std::memcpy(out, readData(mTapA.delay), std::size_t(c) * sizeof(double));
            advance(c);
        }
        in += c;
        out += c;
        count -= c;
    }
}

void CDSPModDelayBase::processDual(const double* in, double* out, std::int32_t count) {
    CDSPModDelay& kernels = self();
    while (count > 0) {
        std::int32_t c = chunkLimit(count);
        c = minOf(c, mBlockSize - readOffset(mTapB.delay));
        double* ring = writeData();
        kernels.addScaled(in, readData(mTapB.delay), ring, c, mTapB.gain);
        std::memcpy(out, readData(mTapA.delay), std::size_t(c) * sizeof(double));
        advance(c);
        in += c;
        out += c;
        count -= c;
    }
}

// The chunk is cut to the shortest limit of every running fade before any of
// it is written, so both taps' fades move on by the same count as the line
// and nothing lies written ahead when a fade step re-lays the ring.
void CDSPModDelayBase::processDualFade(const double* in, double* out, std::int32_t count) {
    CDSPModDelay& kernels = self();
    double current[kChunk];
    double previous[kChunk];
    while (count > 0) {
        std::int32_t c = chunkLimit(count);
        c = minOf(c, mBlockSize - readOffset(mTapB.delay));
        const bool fadeA = mTapA.fading != 0;
        const bool fadeB = mTapB.fading != 0;
        if (fadeA) c = minOf(c, fadeLimit(mTapA));
        if (fadeB) c = minOf(c, fadeLimit(mTapB));

        double* ring = writeData();
        if (!fadeB) {
            kernels.addScaled(in, readData(mTapB.delay), ring, c, mTapB.gain);
        } else {
            const double* now = readData(mTapB.delay);
            const double* before = readData(mTapB.previousDelay);
            for (std::int32_t i = 0; i < c; ++i) {
                current[i] = mTapB.gain * now[i];
                previous[i] = mTapB.previousGain * before[i];
            }
            crossfade(mTapB, previous, current, ring, c);
            kernels.addTo(in, ring, c);
        }

        if (fadeA)
            fadeOutput(mTapA, out, c);
        else
            std::memcpy(out, readData(mTapA.delay), std::size_t(c) * sizeof(double));

        advance(c);
        if (fadeB) mTapB.advanceFade(c);
        if (fadeA) mTapA.advanceFade(c);
        in += c;
        out += c;
        count -= c;
    }
}
