#pragma once

#include <cstdint>

// Counts, per thread, the acquisitions of the framework's mutexes (CMutex,
// CRecursiveMutex) that found the mutex held by another thread and had to
// wait for it. A thread that must never wait, the audio thread, compares its
// count before and after a stretch of work. Only the waiting path pays: a
// mutex taken at the first try, or re-entered, is not counted.
class CLockWaits {
public:
    // A mutex of the calling thread is about to wait.
    static void note();
    // Waits of the calling thread since it started.
    static std::uint64_t count();
};
