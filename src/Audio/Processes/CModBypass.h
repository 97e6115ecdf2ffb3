#pragma once

#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/Processes/CModBypassModule.h"

// The bypass process: one bypass module per channel of port 0; port 1
// carries the signal that replaces it while bypassed.
class CModBypass : public CAudioProcessTerminal<CModBypassModule> {};
