// The on-screen keyboard of a text view: a popup window from the template
// "virtual-keyboard-tag", opened while the view has the key focus (one per
// window) when the view allows it and the user's setting asks for it; its
// keys arrive as "virtual-keyboard-press" and become key presses.

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "UI/CGlobalSettings.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/VirtualKeyPress.h"
#include "UI/CWindowRenderer.h"

namespace {

const char* const kLastKeyboard = "last-virtual-keyboard";

}  // namespace

bool CTextView::isVirtualKeyboardWanted() {
    if (!mIsVirtualKeyboardAllowed) return false;
    const CGlobalSettings* settings = mGlobalSettings.resolve();
    if (settings) return settings->showVirtualKeyboard;
    // Without the settings the keyboard stays off; the target logged the
    // miss once, which is enough.
    if (!mIsSettingsMissing) {
        mIsSettingsMissing = true;
        mGlobalSettings.isRequired = false;
    }
    return false;
}

CError* CTextView::openVirtualKeyboard() {
    mIsVirtualKeyboardPending = false;
    CWindowRenderer* window = getWindow();
    if (window) {
        const CString& last = window->getAttrStr(kLastKeyboard);
        if (CObject* keyboard = last.isEmpty() ? nullptr : findObject(last))
            TRV_CHECK_CTX(keyboard->runEvent(CString("close-window")), getFullName());
    }

    CAttrMap args;
    args.getOrCreate("popup-tag")->value.setText(getAttrStr("virtual-keyboard-tag"));
    args.getOrCreate("is-popup-toggle-always-create")->value.setInt(1);
    args.getOrCreate("window-alignment")->value.setText(CString("bottom-local-center"));
    TRV_CHECK_CTX(runEvent(CString("popup-toggle"), args), getFullName());

    // Closing the last keyboard may have taken the window along.
    window = getWindow();
    const CString* opened = getLocalPopupName();
    if (window)
        TRV_CHECK_CTX(window->setAttributeRaw(CString(kLastKeyboard), opened ? *opened : CString(), true),
                      getFullName());
    return nullptr;
}

CError* CTextView::onVirtualKeyboardPress(CAttrMap& args) {
    return sendVirtualKeyPress(this, args);
}
