#pragma once

#include <cstdint>

#include "Audio/CAudioModule.h"
#include "Audio/Processes/CChorusEngine.h"

class CAudioParamStorage;

// The chorus of one channel: the per-sample engine, its parameters and the
// pool block that holds its delay line. Parameters: 0 "freq" (base rate),
// 1 "depth" (s), 2 "delay" (s), 3 "feedback" (fraction), per group.
//
// The modules of the process's slots 0 and 1 (2 and 3, and so on) form
// stereo pairs: the first of a pair runs both engines at once
// (CChorusEngine::processPair, the same bits as each alone) and hands the
// second its output block, so that the second's own run only finds it done.
//
// Stored values come from host chunks and preset files and may hold
// anything: the module keeps them inside their ranges (delay and depth 0 to
// 30 ms, feedback -1 to 1, freq 0.1 to 10; not-a-number takes the default)
// before they reach the engine, so the read position never leaves the delay
// line and the feedback loop never diverges. Values inside the ranges pass
// unchanged.
class CModChorusModule : public CAudioModule {
public:
    static constexpr std::int32_t kParamFreq = 0;
    static constexpr bool kOutput0Through = true;
    static constexpr std::int32_t kParamDepth = 1;
    static constexpr std::int32_t kParamDelay = 2;
    static constexpr std::int32_t kParamFeedback = 3;

    // Releases the delay block.
    ~CModChorusModule() override;

    void reset() override;
    void updateParams() override;
    void process() override;
    void registerParams() override;
    // Depth and delay stand on their targets at once.
    void endGlides() override;

    // A stored value kept inside [lo, hi]; not-a-number gives def.
    static double clampStored(double value, double lo, double hi, double def);

    const CChorusEngine& getEngine() const { return engine; }
    CChorusEngine& getEngine() { return engine; }
    const double* getDelayBlock() const { return delayBlock; }

    const CAudioParamStorage* freqStorage;
    std::uint8_t freqChanged;
    const CAudioParamStorage* depthStorage;
    std::uint8_t depthChanged;
    const CAudioParamStorage* delayStorage;
    std::uint8_t delayChanged;
    const CAudioParamStorage* feedbackStorage;
    std::uint8_t feedbackChanged;
    CChorusEngine engine;
    double* delayBlock;  // owned reference; null until the first initial update
    // Set by the first module of the pair when it has made this module's
    // output of the current block.
    std::uint8_t pairDone;
    // The second module of this module's pair while this module is the
    // current module of an even slot; otherwise null. Found again for every
    // module of the process whenever one of them takes its initial update,
    // which every change of the slots' modules brings (a new layout, a
    // module made again for a smooth update).
    CModChorusModule* pairSecond;
    // The engine of another current module of the process (the other channel
    // of a stereo chorus), whose oscillator coefficients and feedback gain a
    // change of the same value may reuse; null when the process has no other
    // and while this module fades out. Found with the pairs.
    const CChorusEngine* peer;

private:
    // The initial update: the stored values, the line's block and the
    // engine's set-up (kept out of the per-change path).
    [[gnu::noinline]] void setUpEngine();
    // A changed frequency, and a changed feedback: each out of line, so that
    // neither the depth and delay path nor the light feedback change pays
    // for the registers the oscillators' set-up needs.
    [[gnu::noinline]] void updateFreq();
    [[gnu::noinline]] void updateFeedback();
    // Finds the pairs and peers of the owner's slots again (see pairSecond).
    void findPairs();
    // The block of the pair, or of this module alone. Out of line, so that
    // the second module of a pair, whose block is already made, returns
    // without its set-up.
    [[gnu::noinline]] void processBlock();
};
