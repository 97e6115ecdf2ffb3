// The text view's pointer: hover over paragraphs and the remove glyph,
// press and release (selection, popup results, double clicks, the edit box
// on click), the right button, the wheel, and the removal of a paragraph
// through its remove glyph.

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CStringMap.h"
#include "Other/GraphicsRound.h"
#include "UI/CDynList.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"

namespace {

// A missing argument reads as false; a present one goes by its getBool.
bool mouseBoolArg(const CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value && value->getBool();
}

// A missing coordinate reads as 0.0.
double mouseRealArg(const CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value ? value->getReal() : 0.0;
}

}  // namespace

// ---- Hover ----

CError* CTextView::onMouseEnter() {
    // The hover state is set before the "mouse-enter" commands run, so those commands already see
    // it.
    TRV_CHECK_CTX(setState(CString("hover"), false), getFullName());
    TRV_CHECK_CTX(runCommands("mouse-enter", nullptr), getFullName());
    return nullptr;
}

CError* CTextView::onMouseExit() {
    TRV_CHECK_CTX(unsetState(CString("hover"), false), getFullName());
    bool gone = false;
    // The "mouse-exit" commands may remove the view; only a view that is still there clears the
    // wrapper's hover, by moving it to (-1, -1), the point this view uses for no pointer.
    TRV_CHECK_CTX(runCommands("mouse-exit", nullptr, &gone), getFullName());
    if (!gone && mTextWrapper) mTextWrapper->mouseMove(false, -1.0, -1.0);
    return nullptr;
}

CError* CTextView::onMouseTopExit() {
    // Leaving through the top clears the hover without running any commands.
    if (mTextWrapper) mTextWrapper->mouseMove(false, -1.0, -1.0);
    return nullptr;
}

CError* CTextView::onMouseMove(CAttrMap& args) {
    if (!mTextWrapper) return nullptr;
    // Any pending hover position is reset: this event's own position is used instead.
    mPendingHoverX = mPendingHoverY = 0.0;
    const double x = mouseRealArg(args, "x");
    const double y = mouseRealArg(args, "y");
    // The paragraph hovered before the move is kept, so a change of hovered paragraph resets the
    // window's auto-click.
    const std::int32_t hovered = mTextWrapper->hoveredParagraph;
    // A move counts as a drag only while this view saw the press and the left button is still
    // held.
    mTextWrapper->mouseMove(mIsButtonDown && mouseBoolArg(args, "is-button-l"), x, y);
    if (mTextWrapper->hoveredParagraph != hovered)
        if (CWindowRenderer* window = getWindow())
            TRV_CHECK_CTX(window->runEvent(CString("reset-auto-click")), getFullName());
    updateRemoveGlyphHover(x, y);
    TRV_CHECK_CTX(runCommands("mouse-move", &args), getFullName());
    return nullptr;
}

// Sets mIsOverRemoveGlyph from a view-local point, tested against the glyph's rectangle grown by a
// margin of 4 * uiScale pixels on each side; for example, at scale 1.5 the margin is 6, so a glyph
// at x 100 and 16 wide accepts px from 94 up to 121.
void CTextView::updateRemoveGlyphHover(double x, double y) {
    // Without a glyph or a wrapper both flags are cleared, so no press can arm a removal.
    if (!mRemoveGlyphImage || !mTextWrapper) {
        mIsOverRemoveGlyph = false;
        mIsRemoveGlyphPressed = false;
        return;
    }
    // The glyph is laid out first, so the rectangle matches the current hovered paragraph.
    layoutRemoveGlyph(false);
    const CViewRegionRect& r = mRemoveGlyphRect;
    bool over = false;
    // Without a hovered paragraph there is no glyph to be over.
    if (r.width > 0 && getArea()) {
        const CViewRect& total = getArea()->totalRect();
        // Local coordinates are shifted by the area's total rectangle to match the glyph's
        // rectangle, and rounded half away from zero (10.5 becomes 11).
        const double px = roundHalfAway(x + total.x);
        const double py = roundHalfAway(y + total.y);
        const std::int32_t m = roundToInt32(4.0 * uiScale());
        over = px >= r.x - m && py >= r.y - m && px < r.x + m + r.width && py < r.y + m + r.height;
    }
    // Only a change of state repaints, and only the hovered paragraph.
    if (over == mIsOverRemoveGlyph) return;
    mIsOverRemoveGlyph = over;
    mTextWrapper->invalidateParagraph(mTextWrapper->hoveredParagraph);
}

// ---- Press ----

CError* CTextView::onMousePress(CAttrMap& args) {
    if (!mTextWrapper) return nullptr;
    bool doubleClick = mouseBoolArg(args, "is-double-click");
    const double x = mouseRealArg(args, "x");
    const double y = mouseRealArg(args, "y");
    // The glyph hover is refreshed at the press point, so the checks below use this position and
    // not the last move.
    updateRemoveGlyphHover(x, y);

    // A double click on the glyph or off every enabled paragraph is a
    // single click, for the commands too.
    if (doubleClick && (mIsOverRemoveGlyph || mTextWrapper->isDisabledAt(y))) {
        doubleClick = false;
        args.getOrCreate("is-double-click")->value.setInt(0);
    }
    // mIsEditPress is cleared on every press, so only a double click that opens the edit box
    // leaves it set for the release.
    mIsButtonDown = true;
    mIsEditPress = false;
    // A press on the glyph only arms the removal: the wrapper gets no mouseDown and no commands
    // run.
    if (mIsOverRemoveGlyph) {
        mIsRemoveGlyphPressed = true;
        mTextWrapper->invalidateParagraph(mTextWrapper->hoveredParagraph);
        return nullptr;
    }

    // In a read-only view a click may start a paragraph edit; a double click on a view without
    // edit-on-double-click fires "paragraph-dbl-clicked" when a paragraph is selected, and keeps
    // its release from starting a timed edit.
    if (mTextWrapper->readOnly) {
        if (!doubleClick && mIsEditBoxOnSingleClick) {
            TRV_CHECK_CTX(beginParagraphEdit(0, true), getFullName());
        } else if (doubleClick && mIsEditBoxOnDblClick) {
            mIsEditPress = true;
            TRV_CHECK_CTX(beginParagraphEdit(0, true), getFullName());
        } else if (doubleClick) {
            mIgnoreNextRelease = true;
            if (mTextWrapper->selectedParagraph >= 0)
                TRV_CHECK_CTX(fireEvent(CString("paragraph-dbl-clicked"), false), getFullName());
        }
    }
    // Every press not taken by the glyph reaches the wrapper, after any edit request.
    mTextWrapper->mouseDown(doubleClick, x, y);
    TRV_CHECK_CTX(runCommands("mouse-press", &args), getFullName());
    return nullptr;
}

// ---- Release ----

CError* CTextView::onMouseRelease(CAttrMap& args) {
    if (!mTextWrapper) return nullptr;
    mIsButtonDown = false;
    // A removal is armed by its press alone: whatever this release does,
    // no later release carries it out.
    const bool removal = mIsRemoveGlyphPressed;
    mIsRemoveGlyphPressed = false;
    const bool editPress = mIsEditPress;
    mIsEditPress = false;
    const double y = mouseRealArg(args, "y");
    // A release over a disabled paragraph stops here: no selection, no timer drop, no commands,
    // and a set mIgnoreNextRelease stays set for a later release.
    if (mTextWrapper->isDisabledAt(y)) return nullptr;

    // repeat marks a click on the already selected, enabled row: with paragraph 3 selected,
    // clicking row 3 leaves before and after at 3.
    bool repeat = false;
    if (removal) {
        TRV_CHECK_CTX(removeHoveredParagraph(), getFullName());
    } else if (!editPress) {
        // The release of a double click that opened the edit box selects no
        // row: the box edits the row the first click chose, which may have
        // moved from under the pointer meanwhile (a list that the first
        // click refreshed shows rows another program added above it), and a
        // new selection would close the box unseen.
        const std::int32_t before = mTextWrapper->selectedParagraph;
        mTextWrapper->clickParagraph(y);
        const std::int32_t after = mTextWrapper->selectedParagraph;
        const std::int32_t hovered = mTextWrapper->hoveredParagraph;
        repeat = after == before && after >= 0 && hovered >= 0 && !mTextWrapper->getParagraph(hovered).disabled;

        // The result goes out on a change of selection, or on every click when mDoSendSameResult
        // is set.
        if (after != before || mDoSendSameResult) TRV_CHECK_CTX(sendClickResult(after), getFullName());

        if (repeat && getAttrBool("is-selected-paragraph-click-cancels")) {
            CDynList* list = resolveDynList();
            // An item with a sub-list keeps the window open.
            if (!list || list->getSubListId(mDynListId, after) == -1) {
                // The name is copied before the event, so the error's context does not depend on
                // the view once its window closes.
                const CString name = getFullName();
                TRV_CHECK_CTX(runEvent(CString("close-window")), name);
            }
        }
    }

    // Any pending edit timer is destroyed on every release that gets this far, so a quick further
    // click cancels the delayed edit.
    dropEditTimer(false);
    if (mIgnoreNextRelease) {
        mIgnoreNextRelease = false;
    } else if (repeat && mIsEditBoxOnClick) {
        CAttrMap timerAttrs;
        timerAttrs.getOrCreate("interval")->value.setReal(getAttrDouble("paragraph-click-edit-delay"));
        CObject* timer = nullptr;
        if (CError* error = createChild(&timer, getAttrStr("interval-timer-tag"), CString("editbox-timer"), true,
                                        &timerAttrs, nullptr)) {
            // A timer that was made but whose creation failed is destroyed, so none remains in the
            // tree.
            if (timer) CObject::destroy(timer);
            return TRV_FRAME_CTX(error, getFullName());
        }
        mEditTimer = timer;
        listenObject(timer->getFullName(), CString("tick"), CString("editbox-timer"));
    }
    TRV_CHECK_CTX(runCommands("mouse-release", &args), getFullName());
    return nullptr;
}

// Fires the selection event and closes any edit box first; a sub-list popup, once opened, takes
// the click instead of the target, and only a target whose redirect attribute names an existing
// object leads to a "popup-result" event.
CError* CTextView::sendClickResult(std::int32_t index) {
    TRV_CHECK_CTX(fireEvent(CString("selected-paragraph-changed"), false), getFullName());
    closeEditBox();

    const CString& targetName = getAttrStr("result-target");
    CObject* target = targetName.isEmpty() ? nullptr : findObject(targetName);
    bool opened = false;
    TRV_CHECK_CTX(openSubListPopup(index, opened), getFullName());
    if (opened || !target) return nullptr;

    const CString& indexAttr = getAttrStr("result-target-index-attr");
    if (!indexAttr.isEmpty()) TRV_CHECK_CTX(target->setAttrInt(indexAttr, index, true), getFullName());

    const CString& redirectAttr = getAttrStr("result-target-redirect-attr");
    if (redirectAttr.isEmpty()) return nullptr;
    const CString& redirectName = target->getAttrStr(redirectAttr);
    CObject* redirect = redirectName.isEmpty() ? nullptr : findObject(redirectName);
    if (!redirect) return nullptr;

    CAttrMap result;
    CDynList* list = resolveDynList();
    if (list) {
        CStringMap itemAttrs;
        TRV_CHECK_CTX(list->getItemAttrs(mDynListId, index, itemAttrs), getFullName());
        for (const auto& node : itemAttrs) result.getOrCreate(node.key)->value.setText(node.value);
    }
    result.getOrCreate("list-id")->value.setInt(list ? mDynListId : -1);
    result.getOrCreate("index")->value.setInt(index);
    // The item's own text is preferred; the displayed text is used only when mItemTexts has no
    // entry at that index.
    const bool hasValueText = index >= 0 && index < mItemTexts.count();
    result.getOrCreate("text")->value.setText(hasValueText ? mItemTexts[index]
                                                           : mTextWrapper->getParagraph(index).displayText);
    CView* root = getRootView();
    result.getOrCreate("source-popup")->value.setText(root ? root->getFullName() : CString());
    TRV_CHECK_CTX(redirect->runEvent(CString("popup-result"), result), getFullName());
    return nullptr;
}

// The scroll offset is kept in pixels across the removal: offset-y, a fraction, times the text
// height before, clamped afterwards against the new height.
CError* CTextView::removeHoveredParagraph() {
    const std::int32_t hovered = mTextWrapper->hoveredParagraph;
    CValueList* list = resolveValueList();
    if (!list || hovered < 0) return nullptr;

    double w = 0.0, h = 0.0;
    mTextWrapper->getTextSize(w, h);
    const double scrolled = isScrollable() ? getAttrDouble("offset-y") * h : 0.0;

    // The selection follows the rows: removing the selected row clears it, and removing row 2
    // under a selection at 5 moves it to 4.
    if (hovered < list->getLabels().count()) {
        const std::int32_t selected = mTextWrapper->selectedParagraph;
        if (selected == hovered)
            mTextWrapper->selectParagraph(-1);
        else if (selected > hovered)
            mTextWrapper->selectParagraph(selected - 1);
    }
    mTextWrapper->removeParagraph(hovered);
    mTextWrapper->mouseMove(false, -1.0, -1.0);
    // The entry leaves labels and items together, so that the others keep
    // their value parts; the list tells its views.
    TRV_CHECK_CTX(list->removeItem(hovered), getFullName());

    // The same content stays in view, within the new scroll range.
    mTextWrapper->getTextSize(w, h);
    const CViewArea* area = getArea();
    const double ratio = isScrollable() && area ? area->property(CViewArea::kRatioY) : 1.0;
    // The old pixel offset is turned back into an offset within the shrunken range; ratio 1.0
    // stands when the view does not scroll.
    TRV_CHECK_CTX(setAttrDouble(CString("offset-y"), clampScrollOffset(scrolled, h, ratio), true), getFullName());
    TRV_CHECK_CTX(requestScrollerUpdate(), getFullName());

    // The paragraph that moved under the pointer is hovered at the next
    // update.
    double px = 0.0, py = 0.0;
    // Only a known pointer position asks for a new hover.
    if (getMousePos(px, py, false, false)) requestHoverAt(px, py);
    return nullptr;
}

// ---- Right button and wheel ----

CError* CTextView::onMouseReleaseR(CAttrMap& args) {
    // The right button selects like the left one only when "is-right-click-selects" is set; its
    // own commands always run.
    if (getAttrBool("is-right-click-selects")) TRV_CHECK_CTX(onMouseRelease(args), getFullName());
    TRV_CHECK_CTX(runCommands("mouse-release-r", &args), getFullName());
    return nullptr;
}

CError* CTextView::onMouseWheel(CAttrMap& args) {
    // The wheel gives up the key focus even in a view that does not scroll.
    TRV_CHECK_CTX(releaseKeyFocus(), getFullName());
    if (!isScrollable() || getState() < kStateInitChilds || !mTextWrapper) return nullptr;
    TRV_CHECK_CTX(forwardMouseWheel(args), getFullName());
    TRV_CHECK_CTX(updateLayout(), getFullName());
    double x = 0.0, y = 0.0;
    // After scrolling, the paragraph under a pointer inside the area is hovered again, since the
    // content moved beneath it.
    getMousePos(x, y, false, true);
    const CViewArea* area = getArea();
    if (area && x >= 0.0 && y >= 0.0 && x < area->totalRect().width && y < area->totalRect().height)
        mTextWrapper->mouseMove(false, x, y);
    return nullptr;
}
