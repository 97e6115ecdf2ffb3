#pragma once

#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CView.h"

// "ui:mouse-move-notifier": a view that draws nothing and passes each of its
// fifteen mouse events on, instead of reacting to them itself: to its parent
// view under the event's own name ("is-send-to-parent"), then to the view
// named by "target-view" under the name that the event's attribute gives
// ("mouse-press-event" for "mouse-press", ...; empty: not forwarded). The
// events that carry arguments pass their argument map on unchanged. Laid
// over a caption it makes the caption act as a nearby button; inside a
// readout it tells the knob around it "readout-enter" and "readout-exit".
// The settings are read once, by init. Uses the class information of
// "ui:view". Editor thread only.
class CMouseMoveNotifier : public CView {
    TRV_OBJECT_CLASS(CMouseMoveNotifier, CView)
public:
    static constexpr int kEventCount = 15;

    // One forwarded event: its name, the attribute naming its forwarded
    // name, and whether its arguments go along.
    struct ForwardedEvent {
        const char* event;
        const char* nameAttr;
        bool hasArgs;
    };
    static const ForwardedEvent kEvents[kEventCount];

    CMouseMoveNotifier() = default;
    ~CMouseMoveNotifier() override;

    // ---- Overrides, in slot order ----
    CError* init() override;
    // Drops the target reference, then the view's links.
    void releaseLinks() override;
    CError* onMouseCancel() override;
    CError* onMouseCancelR() override;
    CError* onMouseEnter() override;
    CError* onMouseEnterTop() override;
    CError* onMouseExit() override;
    CError* onMouseExitTop() override;
    CError* onMouseTopExit() override;
    CError* onMouseMove(CAttrMap& args) override;
    CError* onMousePress(CAttrMap& args) override;
    CError* onMousePressR(CAttrMap& args) override;
    CError* onMouseRelease(CAttrMap& args) override;
    CError* onMouseReleaseR(CAttrMap& args) override;
    CError* onMouseWheel(CAttrMap& args) override;
    CError* onMouseXButtonPress(CAttrMap& args) override;
    CError* onMouseXButtonRelease(CAttrMap& args) override;

    // The event of index i of kEvents, with its arguments (null for none),
    // to the parent under its own name, then to the target under its
    // forwarded name. The parent's failure keeps it from the target.
    CError* forwardEvent(int index, CAttrMap* args);

    const CString& getForwardName(int index) const { return mForwardNames[index]; }
    CView* getParentTarget() const { return mParentTarget; }

private:
    CString mForwardNames[kEventCount];
    CView* mParentTarget = nullptr;  // the parent view, with "is-send-to-parent"
    CTarget<CView> mTargetView;
};
