#include "UI/Controls/CStatusLineController.h"

#include "Core/CError.h"

TRV_CLASS_INFO_BEGIN(CStatusLineController)
TRV_CLASS_INFO_END

CError* CStatusLineController::onMouseEnter() {
    TRV_CHECK_CTX(CFrame::onMouseEnter(), getFullName());
    // The handler runs at once, so the layout moves the view now.
    const char* placement = getAttrStr("placement").equals("bottom") ? "top" : "bottom";
    TRV_CHECK_CTX(setAttribute(CString("placement"), CString(placement), true), getFullName());
    return nullptr;
}
