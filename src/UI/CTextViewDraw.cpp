// The text view's frame: the view-area update (the wrapper's margins, width
// and layout, the automatic height, the pending hover, the regions), the
// drawing regions, the prepare that records the visible lines, and the paint
// that draws rows, glyphs, arrows, selection, cursor and the remove glyph.

#include <cmath>

#include "Core/CError.h"
#include "Other/CImage.h"
#include "Other/CImageDrawInfo.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "Other/GraphicsRound.h"
#include "Platform/UI/CPlatformPixelRect.h"
#include "UI/CDynamicPalette.h"
#include "UI/CSector.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorTable.h"

namespace {

// The change test of layout values.
bool drawDiffers(double a, double b) {
    // Two values count as different when their gap exceeds the sum of their magnitudes times the
    // double epsilon, so 100 and 100.0000001 differ while two zeros never do.
    return std::fabs(a - b) > (std::fabs(a) + std::fabs(b)) * 2.220446049250313e-16;
}

// An image's size with its margins at a UI scale, cut to whole pixels.
void imageSize(const CImageLayer& layer, double scale, std::int32_t& width, std::int32_t& height) {
    // The layer's size plus origin and extra margins, scaled by the UI scale and the layer's
    // inverse scale, then truncated: 10 + 1 + 1 at scale 1.5 and invScale 0.5 gives 9.
    width = std::int32_t(std::trunc(double(layer.width + layer.originX + layer.extraWidth) * scale * layer.invScale));
    height =
        std::int32_t(std::trunc(double(layer.height + layer.originY + layer.extraHeight) * scale * layer.invScale));
}

}  // namespace

// ---- View-area update ----

CError* CTextView::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    // The base update runs first; a failure returns its error with this view's full name.
    TRV_CHECK_CTX(CView::handleViewAreaUpdate(total, clip), getFullName());
    // Cleared here so the wrapper's next change queues a fresh geometry update.
    mLayoutQueued = false;
    CViewArea* area = getArea();
    // Without a wrapper or an area only the base update happens.
    if (!mTextWrapper || !area) return nullptr;

    // The area's inner borders become the wrapper's margins; a change invalidates the layout so
    // ensureLayout below rebuilds it.
    const double margins[4] = {area->property(CViewArea::kInnerBorderLeft),
                               area->property(CViewArea::kInnerBorderRight),
                               area->property(CViewArea::kInnerBorderTop),
                               area->property(CViewArea::kInnerBorderBottom)};
    bool marginsChanged = false;
    for (int i = 0; i < 4; ++i) marginsChanged = marginsChanged || drawDiffers(margins[i], mMargins[i]);
    if (marginsChanged) {
        for (int i = 0; i < 4; ++i) mMargins[i] = margins[i];
        mTextWrapper->setMargins(margins[0], margins[1], margins[2], margins[3]);
        mTextWrapper->invalidateLayout();
    }

    double w = 0.0, h = 0.0;
    mTextWrapper->getTextSize(w, h);
    if (!mTextWrapper->readOnly) w += 2.0;

    // The automatic height applies only with a "max-text-height" above 1 and only when the text
    // height changed since the last time.
    if (mMaxTextHeight > 1.0 && drawDiffers(h, mLastTextHeight)) {
        mLastTextHeight = h;
        // The text height in unscaled units. With max 100 at scale 2, h 180 gives t 90 and a
        // height of 90.3; h 240 gives t 120, which is not below 108, so the height is capped at
        // 100.
        const double t = h / uiScale();
        const double height = mMaxTextHeight + 8.0 > t ? t + 0.3 : mMaxTextHeight;
        TRV_CHECK_CTX(setAttrDouble(CString("height"), height, true), getFullName());
        queueCompactSize();
    }

    // The area's width and height are pushed to the wrapper; each change also queues a
    // compact-size update.
    const double width = area->property(CViewArea::kWidth);
    if (drawDiffers(width, mTextWrapper->getWidth())) {
        mTextWrapper->setWidth(width);
        queueCompactSize();
    }
    const double height = area->property(CViewArea::kHeight);
    if (drawDiffers(height, mTextWrapper->getAvailableHeight())) {
        mTextWrapper->setAvailableHeight(height);
        queueCompactSize();
    }
    // Everything the frame's prepare reads is laid out now.
    mTextWrapper->ensureLayout();
    // The hover is applied after the layout so it maps onto current lines; the regions then read
    // that hover, and popups open last.
    applyPendingHover();
    updateRegions();
    TRV_CHECK_CTX(openPendingPopups(), getFullName());
    return nullptr;
}

// Only records the position; the geometry update applies it on the editor thread in
// handleViewAreaUpdate.
void CTextView::requestHoverAt(double windowX, double windowY) {
    mPendingHoverX = windowX;
    mPendingHoverY = windowY;
    queueTextGeometryUpdate();
}

void CTextView::applyPendingHover() {
    // Zero on both axes means no request is pending.
    if (mPendingHoverX == 0.0 && mPendingHoverY == 0.0) return;
    const CViewRect& total = getArea()->totalRect();
    // Window pixels become area-relative: a request at 150, 40 with the area at 100, 30 gives 50,
    // 10.
    const double x = mPendingHoverX - total.x;
    const double y = mPendingHoverY - total.y;
    // Cleared before the wrapper runs so each request is applied once.
    mPendingHoverX = mPendingHoverY = 0.0;
    mTextWrapper->mouseMove(false, x, y);
}

// ---- Regions ----

void CTextView::updateRegions() {
    CViewArea* area = getArea();
    // Regions exist only after init has added them; mSelectedRowRegion stays -1 until then.
    if (!mTextWrapper || !area || mSelectedRowRegion < 0) return;
    const double width = area->totalRect().width;
    const std::int32_t hovered = mTextWrapper->hoveredParagraph;
    const std::int32_t selected = mTextWrapper->selectedParagraph;
    // A hovered row that is also the selected row gets no hover region; the selected-row fill
    // covers it.
    if (hovered != selected) {
        const CTextParagraph& p = mTextWrapper->getParagraph(hovered);
        setRegionRect(mHoverRegion, CViewRect{0.0, p.y, width, p.height});
    } else {
        clearRegion(mHoverRegion);
    }
    const CTextParagraph& s = mTextWrapper->getParagraph(selected);
    setRegionRect(mSelectedRowRegion, CViewRect{0.0, s.y, width, s.height});

    bool shown = false;
    // Each selection rectangle is x, y, width, height; one counts as shown once both sides reach
    // 1e-5.
    for (int i = 0; i < 3; ++i) {
        const double* r = mTextWrapper->selectionRects[i];
        setRegionRect(mSelectionRegions[i], CViewRect{r[0], r[1], r[2], r[3]});
        shown = shown || (r[2] >= 1e-5 && r[3] >= 1e-5);
    }
    // The cursor region is cleared every time and set again only for a visible cursor on a line
    // starting exactly at its y.
    clearRegion(mCursorRegion);
    if (mTextWrapper->cursorVisible) {
        const CTextPos& cursor = mTextWrapper->cursor;
        // The cursor's line as last laid out: the wrapper may be in the
        // middle of a change when it asks for the regions.
        const CTextLine* line = firstLineFrom(cursor.y);
        if (line && line->y == cursor.y) {
            // A 2-pixel-wide bar as tall as the line's placed height.
            setRegionRect(mCursorRegion, CViewRect{cursor.x, line->y, 2.0, line->placedHeight});
            shown = shown || line->placedHeight >= 1e-5;
        }
    }
    // Never reset here: once anything was shown, paint keeps highlighting the selection and cursor
    // regions.
    if (shown) mHasShownSelection = true;
}

// ---- Prepare ----

const CColor* CTextView::preparedSlotColor(std::int32_t slot) const {
    const CViewColorTable* table = getColorTable();
    // A missing table, a slot beyond the named slots or an unnamed slot gives null, which paint
    // takes as "do not fill".
    if (!table || slot >= table->getSlotNames().count() || table->getSlotNames()[slot].isEmpty()) return nullptr;
    return table->getSlotColor(slot, getShownColorState());
}

CTextLine* CTextView::firstLineFrom(double y) {
    const std::int32_t count = mTextWrapper->getParagraphCount();
    // The last paragraph whose top is at or above y (the first when none).
    std::int32_t lo = 0, hi = count - 1, found = 0;
    // Binary search over paragraph tops, which must ascend: tops 0, 20, 50 and y 30 give paragraph
    // 1.
    while (lo <= hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        if (mTextWrapper->getParagraph(mid).y <= y) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    // Walks back through the lines of that paragraph and earlier ones for the last line starting
    // at or above y.
    for (std::int32_t p = found; p >= 0; --p) {
        const CTextParagraph& paragraph = mTextWrapper->getParagraph(p);
        for (std::int32_t j = paragraph.lines.count() - 1; j >= 0; --j)
            if (paragraph.lines.at(j)->y <= y) return paragraph.lines.at(j);
    }
    // Nothing starts above y: the first line of the text.
    for (std::int32_t p = 0; p < count; ++p)
        if (mTextWrapper->getParagraph(p).lines.count() > 0) return mTextWrapper->getParagraph(p).lines.at(0);
    return nullptr;
}

bool CTextView::prepare() {
    CViewArea* area = getArea();
    // Reset first so paint sees no lines whenever prepare returns early.
    mLineCount = 0;
    if (!mTextWrapper || !area) return true;
    // The table is refreshed before the slot colours are read from it.
    if (CViewColorTable* table = getColorTable()) table->refresh();
    mHoverColor = preparedSlotColor(kSlotHover);
    mSelectColor = preparedSlotColor(kSlotSelect);
    mSelectTextColor = preparedSlotColor(kSlotSelectText);

    const CViewRect& total = area->totalRect();
    const CViewRect& clip = area->clipRect();
    // The clip's vertical span in area coordinates, the space of the wrapper's line positions.
    const double top = clip.y - total.y;
    const double bottom = top + clip.height;
    // A line starting above the clip is included if it is the first from top; walking stops at the
    // first line starting at or below bottom.
    for (CTextLine* line = firstLineFrom(top); line && line->y < bottom; line = line->next) {
        // Records are reused from earlier frames and only added when this frame has more lines.
        LineRecord* record = mLineCount < mLineRecords.count() ? mLineRecords.at(mLineCount) : mLineRecords.addNew();
        ++mLineCount;
        prepareLine(*record, *line, total.x, total.y, clip.x, clip.x + clip.width);
    }
    layoutRemoveGlyph(true);
    return true;
}

void CTextView::prepareLine(LineRecord& record, const CTextLine& line, double areaX, double areaY, double clipLeft,
                            double clipRight) {
    const std::int32_t p = std::int32_t(line.paragraph);
    const CTextParagraph& paragraph = mTextWrapper->getParagraph(p);
    const double opacity = paragraph.disabled ? mDisabledParagraphOpacity : 1.0;
    const bool selected = p == mTextWrapper->selectedParagraph;
    const double viewY = roundHalfAway(areaY);
    record.y = line.y + areaY;
    record.hasRule = false;
    // The arrow needs both the arrow image and this paragraph's sub-list flag.
    record.hasSubList = mSubListArrowImage && p < mSubListFlags.count() && mSubListFlags[p] != 0;
    record.arrow = nullptr;
    record.glyphCount = 0;

    const CViewColorTable* table = getColorTable();
    const std::int32_t state = getShownColorState();
    CDynamicPalette* palette = table ? table->getPalette() : nullptr;
    const CColor* lineColor = nullptr;

    double x = areaX + line.x;
    bool started = false;
    for (const CTextChar& ch : line.chars) {
        // Spaces take the line's justification extra into the advance, but a glyph's end uses the
        // plain advance.
        const double advance = ch.advance + (ch.isSpace ? line.justifyExtra : 0.0);
        if (!started) {
            // Leading glyphs ending left of the clip are skipped, except rules; after the first
            // kept glyph nothing is skipped on the left.
            if (x + ch.advance < clipLeft && !ch.isRule) {
                x += advance;
                continue;
            }
            started = true;
        }
        if (x >= clipRight) break;
        if (ch.isRule) record.hasRule = true;
        // The glyph array grows one entry at a time and is never shrunk.
        if (record.glyphCount >= record.glyphs.count()) record.glyphs.setCount(record.glyphCount + 1);
        GlyphRecord& glyph = record.glyphs[record.glyphCount++];
        glyph.start = x;
        glyph.end = x + ch.advance;
        glyph.x = snapToPixel(x);
        glyph.y = snapToPixel(ch.yShift + line.y + viewY + line.baselineShift);
        glyph.layerCount = 0;

        const CColor* color = nullptr;
        bool named = false;
        // On the selected paragraph, with a select-text colour, glyphs and unnamed-colour images
        // take it; this also becomes the line colour for the sub-list arrow.
        if (selected && (ch.isGlyph || ch.noColorName) && mSelectTextColor) {
            color = mSelectTextColor;
            lineColor = color;
        } else if (ch.noColorName) {
            // Markup colour 0, 1 or 2 maps to slot 3, 4 or 5; only colour 0 sets the line colour.
            color = table ? table->getSlotColor(kSlotText + std::int32_t(ch.color), state) : nullptr;
            if (ch.color == 0) lineColor = color;
        } else {
            named = true;
        }
        const std::int32_t layers = ch.image ? ch.image->layers.count() : 0;
        // Images with more than kMaxGlyphLayers layers keep only the first ones.
        for (std::int32_t k = 0; k < layers && k < kMaxGlyphLayers; ++k) {
            CImageLayer* layer = ch.image->layers.at(k);
            if (named) {
                // The paragraph's colour name of the image, a layer's own
                // colour index after it in brackets.
                const CStringArray& names = paragraph.imageColorNames;
                CString name = ch.colorNameIndex >= 0 && ch.colorNameIndex < names.count()
                                   ? names[ch.colorNameIndex]
                                   : CString();
                // With names {"accent"}, index 0 and layer colour index 2, the palette is asked
                // for "accent[2]".
                if (layer->colorIndex != 0) name = name + "[" + CString::fromInt(layer->colorIndex) + "]";
                color = palette ? palette->getColor(name, 0.0) : nullptr;
            }
            prepareImageLayer(glyph.layers[glyph.layerCount], layer, color, ch.isGlyph, 0, opacity);
            ++glyph.layerCount;
        }
        x += advance;
    }

    // The arrow sits against the area's right edge, centred on the line: a 20-pixel line and an
    // 8-pixel arrow give a 6-pixel offset.
    if (record.hasSubList) {
        const CImageLayer& arrow = *mSubListArrowImage;
        const double scale = uiScale();
        std::int32_t width = 0, height = 0;
        imageSize(arrow, scale, width, height);
        const CViewRect& total = getArea()->totalRect();
        record.arrowX = snapToPixel(total.x + total.width - width);
        record.arrowY = snapToPixel(line.y + viewY + (line.placedHeight - height) * 0.5 + line.baselineShift);
        // The arrow uses the line's text colour, or the hover colour when no line colour was set.
        prepareImageLayer(record.arrow, mSubListArrowImage, lineColor ? lineColor : mHoverColor, false, 0, 1.0);
    }
}

void CTextView::layoutRemoveGlyph(bool prepareImage) {
    // Reset on every call; a width of 0 tells paint and the pointer code there is no glyph.
    mRemoveGlyphRect = CViewRegionRect{};
    if (prepareImage) mRemoveGlyphInfo = nullptr;
    const std::int32_t hovered = mTextWrapper ? mTextWrapper->hoveredParagraph : -1;
    CViewArea* area = getArea();
    if (!mRemoveGlyphImage || hovered < 0 || !area || mRemoveGlyphImage->layers.count() == 0) return;
    const bool selected = hovered == mTextWrapper->selectedParagraph;
    // Matches updateRegions, which leaves the hover region empty when the hovered row is the
    // selected one.
    const CViewRegionRect& row = getRegion(selected ? mSelectedRowRegion : mHoverRegion)->setRect;
    CImageLayer* layer = mRemoveGlyphImage->layers.at(0);
    const double scale = uiScale();
    std::int32_t width = 0, height = 0;
    imageSize(*layer, scale, width, height);
    const double top = mTextWrapper->getParagraph(hovered).y + roundHalfAway(area->totalRect().y);
    mRemoveGlyphRect.width = width;
    mRemoveGlyphRect.height = height;
    // Right edge of the row minus the glyph and a 4-pixel gap at UI scale: row 0 to 200, glyph 12,
    // scale 1.5 give x 182.
    mRemoveGlyphRect.x = row.x + row.width - width - std::int32_t(std::trunc(4.0 * scale));
    mRemoveGlyphRect.y = roundToInt32(top + (row.height - height) * 0.5);
    // Without prepareImage only the position is computed, as the pointer code needs.
    if (!prepareImage) return;
    const CViewColorTable* table = getColorTable();
    // On the selected row the glyph uses the selected text colour, elsewhere the text colour.
    const CColor* color = table ? table->getSlotColor(selected ? kSlotSelectText : kSlotText, getShownColorState())
                                : nullptr;
    prepareImageLayer(mRemoveGlyphInfo, layer, color, false, 0, 1.0);
}

// ---- Paint ----

void CTextView::paint(CSector* sector) {
    CPlatformPixelRect r;
    // Nothing is painted unless the text region meets the sector; r is that clipped pixel
    // rectangle.
    if (!mTextWrapper || !sector->canvas || !clipRegionToSector(*getRegion(mTextRegion), *sector, r)) return;

    // The selected row is filled only with both hover and select colours named and the view not
    // disabled through a parent.
    if (mTextWrapper->selectedParagraph >= 0 && mHoverColor && mSelectColor && !isInheritedDisabled())
        fillRegion(sector, mSelectedRowRegion, getPaintSlotColor(sector, kSlotSelect), 255);
    if (mHoverColor) fillRegion(sector, mHoverRegion, getPaintSlotColor(sector, kSlotHover), 255);

    CLinearBitmap& canvas = *sector->canvas;
    const std::int32_t clip[4] = {r.x, r.y, r.width, r.height};
    const CPlatformPixelRect& cell = sector->cellRect;
    // The sector's cell in window pixels; positions are shifted by the cell origin when drawn.
    const double top = cell.y;
    const double bottom = double(cell.y) + cell.height;
    const double left = cell.x;
    const double right = double(cell.x) + cell.width;
    const CViewRegionRect& glyphRect = mRemoveGlyphRect;
    // Glyphs more than 16 scaled pixels right of the remove glyph's left edge are candidates for
    // hiding.
    const double textLimit = glyphRect.x - 16.0 * uiScale();
    for (std::int32_t i = 0; i < mLineCount; ++i) {
        const LineRecord& line = *mLineRecords.at(i);
        // A line is skipped when the next one already starts at or above the sector's top; this
        // relies on records in ascending y.
        if (i + 1 < mLineCount && mLineRecords.at(i + 1)->y <= top) continue;
        if (line.y >= bottom) break;
        for (std::int32_t g = 0; g < line.glyphCount; ++g) {
            const GlyphRecord& glyph = line.glyphs[g];
            // Glyphs ending left of the cell are skipped unless the line holds a rule.
            if (glyph.end < left && !line.hasRule) continue;
            if (glyph.start >= right) break;
            // Text never runs under the remove glyph.
            if (glyphRect.width > 0 && glyph.y > glyphRect.y && glyph.y < glyphRect.y + glyphRect.height &&
                glyph.x > textLimit)
                continue;
            for (std::int32_t k = 0; k < glyph.layerCount; ++k)
                if (const CImageDrawInfo* info = glyph.layers[k])
                    canvas.drawImage(*info, glyph.x - cell.x, glyph.y - cell.y, clip);
        }
        if (line.hasSubList && line.arrow) canvas.drawImage(*line.arrow, line.arrowX - cell.x, line.arrowY - cell.y, clip);
    }

    // Selection rectangles and the cursor are highlighted only once any selection has been shown.
    if (mHasShownSelection) {
        for (std::int32_t region : mSelectionRegions) highlightRegion(sector, region);
        highlightRegion(sector, mCursorRegion);
    }
    // The remove glyph is drawn last, over the text and highlights.
    if (glyphRect.width > 0 && mRemoveGlyphInfo)
        canvas.drawImage(*mRemoveGlyphInfo, glyphRect.x - cell.x, glyphRect.y - cell.y, clip);
}
