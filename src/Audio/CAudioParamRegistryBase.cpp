#include "Audio/CAudioParamRegistryBase.h"

TRV_CLASS_INFO_BEGIN(CAudioParamRegistryBase)
TRV_CLASS_INFO_END
