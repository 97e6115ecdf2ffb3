/*
 * Registers class info for the abstract generator base; no other code lives here.
 */
#include "Audio/Filters/CAudioFilterGen.h"

TRV_CLASS_INFO_BEGIN(CAudioFilterGen)
TRV_CLASS_INFO_END
