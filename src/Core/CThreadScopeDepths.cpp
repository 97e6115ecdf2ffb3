#include "Core/CThreadScopeDepths.h"

#include "Core/CThread.h"

namespace {

// Aligned beyond what malloc guarantees, which aligns the module's whole
// thread-local block: in a thread that the host started after loading the
// module, the C library allocates that block with malloc and, for such an
// alignment, hands it out rounded up to it. A block that started 16 bytes
// past a page boundary would be taken by the leak checker of the GCC 12
// sanitizers for an old C library's block with a header in front of it;
// it reads that header from the bytes before the block and faults on them
// while checking for leaks, when a host's audio thread still runs at exit.
alignas(64) thread_local CThreadScopeDepths tDepths;

}  // namespace

CThreadScopeDepths& threadScopeDepths() {
    CThreadScopeDepths* depths = &tDepths;
#if defined(__GNUC__)
    // Hides where the pointer comes from: the compiler would otherwise
    // derive the thread-local address afresh at each use of the returned
    // record (a call into the loader for a library opened at run time)
    // instead of keeping the pointer in a register or stack slot.
    asm("" : "+r"(depths));
#endif
    return *depths;
}

std::int32_t threadId(CThreadScopeDepths& depths) {
    if (depths.systemId == 0) depths.systemId = CThread::currentId();
    return depths.systemId;
}
