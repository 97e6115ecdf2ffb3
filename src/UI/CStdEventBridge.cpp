#include "UI/CStdEventBridge.h"

#include "UI/CUIEventBridge.h"

// No bindings of its own: the tables of plain CObject.
TRV_CLASS_INFO_BEGIN(CStdEventBridge)
TRV_CLASS_INFO_END

CStdEventBridge::CStdEventBridge() : mBridge(new CUIEventBridge(this)) {
    mEventBridge = mBridge;
    mBridgeThread = pthread_self();
    mInheritBridge = 0;
}

CStdEventBridge::~CStdEventBridge() {
    mEventBridge = nullptr;
    delete mBridge;
}

void CStdEventBridge::releaseLinks() {
    mBridge->drainPending();
    CObject::releaseLinks();
}
