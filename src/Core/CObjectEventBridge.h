#pragma once

#include "Core/CCheckedObject.h"

class CAttrMap;
class CError;

// Carries calls to the thread of one subtree (the bridge thread). A bridge
// accepts a bridged call (an argument map naming the object by "listener",
// its serial by "listener-id" and the handler by "listener-proc") on any
// thread and later hands its own copy of the map, once and in post order,
// to CObjectEventBridgeHandler::onBridgedEvent of its owner on the bridge
// thread.
//
// Requirements on an implementation of postEvent:
//   - callable on any thread, the bridge thread included; never waits for
//     the bridge thread and never runs the call at once;
//   - copies the map: the caller changes or destroys it right after;
//   - logs and destroys an error of the handler on the bridge thread;
//   - returns null when it accepts the call, an error when it refuses it;
//   - drops the calls still pending when its owner releases its links.
class CObjectEventBridge : public CCheckedObject {
public:
    ~CObjectEventBridge() override = default;
    virtual CError* postEvent(CAttrMap& args) = 0;
};
