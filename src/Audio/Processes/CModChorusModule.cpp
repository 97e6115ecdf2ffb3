#include "Audio/Processes/CModChorusModule.h"

#include <cstring>

#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioProcessTerminalBase.h"

CModChorusModule::~CModChorusModule() {
    if (delayBlock) CAudioBlockPool::release(delayBlock);
    delayBlock = nullptr;
}

double CModChorusModule::clampStored(double value, double lo, double hi, double def) {
    if (value != value) return def;
    return value < lo ? lo : (value > hi ? hi : value);
}

void CModChorusModule::registerParams() {
    regParam(kParamFreq, &freqStorage, &freqChanged);
    regParam(kParamDepth, &depthStorage, &depthChanged);
    regParam(kParamDelay, &delayStorage, &delayChanged);
    regParam(kParamFeedback, &feedbackStorage, &feedbackChanged);
}

void CModChorusModule::reset() {
    if (engine.isReady()) engine.reset();
}

void CModChorusModule::endGlides() { engine.endGlides(); }

namespace {

double storedFreq(double v) {
    return CModChorusModule::clampStored(v, CChorusEngine::kFreqMin, CChorusEngine::kFreqMax,
                                         CChorusEngine::kFreqDefault);
}
double storedDepth(double v) {
    return CModChorusModule::clampStored(v, 0.0, CChorusEngine::kDepthMax, CChorusEngine::kDepthDefault);
}
double storedDelay(double v) {
    return CModChorusModule::clampStored(v, 0.0, CChorusEngine::kDelayMax, CChorusEngine::kDelayDefault);
}
double storedFeedback(double v) {
    return CModChorusModule::clampStored(v, -1.0, 1.0, CChorusEngine::kFeedbackDefault);
}

}  // namespace

void CModChorusModule::updateParams() {
    if (initialUpdate) {
        setUpEngine();
        return;
    }
    // Automation calls this at every point: only the changed values are
    // read and handed on. Each value goes to its own part of the engine, so
    // the order does not matter; depth and delay, which only start a glide,
    // stay on this light path.
    if (depthChanged) engine.setDepth(storedDepth(readParam(depthStorage, CChorusEngine::kDepthDefault)));
    if (delayChanged) engine.setDelay(storedDelay(readParam(delayStorage, CChorusEngine::kDelayDefault)));
    if (freqChanged) updateFreq();
    if (feedbackChanged) updateFeedback();
}

// The other channel's engine (peer), which usually got the same value just
// before, hands over its oscillator coefficients or feedback gain.
void CModChorusModule::updateFreq() {
    engine.setFreq(storedFreq(readParam(freqStorage, CChorusEngine::kFreqDefault)), peer);
}

void CModChorusModule::updateFeedback() {
    engine.setFeedback(storedFeedback(readParam(feedbackStorage, CChorusEngine::kFeedbackDefault)), peer);
}

void CModChorusModule::setUpEngine() {
    double freq = engine.freq(), depth = engine.depth(), delay = engine.delay(), feedback = engine.feedback();
    if (freqChanged) freq = storedFreq(readParam(freqStorage, CChorusEngine::kFreqDefault));
    if (depthChanged) depth = storedDepth(readParam(depthStorage, CChorusEngine::kDepthDefault));
    if (delayChanged) delay = storedDelay(readParam(delayStorage, CChorusEngine::kDelayDefault));
    if (feedbackChanged) feedback = storedFeedback(readParam(feedbackStorage, CChorusEngine::kFeedbackDefault));
    // Size the line for the sample rate: a kept block is reused when it is
    // large enough.
    engine.setValues(freq, depth, delay, feedback);
    const double rate = sampleRate >= CChorusEngine::kMinSampleRate ? sampleRate : 0.0;
    const std::int64_t samples = rate > 0.0 ? CChorusEngine::bufferSamplesFor(rate) : 0;
    const std::int64_t bytes = samples * std::int64_t(sizeof(double));
    if (delayBlock && std::int64_t(CAudioBlockPool::capacity(delayBlock)) < bytes) {
        CAudioBlockPool::release(delayBlock);
        delayBlock = nullptr;
    }
    if (!delayBlock && bytes > 0 && bytes <= 0x7FFFFFFF) delayBlock = pool->alloc(std::int32_t(bytes));
    const std::int64_t held = delayBlock ? CAudioBlockPool::capacity(delayBlock) / sizeof(double) : 0;
    engine.setup(rate, channelKey, delayBlock, std::int32_t(held < 0x7FFFFFFF ? held : 0x7FFFFFFF));
    findPairs();
}

void CModChorusModule::findPairs() {
    if (!owner) return;
    const std::int32_t count = owner->slotCount();
    // The first two current modules: each other's peer, and the first the
    // peer of all the others.
    CModChorusModule* first = nullptr;
    CModChorusModule* firstOther = nullptr;
    for (std::int32_t i = 0; i < count && !firstOther; ++i)
        if (auto* module = static_cast<CModChorusModule*>(owner->slot(i)->module))
            (first ? firstOther : first) = module;
    for (std::int32_t i = 0; i < count; ++i) {
        const CAudioProcessTerminalBase::Slot* slot = owner->slot(i);
        // A module being faded out runs alone.
        if (slot->previous) {
            static_cast<CModChorusModule*>(slot->previous)->pairSecond = nullptr;
            static_cast<CModChorusModule*>(slot->previous)->peer = nullptr;
        }
        CModChorusModule* const module = static_cast<CModChorusModule*>(slot->module);
        if (!module) continue;
        const CModChorusModule* const other = module != first ? first : firstOther;
        module->peer = other ? &other->engine : nullptr;
        CModChorusModule* second = nullptr;
        if ((i & 1) == 0 && i + 1 < count) second = static_cast<CModChorusModule*>(owner->slot(i + 1)->module);
        module->pairSecond = second != module ? second : nullptr;
    }
}

void CModChorusModule::process() {
    if (pairDone) {
        pairDone = 0;
        return;
    }
    processBlock();
}

void CModChorusModule::processBlock() {
    const std::int32_t n = std::int32_t(blockLength);
    // A missing input block reads as silence.
    auto input = [n](CModChorusModule* m, double* out) {
        const double* in = m->inputBlock(0);
        if (in) return in;
        std::memset(out, 0, std::size_t(n) * sizeof(double));
        return static_cast<const double*>(out);
    };
    double* out = newBlock();
    const double* in = input(this, out);
    if (CModChorusModule* second = pairSecond) {
        second->blockLength = blockLength;
        double* secondOut = second->newBlock();
        const double* secondIn = input(second, secondOut);
        CChorusEngine::processPair(engine, second->engine, in, secondIn, out, secondOut, n);
        *second->output0 = secondOut;
        second->pairDone = 1;
    } else {
        engine.process(in, out, n);
    }
    *output0 = out;
}
