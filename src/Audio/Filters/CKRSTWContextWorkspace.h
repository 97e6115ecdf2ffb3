#pragma once

#include "Core/CCheckedObject.h"

// Base of everything registered in a filter context's workspace registry;
// the context deletes its workspaces through this destructor.
class CKRSTWContextWorkspace : public CCheckedObject {
public:
    CKRSTWContextWorkspace() = default;
    CKRSTWContextWorkspace(const CKRSTWContextWorkspace&) = delete;
    CKRSTWContextWorkspace& operator=(const CKRSTWContextWorkspace&) = delete;
    ~CKRSTWContextWorkspace() override = 0;
};
