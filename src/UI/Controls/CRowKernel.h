#pragma once

// The vector forms of the overlays' pixel rows (spotlight, gradient): which
// ones the processor has and which one the rows use. Every form gives the
// same pixels; the widest available is used unless a test chose another.
//
// CONTROL_ROW_AVX2 is 1 where the AVX2 forms are built (x86-64 with GCC or
// Clang); their functions carry CONTROL_ROW_AVX2_FUNCTION and run only when
// the processor has AVX2. The SSE2 forms follow BITMAP_SSE2
// (Other/BitmapBlend.h).
#if defined(__x86_64__) && defined(__GNUC__)
#define CONTROL_ROW_AVX2 1
#define CONTROL_ROW_AVX2_FUNCTION __attribute__((target("avx2")))
#else
#define CONTROL_ROW_AVX2 0
#define CONTROL_ROW_AVX2_FUNCTION
#endif

class CRowKernel {
public:
    enum Level : int { kScalar = 0, kSse2 = 1, kAvx2 = 2 };

    static bool isAvailable(int level);
    // The form the rows use now.
    static int get();
    // Chooses a form (the scalar one when that is not available); returns
    // the previous one. For tests, before painting starts.
    static int select(int level);
};
