#include "UI/CViewState.h"

#include "Core/CError.h"
#include "UI/CViewBase.h"

TRV_CLASS_INFO_BEGIN(CViewState)
TRV_CLASS_INFO_END

CError* CViewState::initChilds() {
    TRV_CHECK_CTX(CObject::initChilds(), getFullName());
    CViewBase* parent = dynamic_cast<CViewBase*>(getParent());
    if (!parent)
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CViewState_initChilds_InvalidParent Parent object is not a view.");
    mStateName = getAttrStr("state-name");
    if (mStateName.isEmpty())
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CViewState_initChilds_NoStateName State name is empty.");
    // Known to the view from here on, also when the state's attributes turn
    // out to be wrong: detaching then removes it again.
    mParentView = parent;
    TRV_CHECK_CTX(parent->registerViewState(mStateName, this), getFullName());
    return nullptr;
}

void CViewState::detachFromParent() {
    if (mParentView) {
        mParentView->removeViewState(mStateName);
        mParentView = nullptr;
    }
    CObject::detachFromParent();
}
