#pragma once

#include <cstdint>

#include "Core/CPosStream.h"

class CByteBuffer;
class CError;
class CString;

// A source of bytes. Every multi-byte number in a stream is little-endian; a
// string is a u32 byte length followed by that many bytes of UTF-8 (no
// terminator); a byte buffer is a u32 size followed by the bytes. Every
// fallible operation returns a CError chain (null: success).
class CInputStream {
public:
    // Longest string (in UTF-8 bytes) that readString accepts.
    static constexpr std::uint32_t kMaxStringBytes = 61440;

    virtual ~CInputStream() = default;

    // The address of the next unread byte when the rest of the stream lies in
    // memory that outlives the stream object (so that a reader may use it in
    // place), else null.
    virtual const std::uint8_t* getMemoryPtr();
    // Consumes count bytes; a count below 1 does nothing. The base reads and
    // discards them.
    virtual CError* skip(std::int32_t count);
    // Reads exactly count bytes or fails.
    virtual CError* read(void* buffer, std::int32_t count) = 0;
    // Reads at most *count bytes and stores how many were read (fewer only at
    // the end of the data). The base reads all *count bytes or fails.
    virtual CError* readUpTo(void* buffer, std::uint32_t* count);
    // Number of bytes the stream can still deliver, when it knows it; false
    // when it does not. The base knows nothing; positioned streams answer from
    // their position and size.
    virtual bool getBytesLeft(std::uint64_t* count);

    // One stream string: a u32 byte length and that much UTF-8. A length above
    // kMaxStringBytes fails and leaves out empty.
    CError* readString(CString& out);
    // One byte buffer: a u32 size and that many bytes; out's storage is
    // replaced by exactly that size. A size beyond what the stream can still
    // deliver (when it knows) or of 2^31 and more fails before anything is
    // allocated.
    CError* readBuffer(CByteBuffer& out);
    // Skips one byte buffer: a u32 size and that many bytes, refused like
    // readBuffer's sizes. The size read is stored in *size when given.
    CError* skipBuffer(std::uint32_t* size = nullptr);
    // One f64 (IEEE 754, little-endian); out is unchanged when the read fails.
    CError* readDouble(double& out);
    // One i16 (little-endian); out is unchanged when the read fails.
    CError* readInt16(std::int16_t& out);
    // count bytes as an 8-bit string, cut at the first NUL byte.
    CError* readFixedString(std::uint32_t count, CString& out);

    // One compressed chunk (zlib) or KQZR block with the expected identifier,
    // decoded into out. Implemented with the compressed-chunk and KQZR units.
    CError* readCompressedData(CByteBuffer& out, std::uint32_t id);
    CError* readCompressedDataKQZR(CByteBuffer& out, std::uint32_t id);
};

// A source with a position and a size (memory reader, resource reader, file
// reader).
class CPosInputStream : public CInputStream, public virtual CPosStream {
public:
    ~CPosInputStream() override = default;

    // Size minus position (0 when the position is at or past the end); false
    // when either query fails.
    bool getBytesLeft(std::uint64_t* count) override;
};
