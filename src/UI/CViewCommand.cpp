/*
 * Registers this object with its parent view as a command for the event named by "on-event".
 * detachFromParent removes that registration before the base class detaches.
 */
#include "UI/CViewCommand.h"

#include "Core/CError.h"
#include "UI/CViewBase.h"

TRV_CLASS_INFO_BEGIN(CViewCommand)
TRV_CLASS_INFO_END

CError* CViewCommand::init() {
    TRV_CHECK_CTX(CObject::init(), getFullName());
    CViewBase* parent = dynamic_cast<CViewBase*>(getParent());
    if (!parent)
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CViewCommand_init_InvalidParent Parent object is not a view.");
    // On a repeated init, the registration under the old event name is removed first.
    if (mParentView) mParentView->removeEventCommand(mEventName, this);
    mParentView = parent;
    mEventName = getAttrStr("on-event");
    parent->addEventCommand(mEventName, this);
    return nullptr;
}

void CViewCommand::detachFromParent() {
    if (mParentView) {
        mParentView->removeEventCommand(mEventName, this);
        mParentView = nullptr;
    }
    CObject::detachFromParent();
}
