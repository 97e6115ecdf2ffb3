#include "Audio/Processes/CModStatsModule.h"

#include <cmath>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizData.h"

namespace {
// Longest period: keeps the rounded value inside the integer range.
constexpr double kMaxPeriod = 1073741824.0;
}  // namespace

std::int32_t CModStatsModule::periodFor(double sampleRate, double rate) {
    if (!(rate > 0.0)) return kMinPeriod;
    const double samples = sampleRate / rate;
    if (!(samples >= 0.0)) return kMinPeriod;
    // Nearest integer, an odd one raised by 1, and only then the floor: a
    // ratio from 32.5 up rounds to 33 and becomes 34.
    std::int32_t n = std::int32_t(std::round(samples < kMaxPeriod ? samples : kMaxPeriod));
    if (n & 1) ++n;
    return n < 33 ? kMinPeriod : n;
}

CAudioEnv* CModStatsModule::getEnv() const {
    CAudioProcessContext* context = owner ? owner->context() : nullptr;
    return context ? context->env : nullptr;
}

CAudioVizCollector* CModStatsModule::getCollector() const {
    CAudioProcessContext* context = owner ? owner->context() : nullptr;
    return context ? context->vizCollector : nullptr;
}

double CModStatsModule::currentFrameRate() const {
    // Written by the instance core under the environment's lock at the start
    // of a host block; this thread is the one that runs that block.
    const CAudioEnv* env = getEnv();
    return env ? env->vizFrameRate : kDefaultRate;
}

void CModStatsModule::init() {
    const CAudioProcessDefBase* definition = owner ? owner->definition() : nullptr;
    const CString& fps = definition ? definition->getAttrStr("fps") : CString::emptyString;
    if (!fps.isEmpty()) {
        bool ok = false;
        const double value = parseDouble(fps, &ok);
        rate = ok ? value : kDefaultRate;
        fixedRate = 1;
    } else {
        rate = currentFrameRate();
        fixedRate = 0;
    }
    CAudioVizCollector* collector = getCollector();
    source = collector && owner ? collector->getSource(owner->path()) : nullptr;
    active = 0;
}

void CModStatsModule::reset() {
    if (!active) return;
    period = periodFor(sampleRate, rate);
    countdown = period;
    const CAudioEnv* env = getEnv();
    time = env ? env->streamTime : 0.0;
    updateStats();
}

void CModStatsModule::process() {
    if (!active) return;
    std::int32_t remaining = std::int32_t(blockLength);
    runOffset = 0;
    while (remaining > 0) {
        if (countdown > remaining) {
            runLength = remaining;
            countdown -= remaining;
            time += double(remaining) / sampleRate;
            runStats();
            return;
        }
        runLength = countdown;
        time += double(countdown) / sampleRate;
        runStats();
        if (CAudioVizData* record = createVizData()) {
            record->channel = channelKey < 0 ? 0u : std::uint32_t(channelKey);
            record->group = group;
            record->element = element;
            record->timeStamp = time - 0.5 * double(period) / sampleRate;  // middle of the period
            if (CAudioVizCollector* collector = getCollector())
                collector->submitData(source, record);
            else
                record->release();
        }
        runOffset += runLength;
        remaining -= runLength;
        if (!fixedRate) {
            // A new editor rate takes effect from the next publication.
            rate = currentFrameRate();
            period = periodFor(sampleRate, rate);
        }
        countdown = period;
    }
}
