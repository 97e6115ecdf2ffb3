/*
 * Builds a composite process definition. After the base children are initialised, initChilds reads
 * is-auto-links and sorts each child by type into child process definitions, links grouped by
 * their stateId, link states and bypass states. createProcess makes a CAudioProcess.
 */
#include "Audio/CAudioProcessDef.h"

#include "Audio/CAudioProcess.h"
#include "Audio/CAudioProcessBypassStateDef.h"
#include "Audio/CAudioProcessLinkDef.h"
#include "Audio/CAudioProcessLinkStateDef.h"

TRV_CLASS_INFO_BEGIN(CAudioProcessDef)
TRV_CLASS_INFO_END

CAudioProcessDef::~CAudioProcessDef() = default;

CError* CAudioProcessDef::initChilds() {
    TRV_CHECK_CTX(Super::initChilds(), getFullName());
    isAutoLinks = getAttrBool("is-auto-links");
    // Children of any other type are skipped without error.
    for (CObject* child : getChildren()) {
        if (auto* childDef = dynamic_cast<CAudioProcessDefBase*>(child)) childDefs.add(childDef);
        else if (auto* link = dynamic_cast<CAudioProcessLinkDef*>(child)) linkGroups[link->stateId].add(link);
        else if (auto* linkState = dynamic_cast<CAudioProcessLinkStateDef*>(child)) linkStates.add(linkState);
        else if (auto* bypassState = dynamic_cast<CAudioProcessBypassStateDef*>(child)) bypassStates.add(bypassState);
    }
    return nullptr;
}

CAudioProcessBase* CAudioProcessDef::createProcess() const { return new CAudioProcess(); }
