/*
 * Detects AVX2 support once during static initialization and starts the row form at the widest
 * available level. gLevel is defined after gHasAvx2, so widest() reads an already-detected value;
 * the atomic lets select and get run from different threads, and select falls back to scalar.
 */
#include "UI/Controls/CRowKernel.h"

#include <atomic>

#include "Other/BitmapBlend.h"

namespace {

bool detectAvx2() {
#if CONTROL_ROW_AVX2
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// Asked once at load time, so that no paint runs cpuid.
const bool gHasAvx2 = detectAvx2();

int widest() {
    if (gHasAvx2) return CRowKernel::kAvx2;
    return BITMAP_SSE2 ? CRowKernel::kSse2 : CRowKernel::kScalar;
}

std::atomic<int> gLevel{widest()};

}  // namespace

bool CRowKernel::isAvailable(int level) {
    switch (level) {
    case kScalar: return true;
    case kSse2: return BITMAP_SSE2 != 0;
    case kAvx2: return gHasAvx2;
    default: return false;
    }
}

int CRowKernel::get() { return gLevel.load(std::memory_order_relaxed); }

int CRowKernel::select(int level) { return gLevel.exchange(isAvailable(level) ? level : kScalar); }
