/*
 * Reports AVX2 support, or AVX2 together with the AVX-512 F, VL, DQ and BW subsets, through GCC's
 * x86-64 CPU builtins.
 */
#include "Audio/CpuFeatures.h"

bool cpuHasAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
    // The builtins need __builtin_cpu_init first when they may run before static initialisation.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool cpuHasAvx512() {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512bw");
#else
    return false;
#endif
}
