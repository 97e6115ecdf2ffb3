// What the user can see of the editor, and the link to the audio side that
// idles while nothing can be seen.

#include "Core/CError.h"
#include "Core/CTimerQueued.h"
#include "Other/CParamInterface.h"
#include "UI/CUpdateTimer.h"
#include "UI/CVizExchange.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace {

// Pauses or resumes the timers of the link objects under object: the client
// connectors (their polls) and the visualisation exchanges (their requests).
// Their timer is either a queued system timer or an update timer of the
// window shared data (a rate bound to the frame-rate setting); resumed, it
// ticks at once.
void pauseLinkTimers(CObject* object, bool paused) {
    if (dynamic_cast<CParamInterfaceClientConnector*>(object) || dynamic_cast<CVizExchange*>(object)) {
        CObject* child = object->findChild(CString("timer"));
        CError* error = nullptr;
        if (auto* queued = dynamic_cast<CTimerQueued*>(child)) {
            error = queued->setPaused(paused);
        } else if (auto* update = dynamic_cast<CUpdateTimer*>(child)) {
            error = update->setSuspended(paused);
            if (!error && !paused) error = update->tick();
        }
        CError::logAndDestroy(error);
        return;
    }
    for (int i = 0; i < object->getChildCount(); ++i) pauseLinkTimers(object->getChild(i), paused);
}

}  // namespace

void CWindowSharedData::setWindowViewable(CWindowRenderer* window, bool viewable) {
    const int index = indexOfName(mHiddenWindows, window->getFullName());
    if (viewable && index >= 0) mHiddenWindows.remove(index);
    if (!viewable && index < 0) mHiddenWindows.addCopy(window->getFullName());
    updateLinkIdle();
}

void CWindowSharedData::updateLinkIdle() {
    // Idle from the time a window is hidden until an open one can be seen
    // (windows that close meanwhile wake nothing).
    bool seen = false;
    for (const CString* name : mOpenWindows) {
        CWindowRenderer* window = findWindowNamed(*name);
        if (window && window->isOpen() && indexOfName(mHiddenWindows, *name) < 0) seen = true;
    }
    const bool idle = !seen && (mLinkIdle || !mHiddenWindows.isEmpty());
    if (idle == mLinkIdle) return;
    mLinkIdle = idle;
    if (CObject* root = getRoot()) pauseLinkTimers(root, idle);
}
