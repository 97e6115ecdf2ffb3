#pragma once

#include "Core/CObjectEventBridgeHandler.h"

class CUIEventBridge;

// "ui:ui-event-bridge": the bridge owner of the user-interface tree. Created
// on the thread that loads the user-interface data set, which becomes the
// bridge thread of every object below it; calls fired or posted there from
// other threads run at that thread's run-loop pump.
class CStdEventBridge : public CObjectEventBridgeHandler {
    TRV_OBJECT_CLASS(CStdEventBridge, CObjectEventBridgeHandler)
public:
    // Owns a CUIEventBridge on the current thread and is its own bridge
    // owner (inherit-bridge flag clear).
    CStdEventBridge();
    // Deletes the bridge (the object's links were released before).
    ~CStdEventBridge() override;

    // Drops the pending calls, then CObject::releaseLinks.
    void releaseLinks() override;

    CUIEventBridge* getUIEventBridge() const { return mBridge; }

private:
    CUIEventBridge* mBridge;
};
