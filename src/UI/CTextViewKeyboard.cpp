// The on-screen keyboard of a text view: a popup window from the template
// "virtual-keyboard-tag", opened while the view has the key focus (one per
// window) when the view allows it and the user's setting asks for it; its
// keys arrive as "virtual-keyboard-press" and become key presses.

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "UI/CGlobalSettings.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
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
    const CAttrValue* keyArg = args.findAttr("key");
    const CString key = keyArg ? keyArg->getText() : CString();
    if (key.isEmpty()) return nullptr;

    const CAttrValue* capsArg = args.findAttr("caps-button");
    const CString capsName = capsArg ? capsArg->getText() : CString();
    CObject* capsButton = capsName.isEmpty() ? nullptr : findObject(capsName);
    const bool caps = capsButton && capsButton->getAttrBool("is-active");

    std::int32_t code = 0;
    if (key.equals("OK")) {
        code = CTextWrapper::kKeyReturn;
    } else if (key.equals("Cancel")) {
        code = CTextWrapper::kKeyEscape;
    } else if (key.equals("Bkspace")) {
        code = CTextWrapper::kKeyBackspace;
    } else if (key.equals("Tab")) {
        code = CTextWrapper::kKeyTab;
    } else if (key.equals("CAPS")) {
        if (capsButton) TRV_CHECK_CTX(capsButton->setAttrInt(CString("is-active"), caps ? 0 : 1, true), getFullName());
        return nullptr;
    } else {
        code = std::int32_t(key.charAt(0));
        // Only the letters A to Z follow the caps button.
        if (!caps && code >= 'A' && code <= 'Z') code += 32;
    }

    CAttrMap press;
    press.getOrCreate("is-ctrl")->value.setInt(0);
    press.getOrCreate("is-shift")->value.setInt(0);
    press.getOrCreate("keycode")->value.setInt(code);
    TRV_CHECK_CTX(runEvent(CString("key-press"), press), getFullName());
    return nullptr;
}
