#pragma once

#include <atomic>
#include <cstdint>

#include "Core/CMemPool.h"

// Blocks taken from or given back to the size-class pools, and chunks added
// to them, since the program started: every pop and push advances the
// generation of a pool's free-list head. The difference over a run says
// whether it allocated (0: nothing). Single-threaded use only.
inline std::uint64_t poolOperations() {
    std::uint64_t n = 0;
    for (int i = 0; i < CMemPool::kClassCount; ++i) {
        n += CMemPool::headTag(memPools[i].freeList.load(std::memory_order_relaxed));
        for (void* chunk = memPools[i].chunkList; chunk; chunk = *static_cast<void**>(chunk)) ++n;
    }
    return n;
}
