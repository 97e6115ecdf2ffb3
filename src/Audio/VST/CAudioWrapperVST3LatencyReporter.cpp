#include "Audio/VST/CAudioWrapperVST3LatencyReporter.h"

#include "Platform/CRunLoop.h"
#include "Platform/VST3/EditController.h"
#include "Platform/VST3/FObject.h"

using namespace Steinberg;

// The timer object that the host's run loop keeps counted references to; it
// may outlive the reporter by those references, so the reporter clears its
// back pointer when it detaches.
class CAudioWrapperVST3LatencyReporter::TimerHandler : public FObject, public Linux::ITimerHandler {
public:
    explicit TimerHandler(CAudioWrapperVST3LatencyReporter* reporter) : mReporter(reporter) {}

    tresult queryInterface(const TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        if (queryInterfaceAs<Linux::ITimerHandler>(this, iid, obj)) return kResultOk;
        if (queryInterfaceAs<FUnknown, Linux::ITimerHandler>(this, iid, obj)) return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    VST3_FORWARD_REFCOUNT(FObject)

    void onTimer() override {
        if (mReporter) mReporter->tick();
    }
    void disconnect() { mReporter = nullptr; }

private:
    CAudioWrapperVST3LatencyReporter* mReporter;
};

CAudioWrapperVST3LatencyReporter::CAudioWrapperVST3LatencyReporter(Vst::EditController* owner) : mOwner(owner) {}

CAudioWrapperVST3LatencyReporter::~CAudioWrapperVST3LatencyReporter() {
    detach();
}

void CAudioWrapperVST3LatencyReporter::attach(FUnknown* hostContext) {
    if (mAttached) return;
    mAttached = true;
    void* loop = nullptr;
    if (hostContext && hostContext->queryInterface(Linux::IRunLoop::iid, &loop) == kResultOk && loop) {
        mHostLoop = static_cast<Linux::IRunLoop*>(loop);
        mHostTimer = new TimerHandler(this);
        if (mHostLoop->registerTimer(mHostTimer, kTimerMs) != kResultOk) {
            mHostTimer->disconnect();
            mHostTimer->release();
            mHostTimer = nullptr;
            mHostLoop->release();
            mHostLoop = nullptr;
        }
    }
    if (CRunLoop* main = CRunLoop::getMain())
        mMainLoopTimer = main->addTimer(kTimerMs * 1000000ull, kTimerMs * 1000000ull, &onMainLoopTimer, this);
}

void CAudioWrapperVST3LatencyReporter::detach() {
    if (!mAttached) return;
    mAttached = false;
    if (mHostTimer) {
        mHostTimer->disconnect();
        if (mHostLoop) mHostLoop->unregisterTimer(mHostTimer);
        mHostTimer->release();
        mHostTimer = nullptr;
    }
    if (mHostLoop) {
        mHostLoop->release();
        mHostLoop = nullptr;
    }
    if (mMainLoopTimer) {
        if (CRunLoop* main = CRunLoop::getMain()) main->removeTimer(mMainLoopTimer);
        mMainLoopTimer = 0;
    }
}

bool CAudioWrapperVST3LatencyReporter::deliver() {
    if (!mPending.load(std::memory_order_acquire)) return false;
    if (!mOwner || !mOwner->getComponentHandler()) return false;  // kept for a handler that comes later
    if (!mPending.exchange(false, std::memory_order_acq_rel)) return false;
    mOwner->restartComponent(Vst::kLatencyChanged);
    return true;
}

void CAudioWrapperVST3LatencyReporter::tick() {
    if (mTickHook) mTickHook(mTickContext);
    deliver();
}

void CAudioWrapperVST3LatencyReporter::onMainLoopTimer(void* context) {
    static_cast<CAudioWrapperVST3LatencyReporter*>(context)->tick();
}
