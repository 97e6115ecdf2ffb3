/*
 * Registers the chorus definition's class info; createProcess returns a new CModChorus.
 */
#include "Audio/Processes/CModChorusDef.h"

#include "Audio/Processes/CModChorus.h"

TRV_CLASS_INFO_BEGIN(CModChorusDef)
TRV_CLASS_INFO_END

CAudioProcessBase* CModChorusDef::createProcess() const { return new CModChorus(); }
