#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CString.h"

// A link state of a composite process definition: the parameter ("param",
// a full name) whose value, rounded, selects which state-id group of the
// composite's links exists. "state-ids" is accepted and not kept. No class
// tag of the product creates it; a composite definition collects children
// of this class.
class CAudioProcessLinkStateDef : public CObject {
    TRV_OBJECT_CLASS(CAudioProcessLinkStateDef, CObject)

public:
    CError* init() override;

    const CString& getParam() const { return param ? *param : CString::emptyString; }

    // Left empty.
    CArray<std::int32_t> stateIds;
    // The text of "param" (the attribute's own text).
    const CString* param = nullptr;
};
