// The alternative readout's editing cycle: the focus and its loss (with
// the commit of a changed text), the mouse, the on-screen keyboard popup
// and its keys, and the clipboard events.

#include "Core/CAttrMap.h"
#include "Core/CClipboard.h"
#include "Core/CError.h"
#include "UI/CTextWrapper.h"
#include "UI/VirtualKeyPress.h"
#include "UI/CViewArea.h"
#include "UI/CViewAreaSolver.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CReadOutAlt.h"

namespace {

// Seconds during which the window keeps the key focus while the keyboard
// popup opens.
constexpr double kReadOutFocusGuard = 0.2;

bool focusFlagArg(const CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value && value->getBool();
}

}  // namespace

CString CReadOutAlt::cursorTimerName() const {
    CView* rootView = getRootView();
    return rootView ? rootView->resolvePath(CString(".window-renderer.cursor-timer")) : CString();
}

// ---- Focus ----

CError* CReadOutAlt::onFocus(CAttrMap& args) {
    mFocusText = mEditText;
    mIsFocused = 1;
    mValueHeld = 0;
    const bool isTab = focusFlagArg(args, "is-tab");
    if (mIsSelectAllOnFocus || isTab) {
        const std::int32_t length = mEditText.length();
        setCursor(length, 0, length, false);
        if (!isTab) mClickGuard = 1;
    }
    mLiveHistory.states.clear();
    mLiveHistory.index = -1;
    mHistoryStartPending = 1;
    invalidate();

    const CString timer = cursorTimerName();
    if (!timer.isEmpty()) listenObject(timer, CString("tick"), CString("cursor-timer"));

    if (mIsVirtualKeyboardAllowed && isKeyboardShown()) {
        mKeyboardPending = 1;
        // The window keeps the focus that opening the popup takes away.
        if (CWindowRenderer* window = getWindow()) window->setFocusGuardTime(getTime() + kReadOutFocusGuard);
        if (CViewArea* area = getArea()) {
            area->setForceNotify(true);
            if (area->solver()) area->solver()->queueGeometryUpdate(area);
        }
    }
    TRV_CHECK_CTX(runCommand(CString("focus"), &args), getFullName());
    return nullptr;
}

CError* CReadOutAlt::onBlur() {
    if (mIsVirtualKeyboardAllowed && isKeyboardShown()) {
        // Without arguments the toggle closes the popup the field opened.
        CAttrMap none;
        TRV_CHECK_CTX(runEvent(CString("popup-toggle"), none), getFullName());
    }
    mKeyboardPending = 0;
    mIsFocused = 0;
    invalidate();
    const CString timer = cursorTimerName();
    if (!timer.isEmpty()) unlistenObject(timer, CString("tick"));
    TRV_CHECK_CTX(runCommand(CString("blur"), nullptr), getFullName());
    setCursor(-1, -1, -1, false);
    TRV_CHECK_CTX(setAttributeRaw(CString("title"), mEditText, false), getFullName());

    if (mEditText == mFocusText) {
        // Unedited: the latest value of the parameter, nothing committed.
        if (mUIParam) TRV_CHECK_CTX(showValue(), getFullName());
        return nullptr;
    }
    const CString typed = mEditText;
    TRV_CHECK_CTX(commitEditText(), getFullName());
    mFocusText = mEditText;
    CAttrMap args;
    args.getOrCreate("text")->value.setText(typed);
    args.getOrCreate("paragraph-index")->value.setInt(0);
    args.getOrCreate("is-cancelled")->value.setInt(0);
    TRV_CHECK_CTX(fireEvent(CString("editbox-text-changed"), args, false), getFullName());
    return nullptr;
}

// ---- Mouse ----

CError* CReadOutAlt::onMouseEnter() {
    mIsHover = 1;
    invalidate();
    return nullptr;
}

CError* CReadOutAlt::onMouseExit() {
    mIsHover = 0;
    invalidate();
    return nullptr;
}

CError* CReadOutAlt::onMousePress(CAttrMap& args) {
    mIsPressed = 1;
    mUndoStepPending = 1;
    // The click that gave the focus with everything selected keeps it so.
    if (mClickGuard) return nullptr;
    if (focusFlagArg(args, "is-double-click")) {
        const std::int32_t length = mEditText.length();
        setCursor(length, 0, length, false);
        return nullptr;
    }
    const CAttrValue* x = args.findAttr("x");
    const std::int32_t hit = hitIndex(x ? x->getReal() : 0.0);
    setCursor(hit, hit, hit, false);
    return nullptr;
}

CError* CReadOutAlt::onMouseMove(CAttrMap& args) {
    if (!mIsFocused || !mIsPressed || mClickGuard) return nullptr;
    const CAttrValue* x = args.findAttr("x");
    const std::int32_t hit = hitIndex(x ? x->getReal() : 0.0);
    setCursor(hit, mSelAnchor, hit, false);
    return nullptr;
}

CError* CReadOutAlt::onMouseRelease(CAttrMap&) {
    mIsPressed = 0;
    mClickGuard = 0;
    return nullptr;
}

// ---- Clipboard ----

CError* CReadOutAlt::onCopy() {
    setClipboardText(mEditText);
    return nullptr;
}

CError* CReadOutAlt::onPaste() {
    CString text;
    getClipboardText(text);
    TRV_CHECK_CTX(setEditText(text), getFullName());
    setCursor(-1, -1, -1, false);
    TRV_CHECK_CTX(commitEditText(), getFullName());
    return nullptr;
}

// ---- On-screen keyboard ----

CError* CReadOutAlt::openVirtualKeyboard() {
    mKeyboardPending = 0;
    CObject* window = findWindowOf(this);
    if (!window) return nullptr;
    const CString tag = getAttrStr("virtual-keyboard-tag");
    // One keyboard per window: the one opened last goes first.
    const CString last = window->getAttrStr("last-virtual-keyboard");
    if (!last.isEmpty())
        if (CObject* previous = findObject(last))
            TRV_CHECK_CTX(previous->runEvent(CString("close-window")), getFullName());
    CAttrMap args;
    args.getOrCreate("popup-tag")->value.setText(tag);
    args.getOrCreate("is-popup-toggle-always-create")->value.setInt(1);
    args.getOrCreate("window-alignment")->value.setText(CString("bottom-local-center"));
    TRV_CHECK_CTX(runEvent(CString("popup-toggle"), args), getFullName());
    // A local popup is the view's own; a global one is kept by tag in the
    // top window's root view.
    CString opened = getLocalPopupName() ? *getLocalPopupName() : CString();
    if (opened.isEmpty())
        if (CView* top = getTopRootView())
            if (const CString* name = top->getPopupWindows().findValue(tag)) opened = *name;
    TRV_CHECK_CTX(window->setAttributeRaw(CString("last-virtual-keyboard"), opened, true), getFullName());
    return nullptr;
}

CError* CReadOutAlt::onVirtualKeyboardPress(CAttrMap& args) {
    return sendVirtualKeyPress(this, args);
}
