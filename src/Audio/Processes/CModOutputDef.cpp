/*
 * Registers CModOutputDef's class info and has it build a new CModOutput.
 */
#include "Audio/Processes/CModOutputDef.h"

#include "Audio/Processes/CModOutput.h"

TRV_CLASS_INFO_BEGIN(CModOutputDef)
TRV_CLASS_INFO_END

CAudioProcessBase* CModOutputDef::createProcess() const { return new CModOutput(); }
