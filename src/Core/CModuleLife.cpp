/*
 * Tracks, under one spin lock, the host's ModuleEntry depth and the number of live objects handed
 * out, and decides when the module's teardown runs. end() either runs the teardown at once or
 * stores it, and objectGone() of the last object then runs the stored teardown.
 */
#include "Core/CModuleLife.h"

#include "Core/CScopedLock.h"
#include "Core/CSpinLock.h"

namespace {

CSpinLock gLock;
int gEntries = 0;
bool gLeft = false;  // ModuleExit balanced every ModuleEntry
int gObjects = 0;
bool gEnding = false;
void (*gTeardown)() = nullptr;  // waiting for the last object

}  // namespace

void CModuleLife::hostEntered() {
    CScopedLock<CSpinLock> guard(gLock);
    ++gEntries;
    gLeft = false;
}

void CModuleLife::hostExited() {
    CScopedLock<CSpinLock> guard(gLock);
    // An exit with no entry left is ignored, so gLeft is set only by the exit that balances the
    // last entry. A host that never entered never sets it.
    if (gEntries > 0 && --gEntries == 0) gLeft = true;
}

void CModuleLife::objectMade() {
    CScopedLock<CSpinLock> guard(gLock);
    ++gObjects;
}

void CModuleLife::objectGone() {
    void (*teardown)() = nullptr;
    {
        CScopedLock<CSpinLock> guard(gLock);
        if (gObjects > 0) --gObjects;
        // The teardown is taken out and cleared under the lock but called after the lock is
        // released, so it runs once and outside the spin lock.
        if (gObjects == 0 && gTeardown) {
            teardown = gTeardown;
            gTeardown = nullptr;
        }
    }
    if (teardown) teardown();
}

void CModuleLife::end(void (*teardown)(), bool leaveAll) {
    bool now = false;
    {
        CScopedLock<CSpinLock> guard(gLock);
        gEnding = true;
        if (gObjects > 0 && !gLeft) {
            gTeardown = teardown;  // run by the last object to go
        } else {
            now = gObjects == 0 || !leaveAll;  // otherwise left to the system
        }
    }
    if (now) teardown();
}

bool CModuleLife::ending() {
    CScopedLock<CSpinLock> guard(gLock);
    return gEnding;
}
