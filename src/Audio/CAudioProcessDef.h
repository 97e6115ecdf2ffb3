#pragma once

#include <cstdint>

#include "Audio/CAudioProcessDefBase.h"
#include "Core/CArray.h"
#include "Core/CMap.h"

class CAudioProcessBypassStateDef;
class CAudioProcessLinkDef;
class CAudioProcessLinkStateDef;

// The definition of a composite process ("audio:process-def"): child
// process definitions, the links between them grouped by link state id,
// link states and bypass states, sorted once in the third pass.
// "is-auto-links" chains the children in child order (CAudioProcess).
class CAudioProcessDef : public CAudioProcessDefBase {
    TRV_OBJECT_CLASS(CAudioProcessDef, CAudioProcessDefBase)

public:
    CAudioProcessDef() = default;
    ~CAudioProcessDef() override;

    CError* initChilds() override;
    CAudioProcessBase* createProcess() const override;

    bool isAutoLinks = false;
    CArray<CAudioProcessDefBase*> childDefs;
    // State id (-1: always) -> links in child order; ascending ids.
    CMap<std::int32_t, CArray<CAudioProcessLinkDef*>> linkGroups;
    CArray<CAudioProcessLinkStateDef*> linkStates;
    CArray<CAudioProcessBypassStateDef*> bypassStates;
};
