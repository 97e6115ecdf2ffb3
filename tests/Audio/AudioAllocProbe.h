#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Core/CMemPool.h"

// The allocation hook exists in every AddressSanitizer build, whether or not
// the build also defines ONDALIS_ASAN.
#if defined(ONDALIS_ASAN) || defined(__SANITIZE_ADDRESS__)
#define TRV_ALLOC_PROBE_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRV_ALLOC_PROBE_HOOK 1
#endif
#endif

#if defined(TRV_ALLOC_PROBE_HOOK)
extern "C" void __sanitizer_print_stack_trace();
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                          void (*freeHook)(const volatile void*));
#endif

// Watches the system allocations that the calling thread makes while the
// probe is open: in sanitizer builds every malloc and every free (through the
// sanitizer's allocation hooks), in every build the chunks that the
// size-class pools add.
class AudioAllocProbe {
public:
    // countChunks false: chunkGrowth stays 0 (for a thread that runs beside
    // others, whose chunks it must not count nor read while they grow).
    explicit AudioAllocProbe(bool countChunks = true) : mCountChunks(countChunks) {
        install();
        mChunksAtStart = countChunks ? poolChunkCount() : 0;
        counter() = 0;
        freeCounter() = 0;
        active() = true;
    }
    ~AudioAllocProbe() { active() = false; }

    // malloc calls of this thread since the probe opened (0 when the build
    // has no allocation hook).
    std::size_t mallocCount() const { return counter(); }
    // free calls of this thread since the probe opened (0 without the hook).
    std::size_t freeCount() const { return freeCounter(); }
    // Whether this build counts malloc calls at all.
    static constexpr bool countsMallocs() {
#if defined(TRV_ALLOC_PROBE_HOOK)
        return true;
#else
        return false;
#endif
    }
    // Chunks added to the size-class pools since the probe opened.
    std::size_t chunkGrowth() const { return mCountChunks ? poolChunkCount() - mChunksAtStart : 0; }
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
    static std::size_t& freeCounter() {
        static thread_local std::size_t n = 0;
        return n;
    }
#if defined(TRV_ALLOC_PROBE_HOOK)
    static void onMalloc(const volatile void*, std::size_t) {
        if (!active()) return;
        ++counter();
        printStack();
    }
    // ONDALIS_ALLOC_PROBE_STACKS set: each counted malloc or free prints its
    // stack, to find where it comes from.
    static void printStack() {
        if (stacks() && !inStack()) {
            inStack() = true;
            __sanitizer_print_stack_trace();
            inStack() = false;
        }
    }
    static bool& inStack() {
        static thread_local bool on = false;
        return on;
    }
    static bool& stacks() {
        static bool on = false;
        return on;
    }
    static void onFree(const volatile void* block) {
        if (!active() || !block) return;
        ++freeCounter();
        printStack();
    }
    static void install() {
        static const bool installed = (stacks() = std::getenv("ONDALIS_ALLOC_PROBE_STACKS") != nullptr,
                                       __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree), true);
        (void)installed;
    }
#else
    static void install() {}
#endif

    bool mCountChunks;
    std::size_t mChunksAtStart = 0;
};
