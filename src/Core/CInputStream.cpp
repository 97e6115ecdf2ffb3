/*
 * Default behaviour of input streams and the typed reads built on their read. The helpers decode
 * little-endian numbers byte by byte, and CScratch gives short-lived room for skipped or string
 * bytes. readBuffer and skipBuffer test a size taken from the data against a fixed limit and,
 * through getBytesLeft, against what the stream still holds, before allocating or skipping.
 * CPosInputStream answers getBytesLeft from its position and size.
 */
#include "Core/CInputStream.h"

#include <cstring>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"

namespace {

// skip discards at most this many bytes per read, which bounds its scratch.
constexpr std::int32_t kSkipChunk = 32768;
constexpr std::int32_t kStackBytes = 64;
// The limit for readBuffer and skipBuffer, 2^31-1: the largest count read's int32 parameter can
// carry.
constexpr std::uint32_t kMaxBufferBytes = 0x7FFFFFFFu;

// Scratch memory for a read: on the stack up to 64 bytes, else a pool block,
// released when the holder goes out of scope.
class CScratch {
public:
    // Sizes up to 64 use the inline array, so such reads allocate and free nothing.
    explicit CScratch(std::int32_t size)
        : mData(size <= kStackBytes ? mStack : static_cast<std::uint8_t*>(memAlloc(std::size_t(size)))) {}
    ~CScratch() {
        if (mData != mStack) memFree(mData);
    }
    CScratch(const CScratch&) = delete;
    CScratch& operator=(const CScratch&) = delete;
    std::uint8_t* data() { return mData; }

private:
    std::uint8_t mStack[kStackBytes];
    std::uint8_t* mData;
};

CError* readU32(CInputStream& stream, std::uint32_t* value) {
    std::uint8_t bytes[4];
    // bytes[0] is the lowest byte: 01 02 00 00 gives 0x0201, 513.
    if (CError* error = stream.read(bytes, 4)) return error;
    *value = std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16) |
             (std::uint32_t(bytes[3]) << 24);
    return nullptr;
}

}  // namespace

const std::uint8_t* CInputStream::getMemoryPtr() {
    return nullptr;
}

CError* CInputStream::skip(std::int32_t count) {
    // Zero and negative counts do nothing, matching read.
    if (count < 1) return nullptr;
    // Example: count 70000 uses a 32768-byte scratch and reads 32768, 32768 and 4464 bytes.
    const std::int32_t chunk = count < kSkipChunk ? count : kSkipChunk;
    CScratch scratch(chunk);
    std::int32_t remaining = count;
    while (remaining > 0) {
        const std::int32_t n = remaining < chunk ? remaining : chunk;
        if (CError* error = read(scratch.data(), n)) return TRV_FRAME(error);
        remaining -= n;
    }
    return nullptr;
}

CError* CInputStream::readUpTo(void* buffer, std::uint32_t* count) {
    // *count is left unchanged, since the base either reads all of it or fails.
    TRV_CHECK(read(buffer, static_cast<std::int32_t>(*count)));
    return nullptr;
}

bool CInputStream::getBytesLeft(std::uint64_t* count) {
    (void)count;
    // The base cannot know, so readBuffer and skipBuffer then rely on their fixed limit alone.
    return false;
}

CError* CInputStream::readDouble(double& out) {
    std::uint8_t bytes[8];
    TRV_CHECK(read(bytes, 8));
    std::uint64_t bits = 0;
    // Bytes are assembled from the last to the first, so bytes[0] ends in the low 8 bits; memcpy
    // reinterprets the bits as a double.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
    std::memcpy(&out, &bits, 8);
    return nullptr;
}

CError* CInputStream::readString(CString& out) {
    // out is emptied first, so every failure below leaves it empty.
    out = "";
    std::uint32_t length = 0;
    TRV_CHECK(readU32(*this, &length));
    if (length == 0) return nullptr;
    // Lengths of 2^31 and more are refused like any other length above the
    // limit: they can only come from damaged data.
    if (length > kMaxStringBytes)
        return TRV_ERROR("@trvstr_CInputStream_readString_StringDataTooLong String length %1 too long in readString().",
                         CString::fromInt64(std::int64_t(length)));
    // length is at most 61440 here, so the int32 cast holds; lengths up to 64 stay on the stack.
    CScratch scratch(static_cast<std::int32_t>(length));
    TRV_CHECK(read(scratch.data(), static_cast<std::int32_t>(length)));
    out.setUtf8Bytes(scratch.data(), length);
    return nullptr;
}

CError* CInputStream::readBuffer(CByteBuffer& out) {
    std::uint32_t size = 0;
    TRV_CHECK(readU32(*this, &size));
    // The size comes from the data: check it before allocating, so that a
    // damaged stream cannot make the reader take gigabytes.
    if (size > kMaxBufferBytes)
        return TRV_ERROR("@trvstr_CInputStream_readBuffer_BufferDataTooLong Buffer size %1 too long in readBuffer().",
                         CString::fromInt64(std::int64_t(size)));
    std::uint64_t left = 0;
    // Example: size 1000 with 200 bytes left fails before reallocate takes anything.
    if (getBytesLeft(&left) && size > left)
        return TRV_ERROR("@trvstr_CInputStream_readBuffer_BeyondEnd Buffer size %1 in readBuffer() exceeds the %2 bytes left in the stream.",
                         CString::fromInt64(std::int64_t(size)), CString::fromInt64(std::int64_t(left)));
    // Reached for size 0 too, leaving out empty.
    out.reallocate(size);
    if (size > 0) TRV_CHECK(read(out.data(), static_cast<std::int32_t>(size)));
    return nullptr;
}

CError* CInputStream::readInt16(std::int16_t& out) {
    std::uint8_t bytes[2];
    TRV_CHECK(read(bytes, 2));
    // Example: FE FF gives 0xFFFE, read as the i16 value -2.
    out = static_cast<std::int16_t>(std::uint16_t(bytes[0] | (bytes[1] << 8)));
    return nullptr;
}

CError* CInputStream::skipBuffer(std::uint32_t* sizeOut) {
    std::uint32_t size = 0;
    TRV_CHECK(readU32(*this, &size));
    if (size > kMaxBufferBytes)
        return TRV_ERROR("@trvstr_CInputStream_skipBuffer_BufferDataTooLong Buffer size %1 too long in skipBuffer().",
                         CString::fromInt64(std::int64_t(size)));
    std::uint64_t left = 0;
    if (getBytesLeft(&left) && size > left)
        return TRV_ERROR("@trvstr_CInputStream_skipBuffer_BeyondEnd Buffer size %1 in skipBuffer() exceeds the %2 bytes left in the stream.",
                         CString::fromInt64(std::int64_t(size)), CString::fromInt64(std::int64_t(left)));
    // size is at most 2^31-1 here, so the cast to int32 stays non-negative.
    TRV_CHECK(skip(static_cast<std::int32_t>(size)));
    if (sizeOut) *sizeOut = size;
    return nullptr;
}

CError* CInputStream::readFixedString(std::uint32_t count, CString& out) {
    out = "";
    out.resize(static_cast<int>(count), false);
    TRV_CHECK(read(out.narrowData(), static_cast<std::int32_t>(count)));
    // strnlen stops at the first NUL within count: "AB\0C" with count 4 gives "AB".
    const std::size_t n = strnlen(out.narrowData(), count);
    out.resize(static_cast<int>(n), true);
    return nullptr;
}

bool CPosInputStream::getBytesLeft(std::uint64_t* count) {
    std::uint64_t position = 0;
    std::uint64_t size = 0;
    if (CError* error = getPosition(&position)) {
        CError::destroy(error);
        return false;
    }
    if (CError* error = getSize(&size)) {
        CError::destroy(error);
        return false;
    }
    *count = size > position ? size - position : 0;
    return true;
}
