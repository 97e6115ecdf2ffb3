#include "Audio/CAudioEnv.h"

TRV_CLASS_INFO_BEGIN(CAudioEnv)
TRV_CLASS_INFO_END

void CAudioEnv::setProcessingActive(bool active) {
    CAudioSpinLockGuard guard(handoffLock);
    processingActive.store(active, std::memory_order_release);
}

bool CAudioEnv::setSampleRate(double rate) {
    if (rate == sampleRate) return false;
    CAudioSpinLockGuard guard(handoffLock);
    sampleRate = rate;
    return true;
}

void CAudioEnv::requestVizFrameRate(double fps) {
    CAudioSpinLockGuard guard(handoffLock);
    requestedVizFrameRate = fps;
}

void CAudioEnv::beginHostBlockLocked(std::uint32_t firstSubBlockLength) {
    blockEndTime = streamTime + double(firstSubBlockLength) / sampleRate;
    vizFrameRate = requestedVizFrameRate;
}

double CAudioEnv::readBlockEndTime() {
    CAudioSpinLockGuard guard(handoffLock);
    return blockEndTime;
}
