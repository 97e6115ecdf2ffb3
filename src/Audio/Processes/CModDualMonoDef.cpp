/*
 * Registers class info for the definition, whose createProcess returns a new CModDualMono.
 */
#include "Audio/Processes/CModDualMonoDef.h"

#include "Audio/Processes/CModDualMono.h"

TRV_CLASS_INFO_BEGIN(CModDualMonoDef)
TRV_CLASS_INFO_END

CAudioProcessBase* CModDualMonoDef::createProcess() const { return new CModDualMono(); }
