// What the user can see of the editor, and the link to the audio side that
// idles while nothing can be seen.

#include "Core/CError.h"
#include "Core/CTimerQueued.h"
#include "Other/CParamInterface.h"
#include "UI/CVizExchange.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace {

// Pauses or resumes the timers of the link objects under object: the client
// connectors (their polls) and the visualisation exchanges (their requests).
void pauseLinkTimers(CObject* object, bool paused) {
    if (dynamic_cast<CParamInterfaceClientConnector*>(object) || dynamic_cast<CVizExchange*>(object)) {
        if (auto* timer = dynamic_cast<CTimerQueued*>(object->findChild(CString("timer")))) {
            if (CError* error = timer->setPaused(paused)) {
                CError::log(error);
                CError::destroy(error);
            }
        }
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
