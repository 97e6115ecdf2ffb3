#pragma once

#include <cstddef>

#include "Audio/AudioAllocProbe.h"

// The largest single system allocation of this thread while it is open (in
// sanitizer builds, whose allocation hook sees every malloc; elsewhere it
// stays 0).
class LargestAllocation {
public:
    LargestAllocation() {
        install();
        largest() = 0;
        active() = true;
    }
    ~LargestAllocation() { active() = false; }
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;
    std::size_t size() const { return largest(); }

private:
    static bool& active() {
        static thread_local bool on = false;
        return on;
    }
    static std::size_t& largest() {
        static thread_local std::size_t n = 0;
        return n;
    }
#if defined(TRV_ALLOC_PROBE_HOOK)
    static void onMalloc(const volatile void*, std::size_t size) {
        if (active() && size > largest()) largest() = size;
    }
    static void onFree(const volatile void*) {}
    static void install() {
        static const bool installed = [] {
            __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree);
            return true;
        }();
        (void)installed;
    }
#else
    static void install() {}
#endif
};
