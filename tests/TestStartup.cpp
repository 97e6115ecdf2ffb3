#include "TestStartup.h"

#include "Core/CApplication.h"
#include "Core/CClassInfo.h"
#include "Core/CMemPool.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/CUpdateNotifier.h"
#include "Platform/CRunLoop.h"

// The steps of the library's start-up that the tests need, in the same
// order. A test program that links the product runs the real start-up when
// it loads; then there is nothing left to do here.
void testStartup() {
    static bool done = false;
    if (done) return;
    done = true;
    if (CApplication::isStaticStartupDone()) return;
    CApplication::setStartTime();  // data-set loads log against it
    memPoolsInit();  // first: everything else allocates from the pools
    CString::initEmptyString();
    // The main run loop is the loading (test main) thread's.
    CRunLoop* loop = CRunLoop::acquireCurrent();
    CRunLoop::setMain(loop);
    loop->release();
    CUpdateNotifier::initRegistry();
    // "release-child-bridged" for plain objects, as the application binds it.
    CObject::initClassInfo(&CClassRegistry::plainClassInfo());
}
