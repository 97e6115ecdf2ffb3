#include "Core/CMemPool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef ONDALIS_ASAN
#include <sanitizer/asan_interface.h>
#endif

CMemPool memPools[CMemPool::kClassCount];

namespace {

// Counts the events after which a size class may want a reserve chunk that
// it lacks: a chunk added (a class comes into use or grows) and a reserve
// taken or dropped. memPoolsTopUpReserves walks the classes only when the
// count moved since its last complete walk.
std::atomic<std::uint64_t> gReserveEvents{1};
std::atomic<std::uint64_t> gReserveEventsSeen{0};

void noteReserveEvent() { gReserveEvents.fetch_add(1, std::memory_order_release); }

void* systemAlloc(std::size_t size) {
    void* p = std::malloc(size);
    if (!p) {
        std::fprintf(stderr, "Ondalis: out of memory (%zu bytes)\n", size);
        std::abort();
    }
    return p;
}

std::uint8_t* alignedBlock(void* start) {
    auto address = reinterpret_cast<std::uintptr_t>(start) + 25;
    return reinterpret_cast<std::uint8_t*>(address & ~std::uintptr_t(15));
}

bool tryLock(std::atomic<std::uint32_t>& lock) {
    std::uint32_t expected = 0;
    return lock.load(std::memory_order_relaxed) == 0 &&
           lock.compare_exchange_strong(expected, 1, std::memory_order_acquire);
}

}  // namespace

#ifdef ONDALIS_ASAN
void CMemPool::poison(void* block, std::size_t size) { ASAN_POISON_MEMORY_REGION(block, size); }

void CMemPool::unpoison(void* block, std::size_t size) { ASAN_UNPOISON_MEMORY_REGION(block, size); }
#endif

void CMemPool::clear() {
    lock.store(0, std::memory_order_relaxed);
    maxChunkCount = 0;
    stride = 0;
    nextChunkCount = 0;
    chunkList = nullptr;
    freeList.store(0, std::memory_order_relaxed);
    index = 0;
    reserveChunk.store(nullptr, std::memory_order_relaxed);
    noteReserveEvent();
}

void CMemPool::init(std::size_t blockSize, std::uint8_t classIndex) {
    index = classIndex;
    nextChunkCount = 4;
    stride = (blockSize < 17 ? 16 : (blockSize & ~std::size_t(15))) + 16;
    if (stride >= 1024)
        maxChunkCount = 48;
    else if (stride >= 512)
        maxChunkCount = 64;
    else if (stride >= 256)
        maxChunkCount = 256;
    else
        maxChunkCount = 512;
}

void* CMemPool::refill() {
    if (threadScopeDepths().reserve > 0) {
        // No system allocator here, and no waiting for a thread that grows
        // the class: blocks freed meanwhile, else the reserve chunk, whose
        // blocks go onto the free list (the chunk is in chunkList already).
        if (void* block = pop()) return block;
        if (auto* chunk = static_cast<std::uint8_t*>(reserveChunk.exchange(nullptr, std::memory_order_acquire))) {
            noteReserveEvent();
            std::uint32_t count;
            std::memcpy(&count, chunk + 8, sizeof count);
            std::uint8_t* first = alignedBlock(chunk);
            for (std::uint32_t n = 1; n < count; ++n) push(first + n * stride);
            return first;
        }
    }
    while (!tryLock(lock)) {
        if (void* block = pop()) return block;
    }
    std::uint64_t count = nextChunkCount;
    auto* chunk = static_cast<std::uint8_t*>(systemAlloc(stride * count + 24));
    *reinterpret_cast<void**>(chunk) = chunkList;
    chunkList = chunk;

    std::uint8_t* first = alignedBlock(chunk);
    first[-1] = index;
    for (std::uint64_t n = 1; n < count; ++n) {
        std::uint8_t* block = first + n * stride;
        block[-1] = index;
        push(block);
    }
    if (nextChunkCount < maxChunkCount) nextChunkCount = count + (count * 10) / 16;
    lock.store(0, std::memory_order_release);
    noteReserveEvent();
    return first;
}

void CMemPool::topUpReserve() {
    if (threadScopeDepths().reserve > 0 || reserveChunk.load(std::memory_order_acquire)) return;
    // Only a class in use: its chunk list and growth are read under the lock
    // that refills hold.
    while (!tryLock(lock)) {
    }
    const bool inUse = chunkList != nullptr;
    std::uint64_t count = nextChunkCount;
    lock.store(0, std::memory_order_release);
    if (!inUse) return;
    if (count > kMaxReserveBlocks) count = kMaxReserveBlocks;
    if (count * stride > kMaxReserveBytes) count = kMaxReserveBytes / stride;
    if (count < 1) count = 1;
    auto* chunk = static_cast<std::uint8_t*>(systemAlloc(stride * count + 24));
    // Header: the link to the previous chunk, the block count (the first
    // block's class byte follows it).
    const std::uint32_t stored = static_cast<std::uint32_t>(count);
    std::memcpy(chunk + 8, &stored, sizeof stored);
    std::uint8_t* first = alignedBlock(chunk);
    // Each block's class byte sits just before it.
    for (std::uint64_t n = 0; n < count; ++n) (first + n * stride)[-1] = index;
    while (!tryLock(lock)) {
    }
    *reinterpret_cast<void**>(chunk) = chunkList;
    chunkList = chunk;
    lock.store(0, std::memory_order_release);
    void* none = nullptr;
    if (reserveChunk.compare_exchange_strong(none, chunk, std::memory_order_release, std::memory_order_relaxed))
        return;
    // Another thread made a reserve meanwhile: these blocks join the list.
    for (std::uint64_t n = 0; n < count; ++n) push(first + n * stride);
}

void CMemPool::releaseChunks() {
    reserveChunk.store(nullptr, std::memory_order_relaxed);
    noteReserveEvent();
    void* chunk = chunkList;
    while (chunk) {
        void* previous = *static_cast<void**>(chunk);
        std::free(chunk);
        chunk = previous;
    }
    chunkList = nullptr;
}

void* memAllocLarge(std::size_t size) {
    auto* start = static_cast<std::uint8_t*>(systemAlloc(size + 25));
    for (int i = 0; i < 16; ++i) start[i] = static_cast<std::uint8_t>(i);
    std::uint8_t* block = alignedBlock(start);
    std::uint64_t stored = size;
    std::memcpy(block - 9, &stored, sizeof stored);
    block[-1] = CMemPool::kLargeHeader;
    return block;
}

void memFree(void* block) {
    if (!block) return;
    auto* bytes = static_cast<std::uint8_t*>(block);
    std::uint8_t header = bytes[-1];
    if (header == CMemPool::kLargeHeader) {
        std::free(bytes - 10 - bytes[-10]);
        return;
    }
    memPools[header].push(block);
}

std::size_t memBlockSize(const void* block) {
    auto* bytes = static_cast<const std::uint8_t*>(block);
    std::uint8_t header = bytes[-1];
    if (header == CMemPool::kLargeHeader) {
        std::uint64_t stored;
        std::memcpy(&stored, bytes - 9, sizeof stored);
        return static_cast<std::size_t>(stored);
    }
    return 16u * (header + 1u);
}

void* memRealloc(void* block, std::size_t size) {
    void* fresh;
    if (!block) return memAlloc(size ? size : 1);
    std::size_t oldSize = memBlockSize(block);
    if (oldSize == size) return block;
    fresh = memAlloc(size ? size : 1);
    std::memcpy(fresh, block, oldSize < size ? oldSize : size);
    memFree(block);
    return fresh;
}

void memPoolsInit() {
    for (int i = 0; i < CMemPool::kClassCount; ++i) memPools[i].clear();
    for (int i = 0; i < CMemPool::kClassCount; ++i)
        memPools[i].init(16u * (i + 1u), static_cast<std::uint8_t>(i));
}

void memPoolsTopUpReserves() {
    // A thread in a reserve scope makes no reserves, so its walk would
    // count as complete without being so.
    if (threadScopeDepths().reserve > 0) return;
    // What happens from this read on moves the count again, and the next
    // call walks.
    const std::uint64_t events = gReserveEvents.load(std::memory_order_acquire);
    if (gReserveEventsSeen.load(std::memory_order_relaxed) == events) return;
    for (int i = 0; i < CMemPool::kClassCount; ++i) memPools[i].topUpReserve();
    gReserveEventsSeen.store(events, std::memory_order_relaxed);
}

bool CMemReserveScope::isActive() { return threadScopeDepths().reserve > 0; }

void memPoolsRelease() {
    for (int i = CMemPool::kClassCount - 1; i >= 0; --i) memPools[i].releaseChunks();
}
