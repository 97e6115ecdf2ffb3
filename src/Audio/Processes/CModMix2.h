#pragma once

#include <cstdint>

#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/Processes/CModMix2Module.h"

// The two-input mix process: one mix module per channel of port 0, each
// mixing in the matching channel of port 1. Keeps the definition's
// "mid-gain" (dB, 0 when absent) for its modules.
//
// A stereo mix whose two modules both mix in place with one weight and gain
// (found after every update step and reset) runs both mixes in one call.
class CModMix2 : public CAudioProcessTerminal<CModMix2Module> {
public:
    CError* init() override;
    void reset() override;
    void reconfigure() override;
    void process() override {
        runBlockWith([this](std::uint32_t length) {
            if (mPairMix) {
                CAudioModule* const* const list = runList();
                if (CModMix2Module::processPair(static_cast<CModMix2Module*>(list[0]),
                                                static_cast<CModMix2Module*>(list[1]), length))
                    return;
            }
            runEach([](CAudioModule* module) { static_cast<CModMix2Module*>(module)->CModMix2Module::process(); },
                    length);
        });
    }

    double getMidGain() const { return mMidGain; }
    // For a process built without a definition.
    void setMidGain(double db) { mMidGain = db; }
    // Whether the block tries both mixes in one call first.
    bool mixesAsPair() const { return mPairMix != 0; }

private:
    // Sets mPairMix: the run list is two modules (no fade) that both mix in
    // place with the same weight and gain factor.
    void notePair();

    double mMidGain = 0.0;
    std::uint8_t mPairMix = 0;
};
