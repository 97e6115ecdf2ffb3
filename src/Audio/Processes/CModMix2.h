#pragma once

#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/Processes/CModMix2Module.h"

// The two-input mix process: one mix module per channel of port 0, each
// mixing in the matching channel of port 1. Keeps the definition's
// "mid-gain" (dB, 0 when absent) for its modules.
class CModMix2 : public CAudioProcessTerminal<CModMix2Module> {
public:
    CError* init() override;

    double getMidGain() const { return mMidGain; }
    // For a process built without a definition.
    void setMidGain(double db) { mMidGain = db; }

private:
    double mMidGain = 0.0;
};
