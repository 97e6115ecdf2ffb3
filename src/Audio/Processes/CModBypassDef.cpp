/*
 * Registers the bypass definition's class info; createProcess returns a new CModBypass.
 */
#include "Audio/Processes/CModBypassDef.h"

#include "Audio/Processes/CModBypass.h"

TRV_CLASS_INFO_BEGIN(CModBypassDef)
TRV_CLASS_INFO_END

CAudioProcessBase* CModBypassDef::createProcess() const { return new CModBypass(); }
