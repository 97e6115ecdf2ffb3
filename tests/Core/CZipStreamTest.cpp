#include "Core/CZipStream.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Core/CMemPool.h"

// zlib's memory comes from the pools: pool classes up to 4080 bytes, large
// blocks above; a request of 0 bytes gets the smallest class.
TEST(CZipStream, AllocationCallbacks) {
    const struct {
        uInt items;
        uInt size;
        std::size_t blockSize;
    } cases[] = {{0, 8, 16}, {1, 0, 16}, {10, 10, 112}, {1, 4080, 4080}, {1, 4081, 4081}, {65536, 4, 262144}};
    for (const auto& c : cases) {
        void* block = CZipStream::zlibAlloc(Z_NULL, c.items, c.size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(memBlockSize(block), c.blockSize) << c.items << " x " << c.size;
        std::memset(block, 0xA5, std::size_t(c.items) * c.size);
        CZipStream::zlibFree(Z_NULL, block);
    }
    CZipStream::zlibFree(Z_NULL, Z_NULL);
}
