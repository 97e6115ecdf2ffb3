#pragma once

#include <cstdint>

#include "Audio/CDSPModDelayTap.h"
#include "Core/CCheckedObject.h"

class CAudioBlockPool;
class CDSPModDelay;

// Delay line on a ring of reference-counted blocks from a block pool. Input is
// written into the ring before output is read, in chunks of at most kChunk
// samples that never cross a block end, so a delay of 0 is the identity. Tap A
// is the output; tap B, when enabled, feeds the delayed signal back into the
// ring with its gain. A delay change on a running line crossfades from the
// old delay to the new one over the fade length (raised cosine); a change
// asked for during a fade waits for its end. Runs on the audio thread only:
// after the ring has its blocks, nothing allocates.
class CDSPModDelayBase : public CCheckedObject {
public:
    using Mode = void (CDSPModDelayBase::*)(const double* in, double* out, std::int32_t count);

    // Largest chunk: bounds the feedback temporaries and the write-ahead for
    // which the ring keeps room beyond its longest delay.
    static constexpr std::int32_t kChunk = 256;
    // Ring slots held inside the object; more take a separate allocation.
    static constexpr std::int32_t kInlineSlots = 8;
    // Block size and crossfade time that link latency compensation uses.
    static constexpr std::int32_t kLinkBlockSize = 1024;
    static constexpr double kFadeSeconds = 0.015;

    ~CDSPModDelayBase() override;

    // Samples of a crossfade at a sample rate: rate x 0.015 to the nearest
    // integer, halves away from zero; at least 1.
    static std::int32_t fadeLengthFor(double sampleRate);

    // Runs the line over a link's block of count samples. A block that only
    // the caller references is processed in place; a shared one is left
    // untouched and replaced (the caller's reference is released) by a new
    // pool block holding the output.
    void run(double*& block, std::int32_t count);

    // Asks for delay (>= 0) on tap A: at once on a fresh line, else crossfaded.
    void setDelay(std::int32_t delay);
    // Enables tap B with a feedback delay and gain, or changes them (a change
    // on a running line with tap B already in use is crossfaded).
    void setFeedback(std::int32_t delay, double gain);
    // Disables tap B.
    void clearFeedback();

    // Forgets the history: every ring block is dropped and the line is fresh;
    // a running fade ends at once on its pending target.
    void reset();

    // Sizes the ring for the delays in use (both sides of a running fade).
    void fitRing();
    // Sizes the ring to hold at least length samples of history (and the
    // minimum length) plus one chunk of write-ahead. The history is kept.
    void resizeRing(std::int32_t length);
    // Selects the processing mode for the taps in use and their fades.
    void chooseMode();

    // The four modes; in and out may be the same array.
    void processSingle(const double* in, double* out, std::int32_t count);
    void processSingleFade(const double* in, double* out, std::int32_t count);
    void processDual(const double* in, double* out, std::int32_t count);
    void processDualFade(const double* in, double* out, std::int32_t count);

    std::int32_t blockSize() const { return mBlockSize; }
    std::int32_t fadeLength() const { return mFadeLength; }
    double fillValue() const { return mFillValue; }
    bool isPrefill() const { return mPrefill != 0; }
    std::int32_t minLength() const { return mMinLength; }
    bool isFresh() const { return mFresh != 0; }
    std::int32_t blockCount() const { return mBlockCount; }
    std::int32_t ringLength() const { return mRingLength; }
    std::int32_t writeBlock() const { return mWriteBlock; }
    std::int32_t writeOffset() const { return mWriteOffset; }
    std::int32_t writePosition() const { return mWritePosition; }
    bool hasTwoTaps() const { return mTwoTaps != 0; }
    Mode mode() const { return mMode; }
    const CDSPModDelayTap& tapA() const { return mTapA; }
    const CDSPModDelayTap& tapB() const { return mTapB; }
    // Block held by a ring slot (null when the slot is empty).
    const double* slotBlock(std::int32_t slot) const { return mRing[slot]; }

private:
    friend class CDSPModDelay;  // the only kind of line that is made

    CDSPModDelayBase(CAudioBlockPool* pool, std::int32_t blockSize, std::int32_t fadeLength,
                     double fillValue, bool prefill, std::int32_t minLength);

    CDSPModDelay& self();
    void setTap(CDSPModDelayTap& tap, std::int32_t delay, double gain);
    void resetTap(CDSPModDelayTap& tap);
    void dropRing();
    double* takeBlock();
    void fillSamples(double* at, std::int32_t count) const;
    double* slotData(std::int32_t slot);
    std::int32_t readOffset(std::int32_t delay) const { return (mWritePosition - delay) % mBlockSize; }
    double* readData(std::int32_t delay);
    double* writeData() { return slotData(mWriteBlock) + mWriteOffset; }
    void advance(std::int32_t count);
    void fadeOutput(CDSPModDelayTap& tap, double* out, std::int32_t count);
    // The next chunk: at most count and kChunk, inside the write block and
    // tap A's read block.
    std::int32_t chunkLimit(std::int32_t count) const;
    // A fading tap's limit: the rest of its fade, inside its old read block.
    std::int32_t fadeLimit(const CDSPModDelayTap& tap) const;

    CAudioBlockPool* mPool;
    std::int32_t mBlockSize;
    std::int32_t mFadeLength;
    double mFillValue;
    std::uint8_t mPrefill;
    std::int32_t mMinLength;
    std::uint8_t mFresh = 1;
    std::int32_t mBlockCount = 0;
    double** mRing;
    double* mInlineRing[kInlineSlots];
    std::int32_t mRingLength = 0;
    std::int32_t mWriteBlock = 0;
    std::int32_t mWriteOffset = 0;
    std::int32_t mWritePosition = 0;
    std::uint8_t mTwoTaps = 0;
    Mode mMode = &CDSPModDelayBase::processSingle;
    CDSPModDelayTap mTapA;
    CDSPModDelayTap mTapB;
};
