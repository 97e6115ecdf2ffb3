#include "Audio/Processes/CModMeter.h"
