#pragma once

#include "Core/CCheckedObject.h"

// An observer of the input state (CHIDInfo): told after the program has
// moved the mouse cursor, so that a drag that measures from the last
// position can start again from the new one.
class CHIDInfoUpdateHandler : public CCheckedObject {
public:
    ~CHIDInfoUpdateHandler() override = default;
    virtual void handleHIDInfoUpdate() = 0;
};
