#pragma once

#include "Core/CObject.h"
#include "Core/CString.h"

class CViewBaseState;

// "ui:view-command": an action of its parent view, run when the view runs
// the commands of the event named by "on-event".
//
//   <ui:view-command on-event="mouse-press" run-event="popup-toggle"
//                    run-event-target="^.menu" set-state="open" state-target="."/>
//
// Its attributes (read when it runs; see CViewBaseState::runCommand):
// "condition-state-set", "condition-state-unset", "run-event",
// "run-event-target", "run-event-params", "run-event-forward-params",
// "is-run-event-bridged", "set-state", "unset-state", "toggle-state",
// "state-target", "set-attr", "set-attr-target", "set-attr-value",
// "toggle-attr", "toggle-attr-target", "reset-shared-attr".
class CViewCommand : public CObject {
    TRV_OBJECT_CLASS(CViewCommand, CObject)
public:
    CViewCommand() = default;

    // CObject::init, then registers under "on-event" with the parent view.
    // Fails when the parent is no view.
    CError* init() override;
    // Unregisters, then CObject::detachFromParent.
    void detachFromParent() override;

    CViewBaseState* getParentView() const { return mParentView; }

private:
    CViewBaseState* mParentView = nullptr;
    // The event it is registered under: a later change of "on-event" must
    // not leave it in the view's lists after it is gone.
    CString mEventName;
};
