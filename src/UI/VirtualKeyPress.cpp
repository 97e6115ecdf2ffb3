/*
 * Turns one on-screen keyboard key into either a toggle of the caps button or a single "key-press"
 * event on the given view, reading the caps state from the button's "is-active" attribute first.
 */
#include "UI/VirtualKeyPress.h"

#include <cstdint>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "UI/CTextWrapper.h"

CError* sendVirtualKeyPress(CObject* view, CAttrMap& args) {
    const CAttrValue* keyArg = args.findAttr("key");
    const CString key = keyArg ? keyArg->getText() : CString();
    if (key.isEmpty()) return nullptr;

    const CAttrValue* capsArg = args.findAttr("caps-button");
    const CString capsName = capsArg ? capsArg->getText() : CString();
    // No "caps-button" name, or a name that finds no object, leaves capsButton null, so caps
    // counts as off.
    CObject* capsButton = capsName.isEmpty() ? nullptr : view->findObject(capsName);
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
        // Flips the button: active writes 0, inactive writes 1. No key-press is sent, and without
        // a caps button the key does nothing.
        if (capsButton)
            TRV_CHECK_CTX(capsButton->setAttrInt(CString("is-active"), caps ? 0 : 1, true), view->getFullName());
        return nullptr;
    } else {
        // Only the first character counts, so "abc" sends 'a'. With caps off, "Q" (81) becomes
        // 113, 'q'.
        code = std::int32_t(key.charAt(0));
        // Only the letters A to Z follow the caps button.
        if (!caps && code >= 'A' && code <= 'Z') code += 32;
    }

    // Ctrl and shift are always reported up; case travels in the key code itself.
    CAttrMap press;
    press.getOrCreate("is-ctrl")->value.setInt(0);
    press.getOrCreate("is-shift")->value.setInt(0);
    press.getOrCreate("keycode")->value.setInt(code);
    TRV_CHECK_CTX(view->runEvent(CString("key-press"), press), view->getFullName());
    return nullptr;
}
