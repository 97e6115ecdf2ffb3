/*
 * Implements the input base's first pass, its one live attribute and the default handlers of the
 * view's input events. Each mouse handler that does something goes through one of two private
 * helpers. These run the view's commands for the event through runCommandUntilGone, which also
 * reports whether the view was destroyed while they ran; once that happens the view's full name is
 * not read again. Focus, key, wheel, extra-button and the three top-level enter and exit events do
 * nothing in the base.
 */
#include "UI/CViewBaseCtlEvents.h"

#include "Core/CError.h"

// Binds one attribute and nineteen events by name. The _ARGS form is used for the handlers that
// take the event's argument map; the plain form for those without.
TRV_CLASS_INFO_BEGIN(CViewBaseCtlEvents)
    TRV_BIND_ATTR("is-click-through", attrIsClickThrough);
    TRV_BIND_EVENT("blur", onBlur);
    TRV_BIND_EVENT_ARGS("focus", onFocus);
    TRV_BIND_EVENT_ARGS("key-press", onKeyPress);
    TRV_BIND_EVENT_ARGS("key-release", onKeyRelease);
    TRV_BIND_EVENT("mouse-cancel", onMouseCancel);
    TRV_BIND_EVENT("mouse-cancel-r", onMouseCancelR);
    TRV_BIND_EVENT("mouse-enter", onMouseEnter);
    TRV_BIND_EVENT("mouse-enter-top", onMouseEnterTop);
    TRV_BIND_EVENT("mouse-exit", onMouseExit);
    TRV_BIND_EVENT("mouse-exit-top", onMouseExitTop);
    TRV_BIND_EVENT("mouse-top-exit", onMouseTopExit);
    TRV_BIND_EVENT_ARGS("mouse-move", onMouseMove);
    TRV_BIND_EVENT_ARGS("mouse-press", onMousePress);
    TRV_BIND_EVENT_ARGS("mouse-press-r", onMousePressR);
    TRV_BIND_EVENT_ARGS("mouse-release", onMouseRelease);
    TRV_BIND_EVENT_ARGS("mouse-release-r", onMouseReleaseR);
    TRV_BIND_EVENT_ARGS("mouse-wheel", onMouseWheel);
    TRV_BIND_EVENT_ARGS("mouse-xbutton-press", onMouseXButtonPress);
    TRV_BIND_EVENT_ARGS("mouse-xbutton-release", onMouseXButtonRelease);
TRV_CLASS_INFO_END

CError* CViewBaseCtlEvents::init() {
    // A failing state base returns before any flag is read, so all five flags keep their default
    // of 0.
    TRV_CHECK_CTX(CViewBaseState::init(), getFullName());
    mClickThrough = getAttrBool("is-click-through") ? 1 : 0;
    mFocusable = getAttrBool("is-focusable") ? 1 : 0;
    mIntercepting = getAttrBool("is-intercepting") ? 1 : 0;
    mInterceptingAllowChilds = getAttrBool("is-intercepting-allow-childs") ? 1 : 0;
    mInterceptingHoverOther = getAttrBool("is-intercepting-hover-other") ? 1 : 0;
    return nullptr;
}

CError* CViewBaseCtlEvents::attrIsClickThrough(const CAttrValue& value) {
    mClickThrough = value.getBool() ? 1 : 0;
    return nullptr;
}

// args is null for the cancel events. When the view was destroyed by its own commands, the error
// is passed on without the view's full name, because the view can no longer supply it. Otherwise
// the name is added as context.
CError* CViewBaseCtlEvents::runCommandsOf(const char* eventName, CAttrMap* args) {
    bool viewGone = false;
    if (CError* error = runCommandUntilGone(CString(eventName), args, viewGone))
        return viewGone ? TRV_FRAME(error) : TRV_FRAME_CTX(error, getFullName());
    return nullptr;
}

// Errors are handled as in runCommandsOf. A view gone without error still returns before hover is
// touched, since there is no longer a view whose state could change.
CError* CViewBaseCtlEvents::runCommandsAndHover(const char* eventName, bool enter) {
    bool viewGone = false;
    if (CError* error = runCommandUntilGone(CString(eventName), nullptr, viewGone))
        return viewGone ? TRV_FRAME(error) : TRV_FRAME_CTX(error, getFullName());
    if (viewGone) return nullptr;
    const CString hover("hover");
    TRV_CHECK_CTX(enter ? setState(hover, false) : unsetState(hover, false), getFullName());
    return nullptr;
}

// These handlers return at once in the base. A view class that needs focus, keys, the wheel or the
// extra buttons overrides them.
CError* CViewBaseCtlEvents::onBlur() { return nullptr; }
CError* CViewBaseCtlEvents::onFocus(CAttrMap&) { return nullptr; }
CError* CViewBaseCtlEvents::onKeyPress(CAttrMap&) { return nullptr; }
CError* CViewBaseCtlEvents::onKeyRelease(CAttrMap&) { return nullptr; }
CError* CViewBaseCtlEvents::onMouseCancel() { return runCommandsOf("mouse-cancel", nullptr); }
CError* CViewBaseCtlEvents::onMouseCancelR() { return runCommandsOf("mouse-cancel-r", nullptr); }
CError* CViewBaseCtlEvents::onMouseEnter() { return runCommandsAndHover("mouse-enter", true); }
CError* CViewBaseCtlEvents::onMouseEnterTop() { return nullptr; }
CError* CViewBaseCtlEvents::onMouseExit() { return runCommandsAndHover("mouse-exit", false); }
CError* CViewBaseCtlEvents::onMouseExitTop() { return nullptr; }
CError* CViewBaseCtlEvents::onMouseTopExit() { return nullptr; }
CError* CViewBaseCtlEvents::onMouseMove(CAttrMap& args) { return runCommandsOf("mouse-move", &args); }
CError* CViewBaseCtlEvents::onMousePress(CAttrMap& args) { return runCommandsOf("mouse-press", &args); }
CError* CViewBaseCtlEvents::onMousePressR(CAttrMap& args) { return runCommandsOf("mouse-press-r", &args); }
CError* CViewBaseCtlEvents::onMouseRelease(CAttrMap& args) { return runCommandsOf("mouse-release", &args); }
CError* CViewBaseCtlEvents::onMouseReleaseR(CAttrMap& args) { return runCommandsOf("mouse-release-r", &args); }
CError* CViewBaseCtlEvents::onMouseWheel(CAttrMap&) { return nullptr; }
CError* CViewBaseCtlEvents::onMouseXButtonPress(CAttrMap&) { return nullptr; }
CError* CViewBaseCtlEvents::onMouseXButtonRelease(CAttrMap&) { return nullptr; }

// findWindowObject may return null, which is not an error. The event runs on the window object,
// not on this view; an error from it carries this view's name as context.
CError* CViewBaseCtlEvents::sendFocusLost() {
    CObject* window = findWindowObject();
    if (!window) return nullptr;
    TRV_CHECK_CTX(window->runEvent(CString("focus-lost")), getFullName());
    return nullptr;
}
