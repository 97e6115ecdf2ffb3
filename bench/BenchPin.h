#pragma once

// Keeps the calling thread (and the processes it starts) on the core it runs
// on, so that a benchmark measures one core.

#include <sched.h>

inline void pinToOneCore() {
    const int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}
