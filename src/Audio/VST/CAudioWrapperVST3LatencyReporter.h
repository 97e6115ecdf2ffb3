#pragma once

#include <atomic>
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Platform/VST3/VST3View.h"

namespace Steinberg::Vst {
class EditController;
}

// Carries a latency change of the audio graph from the audio thread to the
// host. The audio thread only raises a flag (markPending: one atomic store,
// no lock, no allocation); the host is told on its main thread, where the
// VST 3 interface expects restartComponent, by deliver(): from a timer on the
// host's run loop (when the host context offers Linux::IRunLoop), from a
// timer on the framework's main run loop (pumped while an editor is open),
// or from any main-thread call that the owner routes here.
//
// Main thread: attach, detach, deliver. Any thread: markPending.
class CAudioWrapperVST3LatencyReporter {
public:
    // Timer interval of the host run loop, in milliseconds.
    static constexpr Steinberg::uint64 kTimerMs = 50;

    explicit CAudioWrapperVST3LatencyReporter(Steinberg::Vst::EditController* owner);
    ~CAudioWrapperVST3LatencyReporter();
    CAudioWrapperVST3LatencyReporter(const CAudioWrapperVST3LatencyReporter&) = delete;
    CAudioWrapperVST3LatencyReporter& operator=(const CAudioWrapperVST3LatencyReporter&) = delete;

    // Starts the timers (once; later calls do nothing while attached).
    // hostContext may be null.
    void attach(Steinberg::FUnknown* hostContext);
    // Stops the timers and drops the host's run loop.
    void detach();

    // The graph's latency changed (audio thread).
    void markPending() { mPending.store(true, std::memory_order_release); }
    // The host has read the latency itself: nothing left to report.
    void clearPending() { mPending.store(false, std::memory_order_release); }
    bool isPending() const { return mPending.load(std::memory_order_acquire); }
    // Tells the host when a change is pending: restartComponent with the
    // latency flag. True when it did.
    bool deliver();

    // Other main-thread work run at every timer tick, before the latency
    // report (null: none).
    using TickHook = void (*)(void* context);
    void setTickHook(TickHook hook, void* context) {
        mTickHook = hook;
        mTickContext = context;
    }
    // One timer tick: the hook, then deliver().
    void tick();

    bool isAttached() const { return mAttached; }
    bool hasHostTimer() const { return mHostLoop != nullptr; }

private:
    class TimerHandler;
    static void onMainLoopTimer(void* context);

    Steinberg::Vst::EditController* mOwner;
    std::atomic<bool> mPending{false};
    bool mAttached = false;
    Steinberg::Linux::IRunLoop* mHostLoop = nullptr;  // counted
    TimerHandler* mHostTimer = nullptr;               // counted
    std::uint32_t mMainLoopTimer = 0;
    TickHook mTickHook = nullptr;
    void* mTickContext = nullptr;
};
