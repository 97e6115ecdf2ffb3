#pragma once

#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/COutputStream.h"

class CError;

// Collects small writes in a 32768-byte buffer in front of another output
// stream (a file writer) and passes large writes straight through. Built on
// the stack: open, write, and flush before the target is closed.
class COutputBufStream : public COutputStream {
public:
    static constexpr std::uint32_t kBufferSize = 32768;

    COutputBufStream() = default;
    // Flushes; a failure is logged and dropped. The target is neither flushed
    // nor deleted.
    ~COutputBufStream() override;
    COutputBufStream(const COutputBufStream&) = delete;
    COutputBufStream& operator=(const COutputBufStream&) = delete;

    // Attaches target (not owned) and makes sure the buffer holds 32768 bytes.
    // Fails, changing nothing, while bytes are pending.
    CError* open(COutputStream& target);
    // Writes the pending bytes to the target; they count as written even when
    // that fails.
    CError* flush();

    CError* write(const void* data, std::uint32_t count) override;
    CError* writeText(const char* text, bool terminator) override;
    CError* writeText(const char32_t* text, bool terminator) override;

    std::int32_t getPendingCount() const { return mPending; }

private:
    // Writes the pending bytes to the target and starts again at the buffer
    // start; returns the target's error as it comes.
    CError* writePending();

    COutputStream* mTarget = nullptr;
    CByteBuffer mBuffer;
    std::int32_t mPending = 0;
};
