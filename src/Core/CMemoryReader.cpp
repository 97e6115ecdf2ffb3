/*
 * Implements a positioned input stream over a borrowed block of memory. Reads copy bytes from the
 * current position and advance it, while skips and seeks only move it. Every method reports
 * failure through a returned CError instead of moving outside the block, so the position always
 * stays between 0 and the size. pointAt lets one reader object be aimed at new data without being
 * rebuilt.
 */
#include "Core/CMemoryReader.h"

#include <cstring>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"

// A negative size is taken as an empty block.
CMemoryReader::CMemoryReader(const void* data, std::int32_t size)
    : mData(static_cast<const std::uint8_t*>(data)), mSize(size > 0 ? size : 0) {}

CMemoryReader::CMemoryReader(const CByteBuffer& buffer)
    : CMemoryReader(buffer.data(), static_cast<std::int32_t>(buffer.size())) {}

// Resetting the position to 0 keeps 0 <= position <= size for the new block, whatever the old
// position was.
void CMemoryReader::pointAt(const void* data, std::int32_t size) {
    mData = static_cast<const std::uint8_t*>(data);
    mSize = size > 0 ? size : 0;
    mPosition = 0;
}

// The position is copied too, so this reader carries on where the other stands. Afterwards the two
// advance independently over the same bytes.
void CMemoryReader::pointAt(const CMemoryReader& other) {
    mData = other.mData;
    mSize = other.mSize;
    mPosition = other.mPosition;
}

// 0 <= position <= size holds at all times. Ends are computed in 64 bits so
// that no count can wrap the position, and a negative count is refused, so a
// read or skip never leaves the block.

CError* CMemoryReader::skip(std::int32_t count) {
    // Example: position 10, size 12 and count 5 give 15 > 12, so an error is returned and the
    // position stays at 10.
    if (count < 0 || std::int64_t(mPosition) + count > mSize)
        return TRV_ERROR("@trvstr_CMemoryReader_skip_EOF Premature end of memory resource while skipping (pos %1, count %2, size %3).",
                         CString::fromInt(mPosition), CString::fromInt(count), CString::fromInt(mSize));
    mPosition += count;
    return nullptr;
}

CError* CMemoryReader::read(void* buffer, std::int32_t count) {
    if (count < 0 || std::int64_t(mPosition) + count > mSize)
        return TRV_ERROR("@trvstr_CMemoryReader_read_EOF Premature end of memory resource while reading (pos %1, count %2, size %3).",
                         CString::fromInt(mPosition), CString::fromInt(count), CString::fromInt(mSize));
    // memcpy runs only for a positive count, so a zero-byte read at the end never touches mData.
    if (count > 0) std::memcpy(buffer, mData + mPosition, std::size_t(count));
    mPosition += count;
    return nullptr;
}

CError* CMemoryReader::readUpTo(void* buffer, std::uint32_t* count) {
    // Never fails; the request is cut to what is left. Position 10, size 12 and *count 5 copy 2
    // bytes and set *count to 2; at the end *count becomes 0. By the invariant mSize - mPosition
    // is never negative, so the unsigned cast is exact.
    const std::uint32_t left = std::uint32_t(mSize - mPosition);
    if (*count > left) *count = left;
    if (*count > 0) std::memcpy(buffer, mData + mPosition, *count);
    mPosition += std::int32_t(*count);
    return nullptr;
}

CError* CMemoryReader::getPosition(std::uint64_t* position) {
    *position = std::uint64_t(mPosition);
    return nullptr;
}

CError* CMemoryReader::setPosition(std::uint64_t position) {
    // The check is made in 64 bits before the narrowing cast, so a huge position cannot wrap into
    // range; once it passes, it fits an int32.
    if (position > std::uint64_t(mSize))
        return TRV_ERROR("@trvstr_CMemoryReader_setPosition_seek Positioning beyond memory resource end (newpos %1, size %2).",
                         CString::fromInt64(std::int64_t(position)), CString::fromInt(mSize));
    mPosition = std::int32_t(position);
    return nullptr;
}

CError* CMemoryReader::getSize(std::uint64_t* size) {
    *size = std::uint64_t(mSize);
    return nullptr;
}

// At the end this returns null rather than a one-past-the-end pointer, so a caller can tell that
// nothing is left to use in place.
const std::uint8_t* CMemoryReaderStatic::getMemoryPtr() {
    return mPosition < mSize ? mData + mPosition : nullptr;
}
