// Keys, mouse, paragraph selection and undo of CTextWrapper.

#include <cstdint>

#include "UI/CTextWrapper.h"
#include "UI/CTextWrapperOwner.h"

// ---- Undo ----

std::int32_t CTextWrapper::lineIndexOf(const CTextLine* line) {
    // Returns -1 for a null line. Otherwise it walks the line chain from the first line, counting
    // steps, so the result is the line's position across all paragraphs. It is -1 if the line is
    // not in the chain.
    if (!line) return -1;
    std::int32_t index = 0;
    for (const CTextLine* walk = getFirstLine(); walk; walk = walk->next, ++index)
        if (walk == line) return index;
    return -1;
}

// Stores the cursor and the chain index of the line under cursor.y rather than a y value, because
// y values are recomputed when the text is laid out again. It then replaces the stored texts with
// a copy of every paragraph's display text.
void CTextWrapper::takeSnapshot(CTextUndoStep& step) {
    step.cursor = cursor;
    step.cursorLine = lineIndexOf(lineAt(false, cursor.y));
    step.texts.clear();
    for (const CTextParagraph* paragraph : mParagraphs) step.texts.addCopy(paragraph->displayText);
}

// Compares text only and ignores the cursor. Steps with equal text therefore count as the same
// state, and undo and redo pass over them.
bool CTextWrapper::snapshotMatchesText(const CTextUndoStep& step) const {
    if (step.texts.count() != mParagraphs.count()) return false;
    for (std::int32_t i = 0; i < mParagraphs.count(); ++i)
        if (step.texts[i] != mParagraphs.at(i)->displayText) return false;
    return true;
}

void CTextWrapper::pushUndoStep() {
    // Keeps steps 0 through mUndoIndex. With mUndoIndex at -1 the list becomes empty.
    mUndoSteps.setCount(mUndoIndex + 1);  // later steps are dropped
    // At the limit the oldest step is dropped and the index moves down by one, so it still names
    // the same step. The new snapshot then goes at the end.
    if (mUndoSteps.count() >= kMaxUndoSteps) {
        mUndoSteps.remove(0);
        --mUndoIndex;
    }
    takeSnapshot(*mUndoSteps.addNew());
    mUndoIndex = mUndoSteps.count() - 1;
}

void CTextWrapper::restoreUndoStep() {
    // An index outside the list leaves the text and cursor untouched.
    if (mUndoIndex < 0 || mUndoIndex >= mUndoSteps.count()) return;
    const CTextUndoStep& step = *mUndoSteps.at(mUndoIndex);
    // The paragraphs are rebuilt from the stored texts. The layout is forced before the cursor
    // line is looked up, so the lines and their y values exist when the stored line index is
    // walked.
    clearParagraphs();
    for (const CString* text : step.texts) addParagraph(*text);
    ensureLayout();
    cursor = step.cursor;
    // Walks cursorLine steps from the first line. An index of -1, or one past the last line,
    // leaves line null and puts the cursor at y -1000.
    const CTextLine* line = step.cursorLine >= 0 ? getFirstLine() : nullptr;
    for (std::int32_t n = step.cursorLine; line && n > 0; --n) line = line->next;
    cursor.y = line ? line->y : -1000.0;
    // The selection collapses onto the restored cursor, so no stale range survives the restore.
    selectionAnchor = cursor;
    selectionEnd = cursor;
    updateSelectionRects();
    invalidateSelectionRects();
    if (mOwner) mOwner->invalidateTextView();
}

void CTextWrapper::undo() {
    if (mUndoIndex < 0) return;
    // Text changed since the step at the index was taken is recorded first,
    // so that redo can bring it back.
    if (!snapshotMatchesText(*mUndoSteps.at(mUndoIndex))) pushUndoStep();
    // Scans back past every step whose text equals the current text, so undo always changes the
    // text. For example, with steps A, B, B, index 2 and current text B, n goes 1 (skipped) and
    // then 0, and A is restored.
    std::int32_t n = mUndoIndex - 1;
    while (n >= 0 && snapshotMatchesText(*mUndoSteps.at(n))) --n;
    if (n < 0) return;
    mUndoIndex = n;
    restoreUndoStep();
}

void CTextWrapper::redo() {
    // After an edit that no step records, the later steps are out of date.
    if (mUndoIndex < 0 || !snapshotMatchesText(*mUndoSteps.at(mUndoIndex))) return;
    // Scans forward past steps equal to the current text. If every later step matches, nothing is
    // restored.
    std::int32_t n = mUndoIndex + 1;
    while (n < mUndoSteps.count() && snapshotMatchesText(*mUndoSteps.at(n))) ++n;
    if (n >= mUndoSteps.count()) return;
    mUndoIndex = n;
    restoreUndoStep();
}

// ---- Keys ----

void CTextWrapper::verticalMove(std::int32_t n) {
    // With no line under the cursor there is nothing to move from.
    CTextLine* line = lineAt(false, cursor.y);
    if (!line) return;
    // Moving up from the first line goes to its start, and moving down from the last line goes to
    // its end. Only the move between lines passes false and reuses cursor.preferredX, so the
    // column is kept over several vertical moves.
    if (n < 0 && !line->previous) {
        setPosFromX(line, cursor, true, true, 0.0);
    } else if (n > 0 && !line->next) {
        setPosFromX(line, cursor, true, true, mWidth);
    } else {
        setPosFromX(moveLines(line, n), cursor, true, false, cursor.preferredX);
    }
}

// Any key shows the caret and skips the next blink. finish is cleared here and only Escape sets
// it. Codes below 1 and read-only wrappers are ignored, and typed characters must pass
// isCharAccepted.
void CTextWrapper::handleKey(std::int32_t code, bool command, bool shift, bool& finish) {
    cursorVisible = true;
    skipNextBlink = true;
    finish = false;
    if (code < 1 || readOnly) return;
    if (code <= kLastTypedChar && !isCharAccepted(code)) return;
    CTextLine* line = lineAt(false, cursor.y);
    if (!line) return;
    // Undo and redo return before the selection is touched.
    if (code == kKeyUndo) {
        undo();
        return;
    }
    if (code == kKeyRedo) {
        redo();
        return;
    }
    if (selectionAnchor == selectionEnd) collapseSelection(true);

    if (code <= kLastTypedChar) {
        // Among typed characters only a space takes an undo step, and it is taken before the space
        // goes in. A run of typed letters is therefore undone as one piece.
        if (code == ' ') pushUndoStep();
        deleteSelection(false);
        insertChar(code, true);
        collapseSelection(true);
        return;
    }

    bool moved = false;
    switch (code) {
        case kKeyEscape:
            cancelled = true;
            finish = true;
            collapseSelection(true);
            break;
        case kKeyDelete:
        case kKeyBackspace: {
            // Delete works forward and Backspace backward. With command held, the count is the
            // distance to the next word boundary from wordDistance.
            const std::int32_t direction = code == kKeyDelete ? 1 : -1;
            pushUndoStep();
            // Characters are deleted only when nothing is selected. Otherwise the whole selection
            // is deleted and the distance is not used.
            if (selectionAnchor == selectionEnd)
                deleteChars(cursor, command ? wordDistance(cursor, direction) : direction);
            else
                deleteSelection(false);
            break;
        }
        case kKeyTab:
            deleteSelection(true);
            // Tab inserts four spaces, not a tab character.
            insertText(CString("    "), true);
            collapseSelection(true);
            break;
        case kKeyReturn:
            deleteSelection(true);
            // Command+Return puts a newline inside the paragraph, while Return alone splits it
            // into two paragraphs.
            if (command) insertChar('\n', true);
            else splitParagraph();
            collapseSelection(true);
            break;
        case kKeyHome:
        case kKeyEnd: {
            CTextLine* target = line;
            // With command, Home and End go to the first or last line of the whole text instead of
            // the current line.
            if (command) {
                target = getFirstLine();
                if (code == kKeyEnd)
                    while (target && target->next) target = target->next;
            }
            setPosFromX(target, cursor, true, true, code == kKeyHome ? 0.0 : mWidth);
            moved = true;
            break;
        }
        case kKeyPageUp:
        case kKeyPageDown:
            // Page keys move ten lines through the same path as the arrow keys.
            verticalMove(code == kKeyPageUp ? -10 : 10);
            moved = true;
            break;
        case kKeyLeft:
        case kKeyRight: {
            std::int32_t d = code == kKeyLeft ? -1 : 1;
            // setPos takes the target character index cursor.charIndex + d within the cursor's
            // paragraph. The last argument is true for leftward moves.
            if (command) d = wordDistance(cursor, d);
            setPos(static_cast<std::int32_t>(line->paragraph), static_cast<std::int32_t>(cursor.charIndex) + d, cursor,
                   true, true, d < 0);
            cursorVisible = true;
            moved = true;
            break;
        }
        case kKeyUp:
        case kKeyDown:
            verticalMove(code == kKeyUp ? -1 : 1);
            moved = true;
            break;
        case kKeySelectAll:
            selectAll(true);
            break;
        case kKeyCut:
            // Cut copies first, so the deleted text is already on the clipboard.
            copy();
            deleteSelection(true);
            break;
        case kKeyCopy:
            copy();
            break;
        case kKeyPaste:
            deleteSelection(true);
            paste();
            // After a paste the whole view is repainted, not only the changed lines.
            if (mOwner) mOwner->invalidateTextView();
            break;
        default:
            break;
    }
    // Only movement keys get here with moved set. Shift extends the selection to the new cursor;
    // otherwise the selection collapses.
    if (moved) {
        if (shift) setSelectionEnd(cursor);
        else collapseSelection(true);
    }
}

// ---- Mouse and paragraphs ----

void CTextWrapper::mouseDown(bool doubleClick, double x, double y) {
    // Clicks outside any line, on a disabled paragraph, or in a read-only wrapper do nothing.
    const CTextLine* line = lineAt(false, y);
    if (!line || getParagraph(static_cast<std::int32_t>(line->paragraph)).disabled || readOnly) return;
    // A double click selects everything. A single click places the cursor at x and collapses the
    // selection. With holdSelectAll set, everything is selected after either.
    if (doubleClick) {
        selectAll(true);
    } else {
        setPosFromX(line, cursor, true, true, x);
        collapseSelection(true);
    }
    if (holdSelectAll) selectAll(true);
}

void CTextWrapper::mouseMove(bool dragging, double x, double y) {
    const CTextLine* line = lineAt(false, y);
    if (hoverable) {
        std::int32_t hovered = -1;
        // A paragraph counts as hovered only when x lies within 0 to mWidth and the paragraph is
        // enabled; otherwise the value is -1.
        if (line && x >= 0.0 && x <= mWidth && !getParagraph(static_cast<std::int32_t>(line->paragraph)).disabled)
            hovered = static_cast<std::int32_t>(line->paragraph);
        if (hovered != hoveredParagraph) {
            const std::int32_t old = hoveredParagraph;
            hoveredParagraph = hovered;
            // Both the old and the new hovered paragraph are repainted, and either may be -1.
            invalidateParagraph(old);
            invalidateParagraph(hovered);
        }
    }
    // Dragging moves a copy of the cursor, so the cursor stays where the press put it and only the
    // selection end follows the mouse.
    if (dragging && !holdSelectAll && line) {
        CTextPos end = cursor;
        setPosFromX(line, end, false, true, x);
        setSelectionEnd(end);
    }
}

void CTextWrapper::clickParagraph(double y) {
    const CTextLine* line = lineAt(false, y);
    if (!line) return;
    const std::int32_t index = static_cast<std::int32_t>(line->paragraph);
    if (getParagraph(index).disabled) return;
    // Rule paragraphs are never selected. holdSelectAll is cleared on the first click, which then
    // selects everything once.
    if (!isRuleParagraph(index)) selectParagraph(index);
    if (holdSelectAll) {
        holdSelectAll = false;
        selectAll(true);
    }
}

bool CTextWrapper::isDisabledAt(double y) {
    const CTextLine* line = lineAt(false, y);
    // A y with no line under it counts as disabled.
    return !line || getParagraph(static_cast<std::int32_t>(line->paragraph)).disabled;
}

bool CTextWrapper::selectParagraph(std::int32_t index) {
    std::int32_t target = index;
    // A disabled paragraph cannot become selected. The current selection is kept if its paragraph
    // is enabled; otherwise the selection becomes -1.
    const CTextParagraph* paragraph = paragraphAt(index);
    if (paragraph && paragraph->disabled) {
        const CTextParagraph* current = paragraphAt(selectedParagraph);
        target = current && !current->disabled ? selectedParagraph : -1;
    }
    // Returns false when selection is off or nothing would change. Otherwise both the old and the
    // new paragraph are repainted and true is returned.
    if (!selectable || target == selectedParagraph) return false;
    invalidateParagraph(selectedParagraph);
    selectedParagraph = target;
    invalidateParagraph(target);
    return true;
}
