#pragma once

#include "Core/CObject.h"

// The owner of an event bridge: the object that executes bridged calls when
// they arrive on the bridge thread. A derived class creates its bridge,
// stores it as its event bridge with the current thread as bridge thread and
// clears its inherit-bridge flag; the objects below it then use that bridge.
class CObjectEventBridgeHandler : public CObject {
    TRV_ABSTRACT_OBJECT_CLASS(CObjectEventBridgeHandler, CObject)
public:
    ~CObjectEventBridgeHandler() override = default;

    // Runs one bridged call on the bridge thread: finds the object named by
    // "listener" and, when its serial still equals "listener-id", runs its
    // event "listener-proc" with args. A call for an object that is gone or
    // was replaced under the same name is dropped without a report.
    virtual CError* onBridgedEvent(CAttrMap& args);
};
