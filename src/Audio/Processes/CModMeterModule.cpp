/*
 * Connects the meter statistics to the module framework. init reads the mode attributes, and
 * updateParams decides whether a parameter change needs a fresh setup. updateStats sizes the
 * history and loudness window blocks before setting up and restarting the statistics. runStats
 * feeds each block's input and reference samples to the statistics, and createVizData packs the
 * readings into a meter record. The two gains are copied straight into the statistics; every other
 * parameter reaches them only through a reset. The module owns both blocks and releases them in
 * its destructor.
 */
#include "Audio/Processes/CModMeterModule.h"

#include <cmath>

#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/CAudioVizData.h"

namespace {

// Indexed by the parameter constants, so the order must match them.
constexpr double kFallbacks[CModMeterModule::kParamCount] = {1.0, 0.15, 1.0, 1.0, 0.0, 0.0,
                                                              1.0, 0.15, 0.0, 0.0, 0.0};

// Largest count of values a pool block is asked for (its size is a 32-bit
// byte count).
constexpr double kMaxValues = double(0x7FFFFFFF / sizeof(double));

// The nearest integer (halves away from zero), kept inside [0, kMaxValues].
std::int32_t roundCount(double value) {
    // The negated test also sends NaN to 0. For example, 1e12 clamps to 268435455 before rounding,
    // and 2.5 rounds to 3.
    if (!(value > 0.0)) return 0;
    return std::int32_t(std::round(value < kMaxValues ? value : kMaxValues));
}

bool isOn(double value) { return value >= 0.5; }

}  // namespace

CModMeterModule::~CModMeterModule() {
    if (historyBlock) CAudioBlockPool::release(historyBlock);
    if (windowBlock) CAudioBlockPool::release(windowBlock);
    historyBlock = nullptr;
    windowBlock = nullptr;
}

double CModMeterModule::paramFallback(std::int32_t index) {
    // An out-of-range index gives 0. paramValue, by contrast, indexes without checking and needs 0
    // <= index < kParamCount.
    return index >= 0 && index < kParamCount ? kFallbacks[index] : 0.0;
}

double CModMeterModule::paramValue(std::int32_t index) const {
    return readParam(params[index].storage, kFallbacks[index]);
}

void CModMeterModule::init() {
    CModStatsModule::init();
    // Without an owner or a definition every mode flag stays 0, which leaves the level or loudness
    // routine.
    const CAudioProcessDefBase* definition = owner ? owner->definition() : nullptr;
    stats.isDiff = definition && definition->getAttrBool("is-diff") ? 1 : 0;
    stats.isCompression = definition && definition->getAttrBool("is-compression") ? 1 : 0;
    stats.isInverted = definition && definition->getAttrBool("is-inverted") ? 1 : 0;
}

void CModMeterModule::registerParams() {
    for (std::int32_t i = 0; i < kParamCount; ++i) regParam(i, &params[i].storage, &params[i].changed);
}

void CModMeterModule::updateParams() {
    static constexpr std::int32_t kSetupParams[] = {kParamPeakTime, kParamRmsTime,  kParamBiasTime,
                                                    kParamUseBias,  kParamRelease,  kParamRmsTime2,
                                                    kParamRelease2, kParamUseTime2, kParamUseEbu128};
    // The first update always counts as a setup change. Gain (2) and peak-gain (6) are left out of
    // the list because they apply in place.
    bool setupChanged = initialUpdate != 0;
    for (std::int32_t index : kSetupParams) setupChanged = setupChanged || params[index].changed;
    if (setupChanged) {
        CAudioChannelDesc** found = nullptr;
        if (owner) owner->findInputChannels(&found, inputs, 1, 1);
        // The reference falls back to the second input, then the first. Without a separate
        // reference, the difference routine compares the signal with itself.
        reference = found ? found : (inputCount >= 2 ? inputs[1] : inputs[0]);
        outputCount = 0;  // a meter hands no audio on
        active = 1;
        reset();
    }
    // The gains change in place. A fresh module takes them with every other
    // value, allocated or not.
    if (initialUpdate || params[kParamGain].changed) stats.gain = paramValue(kParamGain);
    if (initialUpdate || params[kParamPeakGain].changed) stats.peakGain = paramValue(kParamPeakGain);
}

double* CModMeterModule::ensureBlock(double* block, std::int32_t count) const {
    // roundCount limits count to 268435455, so the byte product cannot wrap. A count of 0 asks for
    // one double, so the pool is never asked for zero bytes.
    const std::uint32_t bytes = std::uint32_t(count) * std::uint32_t(sizeof(double));
    // A held block is kept whenever its capacity covers the request, however much larger it is.
    if (block && CAudioBlockPool::capacity(block) >= bytes) return block;
    if (block) CAudioBlockPool::release(block);
    return pool->alloc(std::int32_t(bytes > 0 ? bytes : sizeof(double)));
}

void CModMeterModule::updateStats() {
    const double rate = sampleRate;
    // At 48000 Hz a chunk is round(1200) = 1200 samples. Rates below 20 Hz would round to 0 and
    // are raised to 1.
    std::int32_t chunk = roundCount(CModMeterStats::kChunkSeconds * rate);
    if (chunk < 1) chunk = 1;
    // Example: a peak-time of 1 s at 48000 Hz gives round(48000 / 1200) = 40 chunks. A result of 0
    // or 1 both become 1.
    std::int32_t holdCount = roundCount(paramValue(kParamPeakTime) * rate / double(chunk));
    if (holdCount < 2) holdCount = 1;
    stats.chunkLength = chunk;
    stats.holdCount = holdCount;

    // use-time2 swaps both the integration time and the release time for their second set.
    const bool useTime2 = isOn(paramValue(kParamUseTime2));
    stats.timeA = useTime2 ? paramValue(kParamRmsTime2) : paramValue(kParamRmsTime);
    stats.timeB = useTime2 ? paramValue(kParamRelease2) : paramValue(kParamRelease);
    stats.timeC = paramValue(kParamBiasTime);
    stats.useBias = isOn(paramValue(kParamUseBias)) ? 1 : 0;
    stats.useLoudness = isOn(paramValue(kParamUseEbu128)) ? 1 : 0;

    std::int32_t windowLength = 0;
    if (stats.useLoudness) {
        // An integration time shorter than half a sample still measures over
        // one sample: the window needs an entry to store in and the level
        // divides by its length.
        windowLength = roundCount(stats.timeA * rate);
        if (windowLength < 1) windowLength = 1;
        // Example: an rms-time of 0.15 s at 48000 Hz gives a window of 7200 entries. Outside
        // loudness the window block is kept as it is.
        windowBlock = ensureBlock(windowBlock, windowLength);
    }
    historyBlock = ensureBlock(historyBlock, holdCount);

    // setup needs both blocks already sized, and restart fills the history, so the order is
    // blocks, then setup, then restart.
    stats.setup(historyBlock, stats.useLoudness ? windowBlock : nullptr, windowLength, rate);
    stats.restart();
}

void CModMeterModule::runStats() {
    const double* in = inputBlock(0);
    if (!in) return;  // nothing arrived: the statistics hold
    // A missing reference slot or block falls back to the input itself, which makes a difference
    // ratio of 1.
    const double* ref = reference && *reference ? (*reference)->block : nullptr;
    if (!ref) ref = in;
    // Both pointers move by runOffset, so input and reference stay sample-aligned for runLength
    // samples.
    stats.run(in + runOffset, ref + runOffset, runLength);
}

CAudioVizData* CModMeterModule::createVizData() {
    auto* record = new CAudioVizDataMeter();
    // The record takes the current level and peak, with the gains and any inversion already
    // applied by getReadings.
    stats.getReadings(&record->level, &record->peak);
    return record;
}
