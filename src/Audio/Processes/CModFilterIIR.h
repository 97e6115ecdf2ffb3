#pragma once

#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/Processes/CModFilterIIRModule.h"

// The IIR filter process: one filter chain per channel. Its modules share
// one generation memo, so that channels moved to the same values together
// generate their coefficients once.
class CModFilterIIR : public CAudioProcessTerminal<CModFilterIIRModule> {
public:
    CFilterGenerationMemo generationMemo;
};
