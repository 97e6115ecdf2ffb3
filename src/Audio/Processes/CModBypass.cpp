#include "Audio/Processes/CModBypass.h"
