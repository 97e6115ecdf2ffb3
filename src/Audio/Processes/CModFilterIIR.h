#pragma once

#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/Processes/CModFilterIIRModule.h"

// The IIR filter process: one filter chain per channel.
class CModFilterIIR : public CAudioProcessTerminal<CModFilterIIRModule> {};
