#pragma once

#include <cstdint>

#include "Audio/CAudioModule.h"

class CAudioEnv;
class CAudioVizCollector;
class CAudioVizData;
struct CAudioVizSource;

// The base of modules that measure their input and publish statistics to the
// instance's visualisation collector at a fixed number of times per second,
// under the full name of their process. The rate is the definition's "fps"
// (30 when it is not a number) or, when that is empty, the environment's
// current visualisation frame rate, taken anew at every publication.
//
// process cuts the block into runs that end at publication points: each run
// is measured by runStats; at the end of a period createVizData makes a
// record, stamped with the middle of the period, which goes to the collector.
// The module produces no audio.
class CModStatsModule : public CAudioModule {
public:
    // Periods shorter than 33 samples (including those of a zero, negative
    // or invalid rate) are this long.
    static constexpr std::int32_t kMinPeriod = 32;
    // Rate used when "fps" is not a number.
    static constexpr double kDefaultRate = 30.0;

    // Rate and source; inactive until the first parameter update.
    void init() override;
    // When active: period, countdown and time afresh, then updateStats.
    void reset() override;
    // Measures the block and publishes at every period end.
    void process() override;

    // ---- Statistics operations ----
    // Sets up the statistics from the current parameters.
    virtual void updateStats() = 0;
    // Measures runLength samples from runOffset.
    virtual void runStats() = 0;
    // A new record of the current statistics (ownership to the caller).
    virtual CAudioVizData* createVizData() = 0;

    // Samples per publication at sampleRate for rate publications per
    // second: rounded (halves away from zero), odd made even, below 33 is 32.
    static std::int32_t periodFor(double sampleRate, double rate);

    CAudioEnv* getEnv() const;
    CAudioVizCollector* getCollector() const;
    bool isActive() const { return active != 0; }

    // ---- Fields ----
    double rate;             // publications per second in use
    std::uint8_t fixedRate;  // the definition's "fps" is not empty
    std::int32_t runLength;  // samples of the current run
    std::int32_t runOffset;  // where the run starts in the block
    CAudioVizSource* source;
    double time;             // stream time at the end of what was measured
    std::uint8_t active;     // parameters taken at least once
    std::int32_t period;
    std::int32_t countdown;  // samples left before the next publication

protected:
    // The environment's current visualisation frame rate (30 without one).
    double currentFrameRate() const;
};
