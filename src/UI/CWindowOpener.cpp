/*
 * Queues requests to create a window from a run-time template below an opener view and opens each
 * one once its blocking object is gone. open fills in or reuses the request of the same opener and
 * tag, then runs onUpdateTimer at once. onUpdateTimer walks the queue, opening requests or timing
 * them out, and removes them afterwards by pointer and stamp. updateTimerState then creates or
 * destroys the "update-timer" child that ticks the queue again. mProcessing keeps a nested run out
 * while the queue is walked, and performOpen tells the opener, and for popups the opener's window,
 * about the new root view.
 */
#include "UI/CWindowOpener.h"

#include "Core/CApplication.h"
#include "UI/CView.h"

TRV_CLASS_INFO_BEGIN(CWindowOpener)
    TRV_BIND_EVENT("update-timer", onUpdateTimer);
TRV_CLASS_INFO_END

void CWindowOpener::releaseLinks() {
    mUpdateTimer = nullptr;  // a child: it goes with the children
    CObject::releaseLinks();
}

CError* CWindowOpener::open(const CString& openerName, const CString& windowTag, const CString& windowName,
                            CAttrMap* initialAttrs, const CString& blockingName, bool showErrors) {
    CWindowOpenRequest* request = nullptr;
    // A match on opener and tag reuses that request in place: it keeps its queue position while
    // every field is set anew.
    for (CWindowOpenRequest* queued : mRequests) {
        if (queued->opener == openerName && queued->windowTag == windowTag) {
            request = queued;
            break;
        }
    }
    if (!request) request = mRequests.addNew();
    // Reached only when addNew gives null.
    if (!request) return TRV_ERROR_CTX(getFullName(), "@trvstr_CWindowOpener_open_NoMemory Out of memory.");
    request->opener = openerName;
    request->windowTag = windowTag;
    request->windowName = windowName;
    if (initialAttrs)
        request->initialAttrs = *initialAttrs;
    else
        request->initialAttrs.clear();
    request->showErrors = showErrors ? 1 : 0;
    request->blockingName = blockingName;
    request->queuedTime = CApplication::getSecondsSinceStart();
    // The timeout is read now, so a later change of "wait-timeout" does not affect a request
    // already queued.
    request->waitTimeout = getAttrDouble("wait-timeout");
    // A new stamp on every queueing tells a running onUpdateTimer that a request it marked for
    // removal was queued again meanwhile and must stay.
    request->stamp = mNextStamp++;
    // Processes the queue at once, so a request without a blocking object opens inside this call,
    // unless a run is already in progress, in which case that run's loop reaches it.
    TRV_CHECK_CTX(onUpdateTimer(), getFullName());
    return nullptr;
}

CError* CWindowOpener::onUpdateTimer() {
    // A window opened during the run may ask for another: its request is
    // queued and reached by the running loop.
    if (mProcessing) return nullptr;
    mProcessing = true;

    struct Drop {
        CWindowOpenRequest* request;
        std::uint32_t stamp;  // a request queued again meanwhile stays
    };
    CArray<Drop> drops;
    CError* error = nullptr;
    const double now = CApplication::getSecondsSinceStart();
    // The count is read each round, so requests appended by an opening during the loop are reached
    // in this same run.
    for (int i = 0; i < mRequests.count(); ++i) {
        CWindowOpenRequest* request = mRequests.at(i);
        const CString& blocking = request->blockingName;
        // An empty blocking name, or one that names no object, lets the request open; a request
        // blocked by a closing window opens on the first run after that window is gone.
        if (blocking.isEmpty() || !findObject(blocking)) {
            drops.add(Drop{request, request->stamp});
            // The opening works on a copy: it may queue again.
            const CWindowOpenRequest current(*request);
            // On error the loop stops; the failed request is already marked for removal, so it
            // leaves the queue while the requests after it wait for the next tick.
            error = performOpen(current);
            if (error) break;
        } else if (now - request->queuedTime > request->waitTimeout) {
            drops.add(Drop{request, request->stamp});
        }
    }
    // Removal happens after the walk so that indices stay valid during it; each drop is found
    // again by pointer, and a request whose stamp changed meanwhile stays.
    for (const Drop& drop : drops) {
        const int index = mRequests.indexOf(drop.request);
        if (index >= 0 && mRequests.at(index)->stamp == drop.stamp) mRequests.remove(index);
    }
    mProcessing = false;

    // The timer follows the queue as it is after the removals; when an opening failed as well, the
    // opening's error is returned and a timer error is only logged.
    CError* timerError = updateTimerState();
    if (error) {
        if (timerError) {
            CError::log(timerError);
            CError::destroy(timerError);
        }
        return TRV_FRAME_CTX(error, getFullName());
    }
    TRV_CHECK_CTX(timerError, getFullName());
    return nullptr;
}

CError* CWindowOpener::performOpen(const CWindowOpenRequest& request) {
    // An empty opener name, or one naming no view, makes the request do nothing; onUpdateTimer has
    // already marked it, so it is dropped silently.
    CView* openerView = request.opener.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(request.opener));
    if (!openerView) return nullptr;

    // The request's attributes win over the template's.
    CAttrMap preset(request.initialAttrs);
    CView* root = nullptr;
    if (CError* error = openerView->createChild(&root, request.windowTag, request.windowName, true, &preset, nullptr)) {
        // A child whose pass failed stays in the tree: take it out.
        if (root) CObject::destroy(root);
        // Without showErrors the error goes to the caller and stops the run; with it, the opener's
        // error window shows the error and the queue goes on.
        if (!request.showErrors) return TRV_FRAME_CTX(error, getFullName());
        openerView->showErrorWindow(error, CString(), true);
        return nullptr;
    }

    // A popup window counts as local whatever its own "is-local-popup" says, and when its opener's
    // window can be found it first gets "popup-changed" naming the opener view and the popup root.
    bool local = root->getAttrBool("is-local-popup");
    const CString rootName = root->getFullName();
    const CString windowName = root->getAttrStr("window");
    if (root->getAttrBool("is-popup-window")) {
        CView* openerRoot = openerView->getRootView();
        const CString openerWindowName = openerRoot ? openerRoot->getAttrStr("window") : CString();
        if (CObject* openerWindow = openerWindowName.isEmpty() ? nullptr : findObject(openerWindowName)) {
            CAttrMap args;
            args.getOrCreate("opener")->value.setText(openerView->getFullName());
            args.getOrCreate("popup")->value.setText(rootName);
            TRV_CHECK_CTX(openerWindow->runEvent(CString("popup-changed"), args), getFullName());
        }
        local = true;
    }
    // The opener learns of the new window through "popup-created": the root's "window" attribute,
    // the template tag, and whether the window is local.
    CAttrMap args;
    args.getOrCreate("is-local-popup")->value.setInt(local ? 1 : 0);
    args.getOrCreate("window")->value.setText(windowName);
    args.getOrCreate("window-tag")->value.setText(request.windowTag);
    TRV_CHECK_CTX(openerView->runEvent(CString("popup-created"), args), getFullName());
    return nullptr;
}

CError* CWindowOpener::updateTimerState() {
    // The timer is created when the first request waits and destroyed once the queue is empty; in
    // every other case nothing changes, so a running timer keeps its interval even after
    // "update-interval" changed.
    if (!mRequests.isEmpty() && !mUpdateTimer) {
        CAttrMap attrs;
        attrs.getOrCreate("interval")->value.setInt(getAttrInt("update-interval"));
        CObject* timer = nullptr;
        if (CError* error =
                createChild(&timer, getAttrStr("interval-timer-tag"), CString("update-timer"), true, &attrs, nullptr)) {
            // A timer child left behind by a failed creation is destroyed, so a later call can
            // create it again.
            if (timer) CObject::destroy(timer);
            return TRV_FRAME_CTX(error, getFullName());
        }
        mUpdateTimer = timer;
        listenObject(timer->getFullName(), CString("tick"), CString("update-timer"));
    } else if (mRequests.isEmpty() && mUpdateTimer) {
        CObject* timer = mUpdateTimer;
        mUpdateTimer = nullptr;
        unlistenObject(timer->getFullName(), CString("tick"));
        CObject::destroy(timer);
    }
    return nullptr;
}
