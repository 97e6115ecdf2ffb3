#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/COwnedArray.h"
#include "Core/CString.h"

// One negotiated close: the root views that must agree, their answers, and
// the window whose close started it.
struct CWindowCloseRequest {
    COwnedArray<CString> windows;  // root view full names
    CArray<std::uint8_t> answered;
    CArray<std::uint8_t> confirmed;
    CString requester;
};

// "ui:window-closer", the child "window-closer" of the window shared data.
// Closes a window together with the windows that belong to it only after
// every one agreed: each root view of a request is asked with
// "pre-close-window" {"queue-id", "window-closer"} and answers with the
// closer's "confirm-close-window" or "deny-close-window" {"queue-id",
// "window"} (at once or later); when all confirmed, the requesting window
// gets "perform-close-window". Requests are looked up again after every
// event, so answers may finish a request while it is being asked. Queue ids
// count from 1 and are never reused. UI thread only.
class CWindowCloser : public CObject {
    TRV_OBJECT_CLASS(CWindowCloser, CObject)
public:
    CWindowCloser() = default;
    ~CWindowCloser() override;

    // A new request for the requester; returns its queue id.
    std::uint32_t newRequest(const CString& requester);
    // Appends a root view to the request: not answered, not confirmed.
    void addWindow(std::uint32_t id, const CString& rootViewName);
    // Asks every root view of the request in order; a root view that is
    // missing is an error. A failing "pre-close-window" is logged and
    // cancels the close (the request goes, the window stays open). After
    // the last one, performClose.
    CError* requestClose(std::uint32_t id);
    // When every window of the request confirmed, the request goes and the
    // requester gets "perform-close-window". Nothing without a request or
    // while an answer is missing.
    CError* performClose(std::uint32_t id);
    // Marks the first window of that name answered (and confirmed or not);
    // an unknown id or name changes nothing.
    void setAnswer(std::uint32_t id, const CString& rootViewName, bool confirm);
    // A denial comes before any unanswered window of the request.
    bool isDenied(std::uint32_t id) const;
    void removeRequest(std::uint32_t id);

    virtual CError* onConfirmCloseWindow(CAttrMap& args);
    virtual CError* onDenyCloseWindow(CAttrMap& args);

    // The request of an id, or null.
    const CWindowCloseRequest* findRequest(std::uint32_t id) const;
    int getRequestCount() const { return mRequests.count(); }
    std::uint32_t getNextQueueId() const { return mNextQueueId; }

private:
    CWindowCloseRequest* request(std::uint32_t id) const;

    std::uint32_t mNextQueueId = 1;
    CMap<std::uint32_t, CWindowCloseRequest*> mRequests;  // owned
};
