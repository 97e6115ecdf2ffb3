#include "Audio/CAudioBlockPool.h"

#include <cstdint>

namespace {

// A block taken off its free list for good: its bytes are usable again.
void unpoisonFree(void* data, std::uint32_t capacity) {
    if (capacity > sizeof(void*))
        CMemPool::unpoison(static_cast<std::uint8_t*>(data) + sizeof(void*), capacity - sizeof(void*));
}

}  // namespace

CAudioBlockPool::CAudioBlockPool() {
    for (std::int32_t i = 0; i < kListCount; ++i) mHeads[i] = nullptr;
    for (std::uint64_t& word : mStepsHeld) word = 0;
}

CAudioBlockPool::~CAudioBlockPool() {
    for (std::int32_t i = 0; i < kListCount; ++i) {
        void* data = mHeads[i];
        while (data) {
            void* next = nextFree(data);
            freeBlock(data);
            data = next;
        }
        mHeads[i] = nullptr;
    }
    for (std::uint64_t& word : mStepsHeld) word = 0;
    double* spare = mSpares.exchange(nullptr, std::memory_order_acquire);
    while (spare) {
        void* next = nextFree(spare);
        freeBlock(spare);
        spare = static_cast<double*>(next);
    }
    mSpareCount.store(0, std::memory_order_relaxed);
}

double* CAudioBlockPool::make(std::uint32_t list, std::uint32_t capacity, bool large) {
    double* data = build(list, capacity, large);
    ++mMadeCount;
    return data;
}

double* CAudioBlockPool::build(std::uint32_t list, std::uint32_t capacity, bool large) {
    std::size_t size = std::size_t(capacity) + kBlockOverhead;
    void* raw = large ? memAllocLarge(size) : memAlloc(size);
    auto address = reinterpret_cast<std::uintptr_t>(raw) + sizeof(CAudioBlockHeader);
    address = (address + 15) & ~std::uintptr_t(15);
    auto* data = reinterpret_cast<double*>(address);
    CAudioBlockHeader* h = header(data);
    h->raw = raw;
    h->pool = this;
    h->listIndex = list;
    h->capacity = capacity;
    h->refCount = 1;
    return data;
}

void CAudioBlockPool::reserveSpares(std::uint32_t capacity, std::int32_t count) {
    if (capacity < 1) return;
    const bool large = capacity > std::uint32_t(kMaxStepBytes);
    const std::uint32_t list = large ? std::uint32_t(kLargeList) : (capacity - 1) / std::uint32_t(kStepBytes);
    // A step block has its step's whole capacity, as the pool makes them.
    if (!large) capacity = (list + 1) * std::uint32_t(kStepBytes);
    while (mSpareCount.load(std::memory_order_acquire) < count) {
        double* data = build(list, capacity, large || capacity > kMaxPooledCapacity);
        double* head = mSpares.load(std::memory_order_relaxed);
        do {
            std::memcpy(data, &head, sizeof head);
        } while (!mSpares.compare_exchange_weak(head, data, std::memory_order_release, std::memory_order_relaxed));
        mSpareCount.fetch_add(1, std::memory_order_acq_rel);
    }
}

bool CAudioBlockPool::takeSpares() {
    if (!mSpares.load(std::memory_order_relaxed)) return false;
    double* data = mSpares.exchange(nullptr, std::memory_order_acquire);
    std::int32_t taken = 0;
    while (data) {
        double* next = static_cast<double*>(nextFree(data));
        pushFree(data, header(data));
        ++mMadeCount;
        ++taken;
        data = next;
    }
    mSpareCount.fetch_sub(taken, std::memory_order_acq_rel);
    return taken > 0;
}

double* CAudioBlockPool::allocElsewhere(std::int32_t bytes) {
    if (bytes <= kMaxStepBytes) {
        const std::uint32_t list = std::uint32_t(bytes - 1) / std::uint32_t(kStepBytes);
        // Its own step first, else the nearest larger step with a free block
        // (which goes back to its own list): sub-blocks of a new length, cut
        // at timed events, then reuse the blocks of full-length runs instead
        // of making more.
        // A set bit of a list that ran empty is cleared on the way.
        for (std::uint32_t word = list / 64; word < std::uint32_t(kStepListCount / 64); ++word) {
            std::uint64_t held = mStepsHeld[word];
            if (word == list / 64) held &= ~std::uint64_t(0) << (list % 64);
            while (held) {
                const std::uint32_t bit = std::uint32_t(__builtin_ctzll(held));
                if (mHeads[word * 64 + bit]) return popFree(word * 64 + bit);
                mStepsHeld[word] &= ~(std::uint64_t(1) << bit);
                held &= held - 1;
            }
        }
        // Spares made ahead join the free lists and are looked at first.
        if (takeSpares()) return allocElsewhere(bytes);
        const std::uint32_t capacity = (list + 1) * std::uint32_t(kStepBytes);
        return make(list, capacity, capacity > kMaxPooledCapacity);
    }
    // Large block: only the first block of the list is considered; one too
    // small is given back to the memory pools and replaced.
    if (double* data = popFree(kLargeList)) {
        if (header(data)->capacity >= std::uint32_t(bytes)) return data;
        freeBlock(data);
    }
    if (takeSpares()) return allocElsewhere(bytes);
    return make(kLargeList, std::uint32_t(bytes), true);
}

void CAudioBlockPool::freeBlock(void* data) {
    CAudioBlockHeader* h = header(data);
    unpoisonFree(data, h->capacity);
    memFree(h->raw);
}
