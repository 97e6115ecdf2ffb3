/*
 * Implements the helpers declared in BenchObjects.h: a bridge owner that points at its own
 * dropping bridge on the creating thread, one-time class registration and view start-up, and a
 * scope that installs a fresh shared object. startViews runs its start-up steps on the first call
 * only, then registers its table on every call. SharedObjectScope::begin saves the registered
 * shared object, and the destructor destroys its own and restores the saved one.
 */
#include "BenchObjects.h"

#include <pthread.h>

#include "Core/CApplication.h"
#include "Core/CUpdateNotifier.h"
#include "Platform/CRunLoop.h"
#include "UI/CKeyTargetWindow.h"
#include "UI/CView.h"

TRV_CLASS_INFO_BEGIN(BenchBridgeOwner)
TRV_CLASS_INFO_END

BenchBridgeOwner::BenchBridgeOwner() {
    // The handler's bridge is a member of this object, so the destructor clears the pointer before
    // that member is destroyed.
    mEventBridge = &mBridge;
    mBridgeThread = pthread_self();
    mInheritBridge = 0;
}

BenchBridgeOwner::~BenchBridgeOwner() { mEventBridge = nullptr; }

std::string numberedName(const char* base, int n) {
    std::string name(base);
    name += std::to_string(n);
    return name;
}

namespace benchobj {

void registerOnce(const CCreatorTableEntry* creators) {
    static std::vector<const CCreatorTableEntry*> registered;
    if (registered.empty()) CObject::initClassInfo(&CClassRegistry::plainClassInfo());
    // Tables are compared by address, so identical rows at another address register again.
    if (std::find(registered.begin(), registered.end(), creators) != registered.end()) return;
    drop(CClassRegistry::registerCreators(creators));
    registered.push_back(creators);
}

void startViews(const CCreatorTableEntry* creators) {
    // The function-local static runs the lambda only on the first call; later calls with another
    // table skip the start-up and only register that table below.
    static const bool started = [creators] {
        CApplication::setStartTime();
        CRunLoop* loop = CRunLoop::acquireCurrent();
        CRunLoop::setMain(loop);
        loop->release();
        CUpdateNotifier::initRegistry();
        registerOnce(creators);
        CKeyTargetWindow::initRecord();
        CView::installViewAccess();
        return true;
    }();
    (void)started;
    registerOnce(creators);
}

SharedObjectScope::~SharedObjectScope() {
    if (!mShared) return;
    CObject::destroy(mShared);
    CObject::setSharedObject(mPrevious);
}

CObject* SharedObjectScope::begin() {
    mPrevious = CObject::getSharedObject();
    mShared = new CObject();
    mShared->initRootLinks(nullptr);
    CObject::setSharedObject(mShared);
    return mShared;
}

}  // namespace benchobj
