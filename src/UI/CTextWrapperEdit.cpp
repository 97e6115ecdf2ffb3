// Cursor, selection, positions and text changes of CTextWrapper.

#include <algorithm>
#include <cstdint>

#include "Core/CClipboard.h"
#include "UI/CTextWrapper.h"
#include "UI/CTextWrapperOwner.h"

namespace {

// A one-character text, narrow when the character allows it.
CString charText(std::int32_t c) {
    // Codes 0 to 255 become one narrow char; any other value, negatives included, goes through a
    // two-element UTF-32 buffer whose trailing 0 ends the string.
    if (c >= 0 && c < 256) {
        CString text;
        text.appendChar(static_cast<char>(c));
        return text;
    }
    const char32_t wide[2] = {static_cast<char32_t>(c), 0};
    return CString(wide);
}

}  // namespace

// ---- Invalidation ----

void CTextWrapper::invalidateRects(const double (*rects)[4], int count) {
    // Without an owner nothing is refreshed or invalidated. Rectangles narrower or shorter than
    // 1e-5 are skipped, so the zeroed slots of selectionRects cause no redraw.
    if (!mOwner) return;
    mOwner->refreshTextHighlights();
    for (int i = 0; i < count; ++i)
        if (rects[i][2] >= 1e-5 && rects[i][3] >= 1e-5)
            mOwner->invalidateTextRect(rects[i][0], rects[i][1], rects[i][2], rects[i][3]);
}

void CTextWrapper::invalidateCaretAt(const CTextPos& pos) {
    // A position whose y finds no line (the -1 and -1000 cases) invalidates nothing; otherwise the
    // caret is a strip 2 units wide over its line's placed height.
    const CTextLine* line = lineAt(false, pos.y);
    if (!line) return;
    const double rect[1][4] = {{pos.x, line->y, 2.0, line->placedHeight}};
    invalidateRects(rect, 1);
}

void CTextWrapper::invalidateSelectionRects() {
    invalidateRects(selectionRects, 3);
}

void CTextWrapper::invalidateParagraph(std::int32_t index) {
    // The rectangle reaches 4 units past each side and 1 below the paragraph; an index outside the
    // list uses the empty paragraph's y and height.
    const CTextParagraph& paragraph = getParagraph(index);
    const double rect[1][4] = {{-4.0, paragraph.y, mWidth + 8.0, paragraph.height + 1.0}};
    invalidateRects(rect, 1);
}

// ---- Cursor and selection ----

void CTextWrapper::showCursor(bool selectAllText, bool holdSelectAllText) {
    cursorVisible = true;
    // Skipping the next blink keeps a freshly shown caret from being hidden by the very next timer
    // tick.
    skipNextBlink = true;
    cancelled = false;
    invalidateCaretAt(cursor);
    // Read-only text never gets the select-all.
    if (selectAllText && !readOnly) {
        holdSelectAll = holdSelectAllText;
        selectAll(true);
    }
}

void CTextWrapper::hideCursor() {
    cursorVisible = false;
    skipNextBlink = false;
    // The old caret is invalidated before the reset; afterwards the cursor has y -1, so
    // collapseSelection gives anchor and end that same lineless position and all-zero rectangles.
    invalidateCaretAt(cursor);
    cursor = CTextPos();
    collapseSelection(true);
}

void CTextWrapper::blinkCursor() {
    // A skipped tick only clears the flag; visibility toggles from the following tick on.
    if (skipNextBlink) {
        skipNextBlink = false;
        return;
    }
    cursorVisible = !cursorVisible;
    invalidateCaretAt(cursor);
}

void CTextWrapper::collapseSelection(bool invalidateOld) {
    // The new rectangles are always zero because anchor and end both equal the cursor, so the
    // second invalidation draws nothing but still asks the owner to refresh its highlights.
    if (invalidateOld) invalidateSelectionRects();
    selectionAnchor = cursor;
    selectionEnd = cursor;
    updateSelectionRects();
    invalidateSelectionRects();
}

void CTextWrapper::setSelectionEnd(const CTextPos& pos) {
    // Invalidating before and after the change redraws both the area the selection leaves and the
    // area it gains.
    invalidateSelectionRects();
    selectionEnd = pos;
    updateSelectionRects();
    invalidateSelectionRects();
}

void CTextWrapper::selectAll(bool moveCursor) {
    if (moveCursor) {
        // The cursor goes to the end of the first line of the text (looked
        // up by y 0 it would be missed whenever the line sits below its
        // slot's top or the text is centred).
        CTextPos end = cursor;
        // An x of 9999 lies past any line narrower than that, so setPosFromX walks every character
        // and puts the cursor after the line's last character.
        setPosFromX(getFirstLine(), end, false, true, 9999.0);
        if (end != cursor) {
            invalidateCaretAt(cursor);
            cursor = end;
            invalidateCaretAt(cursor);
        }
        collapseSelection(true);
    }
    invalidateSelectionRects();
    // Anchor at the start of paragraph 0, end after the last paragraph's display text; with no
    // paragraphs last is -1 and normalisePos makes both (0, 0).
    setPos(0, 0, selectionAnchor, false, false, false);
    const std::int32_t last = mParagraphs.count() - 1;
    setPos(last, getParagraph(last).displayText.length(), selectionEnd, false, false, false);
    updateSelectionRects();
    invalidateSelectionRects();
}

void CTextWrapper::refreshCursor() {
    // Re-derives the cursor's y and x from its paragraph and character after a layout change; a
    // cursor whose y finds no line is left as it is.
    const std::int32_t paragraph = paragraphOf(cursor);
    if (paragraph < 0) return;
    setPos(paragraph, static_cast<std::int32_t>(cursor.charIndex), cursor, true, true, false);
}

void CTextWrapper::updateSelectionRects() {
    // All three rectangles are cleared first, so read-only text, a missing line or an empty
    // selection leaves no highlight.
    for (auto& rect : selectionRects) rect[0] = rect[1] = rect[2] = rect[3] = 0.0;
    if (readOnly) return;
    const CTextLine* anchorLine = lineAt(false, selectionAnchor.y);
    const CTextLine* endLine = lineAt(false, selectionEnd.y);
    if (!anchorLine || !endLine || selectionAnchor == selectionEnd) return;
    const CTextPos* first = &selectionAnchor;
    const CTextPos* last = &selectionEnd;
    const CTextLine* firstLine = anchorLine;
    const CTextLine* lastLine = endLine;
    // Order is by paragraph, then character index, not by y, so a selection made backwards has its
    // ends swapped here.
    if (endLine->paragraph < anchorLine->paragraph ||
        (endLine->paragraph == anchorLine->paragraph && selectionEnd.charIndex < selectionAnchor.charIndex)) {
        std::swap(first, last);
        std::swap(firstLine, lastLine);
    }
    if (firstLine == lastLine) {
        // One line: the width runs from the first x to one unit past the last x.
        const double rect[4] = {first->x, firstLine->y, last->x - first->x + 1.0, firstLine->placedHeight};
        std::copy(rect, rect + 4, selectionRects[0]);
        return;
    }
    // Several lines: the first-line part runs from its x to the full width, the last-line part
    // from 0 to one unit past its x.
    const double rect1[4] = {first->x, firstLine->y, mWidth - first->x, firstLine->placedHeight};
    const double rect3[4] = {0.0, lastLine->y, last->x + 1.0, lastLine->placedHeight};
    std::copy(rect1, rect1 + 4, selectionRects[0]);
    std::copy(rect3, rect3 + 4, selectionRects[2]);
    // The middle block fills the gap between the bottom of the first line and the top of the last:
    // a first line at y 10 with height 20 and a last line at y 50 give top 30 and height 20.
    // Adjacent lines give height 0, which is stored but never invalidated; a negative height
    // leaves the block zero.
    const double top = firstLine->y + firstLine->placedHeight;
    const double height = lastLine->y - top;
    if (height >= 0.0) {
        const double rect2[4] = {0.0, top, mWidth, height};
        std::copy(rect2, rect2 + 4, selectionRects[1]);
    }
}

// ---- Positions ----

std::int32_t CTextWrapper::paragraphOf(const CTextPos& pos) {
    const CTextLine* line = lineAt(false, pos.y);
    return line ? static_cast<std::int32_t>(line->paragraph) : -1;
}

// Example with display lengths 3 and 5: (0, 6) exceeds 3, so 6 - 4 = 2 in paragraph 1; (1, -1)
// becomes -1 + 3 + 1 = 3 in paragraph 0. Carrying stops at the first paragraph's start and the
// last paragraph's end.
void CTextWrapper::normalisePos(std::int32_t& paragraph, std::int32_t& charIndex) const {
    const std::int32_t count = mParagraphs.count();
    // A negative paragraph or an empty list gives (0, 0) whatever the character; a paragraph past
    // the end gives the end of the last one.
    if (count == 0 || paragraph < 0) {
        paragraph = 0;
        charIndex = 0;
        return;
    }
    if (paragraph >= count) {
        paragraph = count - 1;
        charIndex = mParagraphs.at(paragraph)->displayText.length();
        return;
    }
    for (;;) {
        const std::int32_t length = mParagraphs.at(paragraph)->displayText.length();
        if (charIndex < 0) {
            if (paragraph == 0) {
                charIndex = 0;
                return;
            }
            --paragraph;
            charIndex += mParagraphs.at(paragraph)->displayText.length() + 1;
        } else if (charIndex > length) {
            if (paragraph == count - 1) {
                charIndex = length;
                return;
            }
            charIndex -= length + 1;
            ++paragraph;
        } else {
            return;
        }
    }
}

void CTextWrapper::orderPositions(std::int32_t& p1, std::int32_t& c1, std::int32_t& p2, std::int32_t& c2) const {
    // Both ends are normalised before comparing, so the carried or clamped values decide the
    // order.
    normalisePos(p1, c1);
    normalisePos(p2, c2);
    if (p2 < p1 || (p2 == p1 && c2 < c1)) {
        std::swap(p1, p2);
        std::swap(c1, c2);
    }
}

void CTextWrapper::setPos(std::int32_t paragraphIndex, std::int32_t charIndex, CTextPos& pos, bool invalidate,
                          bool updatePreferred, bool preferPrevious) {
    // Layout runs first so the lines walked are current; the caret is invalidated at its old place
    // before the position changes and at its new place after.
    ensureLayout();
    if (invalidate) invalidateCaretAt(pos);
    normalisePos(paragraphIndex, charIndex);
    const CTextParagraph& paragraph = getParagraph(paragraphIndex);
    // 64-bit so that a character index plus one cannot overflow in the comparisons below.
    std::int64_t target = charIndex;
    double x = 0.0;
    const CTextLine* reached = nullptr;
    // Each line whose first character is at or before the target becomes the reached line and
    // restarts x at its left edge; inside it, advances (plus the justify extra after spaces) are
    // summed until a character ends the walk.
    for (std::int32_t j = 0; j < paragraph.lines.count(); ++j) {
        const CTextLine& line = *paragraph.lines.at(j);
        if (line.firstChar > target) break;
        reached = &line;
        x = line.x;
        const std::int32_t n = line.chars.count();
        bool stopped = false;
        for (std::int32_t k = 0; k < n && !stopped; ++k) {
            const CTextChar& ch = line.chars[k];
            // Without preferPrevious the walk stops at the first character at or after the target;
            // with it, at the last character at or before it. They differ only when character
            // indices on a line skip values: the target then snaps forward or back to a character
            // that is present.
            if (!preferPrevious) {
                stopped = ch.charIndex >= target;
            } else if (k + 1 < n) {
                stopped = line.chars[k + 1].charIndex > target;
            } else {
                // After the last character comes the next line of the
                // paragraph, or the paragraph's end, which stays reachable.
                const CTextLine* nextLine = j + 1 < paragraph.lines.count() ? paragraph.lines.at(j + 1) : nullptr;
                // A target equal to the next line's first character is not stopped here, so the
                // walk carries on to that line.
                stopped = (nextLine ? std::int64_t(nextLine->firstChar) : std::int64_t(ch.charIndex) + 1) > target;
            }
            if (stopped) {
                target = ch.charIndex;
            } else {
                x += ch.advance;
                if (ch.isSpace) x += line.justifyExtra;
            }
        }
        if (stopped) break;
    }
    // If no line was reached (no lines, or a first line starting past the target) the position
    // gets y -1000; a target past every character keeps its value with x after the last character.
    pos.y = reached ? reached->y : -1000.0;
    pos.charIndex = static_cast<std::uint32_t>(target);
    pos.x = x;
    if (updatePreferred) pos.preferredX = x;
    if (invalidate) invalidateCaretAt(pos);
}

void CTextWrapper::setPosFromX(const CTextLine* line, CTextPos& pos, bool invalidate, bool updatePreferred,
                               double x) {
    // A character is passed once x reaches beyond its midpoint: for a character at 10 with advance
    // 8, x 13 stops before it (10 + 4 > 13, caret x 10), while x 15 passes the midpoint and the
    // advance brings acc to 18 > 15, so the caret goes after it at 18.
    if (invalidate) invalidateCaretAt(pos);
    if (line) {
        pos.y = line->y;
        double acc = line->x;
        const std::int32_t n = line->chars.count();
        std::int32_t k = 0;
        for (; k < n; ++k) {
            const CTextChar& ch = line->chars[k];
            if (acc + ch.advance * 0.5 > x) break;
            acc += ch.advance;
            if (acc > x) {
                ++k;
                break;
            }
            // The justify extra after a space is added only once the space is passed, so an x
            // inside that gap falls to the next character's test.
            if (ch.isSpace) acc += line->justifyExtra;
        }
        // An empty line gives its first character and x past every character gives one after the
        // last; x is never below 0. A null line only sets y to -1000 and keeps the character and
        // x.
        if (n == 0) pos.charIndex = line->firstChar;
        else if (k < n) pos.charIndex = line->chars[k].charIndex;
        else pos.charIndex = line->chars[n - 1].charIndex + 1;
        pos.x = std::max(acc, 0.0);
    } else {
        pos.y = -1000.0;
    }
    if (updatePreferred) pos.preferredX = pos.x;
    if (invalidate) invalidateCaretAt(pos);
}

CTextLine* CTextWrapper::moveLines(CTextLine* line, std::int32_t n) {
    ensureLayout();
    // Steps follow the lines' next and previous links and stop at the text's first or last line,
    // so an n larger than the text clamps; a null line stays null.
    for (; line && n > 0 && line->next; --n) line = line->next;
    for (; line && n < 0 && line->previous; ++n) line = line->previous;
    return line;
}

std::int32_t CTextWrapper::wordDistance(const CTextPos& pos, std::int32_t direction) {
    std::int32_t paragraph = paragraphOf(pos);
    // Returns a signed count of characters to the next space or the text's edge. Forward in "ab
    // cd" from 0: c goes to 1, then 2, and stops on the space, giving 2; from 3 it reaches 4, the
    // last index, and adds one, giving 2 (index 5, the end).
    if (paragraph < 0 || direction == 0) return 0;
    direction = direction < 0 ? -1 : 1;
    // Backward starts one further left: from 5 it tests 3, then meets the space at 2 and gives -2
    // (index 3); from 3 it reaches 0 and gives -3.
    std::int32_t c = static_cast<std::int32_t>(pos.charIndex) - (direction < 0 ? 1 : 0);
    std::int32_t count = 0;
    for (;;) {
        c += direction;
        // Normalising lets the walk carry into the neighbouring paragraph, whose text is then the
        // one tested.
        normalisePos(paragraph, c);
        count += direction;
        if (direction < 0 && c < 1) {
            count -= 1;
            break;
        }
        const CString& text = getParagraph(paragraph).displayText;
        if (direction > 0 && c >= text.length() - 1) {
            count += 1;
            break;
        }
        if (text.charAt(c) == U' ') break;
    }
    return count;
}

// ---- Text changes ----

void CTextWrapper::insertChar(std::int32_t c, bool advance) {
    const std::int32_t index = paragraphOf(cursor);
    if (index < 0) return;
    CString text = getParagraph(index).displayText;
    // With a maximum set, a full paragraph drops the character and nothing changes.
    if (mMaxParagraphLength >= 1 && text.length() >= mMaxParagraphLength) return;
    // The insertion point is clamped to the text length; invalidating before and after the edit,
    // with layout in between, redraws both the old and the new extent of the paragraph. With
    // advance false the cursor stays before the new character.
    const std::int32_t at = std::min(static_cast<std::int32_t>(cursor.charIndex), text.length());
    text.replace(at, 0, charText(c));
    invalidateParagraph(index);
    updateParagraphText(index, text);
    ensureLayout();
    invalidateParagraph(index);
    setPos(index, at + (advance ? 1 : 0), cursor, true, true, false);
}

void CTextWrapper::insertText(const CString& inserted, bool advance) {
    const std::int32_t index = paragraphOf(cursor);
    if (index < 0) return;
    CString text = getParagraph(index).displayText;
    // Without a maximum the limit is 999999999; otherwise the insert is cut to the room left:
    // maximum 10, a text of 8 and "hello" keep "he". The cursor moves by the characters kept.
    const std::int32_t limit = mMaxParagraphLength > 0 ? mMaxParagraphLength : 999999999;
    if (text.length() >= limit) return;
    const std::int32_t n = std::min(inserted.length(), limit - text.length());
    const std::int32_t at = std::min(static_cast<std::int32_t>(cursor.charIndex), text.length());
    text.replace(at, 0, n == inserted.length() ? inserted : inserted.substring(0, n));
    invalidateParagraph(index);
    updateParagraphText(index, text);
    ensureLayout();
    invalidateParagraph(index);
    setPos(index, at + (advance ? n : 0), cursor, true, true, false);
}

void CTextWrapper::deleteChars(const CTextPos& pos, std::int32_t n) {
    const std::int32_t index = paragraphOf(pos);
    if (index < 0) return;
    // A negative n reaches backwards and a range past the paragraph's end joins the next
    // paragraph, because deleteRange normalises and orders both ends; the cursor goes to the
    // range's start and the selection collapses there.
    const std::int32_t start = static_cast<std::int32_t>(pos.charIndex);
    std::int32_t p = 0, c = 0;
    deleteRange(index, start, index, start + n, p, c);
    setPos(p, c, cursor, true, true, false);
    collapseSelection(true);
}

void CTextWrapper::deleteRange(std::int32_t p1, std::int32_t c1, std::int32_t p2, std::int32_t c2, std::int32_t& p,
                               std::int32_t& c) {
    orderPositions(p1, c1, p2, c2);
    // Keeps the first paragraph up to c1 and the last from c2: "abcd" and "xyz" with (0, 2) to (1,
    // 1) give "abyz" in paragraph 0.
    CString text = getParagraph(p1).displayText.substring(0, c1);
    text.append(getParagraph(p2).displayText.substring(c2));
    invalidateCaretAt(cursor);
    invalidateParagraph(p1);
    // Paragraphs are removed from the back so that the indices still to be removed do not shift.
    for (std::int32_t q = p2; q > p1; --q) {
        invalidateParagraph(q);
        removeParagraph(q);
    }
    updateParagraphText(p1, text);
    invalidateParagraph(p1);
    p = p1;
    c = c1;
}

void CTextWrapper::deleteSelection(bool saveUndo) {
    if (saveUndo) pushUndoStep();
    invalidateSelectionRects();
    const std::int32_t anchorParagraph = paragraphOf(selectionAnchor);
    const std::int32_t endParagraph = paragraphOf(selectionEnd);
    // An end without a line or an empty selection deletes nothing, but the selection still
    // collapses onto the cursor.
    if (anchorParagraph >= 0 && endParagraph >= 0 && selectionAnchor != selectionEnd) {
        std::int32_t p = 0, c = 0;
        deleteRange(anchorParagraph, static_cast<std::int32_t>(selectionAnchor.charIndex), endParagraph,
                    static_cast<std::int32_t>(selectionEnd.charIndex), p, c);
        setPos(p, c, cursor, true, true, false);
    }
    selectionAnchor = cursor;
    selectionEnd = cursor;
    updateSelectionRects();
    invalidateSelectionRects();
}

void CTextWrapper::splitParagraph() {
    const std::int32_t index = paragraphOf(cursor);
    if (index < 0) return;
    const CString text = getParagraph(index).displayText;
    const std::int32_t at = std::min(static_cast<std::int32_t>(cursor.charIndex), text.length());
    // The empty paragraph goes in front, so the original moves to index + 1; "hello" split at 2
    // then gives "he" at index and "llo" after it, with the cursor at the start of "llo".
    insertParagraph(index, CString::emptyString);
    updateParagraphText(index, text.substring(0, at));
    updateParagraphText(index + 1, text.substring(at));
    invalidateParagraph(index);
    invalidateParagraph(index + 1);
    setPos(index + 1, 0, cursor, true, true, false);
}

// ---- Clipboard ----

void CTextWrapper::copy() {
    std::int32_t p1 = paragraphOf(selectionAnchor);
    std::int32_t p2 = paragraphOf(selectionEnd);
    // Nothing is copied for an empty selection or an end without a line.
    if (p1 < 0 || p2 < 0 || selectionAnchor == selectionEnd) return;
    std::int32_t c1 = static_cast<std::int32_t>(selectionAnchor.charIndex);
    std::int32_t c2 = static_cast<std::int32_t>(selectionEnd.charIndex);
    orderPositions(p1, c1, p2, c2);
    CString text;
    if (p1 == p2) {
        text = getParagraph(p1).displayText.substring(c1, c2 - c1);
    } else {
        // Paragraphs joined by "\r\n"; line breaks inside them as "[BR]".
        for (std::int32_t p = p1; p <= p2; ++p) {
            const CString& display = getParagraph(p).displayText;
            CString piece = p == p1 ? display.substring(c1) : p == p2 ? display.substring(0, c2) : display;
            piece.replaceAll("\n", "[BR]");
            if (p > p1) text.append("\r\n");
            text.append(piece);
        }
    }
    setClipboardText(text);
}

void CTextWrapper::paste() {
    CString text;
    getClipboardText(text);
    // With an accept list, characters it refuses are dropped before the text is split.
    if (!mAcceptChars.isEmpty()) {
        CString kept;
        for (int i = 0; i < text.length(); ++i) {
            const char32_t c = text.charAt(i);
            if (isCharAccepted(static_cast<std::int32_t>(c))) kept.append(charText(static_cast<std::int32_t>(c)));
        }
        text = kept;
    }
    CStringArray pieces;
    CString::split(text, pieces, U'\n', true, true);
    // Pieces reverse the copy format: "\r" is removed, "[BR]" turns back into line breaks, each
    // piece is inserted at the cursor, and a new paragraph is split off between pieces. Each
    // insert obeys the maximum length.
    for (std::int32_t i = 0; i < pieces.count(); ++i) {
        CString& piece = pieces[i];
        piece.replaceAll("\r", "");
        piece.replaceAll("[BR]", "\n");
        insertText(piece, true);
        if (i + 1 < pieces.count()) splitParagraph();
    }
    collapseSelection(true);
}

// ---- Accepted characters ----

void CTextWrapper::setAcceptChars(const CString& chars) {
    // Only characters 1 to kLastTypedChar are stored, so key codes from 0xE001 up never enter the
    // list; repeated characters map to one entry.
    mAcceptChars.clear();
    for (int i = 0; i < chars.length(); ++i) {
        const char32_t c = chars.charAt(i);
        if (c >= 1 && c <= static_cast<char32_t>(kLastTypedChar)) mAcceptChars[static_cast<std::int32_t>(c)] = true;
    }
}

bool CTextWrapper::isCharAccepted(std::int32_t c) const {
    // Characters outside 1 to 0xDFFF are always refused; an empty list accepts every other one,
    // which includes a list given only out-of-range characters.
    return c >= 1 && c <= kLastTypedChar && (mAcceptChars.isEmpty() || mAcceptChars.contains(c));
}
