// The alternative readout's keys: typing under the accept and length rules,
// deleting characters and word parts, moving by character, word and to the
// ends, Shift selection, select-all, cut, copy and paste, the word-grained
// undo history, and the keys that leave the field or move along its tab
// group.

#include "Core/CAttrMap.h"
#include "Core/CClipboard.h"
#include "Core/CError.h"
#include "Core/CStringArray.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CReadOutAlt.h"

namespace {

// Logs a non-null error and destroys it here, so an edit whose setEditText fails still finishes
// moving the cursor instead of returning the error from the key handler.
void logKeysError(CError* error) {
    if (!error) return;
    CError::log(error);
    CError::destroy(error);
}

// False when the attribute is missing as well as when it is false.
bool keysFlagArg(const CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value && value->getBool();
}

// Expects low <= high; clampTo(7, 2, 5) gives 5 and clampTo(-1, 0, 5) gives 0.
std::int32_t clampTo(std::int32_t value, std::int32_t low, std::int32_t high) {
    return value < low ? low : value > high ? high : value;
}

// The text with [start, end) replaced by ins.
CString spliced(const CString& text, std::int32_t start, std::int32_t end, const CString& ins) {
    // "abcd" with start 1, end 3 and ins "X" gives "aXd"; start == end inserts without removing
    // anything.
    CString out = text.substring(0, start);
    out.append(ins);
    out.append(text.substring(end));
    return out;
}

}  // namespace

// ---- Keys ----

CError* CReadOutAlt::onKeyPress(CAttrMap& args) {
    const CAttrValue* keycode = args.findAttr("keycode");
    const std::int32_t code = keycode ? keycode->getInt() : 0;
    // A missing keycode reads as 0, so it is ignored like any code below 1.
    if (code < 1) return nullptr;
    const bool shift = keysFlagArg(args, "is-shift");
    const bool ctrl = keysFlagArg(args, "is-ctrl");

    // The first key after the focus records where Escape returns to.
    if (mHistoryStartPending) {
        mHistoryStartPending = 0;
        // The pushed state holds the text as it was at the focus; mSavedHistory keeps that
        // one-state history for Escape even after typing changes mLiveHistory.
        pushUndoState();
        copyHistory(mSavedHistory, mLiveHistory);
    }

    const std::int32_t length = mEditText.length();
    // Codes 1 to kMaxCharCode are typed characters; every other code goes to the control keys
    // below.
    if (code <= static_cast<std::int32_t>(kMaxCharCode)) {
        // The limit applies only when mMaxLength >= 1 and checks the whole length, so at full
        // length a character is refused even when it would replace a selection.
        if (mMaxLength >= 1 && length >= mMaxLength) return nullptr;
        const char32_t c = static_cast<char32_t>(code);
        // An empty accept set admits every character.
        if (!mAcceptChars.isEmpty() && !mAcceptChars.contains(c)) return nullptr;
        const bool breaks = mWordBreakChars.findChar(c) >= 0;
        // A break character marks a step pending but inserts with startsWord false, so the next
        // non-break character opens the undo state: typing "ab cd" records "ab " before the "c",
        // and one undo returns to "ab ".
        if (breaks) mUndoStepPending = 1;
        CString ins;
        appendCode(ins, c);
        insertText(ins, !breaks);
        return nullptr;
    }

    const bool selection = hasSelection();
    // The anchor lies after the end when the selection was made leftwards; lo and hi only matter
    // when selection is true.
    const std::int32_t lo = mSelAnchor < mSelEnd ? mSelAnchor : mSelEnd;
    const std::int32_t hi = mSelAnchor < mSelEnd ? mSelEnd : mSelAnchor;
    std::int32_t target = -1;
    bool hasTarget = false;

    switch (code) {
        case CTextWrapper::kKeyEscape:
            // The saved one-state history plus stepUndo(-1) brings back the text of the first key;
            // stepUndo first pushes the current text, then skips states equal to it, and onBlur
            // then sees the focus text and commits nothing.
            restoreUndoHistory();
            stepUndo(-1);
            TRV_CHECK_CTX(endEditing(), getFullName());
            return nullptr;
        case CTextWrapper::kKeyDelete:
        case CTextWrapper::kKeyBackspace:
            if (selection) {
                // Removing a selection is an undo step of its own; the cursor lands on lo with no
                // selection.
                pushUndoState();
                mUndoStepPending = 1;
                logKeysError(setEditText(spliced(mEditText, lo, hi, CString())));
                setCursor(lo, -1, -1, false);
            } else if (code == CTextWrapper::kKeyDelete) {
                // Without a cursor the deletion acts at the end (nothing to
                // delete); it never ends before the cursor.
                const std::int32_t at = mCursorPos < 0 ? length : mCursorPos;
                std::int32_t end = at + 1;
                if (ctrl) {
                    pushUndoState();
                    mUndoStepPending = 1;
                    // Ctrl+Delete removes up to the next word start: in "ab cd" with the cursor at
                    // 0, findWordStop(1, 1) is 3, leaving "cd" and the cursor at 0.
                    end = findWordStop(at + 1, 1);
                }
                end = clampTo(end, at, length);
                logKeysError(setEditText(spliced(mEditText, at, end, CString())));
            } else if (mCursorPos > 0) {
                std::int32_t start = mCursorPos - 1;
                if (ctrl) {
                    pushUndoState();
                    mUndoStepPending = 1;
                    // In "ab cd" with the cursor at 5, findWordStop(4, -1) is 3, so "cd" goes and
                    // the cursor moves to 3.
                    start = findWordStop(mCursorPos - 1, -1);
                }
                start = clampTo(start, 0, mCursorPos);
                logKeysError(setEditText(spliced(mEditText, start, mCursorPos, CString())));
                setCursor(start, -1, -1, false);
            }
            return nullptr;
        case CTextWrapper::kKeyTab:
            TRV_CHECK_CTX(moveTabFocus(shift), getFullName());
            return nullptr;
        case CTextWrapper::kKeyReturn:
            TRV_CHECK_CTX(endEditing(), getFullName());
            return nullptr;
        case CTextWrapper::kKeyHome:
        // The field has one line, so the page and vertical keys act as Home and End.
        case CTextWrapper::kKeyPageUp:
        case CTextWrapper::kKeyUp:
            target = 0;
            hasTarget = true;
            break;
        case CTextWrapper::kKeyEnd:
        case CTextWrapper::kKeyPageDown:
        case CTextWrapper::kKeyDown:
            target = length;
            hasTarget = true;
            break;
        case CTextWrapper::kKeyLeft:
        case CTextWrapper::kKeyRight: {
            const bool left = code == CTextWrapper::kKeyLeft;
            // Without Shift an existing selection collapses to the side the arrow points to
            // instead of moving by a character.
            if (!shift && selection) {
                target = left ? lo : hi;
            } else {
                const std::int32_t step = left ? -1 : 1;
                // Without a cursor (-1) Right gives 0 and Left gives -2, which the clamp below
                // turns into 0.
                target = ctrl ? findWordStop(mCursorPos, step) : mCursorPos + step;
            }
            target = clampTo(target, 0, length);
            hasTarget = true;
            break;
        }
        case CTextWrapper::kKeySelectAll:
            // Select-all puts the cursor at the end with the anchor at 0, as onFocus does.
            setCursor(length, 0, length, false);
            return nullptr;
        case CTextWrapper::kKeyCut:
        case CTextWrapper::kKeyCopy:
            if (selection) {
                setClipboardText(mEditText.substring(lo, hi - lo));
                if (code == CTextWrapper::kKeyCut) {
                    mUndoStepPending = 1;
                    // Cut removes the copied selection by inserting an empty text over it as a new
                    // undo step.
                    insertText(CString(), true);
                }
            }
            return nullptr;
        case CTextWrapper::kKeyPaste: {
            CString clip;
            getClipboardText(clip);
            // Unlike onPaste, this filtered insert only edits the text at the cursor or selection;
            // nothing is committed until the field is left.
            const CString t = filterText(clip);
            if (!t.isEmpty()) {
                mUndoStepPending = 1;
                insertText(t, true);
            }
            return nullptr;
        }
        case CTextWrapper::kKeyUndo:
            stepUndo(-1);
            return nullptr;
        case CTextWrapper::kKeyRedo:
            stepUndo(1);
            return nullptr;
        default:
            return nullptr;
    }
    if (hasTarget) moveCursorTo(target, shift);
    return nullptr;
}

void CReadOutAlt::insertText(const CString& ins, bool startsWord) {
    // A new undo state starts only when a word begins while a step is pending, which is what makes
    // the history word-grained.
    if (startsWord && mUndoStepPending) {
        mUndoStepPending = 0;
        pushUndoState();
    }
    if (hasSelection()) {
        const std::int32_t lo = mSelAnchor < mSelEnd ? mSelAnchor : mSelEnd;
        const std::int32_t hi = mSelAnchor < mSelEnd ? mSelEnd : mSelAnchor;
        logKeysError(setEditText(spliced(mEditText, lo, hi, ins)));
        const std::int32_t cursor = clampPos(lo + ins.length());
        // mCursorShown and mCursorHold are set only when the position really changes.
        if (cursor != mCursorPos) mCursorShown = mCursorHold = 1;
        mCursorPos = cursor;
        mSelAnchor = mSelEnd = -1;
        updateCursorRect(false);
        updateSelectionRect();
        return;
    }
    // Without a cursor the text goes to the end.
    const std::int32_t at = mCursorPos < 0 ? mEditText.length() : mCursorPos;
    logKeysError(setEditText(spliced(mEditText, at, at, ins)));
    if (mCursorPos < 0) mCursorPos = at;
    setCursor(at + ins.length(), -1, -1, true);
}

void CReadOutAlt::moveCursorTo(std::int32_t target, bool shift) {
    std::int32_t anchor = -1;
    std::int32_t end = -1;
    if (shift) {
        // With Shift the anchor stays at the existing selection's anchor, or at the cursor when
        // there is none, and the end follows the target; without Shift both stay -1 and the
        // selection goes.
        anchor = hasSelection() ? mSelAnchor : mCursorPos;
        end = target;
    }
    const std::int32_t cursor = clampPos(target);
    if (cursor != mCursorPos) mCursorShown = mCursorHold = 1;
    mCursorPos = cursor;
    mSelAnchor = clampPos(anchor);
    mSelEnd = clampPos(end);
    updateCursorRect(false);
    updateSelectionRect();
}

// ---- Undo ----

void CReadOutAlt::pushUndoState() {
    CUndoHistory& h = mLiveHistory;
    // setCount drops the redo tail beyond the new index, so a new edit after undo discards what
    // could have been redone.
    ++h.index;
    h.states.setCount(h.index + 1);
    CUndoState& state = h.states[h.index];
    state.cursor = mCursorPos;
    state.text = mEditText;
    // The oldest state goes first.
    while (h.states.count() > kMaxUndoStates) {
        h.states.remove(0);
        --h.index;
    }
}

void CReadOutAlt::copyHistory(CUndoHistory& to, const CUndoHistory& from) {
    to.states = from.states;
    to.index = from.index;
}

void CReadOutAlt::restoreUndoHistory() { copyHistory(mLiveHistory, mSavedHistory); }

void CReadOutAlt::stepUndo(std::int32_t direction) {
    CUndoHistory& h = mLiveHistory;
    // Undo from the newest state first saves the current text, so redo can come back to it.
    if (direction < 0 && h.index == h.states.count() - 1) pushUndoState();
    std::int32_t n = h.index + direction;
    while (n >= 0 && n < h.states.count() && h.states[n].text == mEditText) n += direction;
    if (n < 0 || n >= h.states.count()) return;
    logKeysError(setEditText(h.states[n].text));
    const std::int32_t cursor = clampPos(h.states[n].cursor);
    if (cursor != mCursorPos) mCursorShown = mCursorHold = 1;
    mCursorPos = cursor;
    mSelAnchor = mSelEnd = -1;
    updateCursorRect(false);
    updateSelectionRect();
    h.index = n;
}

std::int32_t CReadOutAlt::findWordStop(std::int32_t p, std::int32_t d) const {
    // The word starts in ascending order.
    CArray<std::int32_t> starts;
    const std::int32_t length = mEditText.length();
    bool inWord = false;
    // A word start is each non-break character after a break or at the text start: "ab  cd" gives
    // 0 and 4.
    for (std::int32_t i = 0; i < length; ++i) {
        const bool breaks = mWordBreakChars.findChar(mEditText.charAt(i)) >= 0;
        if (!breaks && !inWord) starts.add(i);
        inWord = !breaks;
    }
    std::int32_t k = -1;
    while (k + 1 < starts.count() && starts[k + 1] <= p) ++k;
    if (k < 0) {
        // Before the first word: back to 0, forward to that word.
        if (d < 0) return 0;
        return starts.count() > 0 ? starts[0] : length;
    }
    if (d < 0) {
        // Backward goes to the start of the word p is inside, or to the previous word start (0
        // before the first) when p already is a start.
        if (starts[k] < p) return starts[k];
        return k > 0 ? starts[k - 1] : 0;
    }
    // Forward goes to the next word start, or to the end after the last word.
    return k + 1 < starts.count() ? starts[k + 1] : length;
}

// ---- Leaving ----

CError* CReadOutAlt::moveTabFocus(bool backward) {
    // Tab does nothing without a tab group, its value list, or this field's full name in that
    // list.
    if (mTabGroupPath.isEmpty()) return nullptr;
    CView* rootView = getRootView();
    auto* list = rootView ? dynamic_cast<CValueList*>(rootView->findObject(mTabGroupPath)) : nullptr;
    if (!list) return nullptr;
    const CStringArray& items = list->getItems();
    std::int32_t i = items.indexOf(getFullName());
    if (i < 0) return nullptr;
    const std::int32_t d = backward ? -1 : 1;
    const std::int32_t n = items.count();
    CView* target = nullptr;
    // The walk wraps around both ends and skips names that resolve to no view, this field, hidden
    // views and disabled ones; with no other usable readout the focus stays.
    for (std::int32_t step = 0; step < 2 * n && !target; ++step) {
        i += d;
        if (i < 0) i = n - 1;
        if (i >= n) i = 0;
        auto* candidate = dynamic_cast<CView*>(findObject(items[i]));
        if (!candidate || candidate == this) continue;
        const CViewArea* area = candidate->getArea();
        if (!area || !area->isEffectiveVisible() || candidate->isDisabledInChain()) continue;
        target = candidate;
    }
    if (!target) return nullptr;
    CObject* window = findWindowOf(this);
    if (!window) return nullptr;
    CAttrMap args;
    args.getOrCreate("key-focus-view")->value.setText(target->getFullName());
    // "is-tab" makes the target's onFocus select its whole text.
    args.getOrCreate("is-tab")->value.setInt(1);
    TRV_CHECK_CTX(window->runEvent(CString("change-key-focus"), args), getFullName());
    return nullptr;
}

CError* CReadOutAlt::endEditing() {
    // Clearing the guard set in onFocus for the keyboard popup lets the window take the focus away
    // at once.
    if (CWindowRenderer* window = getWindow()) window->setFocusGuardTime(0.0);
    TRV_CHECK_CTX(sendFocusLost(), getFullName());
    return nullptr;
}
