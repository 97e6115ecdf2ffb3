#pragma once

#include <cstdint>

#include "Core/CObject.h"

// A process's claim on a parameter ("audio:param-alloc"): the parameter
// "param-name" under the slot "index" (>= 0), watched in all groups
// ("use-all-groups") or only the process's own, in all elements
// ("use-all-elements") or only its own, with smooth updates
// ("is-smooth-update"). Read once in the first pass; the process definition
// that holds it reads the fields.
class CAudioParamAllocDef : public CObject {
    TRV_OBJECT_CLASS(CAudioParamAllocDef, CObject)

public:
    CError* init() override;

    // The text of "param-name" (the attribute's own text, not a copy).
    const CString& getParamName() const { return paramName ? *paramName : CString::emptyString; }

    const CString* paramName = nullptr;
    std::int32_t index = 0;
    bool useAllGroups = false;
    bool useAllElements = false;
    bool isSmoothUpdate = false;
};
