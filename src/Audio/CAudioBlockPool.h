#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/CMemPool.h"

class CAudioBlockPool;

// Header of an audio block, ending immediately before the block's data. The
// data start on a 16-byte boundary, so the header (28 bytes, packed to 4)
// begins 4 bytes past one.
#pragma pack(push, 4)
struct CAudioBlockHeader {
    void* raw;                  // start of the memory obtained for the block
    CAudioBlockPool* pool;      // pool whose free list takes the block back
    std::uint32_t listIndex;    // 0..127 for the 512-byte steps, 128 for a large block
    std::uint32_t capacity;     // usable data bytes
    std::uint32_t refCount;     // 1 when handed out and while on a free list
};
#pragma pack(pop)
static_assert(sizeof(CAudioBlockHeader) == 28, "block header must end at the data");

// Pool of reference-counted audio blocks. A block is handed around by its data
// pointer; whoever keeps it takes a reference (addRef), whoever is done with it
// releases one, and the last release puts the block on the front of its free
// list: a block is never given back to the memory pools while its pool lives,
// so a steady block cycle allocates nothing. Not thread-safe: all blocks of a
// pool are used on one thread at a time.
class CAudioBlockPool {
public:
    static constexpr std::int32_t kStepBytes = 512;
    static constexpr std::int32_t kStepListCount = 128;
    static constexpr std::int32_t kLargeList = 128;
    static constexpr std::int32_t kListCount = 129;
    static constexpr std::int32_t kMaxStepBytes = kStepBytes * kStepListCount;  // 65536
    // Memory requested beyond the capacity: header and alignment slack.
    static constexpr std::uint32_t kBlockOverhead = 48;
    // Largest capacity whose memory comes from the size-class pools.
    static constexpr std::uint32_t kMaxPooledCapacity = 3584;

    CAudioBlockPool();
    ~CAudioBlockPool();
    CAudioBlockPool(const CAudioBlockPool&) = delete;
    CAudioBlockPool& operator=(const CAudioBlockPool&) = delete;

    static void* operator new(std::size_t size) { return memAlloc(size); }
    static void operator delete(void* block) noexcept { memFree(block); }

    // A block with at least bytes (>= 1) usable bytes and a reference count of
    // 1: from the free list of its step, else from the nearest larger step
    // that has one, else a new block. A reused block keeps its old contents:
    // callers write before reading. Always in place: the adaptor's block
    // loop would otherwise call it for each input channel.
    [[gnu::always_inline]] double* alloc(std::int32_t bytes) {
        // The common case inline: the request's own step has a free block.
        if (bytes >= 1 && bytes <= kMaxStepBytes) {
            const std::uint32_t list = std::uint32_t(bytes - 1) / std::uint32_t(kStepBytes);
            if (mHeads[list]) return popFree(list);
        }
        return allocElsewhere(bytes);
    }
    // A block for samples doubles (at least one).
    double* allocSamples(std::int64_t samples) {
        return alloc(std::int32_t((samples > 0 ? samples : 1) * std::int64_t(sizeof(double))));
    }

    // Gives up one reference; the last one returns the block to its free list.
    static void release(void* data) {
        CAudioBlockHeader* h = header(data);
        if (h->refCount != 1) {
            --h->refCount;
            return;
        }
        h->pool->pushFree(data, h);
    }

    // Takes a further reference to a block.
    static void addRef(void* data) { ++header(data)->refCount; }

    static CAudioBlockHeader* header(const void* data) {
        return reinterpret_cast<CAudioBlockHeader*>(
            const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(data)) - sizeof(CAudioBlockHeader));
    }
    // Field reads by value (the header is packed: bind no references to it).
    static CAudioBlockPool* poolOf(const void* data) { return header(data)->pool; }
    static std::uint32_t refCount(const void* data) { return header(data)->refCount; }
    static std::uint32_t capacity(const void* data) { return header(data)->capacity; }
    static std::uint32_t listIndex(const void* data) { return header(data)->listIndex; }

    // First block of a free list (null when empty).
    double* freeListHead(std::int32_t list) const { return mHeads[list]; }
    // Number of blocks this pool has obtained from the memory pools (spares
    // it took included): it stops growing once the block cycle has reached
    // its steady state.
    std::uint32_t madeCount() const { return mMadeCount; }

    // ---- Spare blocks ----
    // A block cycle that needs more blocks at once than the pool holds (the
    // first blocks, or settings that wire more modules, such as a program
    // change or a state restore) would make them on the pool's thread, and
    // a block above the size-class pools' largest size comes from the
    // system. Spare blocks are made ahead by a thread that may allocate and
    // handed over without a lock: a request that finds no free block takes
    // every spare waiting into the pool's own free lists first.
    //
    // Any thread but the pool's own (several at once): makes blocks of
    // capacity bytes until count spares are waiting.
    void reserveSpares(std::uint32_t capacity, std::int32_t count);
    // Spares made and not yet taken (any thread).
    std::int32_t spareCount() const { return mSpareCount.load(std::memory_order_acquire); }

private:
    // alloc when the request's own step has no free block.
    double* allocElsewhere(std::int32_t bytes);
    double* make(std::uint32_t list, std::uint32_t capacity, bool large);
    // A new block of this pool with a reference count of 1 (no count of the
    // pool's changes: any thread).
    double* build(std::uint32_t list, std::uint32_t capacity, bool large);
    // Moves every waiting spare onto its free list; false when none waited.
    bool takeSpares();
    void pushFree(void* data, CAudioBlockHeader* h) {
        const std::uint32_t list = h->listIndex;
        void* head = mHeads[list];
        std::memcpy(data, &head, sizeof head);
        mHeads[list] = static_cast<double*>(data);
        // Only a list that was empty can lack its bit.
        if (!head && list < std::uint32_t(kStepListCount)) mStepsHeld[list / 64] |= std::uint64_t(1) << (list % 64);
        // Only the first data word (the link) is valid while the block is
        // free: the rest is poisoned in sanitizer builds, so that a use after
        // the last release is caught.
        if (h->capacity > sizeof(void*))
            CMemPool::poison(static_cast<std::uint8_t*>(data) + sizeof(void*), h->capacity - sizeof(void*));
    }
    // Takes the first block off a free list (null when empty).
    double* popFree(std::uint32_t list) {
        double* data = mHeads[list];
        if (!data) return nullptr;
        // The list's bit stays set when it runs empty: allocElsewhere clears
        // it when it meets the empty list, so that the usual alloc and
        // release of a block at every block cycle leave the bits alone.
        mHeads[list] = static_cast<double*>(nextFree(data));
        const std::uint32_t capacity = header(data)->capacity;
        if (capacity > sizeof(void*))
            CMemPool::unpoison(reinterpret_cast<std::uint8_t*>(data) + sizeof(void*), capacity - sizeof(void*));
        return data;
    }
    static void* nextFree(const void* data) {
        void* next;
        std::memcpy(&next, data, sizeof next);
        return next;
    }
    static void freeBlock(void* data);

    double* mHeads[kListCount];
    // Bit l of word l / 64 is set while step list l holds a block, and may
    // stay set for a while after it ran empty: a request finds its list, or
    // the nearest larger one with a block, in a few bit scans instead of
    // trying each list in turn.
    std::uint64_t mStepsHeld[kStepListCount / 64];
    std::uint32_t mMadeCount = 0;
    // Spares waiting, linked through their first data word as the free
    // lists are: pushed by the threads that make them, taken all at once by
    // the pool's thread.
    std::atomic<double*> mSpares{nullptr};
    std::atomic<std::int32_t> mSpareCount{0};
};
