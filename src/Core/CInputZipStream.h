#pragma once

#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CInputStream.h"
#include "Core/CZipStream.h"

class CError;

// Input stream that inflates a zlib stream (RFC 1950) read from a source
// stream. The source is read ahead in blocks of up to 32768 bytes, so after
// use its position lies anywhere up to a block beyond the zlib stream's end.
// Lifecycle: open, reads, close; open on an open stream closes it first, and
// the destructor closes (a failure is logged).
class CInputZipStream : public virtual CInputStream, public virtual CZipStream {
public:
    static constexpr std::uint32_t kBufferSize = 32768;

    CInputZipStream();
    ~CInputZipStream() override;

    // Attaches source (not owned), reads its first block and starts inflating.
    CError* open(CInputStream& source);
    // Inflates exactly count bytes into buffer. The zlib stream ending before
    // that, or the source running dry, fails with "Premature end of file.".
    CError* read(void* buffer, std::int32_t count) override;
    // Inflates on to the end of the zlib stream, which must end here: more
    // data, a cut-short stream or a bad trailer fail. Used after reading the
    // announced number of bytes, so that the trailer's check value is verified.
    CError* readEnd();
    // Detaches the source and ends inflating; nothing to do when closed.
    CError* close();

private:
    // Next block of the source into the input buffer (0 bytes at its end).
    CError* refill();
    CError* inflateError(int result);

    CByteBuffer mInput;
    CInputStream* mSource = nullptr;  // null while closed
    bool mStreamEnd = false;          // zlib has reported the end of its stream
};
