/*
 * Registers CModMeterDef's class information; createProcess returns a new CModMeter on each call.
 */
#include "Audio/Processes/CModMeterDef.h"

#include "Audio/Processes/CModMeter.h"

TRV_CLASS_INFO_BEGIN(CModMeterDef)
TRV_CLASS_INFO_END

CAudioProcessBase* CModMeterDef::createProcess() const { return new CModMeter(); }
