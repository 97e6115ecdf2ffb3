// The alternative readout's one line of text: measuring and placing it in
// the inner area, scrolling it sideways to keep the cursor visible, the
// cursor and selection rectangles, the compact size, the glyph list that
// prepare builds and paint draws, and the cursor blink.

#include <cmath>

#include "Core/CError.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "Other/GraphicsRound.h"
#include "UI/CSector.h"
#include "UI/CViewArea.h"
#include "UI/CViewAreaSolver.h"
#include "UI/CViewColorTable.h"
#include "UI/Controls/CReadOutAlt.h"

namespace {

// Relative tolerance under which two layout values count as equal.
constexpr double kTolerance = 2.2204461e-16;

// The tolerance scales with the sum of magnitudes, so two zeros are equal, and 100 versus 100 +
// 1e-14 is equal too, since 1e-14 is below 200 × 2.2e-16 ≈ 4.4e-14.
bool layoutDiffers(double a, double b) { return std::fabs(a - b) > (std::fabs(a) + std::fabs(b)) * kTolerance; }

bool sameRect(const CViewRect& a, const CViewRect& b) {
    // Rectangles match only when all four fields match under layoutDiffers.
    return !layoutDiffers(a.x, b.x) && !layoutDiffers(a.y, b.y) && !layoutDiffers(a.width, b.width) &&
           !layoutDiffers(a.height, b.height);
}

// The first layer of an image when it has one.
CImageLayer* layerOf(CImage* image) {
    // A null image or one with no layers gives null.
    return image && image->layers.count() > 0 ? image->layers.at(0) : nullptr;
}

// The font's image of a code when it exists with a layer.
CImageLayer* fontLayer(const CFont* font, std::int32_t code) {
    // A null font, a negative code or a code past the image list gives null rather than indexing
    // out of range.
    if (!font || code < 0 || code >= font->images.count()) return nullptr;
    return layerOf(font->images.at(code));
}

// The glyph of a character: its own, else glyph 63 (fallback set), else
// none.
CImageLayer* glyphOf(const CFont* font, char32_t c, bool& fallback) {
    fallback = false;
    // The font must not be null here, because its image count is read directly; every caller
    // checks regularFont first.
    if (c < static_cast<char32_t>(font->images.count()))
        if (CImageLayer* own = fontLayer(font, static_cast<std::int32_t>(c))) return own;
    // Both an out-of-range code and a missing glyph reach this point. When the missing glyph is
    // also absent, the result is null while fallback stays true.
    fallback = true;
    return fontLayer(font, CReadOutAlt::kMissingGlyph);
}

// A glyph's advance in layout units.
double advanceOf(const CImageLayer& layer) { return layer.advance * layer.invScale; }

}  // namespace

// mXPositions holds one left edge per character plus the text end, so any index outside the list,
// negative or past the end, maps to mTextWidth.
double CReadOutAlt::xAt(std::int32_t i) const {
    return i >= 0 && i < mXPositions.count() ? mXPositions[i] : mTextWidth;
}

// ---- Measuring ----

void CReadOutAlt::layoutText() {
    // Without a font there is one position at 0 and every metric is zeroed; the text region is
    // cleared, and cursor and selection are recomputed from those zeros.
    mXPositions.clear();
    const CFont* font = regularFont();
    if (!font) {
        mXPositions.add(0.0);
        mTextTop = mTextX = mBaselineY = mTextWidth = mLineHeight = 0.0;
        clearRegion(mTextRegion);
        updateCursorRect(false);
        updateSelectionRect();
        return;
    }

    const double s = getDisplayScale();
    mLineHeight = (font->ascent + font->descent) * s;
    mTextWidth = 0.0;
    const std::int32_t length = mEditText.length();
    // Each character's left edge is recorded before its advance is added; characters without a
    // glyph advance by 0.
    for (std::int32_t i = 0; i < length; ++i) {
        mXPositions.add(mTextWidth);
        bool fallback = false;
        const CImageLayer* layer = glyphOf(font, mEditText.charAt(i), fallback);
        const double a = layer ? advanceOf(*layer) * s : 0.0;
        // Every advance but the last is cut, so that the total is a whole
        // number of pixels.
        mTextWidth += i + 1 < length ? std::floor(a) : roundHalfAway(a);
    }
    // The closing entry makes the list length + 1 long, with the text end last.
    mXPositions.add(mTextWidth);

    const CViewArea* area = getArea();
    const double left = area ? area->property(CViewArea::kInnerBorderLeft) : 0.0;
    const double top = area ? area->property(CViewArea::kInnerBorderTop) : 0.0;
    const double right = area ? area->property(CViewArea::kInnerBorderRight) : 0.0;
    const double bottom = area ? area->property(CViewArea::kInnerBorderBottom) : 0.0;
    const double width = area ? area->property(CViewArea::kWidth) : 0.0;
    const double height = area ? area->property(CViewArea::kHeight) : 0.0;
    // Space left inside the inner borders; a missing area makes every border and size 0.
    const double availW = width - left - right;
    const double availH = height - top - bottom;

    std::int32_t alignH = mAlignH;
    // Text wider than the space is forced to right alignment so its end shows, and mClipLeft
    // becomes the inner left edge. A non-zero mClipLeft is what later enables scrolling and the
    // leading dots.
    if (mTextWidth > availW) {
        alignH = 1;
        mClipLeft = left;
    } else {
        mClipLeft = 0.0;
    }
    // Right alignment (1) leaves 2 × scale for the cursor: availW 100, text 40, left 5, scale 1
    // gives 5 + 100 − 40 − 2 = 63, while centring (0) gives 35. Any other value aligns left.
    if (alignH == 1)
        mTextX = left + availW - mTextWidth - 2.0 * s;
    else if (alignH == 0)
        mTextX = (availW - mTextWidth) * 0.5 + left;
    else
        mTextX = left;
    // Vertically, 1 aligns to the bottom, 0 centres, and any other value aligns to the top.
    if (mAlignV == 1)
        mTextTop = top + availH - mLineHeight;
    else if (mAlignV == 0)
        mTextTop = (availH - mLineHeight) * 0.5 + top;
    else
        mTextTop = top;
    mBaselineY = mTextTop + font->ascent * s;

    // The text region covers the whole inner area, not just the text, and paint clips glyphs to
    // it.
    setRegionRect(mTextRegion, CViewRect{left, top, availW, availH});
    updateCursorRect(false);
    updateSelectionRect();
}

// Lays the text out first, so the compact sizes come from current metrics, then writes them in
// unscaled units. Example: line height 13.5 at scale 1.5 gives ceil(13.5) / 1.5 ≈ 9.33.
CError* CReadOutAlt::updateCompactSize() {
    layoutText();
    const double s = getDisplayScale();
    if (getAttrStr("width").equals("compact"))
        TRV_CHECK_CTX(setAttrDouble(CString("compact-width"), mTextWidth / s, true), getFullName());
    if (getAttrStr("height").equals("compact"))
        TRV_CHECK_CTX(setAttrDouble(CString("compact-height"), std::ceil(mLineHeight) / s, true), getFullName());
    return nullptr;
}

CError* CReadOutAlt::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    TRV_CHECK_CTX(CView::handleViewAreaUpdate(total, clip), getFullName());
    const double s = getDisplayScale();
    // Compact sizes depend on the scale, so a scale change queues a solver update unless a
    // compact-size batch is already running.
    if (s != mLastUIScale) {
        mLastUIScale = s;
        CViewArea* area = getArea();
        if (area && area->solver() && !area->compactSizeBatch()) area->solver()->queueCompactSizeUpdate(area);
    }
    layoutText();

    // Cursor and selection derived again for the new layout, from no scroll.
    const std::int32_t cursor = mCursorPos;
    const std::int32_t anchor = mSelAnchor;
    const std::int32_t end = mSelEnd;
    mCursorPos = mSelAnchor = mSelEnd = -1;
    updateCursorRect(false);
    updateSelectionRect();
    mCursorPos = clampPos(cursor);
    mSelAnchor = clampPos(anchor);
    mSelEnd = clampPos(end);
    // The cursor appears at once, and the hold flag makes the next blink tick skip its toggle.
    if (mCursorPos != -1) mCursorShown = mCursorHold = 1;
    updateCursorRect(false);
    updateSelectionRect();

    // A pending virtual keyboard request is served after the new layout.
    if (mKeyboardPending) TRV_CHECK_CTX(openVirtualKeyboard(), getFullName());
    return nullptr;
}

// ---- Cursor and selection ----

void CReadOutAlt::updateCursorRect(bool forceRepaint) {
    // Cursor width: 2 pixels at the display scale.
    const double w = 2.0 * getDisplayScale();
    CViewRect rect;
    double scroll = 0.0;
    // A text that fits (no clip edge) never scrolls.
    if (mCursorPos >= 0) {
        const std::int32_t c = mCursorPos;
        const double cx = mTextX + xAt(c);
        const double nx = mTextX + xAt(c + 1);
        const double ex = mTextX + xAt(mEditText.length());
        if (mClipLeft != 0.0) {
            const double s0 = mScrollX;
            // The cursor may not go left of the clip edge ...
            const double s1 = cx + s0 < mClipLeft ? mClipLeft - cx : s0;
            // ... nor the start of the text right of it ...
            const double s2 = mTextX + s1 > mClipLeft ? mClipLeft - mTextX : s1;
            // ... nor the character after the cursor past the text's end.
            scroll = s2 + nx > ex + w ? ex + w - nx : s2;
        }
        // The 2-wide bar starts one unit left of the boundary. A cursor left of the clip edge
        // minus its width keeps an empty rect and is not drawn.
        const double x = cx + scroll - 1.0;
        if (x >= mClipLeft - w) rect = CViewRect{x, mTextTop, w, mLineHeight};
    }
    // A new scroll moves every glyph, so the whole view is invalidated, not just the cursor.
    if (layoutDiffers(scroll, mScrollX)) {
        mScrollX = scroll;
        invalidate();
    }
    // An unchanged rect is repainted only when forced, as the blink toggle does.
    if (sameRect(rect, mCursorRect)) {
        if (forceRepaint) invalidateRect(mCursorRect);
        return;
    }
    invalidateRect(mCursorRect);
    mCursorRect = rect;
    setRegionRect(mCursorRegion, rect);
    invalidateRect(rect);
}

// The selection spans the two ends in either order, starts no further left than the clip edge, and
// is then cut to the rounded inner area. Empty results keep x and mTextTop with zero size, so
// repeated calls compare equal and skip invalidation.
void CReadOutAlt::updateSelectionRect() {
    CViewRect rect;
    if (hasSelection()) {
        const std::int32_t lo = mSelAnchor < mSelEnd ? mSelAnchor : mSelEnd;
        const std::int32_t hi = mSelAnchor < mSelEnd ? mSelEnd : mSelAnchor;
        const double xl = mTextX + mScrollX + xAt(lo);
        const double xh = mTextX + mScrollX + xAt(hi);
        const double x = std::fmax(mClipLeft, xl);
        rect = CViewRect{x, mTextTop, xh - x, mLineHeight};
        // A selection narrower or lower than 1e-5 counts as empty.
        if (rect.width >= 1e-5 && rect.height >= 1e-5) {
            const CViewArea* area = getArea();
            const double left = roundHalfAway(area ? area->property(CViewArea::kInnerBorderLeft) : 0.0);
            const double top = roundHalfAway(area ? area->property(CViewArea::kInnerBorderTop) : 0.0);
            const double right = roundHalfAway(area ? area->property(CViewArea::kWidth) -
                                                          area->property(CViewArea::kInnerBorderRight)
                                                    : 0.0);
            const double bottom = roundHalfAway(area ? area->property(CViewArea::kHeight) -
                                                           area->property(CViewArea::kInnerBorderBottom)
                                                     : 0.0);
            const double x0 = std::fmax(rect.x, left);
            const double x1 = std::fmin(rect.x + rect.width, right);
            const double y0 = std::fmax(rect.y, top);
            const double y1 = std::fmin(rect.y + rect.height, bottom);
            if (x1 <= x0 || y1 <= y0)
                rect = CViewRect{x, mTextTop, 0.0, 0.0};
            else
                rect = CViewRect{x0, y0, x1 - x0, y1 - y0};
        } else {
            rect = CViewRect{x, mTextTop, 0.0, 0.0};
        }
    }
    if (sameRect(rect, mSelectionRect)) return;
    invalidateRect(mSelectionRect);
    mSelectionRect = rect;
    setRegionRect(mSelectionRegion, rect);
    invalidateRect(rect);
}

void CReadOutAlt::setCursor(std::int32_t cursor, std::int32_t anchor, std::int32_t end, bool keepScroll) {
    const std::int32_t old = mCursorPos;
    // The blink restarts only when the clamped cursor actually moves.
    if (clampPos(cursor) != old) mCursorShown = mCursorHold = 1;
    // With keepScroll and an existing scroll, the scroll is shifted by how far the cursor moved
    // before updateCursorRect clamps it again.
    const bool keep = keepScroll && mScrollX != 0.0;
    const double oldX = old >= 0 ? mTextX + xAt(old) : mTextX;
    mCursorPos = clampPos(cursor);
    mSelAnchor = clampPos(anchor);
    mSelEnd = clampPos(end);
    if (keep) {
        const double newX = mCursorPos >= 0 ? mTextX + xAt(mCursorPos) : mTextX;
        mScrollX += newX - oldX;
        invalidate();
    }
    updateCursorRect(false);
    updateSelectionRect();
}

// A character is chosen while x lies left of 60% of its width. With 10-wide glyphs from 0, x = 5
// gives 0, x = 7 gives 1 (since 6 is not beyond 7), points left of the text give 0 and points past
// it give length.
std::int32_t CReadOutAlt::hitIndex(double x) const {
    const double base = mTextX + mScrollX;
    if (base > x) return 0;
    const std::int32_t length = mEditText.length();
    for (std::int32_t i = 0; i < length; ++i) {
        const double left = xAt(i);
        if (base + left + 0.6 * (xAt(i + 1) - left) > x) return i;
    }
    return length;
}

CError* CReadOutAlt::onCursorTimer() {
    // A held cursor stays visible for one extra tick before blinking resumes.
    if (mCursorHold) {
        mCursorHold = 0;
        return nullptr;
    }
    mCursorShown = mCursorShown ? 0 : 1;
    // The rect itself does not change when blinking, so the repaint is forced.
    updateCursorRect(true);
    return nullptr;
}

// ---- Frame ----

bool CReadOutAlt::prepare() {
    CViewColorTable* table = getColorTable();
    // The "Hover" colour state is used while focused or hovered, otherwise the default state.
    if (table) table->selectColorState(mIsFocused || mIsHover ? CString("Hover") : CString::emptyString);
    // The glyph list is rebuilt on every prepare; with no font it stays empty and paint draws no
    // text.
    mGlyphItems.clear();
    const CFont* font = regularFont();
    if (!font) return true;

    const CColor* color = table ? table->getColor(0) : nullptr;
    const CViewArea* area = getArea();
    // Glyph positions are made absolute using the area's total rect origin.
    const double ax = area ? area->totalRect().x : 0.0;
    const double ay = area ? area->totalRect().y : 0.0;
    const double s = getDisplayScale();

    // Without the focus an overflowing text is cut at the left and led by
    // three dots.
    double leftLimit = mClipLeft;
    double dot = 0.0;
    CImageLayer* dotLayer = nullptr;
    // Dots appear only when unfocused and clipped and the font has the dot glyph; the dot width is
    // floored, and the left limit leaves room for three of them.
    if (!mIsFocused && mClipLeft != 0.0) {
        dotLayer = fontLayer(font, kDotGlyph);
        if (dotLayer) {
            dot = std::floor(s * advanceOf(*dotLayer));
            leftLimit = mClipLeft + 3.0 * dot;
        }
    }

    // The baseline is snapped once, so all glyphs share one pixel row.
    const std::int32_t baseline = snapToPixel(ay + mBaselineY);
    bool firstFound = false;
    double firstX = 0.0;
    for (std::int32_t i = 0; i < mEditText.length(); ++i) {
        const double x = mTextX + mScrollX + xAt(i);
        // Unfocused, characters starting left of the limit are dropped; focused, scrolling decides
        // what shows.
        if (!mIsFocused && x < leftLimit) continue;
        const char32_t c = mEditText.charAt(i);
        bool fallback = false;
        CImageLayer* layer = glyphOf(font, c, fallback);
        if (!layer) continue;
        CGlyphItem* item = mGlyphItems.add();
        item->x = snapToPixel(ax + x);
        item->y = baseline;
        item->info = nullptr;
        // Fallback glyphs are prepared with 0.5 instead of 1.0 as the last argument.
        prepareImageLayer(item->info, layer, color, true, 0, fallback ? 0.5 : 1.0);
        // The dots attach to the first drawn character that is not a space.
        if (!firstFound && c != U' ') {
            firstFound = true;
            firstX = x;
        }
    }
    if (dotLayer && firstFound) {
        // Dots go leftward from that character: with firstX 20 and dot 3 they sit at 17, 14 and
        // 11.
        for (int k = 1; k <= 3; ++k) {
            CGlyphItem* item = mGlyphItems.add();
            item->x = snapToPixel(ax + firstX - k * dot);
            item->y = baseline;
            item->info = nullptr;
            prepareImageLayer(item->info, dotLayer, color, true, 0, 1.0);
        }
    }
    return true;
}

void CReadOutAlt::paint(CSector* sector) {
    CLinearBitmap* canvas = sector->canvas;
    if (!canvas) return;
    CPlatformPixelRect r;
    // Glyphs are drawn only where the text region meets the sector, with coordinates relative to
    // the sector's cell.
    if (clipRegionToSector(*getRegion(mTextRegion), *sector, r)) {
        const std::int32_t clip[4] = {r.x, r.y, r.width, r.height};
        const std::int32_t originX = sector->cellRect.x;
        const std::int32_t originY = sector->cellRect.y;
        for (const CGlyphItem& item : mGlyphItems)
            if (item.info) canvas->drawImage(*item.info, item.x - originX, item.y - originY, clip);
    }
    // Selection and cursor show only with focus, and a selection hides the cursor.
    if (!mIsFocused) return;
    if (hasSelection())
        highlightRegion(sector, mSelectionRegion);
    else if (mCursorPos >= 0 && mCursorShown)
        highlightRegion(sector, mCursorRegion);
}
