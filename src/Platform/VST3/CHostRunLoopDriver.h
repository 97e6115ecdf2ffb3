#pragma once

#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Platform/VST3/VST3View.h"

class CRunLoop;

// Drives the run loop of the host's main thread (Platform/CRunLoop.h) from a
// host's Linux::IRunLoop, so that posted calls, bridged events, main-loop
// timers and checks run on the host's UI thread without a thread of our own.
//
//   CHostRunLoopDriver driver;
//   driver.attach(hostLoop);     // on the host's main thread; null: no host loop
//   ...
//   driver.pumpFallback();       // from main-thread host calls: runs due work
//                                // when no host loop drives the loop
//   driver.detach();             // unregisters everything from the host
//
// attach takes the calling thread's run loop; when that is not the main loop
// it becomes the main loop (CRunLoop::setMain), so that the main-loop timers
// ("core:timer") run on the host's thread.
//
// Several drivers may drive one loop (instances, editors): the most recently
// attached one with a host loop is the one registered with its host loop;
// when it detaches, the previous one takes over. Each driver keeps its own
// counted reference to its host loop, so it can unregister after the host
// dropped the object that gave it (a frame cleared before "removed").
//
// With the host the registration is: the loop's wake-up descriptor and each
// watched descriptor once (one handler object per descriptor), and one timer
// whose period is the loop's drive period (getDrivePeriodNs, at least 1 ms),
// registered again only when that period changes. The descriptor handlers
// pump the loop; the timer runs the checks and pumps only when something is
// due, and once more for the calls that pump posted (a timer's tick reaches
// its listeners through the bridges), so that a tick costs one wake-up. Changes of watches and timers made on the loop's thread are
// registered at once (after the current host call-back); changes from other
// threads wake the loop, and the wake-up call-back registers them. The host
// is only ever called on the loop's thread; handlers that the host still
// holds after they were unregistered are disconnected first and do nothing.
class CHostRunLoopDriver : public CCheckedObject {
public:
    // Interval of a host timer the host is left with when nothing needs one
    // sooner (milliseconds; the host rejects 0).
    static constexpr std::uint64_t kMinPeriodMs = 1;

    CHostRunLoopDriver() = default;
    ~CHostRunLoopDriver() override;
    CHostRunLoopDriver(const CHostRunLoopDriver&) = delete;
    CHostRunLoopDriver& operator=(const CHostRunLoopDriver&) = delete;

    // On the host's main thread: drives that thread's loop from hostLoop
    // (null: nothing is registered; due work then runs from pumpFallback).
    // A driver already attached is detached first.
    void attach(Steinberg::Linux::IRunLoop* hostLoop);
    // attach with the IRunLoop that context offers, else the one that
    // fallbackContext offers, else none.
    void attachFromContext(Steinberg::FUnknown* context, Steinberg::FUnknown* fallbackContext);
    // Leaves the loop: when this was the registered driver, everything is
    // unregistered from its host loop (or the next driver's takes over).
    // Called on another thread it hands the work to the loop's thread.
    void detach();

    bool isAttached() const { return mLoop != nullptr; }
    CRunLoop* getLoop() const { return mLoop; }
    Steinberg::Linux::IRunLoop* getHostLoop() const { return mHostLoop; }
    // True while some driver's host loop drives this driver's loop (loop
    // thread only).
    bool isHostDriven() const;

    // A main-thread host call: on the loop's thread, when no host loop
    // drives the loop, runs the readable watches and the checks, and pumps
    // when something is due. Not re-entered.
    void pumpFallback();

    // Drops now the attachments that detach calls on other threads left to
    // a loop's thread (unregistering from the host loop what only they
    // kept): those of the calling thread's loop, or of every loop with
    // anyThread. The module's unload calls it before the host's loop turns
    // again, when the handlers it still holds would lead into code that is
    // gone: ModuleExit on the host's main thread, and the teardown with
    // anyThread (the host has left by then; nothing else runs the loops).
    static void finishPendingRemovals(bool anyThread = false);

    // The IRunLoop that context answers (a counted reference), or null.
    static Steinberg::Linux::IRunLoop* queryRunLoop(Steinberg::FUnknown* context);

    struct Engine;

private:
    CRunLoop* mLoop = nullptr;                         // retained while attached
    Steinberg::Linux::IRunLoop* mHostLoop = nullptr;  // counted by the engine's record
    Engine* mEngine = nullptr;
    std::uint32_t mAttachment = 0;
};
