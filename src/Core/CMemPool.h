#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Core/CThreadScopeDepths.h"

#if defined(__SANITIZE_ADDRESS__)
#define ONDALIS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ONDALIS_ASAN 1
#endif
#endif

// One size class of the allocator: blocks of a fixed size carved from chunks
// of system memory, kept on a lock-free last-in-first-out free list.
class CMemPool {
public:
    static constexpr int kClassCount = 255;
    static constexpr std::size_t kMaxPoolSize = 16 * kClassCount;  // 4080
    static constexpr std::uint8_t kLargeHeader = 255;

    std::atomic<std::uint32_t> lock;       // unfair spin lock, held while a chunk is added
    std::uint64_t maxChunkCount;           // block count at which chunk growth stops
    std::uint64_t stride;                  // distance between two blocks of a chunk
    std::uint64_t nextChunkCount;          // blocks in the next chunk
    void* chunkList;                       // newest chunk; each chunk links to the previous
    std::atomic<std::uint64_t> freeList;   // tagged head: address >> 4 and a generation
    std::uint8_t index;
    // A chunk made ahead, already in chunkList, whose blocks are not on the
    // free list yet: what a refill takes on a thread that must not call the
    // system allocator (CMemReserveScope). Null when there is none.
    std::atomic<void*> reserveChunk;

    void clear();
    void init(std::size_t blockSize, std::uint8_t classIndex);
    void* refill();
    void releaseChunks();
    // Makes the reserve chunk when there is none (not on a thread in a
    // CMemReserveScope).
    void topUpReserve();
    // Largest reserve chunk: blocks and bytes.
    static constexpr std::uint64_t kMaxReserveBlocks = 64;
    static constexpr std::uint64_t kMaxReserveBytes = 65536;

    std::size_t blockSize() const { return 16u * (index + 1u); }

    void* pop() {
        std::uint64_t head = freeList.load(std::memory_order_acquire);
        for (;;) {
            void* block = headBlock(head);
            if (!block) return nullptr;
            std::uint64_t next = packHead(readLink(block), headTag(head) + 1);
            if (freeList.compare_exchange_weak(head, next, std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
                unpoison(block, blockSize());
                return block;
            }
        }
    }

    void push(void* block) {
        poison(block, blockSize());
        std::uint64_t head = freeList.load(std::memory_order_relaxed);
        std::uint64_t next;
        do {
            writeLink(block, headBlock(head));
            next = packHead(block, headTag(head) + 1);
        } while (!freeList.compare_exchange_weak(head, next, std::memory_order_release,
                                                 std::memory_order_relaxed));
    }

    // Free-list head: a 16-byte-aligned user-space address (below 2^48) stored
    // shifted right by 4 in the low 44 bits, a 20-bit generation above it.
    static std::uint64_t packHead(void* block, std::uint64_t tag) {
        return (reinterpret_cast<std::uint64_t>(block) >> 4) | (tag << 44);
    }
    static void* headBlock(std::uint64_t head) {
        return reinterpret_cast<void*>((head & ((std::uint64_t(1) << 44) - 1)) << 4);
    }
    static std::uint64_t headTag(std::uint64_t head) { return head >> 44; }

    // A free block's first 8 bytes link to the next free block. A popping
    // thread may read the link of a block that another thread has just taken;
    // chunks are never returned before unload, so the read is always of valid
    // memory and the generation makes the exchange fail. These accessors skip
    // the sanitizer because the block itself is poisoned while free.
    __attribute__((no_sanitize_address)) static void* readLink(void* block) {
        return __atomic_load_n(static_cast<void**>(block), __ATOMIC_RELAXED);
    }
    __attribute__((no_sanitize_address)) static void writeLink(void* block, void* link) {
        __atomic_store_n(static_cast<void**>(block), link, __ATOMIC_RELAXED);
    }

    // Mark a free block's bytes as not to be touched, and as usable again,
    // for the address sanitizer; nothing in other builds.
#ifdef ONDALIS_ASAN
    static void poison(void* block, std::size_t size);
    static void unpoison(void* block, std::size_t size);
#else
    static void poison(void*, std::size_t) {}
    static void unpoison(void*, std::size_t) {}
#endif
};

extern CMemPool memPools[CMemPool::kClassCount];

void* memAllocLarge(std::size_t size);
void memFree(void* block);
void* memRealloc(void* block, std::size_t size);

// Sets up the 255 classes; run once at load before anything allocates.
void memPoolsInit();
// Gives every size class that is in use a reserve chunk where it has none
// (a thread that may call the system allocator: the audio thread's main
// thread, from its timer).
void memPoolsTopUpReserves();

// Marks the calling thread, for the scope's life, as one that must not call
// the system allocator (the audio thread while it processes in real time):
// a size class that runs out of blocks there takes its reserve chunk instead
// of growing. Only a class without a reserve still grows from the system.
// Scopes nest.
class CMemReserveScope {
public:
    // active false: changes nothing.
    explicit CMemReserveScope(bool active = true) : CMemReserveScope(active, threadScopeDepths()) {}
    // With the calling thread's record, looked up by the caller.
    CMemReserveScope(bool active, CThreadScopeDepths& depths) : mDepths(active ? &depths : nullptr) {
        if (mDepths) ++mDepths->reserve;
    }
    ~CMemReserveScope() {
        if (mDepths) --mDepths->reserve;
    }
    CMemReserveScope(const CMemReserveScope&) = delete;
    CMemReserveScope& operator=(const CMemReserveScope&) = delete;
    static bool isActive();
    // The record counted in, or null for an inactive scope.
    CThreadScopeDepths* depths() const { return mDepths; }

private:
    CThreadScopeDepths* mDepths;
};
// Gives every chunk back to the system; run once at unload, after everything.
void memPoolsRelease();

// Size-class index of a request of size bytes (size >= 1).
inline std::size_t memClassIndex(std::size_t size) { return ((size + 15) >> 4) - 1; }

inline void* memAlloc(std::size_t size) {
    std::size_t i = memClassIndex(size);
    if (i >= CMemPool::kClassCount) return memAllocLarge(size);
    CMemPool& pool = memPools[i];
    if (void* block = pool.pop()) return block;
    return pool.refill();
}

// Size of the block as the allocator sees it: the class's block size for a
// pool block, the requested size for a large block.
std::size_t memBlockSize(const void* block);
