#pragma once

#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/COutputStream.h"
#include "Core/CZipStream.h"

class CError;

// Output stream that deflates what is written to it into a zlib stream
// (RFC 1950) on a target stream, in writes of 32768 bytes. Lifecycle: open,
// writes, close; open on an open stream closes it first, and the destructor
// closes (a failure is logged).
class COutputZipStream : public virtual COutputStream, public virtual CZipStream {
public:
    static constexpr std::uint32_t kBufferSize = 32768;

    COutputZipStream();
    ~COutputZipStream() override;

    // Attaches target (not owned) and starts deflating at level (0 to 9).
    CError* open(COutputStream& target, std::int32_t level);
    // Deflates count bytes, passing every full buffer on to the target.
    CError* write(const void* data, std::uint32_t count) override;
    // Finishes the zlib stream, writes the rest to the target and detaches
    // it. The compressor is released also when a write fails. Nothing to do
    // when closed.
    CError* close();

private:
    CByteBuffer mOutput;
    COutputStream* mTarget = nullptr;  // null while closed
};
