#pragma once

#include "Core/CObject.h"
#include "Core/CStringArray.h"

class CAudioParamFilter;

// The data-set node of a parameter filter, a child of an audio process
// definition. "src" and "dst" list the source and destination parameters
// (comma-separated, relative to the process; empty pieces skipped); the
// concrete kinds read their own attributes in their filter's init. The
// process makes one filter per node with createFilter.
class CAudioParamFilterDef : public CObject {
    TRV_ABSTRACT_OBJECT_CLASS(CAudioParamFilterDef, CObject)

public:
    // First pass: fills srcNames and dstNames; both must name something.
    CError* init() override;

    // A new, unattached filter of this definition's kind.
    virtual CAudioParamFilter* createFilter() = 0;

    CStringArray srcNames;
    CStringArray dstNames;
};
