#include "TestStartup.h"

#include "Core/CMemPool.h"

void testStartup() {
    static bool done = false;
    if (done) return;
    done = true;
    memPoolsInit();
}
