#include "Core/CMemPool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef ONDALIS_ASAN
#include <sanitizer/asan_interface.h>
#endif

CMemPool memPools[CMemPool::kClassCount];

namespace {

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

void CMemPool::poison(void* block, std::size_t size) {
#ifdef ONDALIS_ASAN
    ASAN_POISON_MEMORY_REGION(block, size);
#else
    (void)block;
    (void)size;
#endif
}

void CMemPool::unpoison(void* block, std::size_t size) {
#ifdef ONDALIS_ASAN
    ASAN_UNPOISON_MEMORY_REGION(block, size);
#else
    (void)block;
    (void)size;
#endif
}

void CMemPool::clear() {
    lock.store(0, std::memory_order_relaxed);
    maxChunkCount = 0;
    stride = 0;
    nextChunkCount = 0;
    chunkList = nullptr;
    freeList.store(0, std::memory_order_relaxed);
    index = 0;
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
    return first;
}

void CMemPool::releaseChunks() {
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

void memPoolsRelease() {
    for (int i = CMemPool::kClassCount - 1; i >= 0; --i) memPools[i].releaseChunks();
}
