#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/CBuffer.h"

// Byte block whose capacity is its size: the payload of streams, compressed
// chunks, messages and application data. Up to 64 bytes live inline; a new,
// empty buffer has size 0 and no data.
class CByteBuffer {
public:
    static constexpr std::uint32_t kInlineSize = CBuffer<std::uint8_t>::kInlineCount;  // 64

    CByteBuffer() = default;
    ~CByteBuffer() = default;
    CByteBuffer(const CByteBuffer& source);
    CByteBuffer(const void* bytes, std::uint32_t size);
    CByteBuffer(CByteBuffer&& source) noexcept;

    CByteBuffer& operator=(const CByteBuffer& source);
    CByteBuffer& operator=(CByteBuffer&& source) noexcept;

    std::uint32_t size() const { return mBuffer.capacity(); }
    bool isEmpty() const { return mBuffer.capacity() == 0; }
    std::uint8_t* data() { return mBuffer.data(); }
    const std::uint8_t* data() const { return mBuffer.data(); }
    std::uint8_t& operator[](std::size_t i) { return mBuffer.data()[i]; }
    const std::uint8_t& operator[](std::size_t i) const { return mBuffer.data()[i]; }

    CBuffer<std::uint8_t>& buffer() { return mBuffer; }
    const CBuffer<std::uint8_t>& buffer() const { return mBuffer; }

    // Sets the size keeping the first min(old, new) bytes; new bytes are
    // uninitialised.
    void setSize(std::uint32_t size) { mBuffer.setCapacity(size); }
    void resize(std::uint32_t size) { mBuffer.setCapacity(size); }

    // Sets the size without keeping the contents.
    void reallocate(std::uint32_t size) { mBuffer.reallocate(size); }

    // Replaces the contents with a copy of size bytes.
    void assign(const void* bytes, std::uint32_t size);

    // Appends size bytes at the end.
    void append(const void* bytes, std::uint32_t size);

    // Frees the storage: size 0, no data.
    void clear() { mBuffer.release(); }

    void swap(CByteBuffer& other) { mBuffer.swap(other.mBuffer); }

    bool operator==(const CByteBuffer& other) const;
    bool operator!=(const CByteBuffer& other) const { return !(*this == other); }

private:
    CBuffer<std::uint8_t> mBuffer;
};
