#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/CMemPool.h"

#if defined(ONDALIS_ASAN)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                          void (*freeHook)(const volatile void*));
#endif

// Watches the system allocations that the calling thread makes while the
// probe is open: in sanitizer builds every malloc (through the sanitizer's
// allocation hook), in every build the chunks that the size-class pools add.
class AudioAllocProbe {
public:
    AudioAllocProbe() {
        install();
        mChunksAtStart = poolChunkCount();
        counter() = 0;
        active() = true;
    }
    ~AudioAllocProbe() { active() = false; }

    // malloc calls of this thread since the probe opened (0 when the build
    // has no allocation hook).
    std::size_t mallocCount() const { return counter(); }
    // Chunks added to the size-class pools since the probe opened.
    std::size_t chunkGrowth() const { return poolChunkCount() - mChunksAtStart; }
    bool allocatedNothing() const { return mallocCount() == 0 && chunkGrowth() == 0; }

    static std::size_t poolChunkCount() {
        std::size_t n = 0;
        for (int i = 0; i < CMemPool::kClassCount; ++i)
            for (void* chunk = memPools[i].chunkList; chunk; chunk = *static_cast<void**>(chunk)) ++n;
        return n;
    }

private:
    static bool& active() {
        static thread_local bool on = false;
        return on;
    }
    static std::size_t& counter() {
        static thread_local std::size_t n = 0;
        return n;
    }
#if defined(ONDALIS_ASAN)
    static void onMalloc(const volatile void*, std::size_t) {
        if (active()) ++counter();
    }
    static void onFree(const volatile void*) {}
    static void install() {
        static const bool installed = (__sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree), true);
        (void)installed;
    }
#else
    static void install() {}
#endif

    std::size_t mChunksAtStart = 0;
};
