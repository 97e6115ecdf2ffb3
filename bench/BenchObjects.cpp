#include "BenchObjects.h"

#include <pthread.h>

TRV_CLASS_INFO_BEGIN(BenchBridgeOwner)
TRV_CLASS_INFO_END

BenchBridgeOwner::BenchBridgeOwner() {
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
