#pragma once

#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/Processes/CModChorusModule.h"

// The chorus process: one chorus module per channel.
class CModChorus : public CAudioProcessTerminal<CModChorusModule> {};
