// A view's frames of its image set: which frame an index names, how a frame
// is prepared at the display scale in the frame's prepare, and how a
// prepared frame is drawn into a sector, aligned or tiled.

#include <cmath>
#include <cstdint>

#include "Core/CError.h"
#include "Core/CLog.h"
#include "Other/CImage.h"
#include "Other/CImageDrawInfo.h"
#include "Other/CImageSet.h"
#include "Other/CLinearBitmap.h"
#include "Other/GraphicsRound.h"
#include "Platform/UI/CPlatformPixelRect.h"
#include "UI/CImageDrawList.h"
#include "UI/CSector.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorTable.h"
#include "UI/CViewStateData.h"
#include "UI/CWindowSharedData.h"
#include "UI/Resources/CImageSetObject.h"

namespace {

// The frame's size at k display pixels per layout unit, from its first
// layer: trunc(k x inverse pixel scale x (size + offset)).
void frameSize(const CImage& frame, double k, double& width, double& height) {
    // Callers pass only frames from findFrame, which have at least one layer. Example: k 2,
    // invScale 0.5, width 30, originX 3 gives trunc(2 x 0.5 x 33) = 33.
    const CImageLayer& layer = *frame.layers.at(0);
    width = std::trunc(k * layer.invScale * (double(layer.width) + layer.originX));
    height = std::trunc(k * layer.invScale * (double(layer.height) + layer.originY));
}

// The largest start + n x step (n whole, of either sign) not beyond edge.
std::int64_t firstTile(std::int64_t start, std::int64_t step, std::int64_t edge) {
    // C++ division truncates toward zero, so the next line lowers n when the quotient was negative
    // and inexact. Example: start 10, step 32, edge 0 gives n 0, then -1, so the result is -22.
    // With edge 100 it gives n 2, so 74. step must be positive; paintImage returns before any zero
    // size.
    std::int64_t n = (edge - start) / step;
    if ((edge - start) % step != 0 && edge < start) --n;  // floor division
    return start + n * step;
}

}  // namespace

// ---- Attributes ----

CError* CView::attrImageSet(const CAttrValue&) {
    CImageSetObject* object = nullptr;
    CError* error = findObjectByAttr(&object, CString("image-set"), false);
    // mImageSet follows what the lookup left, null when none, before any error is returned.
    // Invalidation runs only on success.
    mImageSet = object ? object->getImageSet() : nullptr;
    if (error) return TRV_FRAME_CTX(error, getFullName());
    invalidate();
    return nullptr;
}

CError* CView::attrImageSetRange(const CAttrValue&) {
    // A new range can change the compact size, so that is recomputed before the repaint is
    // requested.
    TRV_CHECK_CTX(updateCompactSize(), getFullName());
    invalidate();
    return nullptr;
}

// ---- Frames ----

double CView::getDisplayScale() const {
    const CViewArea* area = getArea();
    // Without an area or a scale record, frames are sized at 1.0.
    return area && area->scaleRecord() ? area->scaleRecord()->layoutScale : 1.0;
}

const CImage* CView::findFrame(std::int32_t index, bool relativeToRange) const {
    if (!mImageSet) return nullptr;
    std::int64_t frame = index;
    if (relativeToRange) {
        const CViewStateData* states = getStateData();
        // The shown state's range, when set, wins over the "image-set-range" attribute.
        const CString& range = states && !states->shown.imageSetRange.isEmpty() ? states->shown.imageSetRange
                                                                                 : getAttrStr("image-set-range");
        // The index is taken from the range's start. Example: index 2 with a range found at 5
        // names frame 7. The 64-bit sum is bounds-checked below.
        frame += mImageSet->findRange(range);
    }
    if (frame < 0 || frame >= mImageSet->images.count()) return nullptr;
    const CImage* image = mImageSet->images.at(int(frame));
    // Frames without layers count as missing, so later layers.at(0) calls are valid.
    return image && image->layers.count() > 0 ? image : nullptr;
}

void CView::prepareImage(CImageDrawList& list, std::int32_t index, bool relativeToRange, std::uint8_t flags,
                         const CColor* ramp0, double opacity) {
    const CImage* frame = findFrame(index, relativeToRange);
    if (!frame) {
        // An empty list makes paintImage draw nothing.
        list.count = 0;
        return;
    }
    const std::int32_t layerCount = frame->layers.count();
    list.layers.setCount(layerCount);
    list.count = layerCount;
    // A view disabled through itself or an ancestor draws every layer in
    // the disabled colour: the slot colours are not looked up then.
    bool disabledColor = false;
    if (mInheritedDisabled && mColorTable) {
        mColorTable->refresh();
        disabledColor = mColorTable->getDisabledColor() != nullptr;
    }
    for (std::int32_t i = 0; i < layerCount; ++i) {
        CImageLayer* layer = frame->layers.at(i);
        const CColor* ramp = nullptr;
        // ramp0 replaces only the first layer's colour. prepareImageLayer still swaps in the
        // disabled colour for a disabled view.
        if (i == 0 && ramp0)
            ramp = ramp0;
        else if (!disabledColor && mColorTable)
            ramp = mColorTable->getSlotColor(layer->colorIndex);
        prepareImageLayer(list.layers[i], layer, ramp, false, flags, opacity);
    }
    double width = 0.0, height = 0.0;
    frameSize(*frame, getDisplayScale(), width, height);
    // Sizes of zero or less become 0, and tiling is then refused.
    list.width = width > 0.0 ? std::uint32_t(width) : 0;
    list.height = height > 0.0 ? std::uint32_t(height) : 0;
}

void CView::prepareImageLayer(CImageDrawInfo*& out, CImageLayer* layer, const CColor* ramp, bool textColor,
                              std::uint8_t flags, double opacity) {
    // A null record, from missing shared data or an exhausted preparer, is skipped by paintImage.
    out = nullptr;
    if (!mWindowSharedData) return;
    CImagePreparer& preparer = mWindowSharedData->getImagePreparer();
    out = preparer.takeRecord();
    if (!out) return;
    if (mInheritedDisabled && mColorTable) {
        mColorTable->refresh();
        ramp = textColor ? mColorTable->getDisabledTextColor() : mColorTable->getDisabledColor();
    }
    // The given opacity is scaled by the view's draw opacity, e.g. 0.5 x 0.8 = 0.4.
    preparer.prepareImageLayer(out, layer, ramp, flags, opacity * getEffectiveDrawOpacity(), getDisplayScale());
}

void CView::paintImage(CSector* sector, const CImageDrawList& list, std::int32_t x, std::int32_t y,
                       std::int32_t region, bool tileX, bool tileY) {
    if (list.count < 1 || !sector->canvas) return;
    CPlatformPixelRect r = sector->clipRect;
    // kClipRegion keeps the sector's clip. Any other region must exist and clipRegionToSector must
    // succeed, narrowing r.
    if (region != kClipRegion &&
        (region < 0 || region >= mRegions.count() || !clipRegionToSector(*mRegions[region], *sector, r)))
        return;
    const std::int32_t clip[4] = {r.x, r.y, r.width, r.height};
    const CPlatformPixelRect& cell = sector->cellRect;

    // An untiled axis runs once at its coordinate. 64-bit values keep x + 1 and the tile steps
    // from wrapping.
    std::int64_t x0 = x, xEnd = std::int64_t(x) + 1, stepX = 1;
    std::int64_t y0 = y, yEnd = std::int64_t(y) + 1, stepY = 1;
    if (tileX) {
        if (list.width == 0) return;
        stepX = list.width;
        // Tiles stay aligned to x and cover the cell. Example: x 10, width 32, cell 0..100 draws
        // at -22, 10, 42, 74.
        x0 = firstTile(x, stepX, cell.x);
        xEnd = std::int64_t(cell.x) + cell.width;
    }
    if (tileY) {
        if (list.height == 0) return;
        stepY = list.height;
        y0 = firstTile(y, stepY, cell.y);
        yEnd = std::int64_t(cell.y) + cell.height;
    }
    for (std::int64_t ty = y0; ty < yEnd; ty += stepY)
        for (std::int64_t tx = x0; tx < xEnd; tx += stepX)
            for (std::int32_t i = 0; i < list.count; ++i)
                if (const CImageDrawInfo* info = list.layers[i])
                    sector->canvas->drawImage(*info, std::int32_t(tx - cell.x), std::int32_t(ty - cell.y), clip);
}

void CView::getAlignedImageCoords(std::int32_t index, bool relativeToRange, std::int32_t alignH,
                                  std::int32_t alignV, std::int32_t region, std::int32_t out[2]) {
    if (region == kBaseRegion) logFormat(getFullName(), "getAlignedImageCoords CLIP 0");
    const CImage* frame = findFrame(index, relativeToRange);
    // out is left untouched when there is no frame or the region is out of range.
    if (!frame || region < 0 || region >= mRegions.count()) return;
    double w = 0.0, h = 0.0;
    frameSize(*frame, getDisplayScale(), w, h);
    const CViewRegionRect& rect = mRegions[region]->setRect;
    // Mode 1 aligns to the end and 0 centres; any other keeps the start. Example: start 10, size
    // 100, frame 33 gives 77, 10 + round(33.5) = 44, or 10.
    auto align = [](std::int32_t mode, std::int32_t start, std::int32_t size, double frameSize) {
        if (mode == 1) return roundToInt32(double(start) + size - frameSize);
        if (mode == 0) return roundToInt32(double(start) + roundHalfAway((size - frameSize) / 2.0));
        return start;
    };
    out[0] = align(alignH, rect.x, rect.width, w);
    out[1] = align(alignV, rect.y, rect.height, h);
}

void CView::getImageSize(std::int32_t index, bool relativeToRange, double& width, double& height,
                         bool scaled) const {
    // Without a frame both sizes stay 0. Unscaled sizes use k = 1.
    width = height = 0.0;
    if (const CImage* frame = findFrame(index, relativeToRange))
        frameSize(*frame, scaled ? getDisplayScale() : 1.0, width, height);
}

void CView::getImageColor(std::int32_t index, bool relativeToRange, CColor*& color, std::uint32_t& fillValue) {
    color = nullptr;
    fillValue = 0;
    const CImage* frame = findFrame(index, relativeToRange);
    if (!frame) return;
    const CImageLayer& layer = *frame->layers.at(0);
    // The colour comes from the first layer's index and stays null without a table.
    if (mColorTable) color = mColorTable->getColor(layer.colorIndex);
    fillValue = std::uint32_t(layer.fillValue);
}
