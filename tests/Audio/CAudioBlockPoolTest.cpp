#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioBlockPoolSet.h"
#include "AudioAllocProbe.h"

namespace {

class CAudioBlockPoolTest : public ::testing::Test {
protected:
    CAudioBlockPoolSet set;
    CAudioBlockPool* pool = set.getPool(0);
};

}  // namespace

TEST_F(CAudioBlockPoolTest, RequestsRoundUpToTheirListAndCapacity) {
    struct Case {
        std::int32_t bytes;
        std::uint32_t list;
        std::uint32_t capacity;
    };
    const Case cases[] = {
        {1, 0, 512},          {512, 0, 512},       {513, 1, 1024},      {3584, 6, 3584},
        {3585, 7, 4096},      {8192, 15, 8192},    {65535, 127, 65536}, {65536, 127, 65536},
        {65537, 128, 65537},  {200000, 128, 200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        double* data = pool->alloc(c.bytes);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 16, 0u);
        EXPECT_EQ(CAudioBlockPool::listIndex(data), c.list);
        EXPECT_EQ(CAudioBlockPool::capacity(data), c.capacity);
        EXPECT_EQ(CAudioBlockPool::refCount(data), 1u);
        EXPECT_EQ(CAudioBlockPool::poolOf(data), pool);
        // The whole capacity is usable (the sanitizer build checks the bounds).
        for (std::uint32_t i = 0; i < c.capacity / 8; ++i) data[i] = double(i);
        CAudioBlockPool::release(data);
        EXPECT_EQ(pool->freeListHead(std::int32_t(c.list)), data);
    }
}

// Sample counts of a block length: an empty or negative one still gets a
// block of one sample.
TEST_F(CAudioBlockPoolTest, AllocSamplesSizesForDoublesAndAtLeastOne) {
    const struct {
        std::int64_t samples;
        std::uint32_t list;
    } cases[] = {{-3, 0}, {0, 0}, {1, 0}, {64, 0}, {65, 1}, {512, 7}, {8192, 127}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        double* data = pool->allocSamples(c.samples);
        EXPECT_EQ(CAudioBlockPool::listIndex(data), c.list);
        EXPECT_GE(CAudioBlockPool::capacity(data), std::uint32_t(c.samples > 0 ? c.samples : 1) * 8u);
        CAudioBlockPool::release(data);
    }
}

TEST_F(CAudioBlockPoolTest, LastReleaseReturnsTheBlockAndItIsReusedWithItsContents) {
    double* data = pool->alloc(4000);
    for (int i = 0; i < 500; ++i) data[i] = 0.25 * i;
    CAudioBlockPool::addRef(data);
    CAudioBlockPool::addRef(data);
    ASSERT_EQ(CAudioBlockPool::refCount(data), 3u);

    CAudioBlockPool::release(data);
    EXPECT_EQ(CAudioBlockPool::refCount(data), 2u);
    CAudioBlockPool::release(data);
    EXPECT_EQ(CAudioBlockPool::refCount(data), 1u);
    EXPECT_EQ(pool->freeListHead(7), nullptr);
    CAudioBlockPool::release(data);
    EXPECT_EQ(pool->freeListHead(7), data);
    EXPECT_EQ(CAudioBlockPool::refCount(data), 1u);

    // Any request of the same 512-byte step gets it back, count 1, not cleared
    // (the first word carried the free-list link).
    double* again = pool->alloc(3585);
    ASSERT_EQ(again, data);
    EXPECT_EQ(CAudioBlockPool::refCount(again), 1u);
    EXPECT_EQ(pool->freeListHead(7), nullptr);
    for (int i = 1; i < 500; ++i) ASSERT_EQ(again[i], 0.25 * i);
    CAudioBlockPool::release(again);
}

TEST_F(CAudioBlockPoolTest, FreeListsAreLastInFirstOutPerStep) {
    double* a = pool->alloc(1024);
    double* b = pool->alloc(1000);
    double* c = pool->alloc(600);
    double* other = pool->alloc(100);  // list 0
    CAudioBlockPool::release(a);
    CAudioBlockPool::release(other);
    CAudioBlockPool::release(b);
    CAudioBlockPool::release(c);
    const std::uint32_t made = pool->madeCount();
    EXPECT_EQ(pool->alloc(1024), c);
    EXPECT_EQ(pool->alloc(513), b);
    EXPECT_EQ(pool->alloc(700), a);
    EXPECT_EQ(pool->alloc(512), other);
    EXPECT_EQ(pool->madeCount(), made);
    double* fresh = pool->alloc(800);
    EXPECT_TRUE(fresh != a && fresh != b && fresh != c);
    EXPECT_EQ(pool->madeCount(), made + 1);
    for (double* p : {a, b, c, other, fresh}) CAudioBlockPool::release(p);
}

// Sub-blocks cut at timed events come in every length: a request whose own
// step has no free block takes one of the nearest larger step that has,
// which goes back to its own list; only with none free is a block made.
TEST_F(CAudioBlockPoolTest, EmptyStepBorrowsTheNearestLargerFreeBlock) {
    double* full = pool->alloc(4096);  // list 7
    double* mid = pool->alloc(2000);   // list 3
    double* own = pool->alloc(300);    // list 0
    CAudioBlockPool::release(full);
    CAudioBlockPool::release(mid);
    CAudioBlockPool::release(own);
    const std::uint32_t made = pool->madeCount();

    EXPECT_EQ(pool->alloc(100), own);     // its own step first
    EXPECT_EQ(pool->alloc(600), mid);     // list 1 empty: list 3 is the nearest
    EXPECT_EQ(pool->alloc(2100), full);   // list 4 empty: list 7
    double* fresh = pool->alloc(8);       // nothing free at all
    EXPECT_EQ(pool->madeCount(), made + 1);
    EXPECT_EQ(CAudioBlockPool::capacity(fresh), 512u);
    EXPECT_EQ(CAudioBlockPool::capacity(mid), 2048u);

    CAudioBlockPool::release(mid);
    CAudioBlockPool::release(full);
    EXPECT_EQ(pool->freeListHead(3), mid);
    EXPECT_EQ(pool->freeListHead(7), full);
    EXPECT_EQ(pool->freeListHead(1), nullptr);
    CAudioBlockPool::release(own);
    CAudioBlockPool::release(fresh);

    // The nearest larger step lies past list 63, or at the last list.
    double* high = pool->alloc(64 * 512 + 1);  // list 64
    double* top = pool->alloc(128 * 512);      // list 127
    CAudioBlockPool::release(high);
    CAudioBlockPool::release(top);
    EXPECT_EQ(pool->alloc(62 * 512 + 1), high);  // lists 62 and 63 empty
    EXPECT_EQ(pool->alloc(65 * 512 + 1), top);   // lists 65 to 126 empty
    EXPECT_EQ(pool->freeListHead(64), nullptr);
    EXPECT_EQ(pool->freeListHead(127), nullptr);
    CAudioBlockPool::release(high);
    CAudioBlockPool::release(top);
    EXPECT_EQ(pool->freeListHead(64), high);
    EXPECT_EQ(pool->freeListHead(127), top);
}

TEST_F(CAudioBlockPoolTest, StepsThatRanEmptyAreSkippedWhenBorrowing) {
    double* a = pool->alloc(600);              // list 1
    double* b = pool->alloc(1100);             // list 2
    double* c = pool->alloc(63 * 512 + 1);     // list 63
    double* far = pool->alloc(100 * 512);      // list 99
    double* near = pool->alloc(2000);          // list 3
    for (double* block : {a, b, c, far, near}) CAudioBlockPool::release(block);
    // Lists 1, 2 and 63 held a block and run empty again.
    EXPECT_EQ(pool->alloc(600), a);
    EXPECT_EQ(pool->alloc(1100), b);
    EXPECT_EQ(pool->alloc(63 * 512 + 1), c);
    const std::uint32_t made = pool->madeCount();

    EXPECT_EQ(pool->alloc(100), near);       // lists 0 to 2 empty: list 3
    EXPECT_EQ(pool->alloc(40 * 512), far);   // lists 39 to 98 empty: list 99
    double* fresh = pool->alloc(600);        // nothing free from list 1 on
    EXPECT_EQ(pool->madeCount(), made + 1);
    EXPECT_EQ(CAudioBlockPool::capacity(fresh), 1024u);

    // A list that ran empty and gets a block back lends it again.
    CAudioBlockPool::release(b);
    EXPECT_EQ(pool->alloc(700), b);
    EXPECT_EQ(pool->madeCount(), made + 1);
    for (double* block : {a, b, c, far, near, fresh}) CAudioBlockPool::release(block);
}

TEST_F(CAudioBlockPoolTest, LargeListServesOnlyFromItsFirstBlockWhenBigEnough) {
    double* big = pool->alloc(100000);
    CAudioBlockPool::release(big);
    const std::uint32_t made = pool->madeCount();

    double* served = pool->alloc(70000);
    EXPECT_EQ(served, big);
    EXPECT_EQ(CAudioBlockPool::capacity(served), 100000u);
    EXPECT_EQ(pool->madeCount(), made);
    CAudioBlockPool::release(served);

    // Too small: the old block is given back to the memory pools (the leak
    // check of the sanitizer build sees it) and a new one of exact size made.
    double* larger = pool->alloc(120000);
    EXPECT_NE(pool->freeListHead(CAudioBlockPool::kLargeList), big);
    EXPECT_EQ(pool->freeListHead(CAudioBlockPool::kLargeList), nullptr);
    EXPECT_EQ(CAudioBlockPool::capacity(larger), 120000u);
    EXPECT_EQ(pool->madeCount(), made + 1);
    CAudioBlockPool::release(larger);

    // Only the first block of the list is looked at: with a small block in
    // front, a bigger one behind it is not found.
    double* second = pool->alloc(300000);
    double* first = pool->alloc(70000);
    CAudioBlockPool::release(second);
    CAudioBlockPool::release(first);  // now the head; capacity 70000
    double* want = pool->alloc(250000);
    EXPECT_NE(want, second);
    EXPECT_EQ(CAudioBlockPool::capacity(want), 250000u);
    EXPECT_EQ(pool->freeListHead(CAudioBlockPool::kLargeList), second);
    CAudioBlockPool::release(want);
}

// Three processes per block of 512 samples: the first produces a block and
// hands it over a link and a pass-through route (two references), the second
// reads it and produces its own, the third sums both into a third block; at
// the end of the block every reference is released.
TEST_F(CAudioBlockPoolTest, SteadyBlockCycleAllocatesNothingFromTheSystem) {
    const std::int32_t bytes = 512 * 8;
    auto cycle = [&](int n) {
        for (int k = 0; k < n; ++k) {
            double* a = pool->alloc(bytes);
            for (int i = 0; i < 512; ++i) a[i] = i;
            CAudioBlockPool::addRef(a);  // route
            double* b = pool->alloc(bytes);
            for (int i = 0; i < 512; ++i) b[i] = a[i] * 0.5;
            double* c = pool->alloc(bytes);
            for (int i = 0; i < 512; ++i) c[i] = a[i] + b[i];
            CAudioBlockPool::release(a);
            CAudioBlockPool::release(b);
            CAudioBlockPool::release(a);
            CAudioBlockPool::release(c);
        }
    };
    cycle(2);
    const std::uint32_t made = pool->madeCount();
    EXPECT_EQ(made, 3u);
    {
        AudioAllocProbe probe;
        cycle(1000);
        EXPECT_EQ(probe.mallocCount(), 0u);
        EXPECT_EQ(probe.chunkGrowth(), 0u);
    }
    EXPECT_EQ(pool->madeCount(), made);
}

// Spare blocks made on another thread: a cycle that needs more blocks at
// once than the pool holds takes them (the pool's thread allocates
// nothing), for requests of their size and of smaller steps; the top-up
// makes only what is missing; spares never taken go with the pool.
TEST_F(CAudioBlockPoolTest, SpareBlocksMadeElsewhereServeAGrowingCycle) {
    const std::int32_t full = 512 * 8;  // above the size-class pools: the system's
    double* inUse = pool->alloc(full);  // one block in use all along
    std::thread maker([&] { pool->reserveSpares(std::uint32_t(full), 3); });
    maker.join();
    EXPECT_EQ(pool->spareCount(), 3);
    EXPECT_EQ(pool->madeCount(), 1u);
    std::vector<double*> held;
    held.reserve(8);
    {
        AudioAllocProbe probe;
        held.push_back(pool->alloc(full));
        held.push_back(pool->alloc(100 * 8));  // a short sub-block borrows one
        held.push_back(pool->alloc(full));
        EXPECT_EQ(probe.mallocCount(), 0u);
        EXPECT_EQ(probe.chunkGrowth(), 0u);
    }
    for (double* block : held) {
        EXPECT_EQ(CAudioBlockPool::capacity(block), std::uint32_t(full));
        EXPECT_EQ(CAudioBlockPool::poolOf(block), pool);
    }
    EXPECT_EQ(pool->spareCount(), 0);
    EXPECT_EQ(pool->madeCount(), 4u) << "the spares it took count as its blocks";
    // Beyond the spares the pool makes its own again.
    held.push_back(pool->alloc(full));
    EXPECT_EQ(pool->madeCount(), 5u);
    for (double* block : held) CAudioBlockPool::release(block);
    CAudioBlockPool::release(inUse);

    // Topped up to the count: made only while fewer wait.
    pool->reserveSpares(std::uint32_t(full), 2);
    pool->reserveSpares(std::uint32_t(full), 2);
    EXPECT_EQ(pool->spareCount(), 2);
    // Free blocks come first: the spares wait.
    CAudioBlockPool::release(pool->alloc(full));
    EXPECT_EQ(pool->spareCount(), 2);
    // The pool's end frees the waiting spares (the leak check sees none).
}
