/*
 * Implements the locked setters of the instance's audio environment and the host-block start that
 * takes over the requested visualisation rate.
 */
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
    // Raising the pending flag makes the next host block take the lock and pick up this rate.
    handoffPending.store(true, std::memory_order_relaxed);
}

void CAudioEnv::beginHostBlockLocked(std::uint32_t firstSubBlockLength) {
    publishBlockEndTime(firstSubBlockLength);
    vizFrameRate = requestedVizFrameRate;
}
