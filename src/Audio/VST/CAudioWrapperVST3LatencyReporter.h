#pragma once

#include <atomic>
#include <cstdint>

#include "Core/CCheckedObject.h"

class CRunLoop;

namespace Steinberg::Vst {
class EditController;
}

// Carries a latency change of the audio graph from the audio thread to the
// host. The audio thread only raises a flag (markPending: one atomic store,
// no lock, no allocation); the host is told on its main thread, where the
// VST 3 interface expects restartComponent, by deliver(): from a check on the
// run loop of the host's main thread (which the instance's run-loop driver
// pumps from the host's loop, or from the host's controller calls when the
// host offers none), or from any main-thread call that the owner routes here.
//
// Main thread: attach, detach, deliver. Any thread: markPending.
class CAudioWrapperVST3LatencyReporter {
public:
    // The longest time between two checks, in milliseconds.
    static constexpr std::uint64_t kCheckIntervalMs = 50;

    explicit CAudioWrapperVST3LatencyReporter(Steinberg::Vst::EditController* owner);
    ~CAudioWrapperVST3LatencyReporter();
    CAudioWrapperVST3LatencyReporter(const CAudioWrapperVST3LatencyReporter&) = delete;
    CAudioWrapperVST3LatencyReporter& operator=(const CAudioWrapperVST3LatencyReporter&) = delete;

    // Starts the check on loop (once; later calls do nothing while
    // attached). A null loop attaches nothing.
    void attach(CRunLoop* loop);
    // Stops the check.
    void detach();

    // The graph's latency changed (audio thread).
    void markPending() { mPending.store(true, std::memory_order_release); }
    // The host has read the latency itself: nothing left to report.
    void clearPending() { mPending.store(false, std::memory_order_release); }
    bool isPending() const { return mPending.load(std::memory_order_acquire); }
    // Tells the host when a change is pending: restartComponent with the
    // latency flag. True when it did.
    bool deliver();

    // Other main-thread work run at every check, before the latency report
    // (null: none).
    using TickHook = void (*)(void* context);
    void setTickHook(TickHook hook, void* context) {
        mTickHook = hook;
        mTickContext = context;
    }
    // One check: the hook, then deliver().
    void tick();

    bool isAttached() const { return mLoop != nullptr; }

private:
    static void onCheck(void* context);

    Steinberg::Vst::EditController* mOwner;
    std::atomic<bool> mPending{false};
    CRunLoop* mLoop = nullptr;  // retained while attached
    std::uint32_t mCheck = 0;
    TickHook mTickHook = nullptr;
    void* mTickContext = nullptr;
};
