/*
 * Inflates zlib data pulled from another input stream and reads the compressed chunk format on top
 * of it. open binds the source, fills the input buffer with a first readUpTo and starts zlib; read
 * inflates into the caller's buffer, refilling whenever the input runs out; readEnd checks that
 * the zlib stream ends with no further output; close ends zlib. The source is held by pointer and
 * must outlive the stream until close, and a null mSource marks a closed stream, which read and
 * readEnd refuse.
 */
#include "Core/CInputZipStream.h"

#include "Core/CError.h"
#include "Core/CString.h"

namespace {

// Largest uncompressed size a chunk may announce; every chunk this product
// writes is far below it, and it keeps a damaged or hostile size field from
// claiming an arbitrary amount of memory.
constexpr std::uint32_t kMaxChunkSize = 64u * 1024u * 1024u;

std::uint32_t loadU32(const std::uint8_t* b) {
    return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
           (std::uint32_t(b[3]) << 24);
}

}  // namespace

CInputZipStream::CInputZipStream() {
    // The input buffer is allocated once and reused by every open.
    mInput.reallocate(kBufferSize);
}

CInputZipStream::~CInputZipStream() {
    // A destructor cannot return an error, so a failing close is logged and dropped.
    if (CError* error = close()) {
        CError::log(error);
        CError::destroy(error);
    }
}

CError* CInputZipStream::open(CInputStream& source) {
    // Any earlier zlib state is ended before mZ is reused.
    TRV_CHECK(close());
    mSource = &source;
    mStreamEnd = false;
    setAllocators();
    mZ.next_in = mInput.data();
    mZ.avail_in = 0;
    // The first refill comes before inflateInit; on any failure here mSource is reset, so close
    // never calls inflateEnd on a state that was not started.
    if (CError* error = refill()) {
        mSource = nullptr;
        return TRV_FRAME(error);
    }
    const int result = inflateInit(&mZ);
    if (result != Z_OK) {
        mSource = nullptr;
        return TRV_ERROR("@trvstr_CInputZipStream_open_inflateInit zlib inflateInit error %1 (%2).",
                         CString::fromInt(result), zlibMessage());
    }
    return nullptr;
}

CError* CInputZipStream::refill() {
    std::uint32_t count = kBufferSize;
    // readUpTo may deliver fewer bytes than kBufferSize; 0 means the source has ended.
    if (CError* error = mSource->readUpTo(mInput.data(), &count)) {
        // After an error the input is marked empty so that no stale bytes are inflated again.
        mZ.next_in = mInput.data();
        mZ.avail_in = 0;
        return TRV_FRAME(error);
    }
    mZ.next_in = mInput.data();
    mZ.avail_in = count;
    return nullptr;
}

CError* CInputZipStream::inflateError(int result) {
    return TRV_ERROR("@trvstr_CInputZipStream_read_inflate zlib inflate error %1 (%2).", CString::fromInt(result),
                     zlibMessage());
}

CError* CInputZipStream::read(void* buffer, std::int32_t count) {
    if (mSource == nullptr) return TRV_ERROR("@trvstr_CInputZipStream_read_NoStream Input stream not specified.");
    if (count <= 0) return nullptr;
    mZ.next_out = static_cast<Bytef*>(buffer);
    mZ.avail_out = uInt(count);
    for (;;) {
        // The loop ends with success only once the caller's buffer is full.
        if (mZ.avail_out == 0) return nullptr;
        // The zlib stream has ended: nothing more will come.
        if (mStreamEnd) return TRV_ERROR("@trvstr_CInputZipStream_read_EOF Premature end of file.");
        if (mZ.avail_in == 0) {
            TRV_CHECK(refill());
            // A refill that brings nothing means the source ended before the zlib stream did.
            if (mZ.avail_in == 0) return TRV_ERROR("@trvstr_CInputZipStream_read_EOF Premature end of file.");
        }
        const int result = inflate(&mZ, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END) {
            // The end is remembered; when the buffer is not full yet, the next pass reports a
            // premature end.
            mStreamEnd = true;
        } else if (result != Z_OK) {
            return inflateError(result);
        }
    }
}

CError* CInputZipStream::readEnd() {
    if (mSource == nullptr) return TRV_ERROR("@trvstr_CInputZipStream_read_NoStream Input stream not specified.");
    // A one-byte output: any byte produced beyond the expected data is excess.
    std::uint8_t extra;
    while (!mStreamEnd) {
        if (mZ.avail_in == 0) {
            TRV_CHECK(refill());
            if (mZ.avail_in == 0) return TRV_ERROR("@trvstr_CInputZipStream_read_EOF Premature end of file.");
        }
        mZ.next_out = &extra;
        mZ.avail_out = 1;
        const int result = inflate(&mZ, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END) {
            mStreamEnd = true;
        } else if (result != Z_OK) {
            return inflateError(result);
        }
        // Example: a chunk announcing 100 bytes whose stream inflates to 101: read takes 100 and
        // this probe gets the 101st.
        if (mZ.avail_out == 0)
            return TRV_ERROR("@trvstr_CInputZipStream_readEnd_Excess Compressed data hold more than the expected bytes.");
    }
    return nullptr;
}

CError* CInputZipStream::close() {
    if (mSource == nullptr) return nullptr;
    // mSource is cleared before inflateEnd, so a second close does nothing even when this one
    // fails.
    mSource = nullptr;
    const int result = inflateEnd(&mZ);
    if (result != Z_OK) {
        return TRV_ERROR("@trvstr_CInputZipStream_close_inflateEnd zlib inflateEnd error %1 (%2).",
                         CString::fromInt(result), zlibMessage());
    }
    return nullptr;
}

// One compressed chunk: u32 identifier, u32 uncompressed size, u32 adler32 of
// the 4 size bytes, then a zlib stream that must inflate to exactly that size.
CError* CInputStream::readCompressedData(CByteBuffer& out, std::uint32_t id) {
    std::uint8_t head[4];
    TRV_CHECK(read(head, 4));
    const std::uint32_t readId = loadU32(head);
    if (readId != id) {
        return TRV_ERROR(
            "@trvstr_CInputStream_readCompressedData_InvalidData Invalid ID encountered when reading compressed data "
            "(expected %1, read %2).",
            CString::fromInt(std::int32_t(id)), CString::fromInt(std::int32_t(readId)));
    }
    std::uint8_t sizeBytes[4];
    TRV_CHECK(read(sizeBytes, 4));
    std::uint8_t checkBytes[4];
    TRV_CHECK(read(checkBytes, 4));
    const std::uint32_t check = loadU32(checkBytes);
    // adler32 starts from 1, its initial value, and covers only the four size bytes.
    const std::uint32_t computed = std::uint32_t(adler32(1, sizeBytes, 4));
    if (check != computed) {
        return TRV_ERROR(
            "@trvstr_CInputStream_readCompressedData_HeadCRC Invalid CRC encountered when reading compressed data "
            "(expected %1, read %2).",
            CString::fromInt(std::int32_t(check)), CString::fromInt(std::int32_t(computed)));
    }
    const std::uint32_t size = loadU32(sizeBytes);
    // Checked before reallocate, so a size such as 0xFFFFFFFF allocates nothing.
    if (size > kMaxChunkSize) {
        return TRV_ERROR(
            "@trvstr_CInputStream_readCompressedData_TooLarge Compressed data too large (%1 bytes, at most %2).",
            CString::fromInt64(size), CString::fromInt64(kMaxChunkSize));
    }
    out.reallocate(size);

    CInputZipStream zip;
    TRV_CHECK(zip.open(*this));
    // size is at most 64 MiB, so the int32 cast holds; size 0 returns at once and readEnd then
    // requires an empty stream.
    TRV_CHECK(zip.read(out.data(), std::int32_t(size)));
    TRV_CHECK(zip.readEnd());
    // Closing here reports an inflateEnd error to the caller; the destructor would only log it.
    TRV_CHECK(zip.close());
    return nullptr;
}
