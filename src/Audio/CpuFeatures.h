#pragma once

// Instruction-set extensions of the processor that the audio code picks its
// vector forms by. Each asks the processor (cpuid); callers ask once, when
// the library is loaded, and keep the answer, so that no audio call does.
// On other processors and compilers both answer false.

// AVX2.
bool cpuHasAvx2();
// AVX2 and AVX-512 F, VL, DQ and BW.
bool cpuHasAvx512();
