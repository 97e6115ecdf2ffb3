#include "Audio/Processes/CModChorus.h"
