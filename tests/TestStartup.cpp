#include "TestStartup.h"

#include "Core/CMemPool.h"
#include "Core/CString.h"

void testStartup() {
    static bool done = false;
    if (done) return;
    done = true;
    memPoolsInit();  // first: everything else allocates from the pools
    CString::initEmptyString();
}
