/*
 * Registers CModGainDef's class information; createProcess returns a new CModGain on each call.
 */
#include "Audio/Processes/CModGainDef.h"

#include "Audio/Processes/CModGain.h"

TRV_CLASS_INFO_BEGIN(CModGainDef)
TRV_CLASS_INFO_END

CAudioProcessBase* CModGainDef::createProcess() const { return new CModGain(); }
