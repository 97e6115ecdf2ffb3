#include "Audio/Processes/CModFilterIIR.h"
