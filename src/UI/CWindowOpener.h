#pragma once

#include <cstdint>

#include "Core/CAttrMap.h"
#include "Core/CObject.h"
#include "Core/COwnedArray.h"
#include "Core/CString.h"

// One queued open.
struct CWindowOpenRequest {
    CString opener;       // full name of the view that opens the window
    CString windowTag;    // run-time template of the new window's root view
    CString windowName;   // name of the new child
    CAttrMap initialAttrs;
    std::uint8_t showErrors = 0;  // a creation error goes to the opener's error window
    CString blockingName;  // the request waits while an object of this full name exists
    double queuedTime = 0.0;   // seconds since program start at the last queueing
    double waitTimeout = 0.0;  // seconds; "wait-timeout" at queueing time
    std::uint32_t stamp = 0;   // changes with every queueing
};

// "ui:window-opener", the child "window-opener" of the window shared data.
// Creates a window or popup (its root view, as a child of the opener view)
// from a run-time template once the object that stands in the way (the
// blocking object) has gone, and gives a request up "wait-timeout" seconds
// after it was last queued. While requests wait, a timer child
// "update-timer" (run-time template "interval-timer-tag", "interval" =
// "update-interval") ticks the queue through the event "update-timer".
//
// A request whose opening fails leaves the queue, so that it cannot hold up
// the requests behind it; its error is returned (or shown in the opener's
// error window when asked). UI thread only.
class CWindowOpener : public CObject {
    TRV_OBJECT_CLASS(CWindowOpener, CObject)
public:
    CWindowOpener() = default;

    // Stops listening to the timer, then CObject::releaseLinks.
    void releaseLinks() override;

    // Queues a request (the one of the same opener and tag is reused, all
    // its fields set anew) and processes the queue at once.
    CError* open(const CString& openerName, const CString& windowTag, const CString& windowName,
                 CAttrMap* initialAttrs, const CString& blockingName, bool showErrors);
    // Processes the queue: requests without their blocking object open,
    // those whose wait has run out are dropped; then the timer follows.
    virtual CError* onUpdateTimer();
    // Creates the window of the request below its opener view and tells the
    // opener ("popup-created") and, for a popup, the opener's window
    // ("popup-changed"). Nothing when the opener view is gone.
    CError* performOpen(const CWindowOpenRequest& request);
    // A timer child exists exactly while requests are queued.
    CError* updateTimerState();

    int getRequestCount() const { return mRequests.count(); }
    const CWindowOpenRequest* getRequest(int index) const { return mRequests.at(index); }
    CObject* getUpdateTimer() const { return mUpdateTimer; }

private:
    COwnedArray<CWindowOpenRequest> mRequests;  // queue order
    CObject* mUpdateTimer = nullptr;            // child; null when none
    std::uint32_t mNextStamp = 1;
    bool mProcessing = false;
};
