/*
 * Relays mouse events from this view to up to two receivers. When "is-send-to-parent" is set, the
 * parent view runs the event name from the fixed table. A target view reached through
 * "target-view" runs the name given in the matching per-event attribute. init reads both once, so
 * later attribute changes are not seen; each handler only calls forwardEvent with its table index,
 * and the enum, the table and the handlers must stay in the same order.
 */
#include "UI/Controls/CMouseMoveNotifier.h"

#include "Core/CError.h"

TRV_CLASS_INFO_BEGIN(CMouseMoveNotifier)
TRV_CLASS_INFO_END

namespace {

// Indexes into kEvents, so the order must match the table row for row; both are alphabetical.
enum Event {
    kCancel,
    kCancelR,
    kEnter,
    kEnterTop,
    kExit,
    kExitTop,
    kMove,
    kPress,
    kPressR,
    kRelease,
    kReleaseR,
    kTopExit,
    kWheel,
    kXButtonPress,
    kXButtonRelease,
};

}  // namespace

// The flag is true for exactly those events whose handlers receive arguments.
const CMouseMoveNotifier::ForwardedEvent CMouseMoveNotifier::kEvents[kEventCount] = {
    {"mouse-cancel", "mouse-cancel-event", false},
    {"mouse-cancel-r", "mouse-cancel-r-event", false},
    {"mouse-enter", "mouse-enter-event", false},
    {"mouse-enter-top", "mouse-enter-top-event", false},
    {"mouse-exit", "mouse-exit-event", false},
    {"mouse-exit-top", "mouse-exit-top-event", false},
    {"mouse-move", "mouse-move-event", true},
    {"mouse-press", "mouse-press-event", true},
    {"mouse-press-r", "mouse-press-r-event", true},
    {"mouse-release", "mouse-release-event", true},
    {"mouse-release-r", "mouse-release-r-event", true},
    {"mouse-top-exit", "mouse-top-exit-event", false},
    {"mouse-wheel", "mouse-wheel-event", true},
    {"mouse-xbutton-press", "mouse-xbutton-press-event", true},
    {"mouse-xbutton-release", "mouse-xbutton-release-event", true},
};

CMouseMoveNotifier::~CMouseMoveNotifier() = default;

CError* CMouseMoveNotifier::init() {
    TRV_CHECK_CTX(CView::init(), getFullName());
    // Stays null unless sending to the parent is asked for, and forwardEvent then skips the
    // parent.
    mParentTarget = getAttrBool("is-send-to-parent") ? getParentView() : nullptr;
    // Read once here; an empty attribute turns off forwarding to the target for that event.
    for (int i = 0; i < kEventCount; ++i) mForwardNames[i] = getAttrStr(kEvents[i].nameAttr);
    mTargetView.init(this, CString::emptyString, CString::emptyString, nullptr, CString("target-view"));
    return nullptr;
}

void CMouseMoveNotifier::releaseLinks() {
    // Drops the target link before the base class releases its own links.
    mTargetView.reset();
    CView::releaseLinks();
}

CError* CMouseMoveNotifier::forwardEvent(int index, CAttrMap* args) {
    const CString eventName(kEvents[index].event);
    // The parent is served first, and its error keeps the target from getting the event.
    if (mParentTarget) {
        CError* error = args ? mParentTarget->runEvent(eventName, *args) : mParentTarget->runEvent(eventName);
        if (error) return TRV_FRAME_CTX(error, getFullName());
    }
    const CString& forwardName = mForwardNames[index];
    if (forwardName.isEmpty()) return nullptr;
    // A target that does not resolve is skipped without error; it is resolved anew for every
    // event.
    if (CView* target = mTargetView.resolve()) {
        CError* error = args ? target->runEvent(forwardName, *args) : target->runEvent(forwardName);
        if (error) return TRV_FRAME_CTX(error, getFullName());
    }
    return nullptr;
}

// Events without arguments pass null, so the receivers run them without a map.
CError* CMouseMoveNotifier::onMouseCancel() { return forwardEvent(kCancel, nullptr); }
CError* CMouseMoveNotifier::onMouseCancelR() { return forwardEvent(kCancelR, nullptr); }
CError* CMouseMoveNotifier::onMouseEnter() { return forwardEvent(kEnter, nullptr); }
CError* CMouseMoveNotifier::onMouseEnterTop() { return forwardEvent(kEnterTop, nullptr); }
CError* CMouseMoveNotifier::onMouseExit() { return forwardEvent(kExit, nullptr); }
CError* CMouseMoveNotifier::onMouseExitTop() { return forwardEvent(kExitTop, nullptr); }
CError* CMouseMoveNotifier::onMouseTopExit() { return forwardEvent(kTopExit, nullptr); }
// Events with arguments pass the same map on to the parent and to the target.
CError* CMouseMoveNotifier::onMouseMove(CAttrMap& args) { return forwardEvent(kMove, &args); }
CError* CMouseMoveNotifier::onMousePress(CAttrMap& args) { return forwardEvent(kPress, &args); }
CError* CMouseMoveNotifier::onMousePressR(CAttrMap& args) { return forwardEvent(kPressR, &args); }
CError* CMouseMoveNotifier::onMouseRelease(CAttrMap& args) { return forwardEvent(kRelease, &args); }
CError* CMouseMoveNotifier::onMouseReleaseR(CAttrMap& args) { return forwardEvent(kReleaseR, &args); }
CError* CMouseMoveNotifier::onMouseWheel(CAttrMap& args) { return forwardEvent(kWheel, &args); }
CError* CMouseMoveNotifier::onMouseXButtonPress(CAttrMap& args) { return forwardEvent(kXButtonPress, &args); }
CError* CMouseMoveNotifier::onMouseXButtonRelease(CAttrMap& args) { return forwardEvent(kXButtonRelease, &args); }
