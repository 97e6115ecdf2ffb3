// The text view's key focus (focus and blur, the cursor's blink, the copy
// of the whole text) and the life of an in-place paragraph edit: the
// request, the box's end on its owner, and its removal.

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CLog.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CWindowRenderer.h"

namespace {

const char* const kCursorTimerPath = ".window-renderer.cursor-timer";
const char* const kEditBoxTextChanged = "editbox-text-changed";

// How long after the keyboard opens the window ignores losing its focus.
constexpr double kKeyboardFocusGuard = 0.2;

bool boolArg(const CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value && value->getBool();
}

}  // namespace

// ---- Focus ----

CError* CTextView::onFocus(CAttrMap& args) {
    if (!mTextWrapper) return nullptr;
    mIsFocused = true;
    mTextBeforeFocus =
        mTextWrapper->getParagraphCount() > 0 ? mTextWrapper->getParagraph(0).displayText : CString();

    if (CView* root = getRootView())
        listenObject(root->resolvePath(CString(kCursorTimerPath)), CString("tick"), CString("cursor-timer"));
    TRV_CHECK_CTX(updateLayout(), getFullName());

    // Reached by Tab, the whole text starts selected.
    mTextWrapper->showCursor(mIsSelectAllOnFocus || boolArg(args, "is-tab"), mIsSelectAllOnFocus);

    if (isVirtualKeyboardWanted()) {
        mIsVirtualKeyboardPending = true;
        // The keyboard's own window takes the focus from the window for a
        // moment: that loss is ignored.
        if (CWindowRenderer* window = getWindow()) window->setFocusGuardTime(getTime() + kKeyboardFocusGuard);
        if (CViewArea* area = getArea()) {
            area->setForceNotify(true);
            area->solver()->queueGeometryUpdate(area);
        }
    }
    TRV_CHECK_CTX(runCommands("focus", &args), getFullName());
    return nullptr;
}

CError* CTextView::onBlur() {
    if (!mTextWrapper) return nullptr;
    if (isVirtualKeyboardWanted()) TRV_CHECK_CTX(runEvent(CString("popup-toggle")), getFullName());

    mIsFocused = false;
    mTextWrapper->hideCursor();
    if (CView* root = getRootView()) unlistenObject(root->resolvePath(CString(kCursorTimerPath)), CString("tick"));

    const bool cancelled = mTextWrapper->cancelled;
    bool gone = false;
    TRV_CHECK_CTX(runCommands("blur", nullptr, &gone), getFullName());
    if (gone) return nullptr;

    if (cancelled) {
        // The text before the edit comes back; it is the user's text, set
        // as it is.
        TRV_CHECK_CTX(setAttributeRaw(CString("title"), mTextBeforeFocus, true), getFullName());
    } else {
        TRV_CHECK_CTX(onTextChanged(), getFullName());
    }

    CAttrMap args;
    args.getOrCreate("text")->value.setText(
        mTextWrapper->getParagraphCount() > 0 ? mTextWrapper->getParagraph(0).displayText : CString());
    args.getOrCreate("paragraph-index")->value.setInt(getAttrInt("paragraph-index"));
    args.getOrCreate("is-cancelled")->value.setInt(cancelled ? 1 : 0);
    TRV_CHECK_CTX(fireEvent(CString(kEditBoxTextChanged), args, false), getFullName());
    return nullptr;
}

CError* CTextView::changeKeyFocus(const CString& viewName, bool isTab) {
    CObject* window = findWindowObject();
    if (!window) return nullptr;
    CAttrMap args;
    args.getOrCreate("key-focus-view")->value.setText(viewName);
    args.getOrCreate("is-tab")->value.setInt(isTab ? 1 : 0);
    TRV_CHECK_CTX(window->runEvent(CString("change-key-focus"), args), getFullName());
    return nullptr;
}

CError* CTextView::releaseKeyFocus() {
    if (CWindowRenderer* window = getWindow()) window->setFocusGuardTime(0.0);
    TRV_CHECK_CTX(sendFocusLost(), getFullName());
    return nullptr;
}

CError* CTextView::onCursorTimer() {
    if (mTextWrapper) mTextWrapper->blinkCursor();
    return nullptr;
}

CError* CTextView::onCopy() {
    if (!mTextWrapper) return nullptr;
    mTextWrapper->selectAll(false);
    mTextWrapper->copy();
    mTextWrapper->collapseSelection(true);
    return nullptr;
}

CError* CTextView::onTextChanged() {
    TRV_CHECK_CTX(fireEvent(CString("text-changed"), false), getFullName());
    return nullptr;
}

CError* CTextView::runCommands(const char* eventName, CAttrMap* args, bool* gone) {
    bool viewGone = false;
    CError* error = runCommandUntilGone(CString(eventName), args, viewGone);
    if (gone) *gone = viewGone;
    if (error) return viewGone ? TRV_FRAME(error) : TRV_FRAME_CTX(error, getFullName());
    return nullptr;
}

// ---- Paragraph edits ----

CError* CTextView::beginParagraphEdit(std::int32_t paragraph, bool checkRename) {
    const CString& renameEvent = getAttrStr("editbox-can-rename-event");
    if (checkRename && !renameEvent.isEmpty()) {
        // The target decides, and asks again without the check when the
        // paragraph may be edited.
        const CString& targetName = getAttrStr("editbox-can-rename-target");
        CObject* target = targetName.isEmpty() ? nullptr : findObject(targetName);
        if (target) TRV_CHECK_CTX(target->runEvent(CString(renameEvent)), getFullName());
        return nullptr;
    }
    mRequestedEditParagraph = paragraph;
    mIsEditBoxPending = true;
    queueTextGeometryUpdate();
    return nullptr;
}

void CTextView::closeEditBox() {
    if (!mEditBoxName.isEmpty()) {
        if (CObject* box = findObject(mEditBoxName)) {
            unlistenObject(mEditBoxName + ".readout", CString(kEditBoxTextChanged));
            box->releaseBridged();
        }
    }
    mEditBoxName = CString();
    mEditedParagraph = -1;
    invalidate();
    CError::logAndDestroy(fireEvent(CString("editbox-hidden"), false));
}

void CTextView::dropEditTimer(bool bridged) {
    if (!mEditTimer) return;
    CObject* timer = mEditTimer;
    mEditTimer = nullptr;
    unlistenObject(timer->getFullName(), CString("tick"));
    if (bridged)
        timer->releaseBridged();
    else
        CObject::destroy(timer);
}

CError* CTextView::onEditboxTimer() {
    // Its own tick asks: the timer goes after the event.
    dropEditTimer(true);
    TRV_CHECK_CTX(beginParagraphEdit(-1, true), getFullName());
    return nullptr;
}

CError* CTextView::onEditboxTextChanged(CAttrMap& args) {
    if (!mTextWrapper) return nullptr;
    // The release that may follow the end of the edit starts no other.
    mIgnoreNextRelease = true;
    closeEditBox();
    if (boolArg(args, "is-cancelled")) return nullptr;

    const CAttrValue* textArg = args.findAttr("text");
    CString text = textArg ? textArg->getText() : CString();
    if (text.isEmpty()) text = getAttrStr("editbox-empty-value");
    // The paragraph the box was opened on: a list renamed by a double click
    // edits the row it was opened on, not its first one. A view edited on a
    // single click only ever edits its first paragraph.
    std::int32_t paragraph = 0;
    if (!mIsEditBoxOnSingleClick) {
        const CAttrValue* index = args.findAttr("paragraph-index");
        paragraph = index ? index->getInt() : 0;
    }
    // An edit that leaves the paragraph's text and state as they were
    // changes nothing (typing the shown name over a disabled one enables it).
    if (!mTextWrapper->updateParagraphText(paragraph, text)) return nullptr;
    TRV_CHECK_CTX(updateCompactSize(), getFullName());
    TRV_CHECK_CTX(onTextChanged(), getFullName());
    invalidate();
    TRV_CHECK_CTX(requestScrollerUpdate(), getFullName());

    CAttrMap changed;
    changed.getOrCreate("paragraph-index")->value.setInt(paragraph);
    TRV_CHECK_CTX(fireEvent(CString("paragraph-text-changed"), changed, false), getFullName());
    return nullptr;
}

// ---- What the view-area update opens ----

CError* CTextView::openPendingPopups() {
    if (mIsEditBoxPending) {
        mIsEditBoxPending = false;
        // This runs inside the layout pass, whose errors nobody sees: a box
        // that cannot be made is reported in the log, and the layout goes on.
        if (CError* error = openEditBox()) {
            logFormat(getFullName(), "Unable to open the edit box");
            CError::logAndDestroy(error);
        }
    }
    if (mIsVirtualKeyboardPending) TRV_CHECK_CTX(openVirtualKeyboard(), getFullName());
    return nullptr;
}
