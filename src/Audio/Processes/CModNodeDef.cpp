/*
 * Registers CModNodeDef's class info and has it build a new CModNode.
 */
#include "Audio/Processes/CModNodeDef.h"

#include "Audio/Processes/CModNode.h"

TRV_CLASS_INFO_BEGIN(CModNodeDef)
TRV_CLASS_INFO_END

CAudioProcessBase* CModNodeDef::createProcess() const { return new CModNode(); }
