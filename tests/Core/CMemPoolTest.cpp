#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "Audio/AudioAllocProbe.h"
#include "Core/CMemPool.h"

namespace {

std::uint8_t header(void* block) { return static_cast<std::uint8_t*>(block)[-1]; }

TEST(MemPool, SizeClassBoundaries) {
    struct Case {
        std::size_t size;
        int header;
    } cases[] = {{1, 0}, {16, 0}, {17, 1}, {32, 1}, {4064, 253}, {4080, 254}, {4081, 255}, {100000, 255}};
    for (const Case& c : cases) {
        void* block = memAlloc(c.size);
        EXPECT_EQ(header(block), c.header) << c.size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u) << c.size;
        std::memset(block, 0xAB, c.size);
        memFree(block);
    }
}

TEST(MemPool, LargeBlockLayout) {
    for (std::size_t size : {4081u, 5000u, 14336u, 65537u}) {
        auto* block = static_cast<std::uint8_t*>(memAllocLarge(size));
        EXPECT_EQ(block[-1], 255);
        std::uint64_t stored;
        std::memcpy(&stored, block - 9, 8);
        EXPECT_EQ(stored, size);
        std::uint8_t offset = block[-10];
        EXPECT_LE(offset, 15);
        std::uint8_t* start = block - 10 - offset;
        // Bytes of the 0..15 pattern not overwritten by the stored size keep their index.
        for (int i = 0; i <= offset; ++i) EXPECT_EQ(start[i], i);
        EXPECT_GE(block - start, 10);
        EXPECT_LE(block - start, 25);
        EXPECT_EQ(memBlockSize(block), size);
        memFree(block);  // ASan reports a bad free if the start is wrong
    }
}

TEST(MemPool, InitTable) {
    CMemPool pool;
    struct Case {
        std::size_t blockSize;
        std::uint64_t stride, max;
    } cases[] = {{16, 32, 512},   {224, 240, 512}, {240, 256, 256}, {480, 496, 256},
                 {496, 512, 64},  {992, 1008, 64}, {1008, 1024, 48}, {4080, 4096, 48}};
    for (const Case& c : cases) {
        pool.clear();
        pool.init(c.blockSize, 3);
        EXPECT_EQ(pool.stride, c.stride) << c.blockSize;
        EXPECT_EQ(pool.maxChunkCount, c.max) << c.blockSize;
        EXPECT_EQ(pool.nextChunkCount, 4u);
    }
}

// Counts the blocks of a private pool's chunk list and free list.
std::vector<std::uint64_t> chunkSizesAfterRefills(std::size_t blockSize, int refills) {
    CMemPool pool;
    pool.clear();
    pool.init(blockSize, static_cast<std::uint8_t>(blockSize / 16 - 1));
    std::vector<std::uint64_t> sizes;
    std::vector<void*> taken;
    for (int r = 0; r < refills; ++r) {
        sizes.push_back(pool.nextChunkCount);
        taken.push_back(pool.refill());
        while (void* b = pool.pop()) taken.push_back(b);
    }
    for (void* b : taken) pool.push(b);
    pool.releaseChunks();
    return sizes;
}

TEST(MemPool, ChunkGrowthTable) {
    EXPECT_EQ(chunkSizesAfterRefills(4080, 9),
              (std::vector<std::uint64_t>{4, 6, 9, 14, 22, 35, 56, 56, 56}));
    EXPECT_EQ(chunkSizesAfterRefills(992, 10),
              (std::vector<std::uint64_t>{4, 6, 9, 14, 22, 35, 56, 91, 91, 91}));
    EXPECT_EQ(chunkSizesAfterRefills(480, 13),
              (std::vector<std::uint64_t>{4, 6, 9, 14, 22, 35, 56, 91, 147, 238, 386, 386, 386}));
    EXPECT_EQ(chunkSizesAfterRefills(16, 14),
              (std::vector<std::uint64_t>{4, 6, 9, 14, 22, 35, 56, 91, 147, 238, 386, 627, 627, 627}));
}

TEST(MemPool, FirstRefillAddsFourBlocks) {
    CMemPool pool;
    pool.clear();
    pool.init(64, 3);
    void* first = pool.refill();
    EXPECT_EQ(header(first), 3);
    int onList = 0;
    std::vector<void*> blocks{first};
    while (void* b = pool.pop()) {
        blocks.push_back(b);
        ++onList;
        EXPECT_EQ(header(b), 3);
        // Blocks lie stride bytes apart in one chunk.
        EXPECT_EQ((static_cast<std::uint8_t*>(b) - static_cast<std::uint8_t*>(first)) % 80, 0);
    }
    EXPECT_EQ(onList, 3);
    EXPECT_EQ(pool.nextChunkCount, 6u);
    for (void* b : blocks) pool.push(b);
    pool.releaseChunks();
    EXPECT_EQ(pool.chunkList, nullptr);
}

// A thread that must not call the system allocator takes the reserve chunk
// when the class runs out of blocks. The reserve is made on another thread,
// only for a class in use, with as many blocks as the next chunk would have.
TEST(MemPool, ReserveChunkServesAThreadThatMustNotAllocate) {
    CMemPool pool;
    pool.clear();
    pool.init(64, 3);
    pool.topUpReserve();
    EXPECT_EQ(pool.reserveChunk.load(), nullptr);  // not in use yet
    std::vector<void*> blocks{pool.refill()};      // a chunk of four
    blocks.reserve(16);
    pool.topUpReserve();
    auto* reserve = static_cast<std::uint8_t*>(pool.reserveChunk.load());
    ASSERT_NE(reserve, nullptr);
    {
        CMemReserveScope scope;
        AudioAllocProbe probe(false);
        while (void* b = pool.pop()) blocks.push_back(b);
        blocks.push_back(pool.refill());
        EXPECT_EQ(pool.reserveChunk.load(), nullptr);
        while (void* b = pool.pop()) blocks.push_back(b);
        pool.topUpReserve();  // refused on this thread
        EXPECT_EQ(pool.reserveChunk.load(), nullptr);
        EXPECT_EQ(probe.mallocCount(), 0u);
    }
    ASSERT_EQ(blocks.size(), 4u + 6u);
    for (std::size_t i = 4; i < blocks.size(); ++i) {
        auto* b = static_cast<std::uint8_t*>(blocks[i]);
        EXPECT_EQ(header(b), 3);
        EXPECT_TRUE(b > reserve && b < reserve + 6 * 80 + 24);
    }
    pool.topUpReserve();
    EXPECT_NE(pool.reserveChunk.load(), nullptr);
    for (void* b : blocks) pool.push(b);
    pool.releaseChunks();
    EXPECT_EQ(pool.reserveChunk.load(), nullptr);
}

// The walk over every class skips when no class changed since the last one;
// a reserve taken on a real-time thread still gets its replacement at the
// next walk, and a class that comes into use gets its first reserve.
TEST(MemPool, TopUpWalkRunsAgainAfterAReserveIsTakenOrAClassComesIntoUse) {
    // A class of 3.5 kB blocks; when nothing used it yet, it also shows the
    // first reserve of a class that comes into use.
    constexpr std::size_t kSize = 3536;
    CMemPool& pool = memPools[memClassIndex(kSize)];
    std::vector<void*> blocks;
    blocks.reserve(256);
    if (!pool.chunkList) {
        memPoolsTopUpReserves();
        EXPECT_EQ(pool.reserveChunk.load(), nullptr);
        blocks.push_back(memAlloc(kSize));  // the class comes into use
    }
    memPoolsTopUpReserves();
    void* reserve = pool.reserveChunk.load();
    ASSERT_NE(reserve, nullptr);
    memPoolsTopUpReserves();  // nothing changed: the reserve stays
    EXPECT_EQ(pool.reserveChunk.load(), reserve);
    {
        CMemReserveScope scope;
        AudioAllocProbe probe(false);
        while (pool.reserveChunk.load() && blocks.size() < blocks.capacity()) blocks.push_back(memAlloc(kSize));
        EXPECT_EQ(pool.reserveChunk.load(), nullptr);
        memPoolsTopUpReserves();  // refused on this thread
        EXPECT_EQ(pool.reserveChunk.load(), nullptr);
        EXPECT_EQ(probe.mallocCount(), 0u);
    }
    memPoolsTopUpReserves();
    EXPECT_NE(pool.reserveChunk.load(), nullptr);
    for (void* b : blocks) memFree(b);
}

TEST(MemPool, ReallocRules) {
    auto* a = static_cast<char*>(memAlloc(32));
    std::memcpy(a, "0123456789abcdefghijklmnopqrstu", 32);
    EXPECT_EQ(memRealloc(a, 32), a);
    auto* b = static_cast<char*>(memRealloc(a, 30));
    EXPECT_NE(b, a);
    EXPECT_EQ(header(b), 1);
    EXPECT_EQ(std::memcmp(b, "0123456789abcdefghijklmnopqrstu", 30), 0);
    auto* c = static_cast<char*>(memRealloc(b, 5000));
    EXPECT_EQ(header(c), 255);
    EXPECT_EQ(std::memcmp(c, "0123456789abcdefghijklmnopqrst", 30), 0);
    auto* d = static_cast<char*>(memRealloc(c, 10));
    EXPECT_EQ(header(d), 0);
    EXPECT_EQ(std::memcmp(d, "0123456789", 10), 0);
    memFree(d);
    void* e = memRealloc(nullptr, 0);
    EXPECT_EQ(header(e), 0);
    memFree(e);
    memFree(nullptr);  // ignored
}

TEST(MemPool, FreedBlockIsReusedLastInFirstOut) {
    void* a = memAlloc(48);
    void* b = memAlloc(48);
    memFree(a);
    memFree(b);
    EXPECT_EQ(memAlloc(48), b);
    EXPECT_EQ(memAlloc(48), a);
    memFree(a);
    memFree(b);
}

#ifdef ONDALIS_ASAN
TEST(MemPoolDeathTest, UseAfterFreeIsCaught) {
    EXPECT_DEATH(
        {
            auto* block = static_cast<volatile char*>(memAlloc(64));
            memFree(const_cast<char*>(block));
            block[8] = 1;
        },
        "use-after-poison");
}
#endif

// Several threads allocate and free one class while it refills; no block may
// be handed out twice at once.
TEST(MemPool, ConcurrentAllocationNeverSharesABlock) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    constexpr int kHeld = 300;
    std::atomic<bool> collision{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::uint64_t*> held;
            for (int r = 0; r < kRounds; ++r) {
                for (int i = 0; i < kHeld; ++i) {
                    auto* block = static_cast<std::uint64_t*>(memAlloc(2000));
                    block[0] = std::uint64_t(t) << 32 | std::uint64_t(i);
                    held.push_back(block);
                }
                for (int i = 0; i < kHeld; ++i)
                    if (held[i][0] != (std::uint64_t(t) << 32 | std::uint64_t(i))) collision = true;
                for (auto* block : held) memFree(block);
                held.clear();
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_FALSE(collision.load());
}

}  // namespace
