// The knob's drawing: the hit geometry, the zero hairline, the image layout
// and its ranges at each area update; the draw list at each prepare; paint
// draws the list and nothing else.

#include <cmath>
#include <numbers>

#include "Core/CError.h"
#include "Other/CImage.h"
#include "Other/CImageSet.h"
#include "Other/CLinearBitmap.h"
#include "Other/GraphicsRound.h"
#include "Platform/UI/CPlatformPixelRect.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynamicPalette.h"
#include "UI/CSector.h"
#include "UI/CUIParam.h"
#include "UI/CViewColorTable.h"
#include "UI/CViewStateData.h"
#include "UI/Controls/CKnob.h"

namespace {

// Clamps to 0..1: 1.3 gives 1, -0.2 gives 0, and a NaN fails the first test and gives 0.
double knobClampUnit(double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }

// The ranges of each layout, by name.
struct RangeName {
    CKnob::Range range;
    const char* name;
};
// Composite ranges, used when the image set has a range named "BG" and none named "KnobTeeth";
// each entry fills its slot of mRanges by name at every area update.
constexpr RangeName kCompositeRanges[] = {
    {CKnob::kRangeBase, "Base"},   {CKnob::kRangeIndicator, "Indicator"},   {CKnob::kRangeLed, "LED"},
    {CKnob::kRangeColor, "Color"}, {CKnob::kRangeColorHover, "ColorHover"}, {CKnob::kRangeHairlines, "Hairlines"},
    {CKnob::kRangeHairlineZero, "HairlineZero"},
};
// Toothed ranges, used whenever the image set has a range named "KnobTeeth"; that test comes
// before the composite one.
constexpr RangeName kToothedRanges[] = {
    {CKnob::kRangePointer, "KnobPointer"}, {CKnob::kRangeLight, "KnobLight"},
    {CKnob::kRangeTeeth, "KnobTeeth"},     {CKnob::kRangeStatic, "KnobStatic"},
    {CKnob::kRangeStaticColor, "KnobStaticColor"},
};

}  // namespace

CImageSetRange CKnob::findImageSetRange(const CString& name) const { return CImageSetRange::find(*this, name); }

// ---------------------------------------------------------------------------
// Area update
// ---------------------------------------------------------------------------

CError* CKnob::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    // An error from the base view's update ends this one before any geometry is recomputed.
    TRV_CHECK_CTX(CView::handleViewAreaUpdate(total, clip), getFullName());
    // mImagePos is the drawing origin of every layer and the centre of the zero hairline, so it
    // must be set before computeZeroPoint.
    getAlignedImageCoords(0, true, 0, 0, kClipRegion, mImagePos);
    mHitX = mCenterX * total.width;
    mHitY = mCenterY * total.height;
    // Both radii scale with the width alone: an outer radius of 0.5 in an area 80 pixels wide
    // gives 40 pixels, whatever the height.
    mInnerRadiusPixels = mInnerRadius * total.width;
    mOuterRadiusPixels = mOuterRadius * total.width;
    // Needs mImagePos and mOuterRadiusPixels from the lines above.
    computeZeroPoint();

    const CImageSet* set = getImageSet();
    if (set && set->ranges.findValue(CString("KnobTeeth"))) {
        mImageLayout = kLayoutToothed;
        for (const RangeName& r : kToothedRanges) mRanges[r.range] = findImageSetRange(CString(r.name));
    } else if (set && set->ranges.findValue(CString("BG"))) {
        mImageLayout = kLayoutComposite;
        for (const RangeName& r : kCompositeRanges) mRanges[r.range] = findImageSetRange(CString(r.name));
    } else {
        // Strip is also the layout when there is no image set at all; prepare then still returns
        // early because the set is null.
        mImageLayout = kLayoutStrip;
        mRanges[kRangeStripBase] = findImageSetRange(CString::emptyString);
    }
    return nullptr;
}

void CKnob::computeZeroPoint() {
    // (0, 0) means no hairline; prepare tests both coordinates against 0.
    mZeroPoint[0] = mZeroPoint[1] = 0;
    if (!mUIParam) return;
    const double d0 = mUIParam->normalizedToDisplay(0, 0.0);
    const double d1 = mUIParam->normalizedToDisplay(0, 1.0);
    const double span = d1 - d0;
    // Where display value 0 lies if the display is linear in the value;
    // nothing for equal or non-finite ends.
    if (!std::isfinite(d0) || !std::isfinite(span) || span == 0.0) return;
    // Fraction of the normalised range at which the display reaches 0. For a display from -10 to
    // 30, d0 is -10, span is 40 and r is 0.25.
    const double r = -d0 / span;
    // No hairline within 5% of either end, or between 45% and 55%: a display from -12 to 12 gives
    // r = 0.5 and draws none.
    if (!(r >= 0.05 && r <= 0.95) || (r > 0.45 && r < 0.55)) return;
    // The 270-degree sweep runs from 225 degrees (lower left) at r = 0 to -45 degrees (lower
    // right) at r = 1; r = 0.25 gives 157.5 degrees.
    const double angle = (225.0 - 270.0 * r) * std::numbers::pi / 180.0;
    mZeroPoint[0] = mImagePos[0] + roundToInt32(std::cos(angle) * mOuterRadiusPixels);
    // Subtracted because screen y grows downward.
    mZeroPoint[1] = mImagePos[1] - roundToInt32(std::sin(angle) * mOuterRadiusPixels);
}

// ---------------------------------------------------------------------------
// Prepare and paint
// ---------------------------------------------------------------------------

std::int32_t CKnob::frameOf(std::int32_t cur, Range r, double t) const {
    const CImageSetRange& range = mRanges[r];
    // -1 for an empty range; addLayer ignores any index below 0, so callers pass the result on
    // unchecked.
    if (range.isEmpty()) return -1;
    // Example: cur 0, first 10, last 20 and t = 0.5 give frame 15.
    return cur + roundToInt32(range.first + (range.last - range.first) * t);
}

void CKnob::addLayer(std::int32_t image, std::int32_t layer, std::int32_t x, std::int32_t y, double opacity) {
    const CImageSet* set = getImageSet();
    // Out-of-range images and layers, including the -1 from frameOf, add nothing.
    if (!set || image < 0 || image >= set->images.count()) return;
    const CImage* frame = set->images.at(image);
    if (!frame || layer < 0 || layer >= frame->layers.count()) return;
    CImageLayer* source = frame->layers.at(layer);
    CViewColorTable* table = getColorTable();
    // The colour ramp for the layer's own colour index; null when the view has no colour table.
    const CColor* ramp = table ? table->getColor(source->colorIndex) : nullptr;
    CKnobDrawEntry* entry = mDrawList.add();
    entry->x = x;
    entry->y = y;
    prepareImageLayer(entry->info, source, ramp, false, 0, opacity);
    // An entry that prepareImageLayer left without info is dropped again.
    if (!entry->info) mDrawList.removeLast();
}

// Rebuilds the pointer colour from the palette colour that the swatch maps to mColorIndex, and
// registers it in the colour table as kColorPointer.
void CKnob::preparePointerColor() {
    CViewColorTable* table = getColorTable();
    CDynamicPalette* palette = table ? table->getPalette() : nullptr;
    const CColorSwatch* swatch = mColorSwatch.resolve();
    if (!palette || !swatch) return;
    const CString* name = swatch->indexMap.findValue(mColorIndex);
    const CColor* color = palette->getColor(name ? *name : CString::emptyString, 0.0);
    // Rebuilt only when the palette rebuilt that colour.
    if (!color || std::int64_t(color->changeCounter) == mPointerCounter) return;
    double rgb[3] = {1.0, 1.0, 1.0};
    if (color->table) {
        // The first three bytes of entry 255 of the colour's table become the RGB, scaled to 0..1;
        // a colour without a table gives white.
        const std::uint8_t* e = color->entry(255);
        for (int c = 0; c < 3; ++c) rgb[c] = e[c] / 255.0;
    }
    mPointerColor.setRampFromRgb(rgb[0], rgb[1], rgb[2]);
    mPointerCounter = std::int64_t(color->changeCounter);
    // table cannot be null here, because palette was taken from it.
    table->setRawColor(kColorPointer, &mPointerColor);
}

bool CKnob::prepare() {
    // Runs before the draw list is rebuilt, so the layers prepared below find the current pointer
    // colour in the table.
    if (mPointerColorOn) preparePointerColor();
    // Cleared at every prepare: with no set or no layout the list stays empty and paint draws
    // nothing.
    mDrawList.clear();
    const CImageSet* set = getImageSet();
    if (!set || mImageLayout == kLayoutNone) return true;
    const CViewStateData* states = getStateData();
    // The shown state's range name takes precedence over the "image-set-range" attribute.
    const CString& rangeName = states && !states->shown.imageSetRange.isEmpty() ? states->shown.imageSetRange
                                                                                 : getAttrStr("image-set-range");
    // Base image index that the strip and composite frames are offset from.
    const std::int32_t cur = set->findRange(rangeName);

    if (mImageLayout == kLayoutStrip) {
        // The list is painted in order, so this image lies beneath the rest; it is only added when
        // the set has at least 201 images.
        if (set->images.count() >= 201) addLayer(200);
        // frameOf gets 0 here, because cur is added once at the calls below; layers 0 and 1 come
        // from the value's frame and layer 2 from the range's first image.
        const std::int32_t f = frameOf(0, kRangeStripBase, knobClampUnit(mValue));
        if (f >= 0) {
            addLayer(cur + f, 0, mImagePos[0], mImagePos[1], 1.0);
            addLayer(cur + f, 1, mImagePos[0], mImagePos[1], 1.0);
        }
        addLayer(cur, 2, mImagePos[0], mImagePos[1], 1.0);
        return true;
    }

    if (mImageLayout == kLayoutComposite) {
        // Added back to front: the hairlines, the zero hairline, the range's own image, the hover
        // glow, the base, the LED, the colour and the indicator.
        addLayer(frameOf(cur, kRangeHairlines, 0.0));
        if (mZeroPoint[0] != 0 || mZeroPoint[1] != 0)
            addLayer(frameOf(cur, kRangeHairlineZero, 0.0), 0, mZeroPoint[0], mZeroPoint[1], 1.0);
        addLayer(cur);
        if (mHoverFade != 0.0) {
            CViewColorTable* table = getColorTable();
            const CColor* glow = table ? table->getColor(kColorHoverGlow) : nullptr;
            // The fade is scaled by the glow colour's opacity; nothing is added while the fade is
            // exactly 0.
            addLayer(frameOf(cur, kRangeColorHover, 0.0), mHoverFade * (glow ? glow->opacity : 1.0));
        }
        // Whole degrees; the base texture repeats every 10 of them.
        const std::int32_t angle = roundToInt32(mValue * 270.0);
        // Example: angle 137 gives 182 % 10 = 2, so fine is 2/9 of the base range. For negative
        // angles the remainder is negative and clamps to 0.
        const double fine = knobClampUnit(double((angle + 45) % 10) / 9.0);
        addLayer(frameOf(cur, kRangeBase, fine));
        // Clamped so that values outside 0..1 stay on the LED and indicator ranges.
        const double a = knobClampUnit(angle / 270.0);
        addLayer(frameOf(cur, kRangeLed, a));
        addLayer(frameOf(cur, kRangeColor, 0.0));
        addLayer(frameOf(cur, kRangeIndicator, a));
        return true;
    }

    // Toothed: absolute indices.
    const CImageSetRange& pointer = mRanges[kRangePointer];
    const CImageSetRange& teeth = mRanges[kRangeTeeth];
    if (!mRanges[kRangeStatic].isEmpty()) addLayer(mRanges[kRangeStatic].first);
    if (!pointer.isEmpty() && !teeth.isEmpty()) {
        // The teeth cycle once every n pointer frames (value not clamped).
        const std::int32_t t = roundToInt32((pointer.last - pointer.first) * mValue);
        const std::int32_t n = teeth.last - teeth.first + 1;
        addLayer(teeth.first + t % n);
    }
    // Pointer and light are indexed from 0, not from cur.
    addLayer(frameOf(0, kRangePointer, knobClampUnit(mValue)));
    if (!mRanges[kRangeStaticColor].isEmpty()) addLayer(mRanges[kRangeStaticColor].first);
    addLayer(frameOf(0, kRangeLight, knobClampUnit(mValue)));
    return true;
}

void CKnob::paint(CSector* sector) {
    // Entries are placed relative to the sector's cell and clipped to its clip rect, which is
    // passed as x, y, width and height.
    if (!sector->canvas) return;
    const CPlatformPixelRect& r = sector->clipRect;
    const std::int32_t clip[4] = {r.x, r.y, r.width, r.height};
    const CPlatformPixelRect& cell = sector->cellRect;
    for (const CKnobDrawEntry& entry : mDrawList)
        if (entry.info) sector->canvas->drawImage(*entry.info, entry.x - cell.x, entry.y - cell.y, clip);
}
