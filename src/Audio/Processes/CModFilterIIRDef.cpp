/*
 * Registers class info for the definition, whose createProcess returns a new CModFilterIIR.
 */
#include "Audio/Processes/CModFilterIIRDef.h"

#include "Audio/Processes/CModFilterIIR.h"

TRV_CLASS_INFO_BEGIN(CModFilterIIRDef)
TRV_CLASS_INFO_END

CAudioProcessBase* CModFilterIIRDef::createProcess() const { return new CModFilterIIR(); }
