#pragma once

#include <cstdint>

#include "Audio/Processes/CModMeterStats.h"
#include "Audio/Processes/CModStatsModule.h"

class CAudioParamStorage;

// The meter of one channel: measures its input (and, in difference mode, the
// matching channel of input port 1) and publishes CAudioVizDataMeter records
// with a level and a peak reading. The definition chooses the mode:
// "is-diff" (input power over reference power), "is-compression" (a power
// that falls at once and rises with the release), otherwise level (smoothed
// power with a held peak) or, with parameter 10 on, loudness (the weighted
// sum of squares over a sliding window); "is-inverted" publishes
// reciprocals.
//
// Parameters (fallback when the storage holds no values): 0 "peak-time"
// (1 s), 1 "rms-time" (0.15 s), 2 "gain" (1), 3 "bias-time" (1 s),
// 4 "use-bias" (0), 5 "release" (0 s), 6 "peak-gain" (1), 7 "rms-time2"
// (0.15 s), 8 "release2" (0 s), 9 "use-time2" (0), 10 "use-ebu128" (0).
// A change of anything but the two gains starts the statistics afresh; the
// gains apply at the next reading.
//
// The history (one extreme per 25 ms chunk of the hold time) and the
// loudness window are blocks of the module's pool, reused while large
// enough. A loudness window is at least one sample long.
class CModMeterModule : public CModStatsModule {
public:
    static constexpr std::int32_t kParamPeakTime = 0;
    static constexpr std::int32_t kParamRmsTime = 1;
    static constexpr std::int32_t kParamGain = 2;
    static constexpr std::int32_t kParamBiasTime = 3;
    static constexpr std::int32_t kParamUseBias = 4;
    static constexpr std::int32_t kParamRelease = 5;
    static constexpr std::int32_t kParamPeakGain = 6;
    static constexpr std::int32_t kParamRmsTime2 = 7;
    static constexpr std::int32_t kParamRelease2 = 8;
    static constexpr std::int32_t kParamUseTime2 = 9;
    static constexpr std::int32_t kParamUseEbu128 = 10;
    static constexpr std::int32_t kParamCount = 11;

    struct Param {
        const CAudioParamStorage* storage;
        std::uint8_t changed;
    };

    // Releases the history and window blocks.
    ~CModMeterModule() override;

    // Rate and source, then "is-diff", "is-compression", "is-inverted".
    void init() override;
    void updateParams() override;
    void registerParams() override;
    void updateStats() override;
    void runStats() override;
    CAudioVizData* createVizData() override;

    // The value of parameter index (its fallback without values).
    double paramValue(std::int32_t index) const;
    static double paramFallback(std::int32_t index);

    const CModMeterStats& getStats() const { return stats; }
    CModMeterStats& getStats() { return stats; }
    const double* getHistoryBlock() const { return historyBlock; }
    const double* getWindowBlock() const { return windowBlock; }
    // The slot of the reference channel (input port 1's match, else the
    // module's second or first input).
    CAudioChannelDesc** getReference() const { return reference; }

    Param params[kParamCount];
    CAudioChannelDesc** reference;
    CModMeterStats stats;
    double* historyBlock;  // owned reference
    double* windowBlock;   // owned reference; kept while not in use

private:
    // A block for count values: the held one when it is large enough, else
    // a new one from the module's pool (the old one released).
    double* ensureBlock(double* block, std::int32_t count) const;
};
