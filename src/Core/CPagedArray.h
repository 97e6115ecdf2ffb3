#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "Core/CBuffer.h"
#include "Core/CMemPool.h"

// Array whose elements never move: element i lives in page i >> PageShift at
// slot i % (1 << PageShift) (256 elements a page by default), and every page
// is a large block. Pages that stay are never moved, so pointers into the
// array remain valid until a shrink releases their page. The array neither
// constructs nor destroys elements.
template <typename T, int PageShift = 8>
class CPagedArray {
    static_assert(std::is_trivially_destructible_v<T>, "paged array elements are raw storage");

public:
    static constexpr int kPageShift = PageShift;
    static constexpr std::uint32_t kPageElements = 1u << kPageShift;

    CPagedArray() = default;
    ~CPagedArray() {
        for (int i = mPageCount - 1; i >= 0; --i) memFree(mPageList.data()[i]);
        // the page list's block is freed by its own destructor
    }

    CPagedArray(const CPagedArray&) = delete;
    CPagedArray& operator=(const CPagedArray&) = delete;

    // Always page count * kPageElements.
    std::uint32_t capacity() const { return mCapacity; }
    int pageCount() const { return mPageCount; }
    T* page(int i) const { return mPageTable[i]; }

    T& operator[](std::uint32_t i) { return mPageTable[i >> kPageShift][i & (kPageElements - 1)]; }
    const T& operator[](std::uint32_t i) const { return mPageTable[i >> kPageShift][i & (kPageElements - 1)]; }
    T* at(std::uint32_t i) const { return mPageTable[i >> kPageShift] + (i & (kPageElements - 1)); }

    // Makes the page count ceil(n / kPageElements), freeing pages from the end or
    // adding new ones.
    void setCapacity(std::uint32_t n) {
        const int pages = static_cast<int>((std::uint64_t(n) + kPageElements - 1) >> kPageShift);
        while (mPageCount > pages) {
            --mPageCount;
            memFree(mPageList.data()[mPageCount]);
            mPageList.data()[mPageCount] = nullptr;
        }
        if (mPageList.capacity() < std::uint32_t(pages))
            mPageList.setCapacity(bufGrowCapacity(mPageList.capacity(), std::uint64_t(pages)));
        mPageTable = mPageList.data();
        while (mPageCount < pages) {
            mPageTable[mPageCount] = static_cast<T*>(memAllocLarge(std::size_t(kPageElements) * sizeof(T)));
            ++mPageCount;
        }
        mCapacity = std::uint32_t(mPageCount) * kPageElements;
    }

private:
    std::uint32_t mCapacity = 0;
    int mPageCount = 0;
    T** mPageTable = nullptr;
    CBuffer<T*> mPageList;
};
