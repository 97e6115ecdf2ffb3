#include "Audio/Processes/CModGain.h"
