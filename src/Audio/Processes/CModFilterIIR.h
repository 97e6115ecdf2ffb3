#pragma once

#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/Processes/CModFilterIIRModule.h"

// The IIR filter process: one filter chain per channel. Its modules share
// one generation memo, so that channels moved to the same values together
// generate their coefficients once.
class CModFilterIIR : public CAudioProcessTerminal<CModFilterIIRModule> {
public:
    // Detaches every module from the memo: the base destroys the modules
    // after the memo is gone.
    ~CModFilterIIR() override;

    CFilterGenerationMemo generationMemo;
};
