/*
 * Copies, moves, fills and compares byte buffers whose size is the capacity of their CBuffer.
 * Copies go through assign, which replaces the storage, while moves swap storage with the source.
 */
#include "Core/CByteBuffer.h"

#include <cstring>

CByteBuffer::CByteBuffer(const CByteBuffer& source) {
    *this = source;
}

CByteBuffer::CByteBuffer(const void* bytes, std::uint32_t size) {
    assign(bytes, size);
}

CByteBuffer::CByteBuffer(CByteBuffer&& source) noexcept {
    // The new buffer starts null, so the swap leaves the source with no storage and capacity 0.
    mBuffer.swap(source.mBuffer);
}

// Inline up to 64 bytes, a pool block up to 4080 bytes, a large block above.
CByteBuffer& CByteBuffer::operator=(const CByteBuffer& source) {
    if (this != &source) assign(source.data(), source.size());
    return *this;
}

CByteBuffer& CByteBuffer::operator=(CByteBuffer&& source) noexcept {
    if (this != &source) {
        // Releasing first means the swap hands an empty, null buffer to the source rather than
        // this buffer's old contents.
        mBuffer.release();
        mBuffer.swap(source.mBuffer);
    }
    return *this;
}

void CByteBuffer::assign(const void* bytes, std::uint32_t size) {
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    const std::uint8_t* own = mBuffer.data();
    if (size > 0 && own && from < own + mBuffer.capacity() && from + size > own) {
        // The source lies in this buffer, which reallocate would free first.
        CByteBuffer copy(bytes, size);
        swap(copy);
        return;
    }
    mBuffer.reallocate(size);
    if (size > 0) std::memcpy(mBuffer.data(), bytes, size);
}

void CByteBuffer::append(const void* bytes, std::uint32_t size) {
    if (size == 0) return;
    std::uint32_t old = mBuffer.capacity();
    // setCapacity keeps the old bytes, so only the tail at offset old is written. For example, 60
    // inline bytes plus 10 become a 70-byte block holding the 60 copied bytes.
    mBuffer.setCapacity(old + size);
    std::memcpy(mBuffer.data() + old, bytes, size);
}

bool CByteBuffer::operator==(const CByteBuffer& other) const {
    if (size() != other.size()) return false;
    // memcmp is skipped when both buffers are empty, since their data may be null.
    return size() == 0 || std::memcmp(data(), other.data(), size()) == 0;
}
