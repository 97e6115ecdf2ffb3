#pragma once

#include "Core/CObject.h"
#include "Core/CString.h"

class CViewBaseState;

// "ui:view-state": declares a named state of its parent view.
//
//   <ui:view size="..." has-view-states="true">
//     <ui:view-state state-name="hover" state-attrs="color-state opacity"
//                    color-state="Hover" opacity="0.8" duration="0.2" morph-duration="0.15"/>
//   </ui:view>
//
// "state-attrs" lists the attributes the state changes (blank-separated);
// each has its value in the state's attribute of the same name. "duration"
// (seconds) times "opacity", "width" and "height", "morph-duration" the
// cross-fade of the look. The state registers with its view in its third
// pass and unregisters when it is detached.
class CViewState : public CObject {
    TRV_OBJECT_CLASS(CViewState, CObject)
public:
    CViewState() = default;

    // CObject::initChilds, then registers "state-name" with the parent
    // view. Fails when the parent is no view or the name is empty.
    CError* initChilds() override;
    // Unregisters, then CObject::detachFromParent.
    void detachFromParent() override;

    const CString& getStateName() const { return mStateName; }
    CViewBaseState* getParentView() const { return mParentView; }

private:
    CString mStateName;
    CViewBaseState* mParentView = nullptr;
};
