#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "Core/CMemPool.h"

// Growth rule of every container that grows one element at a time: a
// capacity c becomes c + c * 10 / 16 + 1, repeated until it reaches at least
// `needed` (0, 1, 2, 4, 7, 12, 20, 33, 54, 88, ...).
inline std::uint32_t bufGrowCapacity(std::uint32_t capacity, std::uint64_t needed) {
    std::uint64_t c = capacity;
    while (c < needed) c = c + (c * 10) / 16 + 1;
    return c > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(c);
}

// Storage block with 64 bytes of inline room. Before the first allocation the
// data pointer is null; a capacity that fits uses the inline area; anything
// larger takes a pool block (or a large block above the pool sizes). Once on
// a block the storage never moves back inline, even when it shrinks.
// Elements are moved with memcpy, so T must be trivially copyable. The buffer
// keeps no count: constructing and destroying elements is the owner's job.
template <typename T>
class CBuffer {
    static_assert(std::is_trivially_copyable_v<T>, "CBuffer elements are moved bytewise");

public:
    static constexpr std::size_t kInlineBytes = sizeof(T) > 64 ? sizeof(T) : 64;
    static constexpr std::uint32_t kInlineCount = static_cast<std::uint32_t>(kInlineBytes / sizeof(T));

    CBuffer() = default;
    ~CBuffer() { freeBlock(); }

    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    std::uint32_t capacity() const { return mCapacity; }
    T* data() { return mData; }
    const T* data() const { return mData; }
    T& operator[](std::size_t i) { return mData[i]; }
    const T& operator[](std::size_t i) const { return mData[i]; }

    bool isNull() const { return mData == nullptr; }
    bool isInline() const { return mData == inlineArea(); }
    bool isBlock() const { return mData != nullptr && mData != inlineArea(); }

    // Makes room for n elements, keeping the first min(old, n) elements.
    void setCapacity(std::uint32_t n) {
        if (mData == nullptr) {
            mData = n <= kInlineCount ? inlineArea() : newBlock(n);
        } else if (mData == inlineArea()) {
            if (n > kInlineCount) {
                T* block = newBlock(n);
                std::memcpy(static_cast<void*>(block), mInline, std::size_t(mCapacity) * sizeof(T));
                mData = block;
            }
        } else {
            mData = static_cast<T*>(memRealloc(mData, std::size_t(n) * sizeof(T)));
        }
        mCapacity = n;
    }

    // First allocation of an empty buffer: inline when n fits, else a block.
    void allocate(std::uint32_t n) {
        mData = n <= kInlineCount ? inlineArea() : newBlock(n);
        mCapacity = n;
    }

    // Frees the current block (if any) and allocates for n elements; the
    // contents are not kept.
    void reallocate(std::uint32_t n) {
        freeBlock();
        allocate(n);
    }

    // Back to the state of a new buffer: no storage, capacity 0.
    void release() {
        freeBlock();
        mData = nullptr;
        mCapacity = 0;
    }

    // Exchanges contents with another buffer; inline contents are copied.
    void swap(CBuffer& other) {
        if (this == &other) return;
        const bool thisInline = isInline();
        const bool otherInline = other.isInline();
        T* thisData = mData;
        T* otherData = other.mData;
        const std::size_t thisBytes = std::size_t(mCapacity) * sizeof(T);
        const std::size_t otherBytes = std::size_t(other.mCapacity) * sizeof(T);
        if (thisInline && otherInline) {
            alignas(alignof(T) > 8 ? alignof(T) : 8) unsigned char tmp[kInlineBytes];
            std::memcpy(tmp, mInline, thisBytes);
            std::memcpy(mInline, other.mInline, otherBytes);
            std::memcpy(other.mInline, tmp, thisBytes);
        } else if (thisInline) {
            std::memcpy(other.mInline, mInline, thisBytes);
        } else if (otherInline) {
            std::memcpy(mInline, other.mInline, otherBytes);
        }
        mData = otherInline ? inlineArea() : otherData;
        other.mData = thisInline ? other.inlineArea() : thisData;
        std::uint32_t c = mCapacity;
        mCapacity = other.mCapacity;
        other.mCapacity = c;
    }

private:
    static T* newBlock(std::uint32_t n) {
        return static_cast<T*>(memAlloc(n ? std::size_t(n) * sizeof(T) : 1));
    }
    void freeBlock() {
        if (isBlock()) memFree(mData);
    }
    T* inlineArea() { return reinterpret_cast<T*>(mInline); }
    const T* inlineArea() const { return reinterpret_cast<const T*>(mInline); }

    std::uint32_t mCapacity = 0;
    T* mData = nullptr;
    alignas(alignof(T) > 8 ? alignof(T) : 8) unsigned char mInline[kInlineBytes];
};
