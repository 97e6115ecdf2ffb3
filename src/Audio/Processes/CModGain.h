#pragma once

#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/Processes/CModGainModule.h"

// The gain process: one gain module per channel.
class CModGain : public CAudioProcessTerminal<CModGainModule> {};
