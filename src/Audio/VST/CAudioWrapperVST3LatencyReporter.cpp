/*
 * Delivers a pending latency change to the host from a check on a retained run loop. attach
 * registers the check once, detach removes it and releases the loop, and each check runs the tick
 * hook before deliver.
 */
#include "Audio/VST/CAudioWrapperVST3LatencyReporter.h"

#include "Platform/CRunLoop.h"
#include "Platform/VST3/EditController.h"

using namespace Steinberg;

CAudioWrapperVST3LatencyReporter::CAudioWrapperVST3LatencyReporter(Vst::EditController* owner) : mOwner(owner) {}

CAudioWrapperVST3LatencyReporter::~CAudioWrapperVST3LatencyReporter() {
    detach();
}

void CAudioWrapperVST3LatencyReporter::attach(CRunLoop* loop) {
    if (mLoop || !loop) return;
    loop->retain();
    mLoop = loop;
    // The interval is passed in nanoseconds: 50 ms becomes 50000000.
    mCheck = loop->addCheck(kCheckIntervalMs * 1000000ull, &onCheck, this);
}

void CAudioWrapperVST3LatencyReporter::detach() {
    if (!mLoop) return;
    CRunLoop* loop = mLoop;
    mLoop = nullptr;
    loop->removeCheck(mCheck);
    mCheck = 0;
    loop->release();
}

bool CAudioWrapperVST3LatencyReporter::deliver() {
    if (!mPending.load(std::memory_order_acquire)) return false;
    if (!mOwner || !mOwner->getComponentHandler()) return false;  // kept for a handler that comes later
    // Only the caller whose exchange finds the flag set sends restartComponent, so one change
    // gives one report; a later change waits for the next check.
    if (!mPending.exchange(false, std::memory_order_acq_rel)) return false;
    mOwner->restartComponent(Vst::kLatencyChanged);
    return true;
}

void CAudioWrapperVST3LatencyReporter::tick() {
    if (mTickHook) mTickHook(mTickContext);
    deliver();
}

void CAudioWrapperVST3LatencyReporter::onCheck(void* context) {
    static_cast<CAudioWrapperVST3LatencyReporter*>(context)->tick();
}
