/*
 * Registers CModMix2Def's class info and has it build a new CModMix2 for each process.
 */
#include "Audio/Processes/CModMix2Def.h"

#include "Audio/Processes/CModMix2.h"

TRV_CLASS_INFO_BEGIN(CModMix2Def)
TRV_CLASS_INFO_END

CAudioProcessBase* CModMix2Def::createProcess() const { return new CModMix2(); }
