/*
 * Compresses bytes with zlib deflate and sends the compressed stream to a target output stream
 * through mOutput, a kBufferSize-byte buffer that is sent whole each time it fills. open starts
 * the compressor, write feeds it, and close finishes the stream, sends the last partial buffer and
 * frees the compressor; the destructor closes as well. writeCompressedData writes one chunk header
 * to any output stream and compresses the data after it through a COutputZipStream.
 */
#include "Core/COutputZipStream.h"

#include "Core/CError.h"
#include "Core/CString.h"

namespace {

constexpr std::int32_t kChunkLevel = 5;

void storeU32(std::uint8_t* b, std::uint32_t v) {
    b[0] = std::uint8_t(v);
    b[1] = std::uint8_t(v >> 8);
    b[2] = std::uint8_t(v >> 16);
    b[3] = std::uint8_t(v >> 24);
}

}  // namespace

COutputZipStream::COutputZipStream() {
    mOutput.reallocate(kBufferSize);
}

COutputZipStream::~COutputZipStream() {
    if (CError* error = close()) {
        CError::log(error);
        CError::destroy(error);
    }
}

CError* COutputZipStream::open(COutputStream& target, std::int32_t level) {
    // An open stream is finished to its old target first.
    TRV_CHECK(close());
    setAllocators();
    mZ.next_in = Z_NULL;
    mZ.avail_in = 0;
    const int result = deflateInit(&mZ, level);
    if (result != Z_OK) {
        return TRV_ERROR("@trvstr_COutputZipStream_open_deflateInit zlib deflateInit error %1 (%2).",
                         CString::fromInt(result), zlibMessage());
    }
    // Set only after deflateInit succeeds, so a failed open leaves the stream closed and write
    // refuses.
    mTarget = &target;
    mZ.next_out = mOutput.data();
    mZ.avail_out = kBufferSize;
    return nullptr;
}

CError* COutputZipStream::write(const void* data, std::uint32_t count) {
    if (mTarget == nullptr) return TRV_ERROR("@trvstr_COutputZipStream_write_NoStream Output stream not specified.");
    mZ.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    mZ.avail_in = count;
    while (mZ.avail_in > 0) {
        const int result = deflate(&mZ, Z_NO_FLUSH);
        if (result != Z_OK) {
            return TRV_ERROR("@trvstr_COutputZipStream_write_deflate zlib deflate error %1 (%2).",
                             CString::fromInt(result), zlibMessage());
        }
        // Compressed bytes wait in mOutput until it is full; the last partial buffer goes out only
        // in close.
        if (mZ.avail_out == 0) {
            TRV_CHECK(mTarget->write(mOutput.data(), kBufferSize));
            mZ.next_out = mOutput.data();
            mZ.avail_out = kBufferSize;
        }
    }
    return nullptr;
}

CError* COutputZipStream::close() {
    if (mTarget == nullptr) return nullptr;
    COutputStream* target = mTarget;
    // Cleared first, so a repeated close or the destructor does nothing, even when this close
    // fails.
    mTarget = nullptr;

    CError* error = nullptr;
    for (;;) {
        const int result = deflate(&mZ, Z_FINISH);
        // Under Z_FINISH, Z_OK means more output remains: a full buffer is sent and reset, and the
        // loop calls deflate again.
        if (result == Z_OK) {
            if (mZ.avail_out == 0) {
                error = target->write(mOutput.data(), kBufferSize);
                if (error != nullptr) break;
                mZ.next_out = mOutput.data();
                mZ.avail_out = kBufferSize;
            }
        } else if (result == Z_STREAM_END) {
            // Only the used part of the buffer goes out, kBufferSize minus avail_out bytes.
            error = target->write(mOutput.data(), kBufferSize - mZ.avail_out);
            break;
        } else {
            error = TRV_ERROR("@trvstr_COutputZipStream_close_deflate zlib deflate error %1 (%2).",
                              CString::fromInt(result), zlibMessage());
            break;
        }
    }
    // The compressor's memory goes back in every case; after a failure its
    // result (data discarded) says nothing new.
    const int endResult = deflateEnd(&mZ);
    // A write or deflate error takes precedence over the deflateEnd result.
    if (error != nullptr) return TRV_FRAME(error);
    if (endResult != Z_OK) {
        return TRV_ERROR("@trvstr_COutputZipStream_close_deflateEnd zlib deflateEnd error %1 (%2).",
                         CString::fromInt(endResult), zlibMessage());
    }
    return nullptr;
}

// One compressed chunk: u32 identifier, u32 uncompressed size, u32 adler32 of
// the 4 size bytes, then the data as a zlib stream at level 5.
CError* COutputStream::writeCompressedData(const CByteBuffer& data, std::uint32_t id) {
    std::uint8_t field[4];
    storeU32(field, id);
    TRV_CHECK(write(field, 4));
    std::uint8_t sizeBytes[4];
    storeU32(sizeBytes, data.size());
    TRV_CHECK(write(sizeBytes, 4));
    // The checksum covers only the size field; for 1000 bytes of data it is adler32 of the bytes
    // E8 03 00 00.
    storeU32(field, std::uint32_t(adler32(1, sizeBytes, 4)));
    TRV_CHECK(write(field, 4));

    COutputZipStream zip;
    // The zip writes through this stream. If a later step fails, its destructor closes it, sending
    // what it holds and logging any failure.
    TRV_CHECK(zip.open(*this, kChunkLevel));
    TRV_CHECK(zip.write(data.data(), data.size()));
    TRV_CHECK(zip.close());
    return nullptr;
}
