#include "Audio/CAudioInterfaceClient.h"

TRV_CLASS_INFO_BEGIN(CAudioInterfaceClient)
TRV_CLASS_INFO_END
