#include "Core/CThreadScopeDepths.h"

#include "Core/CThread.h"

namespace {

thread_local CThreadScopeDepths tDepths;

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
