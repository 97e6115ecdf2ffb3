// The text view's size in the layout (compact size from the text) and its
// scrolling (scroll ratios, the scroller bar's step, centring a paragraph).

#include <cmath>

#include "Core/CError.h"
#include "Other/GraphicsRound.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CViewArea.h"
#include "UI/CViewAreaSolver.h"

double CTextView::clampScrollOffset(double distance, double textHeight, double visibleRatio) {
    // Before a font is bound the text has no height: nothing to scroll.
    if (!(textHeight > 0.0)) return 0.0;
    // When all of the text fits (a ratio of 1 or more), the only allowed offset is 0.
    const double upper = visibleRatio < 1.0 ? 1.0 - visibleRatio : 0.0;
    const double offset = distance / textHeight;
    return offset < 0.0 ? 0.0 : (offset > upper ? upper : offset);
}

// Returns the area's height or width, minus the scroller's thickness on that axis when the area
// scrolls. Without an area it returns 0.
double CTextView::visibleSize(bool vertical) const {
    const CViewArea* area = getArea();
    if (!area) return 0.0;
    const double size = area->property(vertical ? CViewArea::kHeight : CViewArea::kWidth);
    if (!area->isScrollable()) return size;
    return size - area->property(vertical ? CViewArea::kScrollerHeight : CViewArea::kScrollerWidth);
}

CView* CTextView::getVScrollerBar() {
    if (!isScrollable()) return nullptr;
    // The dynamic_cast yields null when the object found under that path is not a CView, so
    // callers must test the result.
    return dynamic_cast<CView*>(findObject(CString(".scroller-v.bar")));
}

CError* CTextView::requestScrollerUpdate() {
    TRV_CHECK_CTX(fireEvent(CString("update-scroller"), false), getFullName());
    return nullptr;
}

void CTextView::revealSelectedParagraph() {
    if (!mTextWrapper) return;
    // Records the paragraph to centre and sets a deadline 1.0 ahead on getTime()'s clock. Until
    // that deadline, every updateCompactSize re-centres this paragraph, so later size changes in
    // that window still land on it.
    mScrollTargetParagraph = mTextWrapper->selectedParagraph;
    mInitialScrollDeadline = getTime() + 1.0;
    queueCompactSize();
}

void CTextView::queueCompactSize() {
    CViewArea* area = getArea();
    // Queues nothing without an area, or while the area reports a compact-size batch.
    if (area && !area->compactSizeBatch()) area->solver()->queueCompactSizeUpdate(area);
}

// Publishes the text size as compact-width and compact-height in unscaled units. For example, a
// height of 41.3 at scale 2 gives ceil(41.3) / 2 = 21. It then refreshes the scroll ratios and the
// cursor, and re-centres the target paragraph while the reveal deadline is pending.
CError* CTextView::updateCompactSize() {
    if (!mTextWrapper) return nullptr;
    double w = 0.0, h = 0.0;
    mTextWrapper->getTextSize(w, h);
    const double scale = uiScale();
    // Only unwrapped text reports a width; wrapped text keeps the width it is given.
    if (!mIsTextWrapped) {
        // An editable view keeps room for the cursor.
        const double width = mTextWrapper->readOnly ? w : w + 2.0;
        TRV_CHECK_CTX(setAttrDouble(CString("compact-width"), width / scale, true), getFullName());
    }
    TRV_CHECK_CTX(setAttrDouble(CString("compact-height"), std::ceil(h) / scale, true), getFullName());
    TRV_CHECK_CTX(updateScrollRatios(), getFullName());
    mTextWrapper->refreshCursor();
    // A nonzero force makes scrollToParagraph leave a target that already sits at the top.
    if (getTime() < mInitialScrollDeadline) TRV_CHECK_CTX(scrollToParagraph(1.0), getFullName());
    return nullptr;
}

CError* CTextView::updateScrollRatios() {
    CViewArea* area = getArea();
    if (!mTextWrapper || !area || !isScrollable()) return nullptr;
    const double visibleHeight = visibleSize(true);
    // A height below 1 means the area has no usable size yet; it is also the divisor of the scroll
    // step further down.
    if (visibleHeight < 1.0) return nullptr;
    const double visibleWidth = visibleSize(false);
    double w = 0.0, h = 0.0;
    mTextWrapper->getTextSize(w, h);
    const double contentWidth = roundHalfAway(area->property(CViewArea::kInnerBorderLeft) +
                                              area->property(CViewArea::kInnerBorderRight) + w);
    const double contentHeight = roundHalfAway(area->property(CViewArea::kInnerBorderTop) +
                                               area->property(CViewArea::kInnerBorderBottom) + h);
    struct Axis {
        double visible;
        double content;
        const char* offset;
        const char* ratio;
    };
    const Axis axes[2] = {{visibleWidth, contentWidth, "offset-x", "ratio-x"},
                          {visibleHeight, contentHeight, "offset-y", "ratio-y"}};
    for (const Axis& axis : axes) {
        // Each axis's ratio is the visible share of the content, whose size includes the inner
        // borders and is rounded. Content of 1 or less counts as fully visible.
        double ratio = axis.content > 1.0 ? axis.visible / axis.content : 1.0;
        ratio = ratio < 0.0 ? 0.0 : (ratio > 1.0 ? 1.0 : ratio);
        // Less than a hundredth hidden is not worth a scroller.
        if (ratio > 0.99) ratio = 1.0;
        // When the ratio grows, a stored offset beyond 1 - ratio is lowered so the window stays
        // inside the content. For example, with visible 200 and content 500 the ratio is 0.4, so
        // an offset-y of 0.7 becomes 0.6.
        if (getAttrDouble(axis.offset) > 1.0 - ratio)
            TRV_CHECK_CTX(setAttrDouble(CString(axis.offset), 1.0 - ratio, true), getFullName());
        TRV_CHECK_CTX(setAttrDouble(CString(axis.ratio), ratio, true), getFullName());
    }
    // The step is one line's placed height, using the same gap rounding as positionLines, as a
    // fraction of the visible height. For example, modifier 4 at scale 1 gives a gap of 2; ascent
    // plus descent of 15.2 rounds up to 16; the step is (4 + 16) / 200 = 0.1.
    if (CView* bar = getVScrollerBar()) {
        const double scale = uiScale();
        const double gap = roundHalfAway(getAttrDouble("line-height-modifier") * 0.5 * scale);
        const double line = std::ceil(mTextWrapper->getAscent() + mTextWrapper->getDescent());
        TRV_CHECK_CTX(bar->setAttrDouble(CString("scroll-step-size"), (2.0 * gap + line) / visibleHeight, true),
                      getFullName());
    }
    TRV_CHECK_CTX(requestScrollerUpdate(), getFullName());
    return nullptr;
}

CError* CTextView::scrollToParagraph(double force) {
    CViewArea* area = getArea();
    // Does nothing when there is no target (a negative index) or when the area has a height below
    // 1.
    if (!mTextWrapper || !area || mScrollTargetParagraph < 0 || area->property(CViewArea::kHeight) < 1.0)
        return nullptr;
    mTextWrapper->ensureLayout();
    // A view that does not scroll counts as fully visible (ratio 1).
    const double ratio = isScrollable() ? area->property(CViewArea::kRatioY) : 1.0;
    const CString offsetName("offset-y");
    if (mScrollTargetParagraph >= mTextWrapper->getParagraphCount()) {
        // Past the end: the bottom (none when everything is visible).
        TRV_CHECK_CTX(setAttrDouble(offsetName, ratio < 1.0 ? 1.0 - ratio : 0.0, true), getFullName());
    } else {
        const double top = mTextWrapper->getParagraph(mScrollTargetParagraph).y;
        if (force != 0.0 && top <= 1.0) return nullptr;
        // For the last paragraph, getParagraph returns the wrapper's empty paragraph. A next y
        // below 1 makes the centre fall back to the paragraph's top.
        const double next = mTextWrapper->getParagraph(mScrollTargetParagraph + 1).y;
        const double middle = next < 1.0 ? top : (top + next) * 0.5;
        double w = 0.0, h = 0.0;
        mTextWrapper->getTextSize(w, h);
        // Centres the paragraph's middle in the visible height. For example, top 400 and next 440
        // give a middle of 420; with a visible height of 200 the distance is 320, and with text
        // height 1000 and ratio 0.2 the offset is 0.32.
        const double offset = clampScrollOffset(middle - visibleSize(true) * 0.5, h, ratio);
        TRV_CHECK_CTX(setAttrDouble(offsetName, offset, true), getFullName());
    }
    TRV_CHECK_CTX(requestScrollerUpdate(), getFullName());
    return nullptr;
}
