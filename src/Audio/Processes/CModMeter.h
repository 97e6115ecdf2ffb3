#pragma once

#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/Processes/CModMeterModule.h"

// The meter process: one meter module per channel of port 0 (port 1 carries
// the reference signal of a difference meter). It has no audio outputs; its
// modules publish visualisation records under the process's full name.
class CModMeter : public CAudioProcessTerminal<CModMeterModule> {};
