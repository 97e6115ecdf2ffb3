/*
 * Draws a frame from image frames cut into a grid of pieces: corners, edges and a centre, with the
 * top edge split in two around an optional caption view. init reads the frame's boolean attributes
 * and, when bordered, creates one region per grid cell. A view-area update or a caption change
 * marks the geometry dirty, and prepare recomputes regions and image positions only then. prepare
 * also picks up the centre colour and prepares each piece's image layers; paint fills the centre
 * with that colour before painting the pieces. When isBordered() is false, only the centre colour
 * is filled over the clip region.
 */
#include "UI/Controls/CFrame.h"

#include <algorithm>
#include <cmath>

#include "Core/CError.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/GraphicsRound.h"
#include "UI/CSector.h"
#include "UI/CViewColorTable.h"

TRV_CLASS_INFO_BEGIN(CFrame)
    TRV_BIND_EVENT("caption-changed", onCaptionChanged);
TRV_CLASS_INFO_END

namespace {

// Image frame of each piece, [column][row]; -1: no piece.
constexpr std::int32_t kPieceFrames[CFrame::kColumns][CFrame::kRows] = {
    {6, 1, 4},
    {3, 8, 0},
    {7, 2, 5},
    {3, -1, -1},
};
constexpr std::int32_t kCenterFrame = 5;
// The centre cell holds the texture and is drawn only with a textured background.
constexpr std::int32_t kTextureColumn = 1;
constexpr std::int32_t kTextureRow = 1;

bool isCorner(int column, int row) { return (column == 0 || column == 2) && (row == 0 || row == 2); }

}  // namespace

CFrame::~CFrame() = default;

std::int32_t CFrame::pieceFrame(int column, int row) {
    // Out-of-range cells answer −1, the same as empty ones.
    if (column < 0 || column >= kColumns || row < 0 || row >= kRows) return -1;
    return kPieceFrames[column][row];
}

bool CFrame::isPieceDrawn(int column, int row) const {
    if (pieceFrame(column, row) < 0) return false;
    // Corners-only wins over the texture rule: the centre is then never drawn, even when textured.
    if (mHasCornersOnly) return isCorner(column, row);
    if (column == kTextureColumn && row == kTextureRow) return mTexturedBackground != 0;
    return true;
}

CError* CFrame::init() {
    TRV_CHECK_CTX(CView::init(), getFullName());
    // The caption is found through the "path-caption" attribute, and its title changes mark the
    // geometry dirty.
    mCaption.init(this, CString::emptyString, CString::emptyString, nullptr, CString("path-caption"));
    mCaption.listen(CString("title-changed"), CString("caption-changed"));

    mHasBorders = getAttrBool("has-borders") ? 1 : 0;
    mHasCenter = getAttrBool("has-center") ? 1 : 0;
    mHasCornersOnly = getAttrBool("has-corners-only") ? 1 : 0;
    mIsFixedFrame = getAttrBool("is-fixed-frame") ? 1 : 0;
    mIgnoreColorOpacity = getAttrBool("is-ignore-color-opacity") ? 1 : 0;
    mTexturedBackground = getAttrBool("is-textured-background") ? 1 : 0;
    // Given in layout units and scaled when the image positions are computed.
    mTexturedOffsetX = getAttrInt("textured-background-offset-x");

    // Regions exist only when bordered; every cell gets one, including cells with no piece.
    if (isBordered())
        for (auto& column : mPieceRegions)
            for (std::int32_t& region : column) region = addRegion();

    const CString& second = getAttrStr("second-layer-color");
    if (!second.isEmpty()) {
        if (CViewColorTable* table = getColorTable()) {
            table->setSlotName(0, CString::emptyString);
            table->setSlotName(1, CString("/") + second);
        }
    }
    return nullptr;
}

// Reports full cover only when the centre colour is almost opaque; prepare resets this on each
// call.
double CFrame::getCoverOpacity() { return mCenterOpaque ? 1.0 : 0.0; }

CError* CFrame::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    TRV_CHECK_CTX(CView::handleViewAreaUpdate(total, clip), getFullName());
    // Only marks the geometry; regions are recomputed at the next prepare.
    mGeometryDirty = 1;
    return nullptr;
}

CError* CFrame::onCaptionChanged() {
    mGeometryDirty = 1;
    // A new title changes the caption's width and so the gap in the top edge, hence the repaint.
    invalidate();
    return nullptr;
}

// ---- Geometry ----

void CFrame::updateFrameRegions() {
    // The geometry stays invalid until the top-left cell gets a real size, so a frame under 0.1 in
    // either direction paints nothing.
    mGeometryValid = 0;
    const CViewRect& total = getLastTotalRect();
    const CViewRect& clip = getLastClipRect();
    // A fixed frame is laid out over the clip rect and then shifted by clip − total into the total
    // rect's coordinates.
    const CViewRect& frame = mIsFixedFrame ? clip : total;
    const double w = frame.width;
    const double h = frame.height;
    if (w < 0.1 || h < 0.1) return;

    // Border sizes from the corner frames, at the display scale.
    double size[4][2] = {};
    for (int corner = 0; corner < 4; ++corner) getImageSize(4 + corner, true, size[corner][0], size[corner][1], true);
    // size[0]: bottom-left (4), [1]: bottom-right (5), [2]: top-left (6), [3]: top-right (7).
    double left = std::max(size[2][0], size[0][0]);
    double top = std::max(size[2][1], size[3][1]);
    double right = std::max(size[1][0], size[3][0]);
    double bottom = std::max(size[1][1], size[0][1]);
    // Overlapping borders shrink evenly: left 20 and right 30 in width 40 give an excess of 10, so
    // the borders become 15 and 25 and the middle width becomes 0.
    if (left + right > w) {
        const double half = (left + right - w) * 0.5;
        left -= half;
        right -= half;
    }
    if (top + bottom > h) {
        const double half = (top + bottom - h) * 0.5;
        top -= half;
        bottom -= half;
    }

    const double widths[3] = {left, w - left - right, right};
    const double heights[3] = {top, h - top - bottom, bottom};
    const double xs[3] = {0.0, left, w - right};
    const double ys[3] = {0.0, top, h - bottom};
    const double shiftX = mIsFixedFrame ? clip.x - total.x : 0.0;
    const double shiftY = mIsFixedFrame ? clip.y - total.y : 0.0;

    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            CViewRect rect{xs[c] + shiftX, ys[r] + shiftY, widths[c], heights[r]};
            // Cells of 0.1 or less become empty rects, and their regions are cleared below.
            if (rect.width <= 0.1 || rect.height <= 0.1)
                rect = CViewRect{};
            else if (c == 0 && r == 0)
                mGeometryValid = 1;

            // Were the edge 200 wide, the caption 60 wide and the gap 5, each half would be 100 −
            // 30 − 5 = 65 wide, and the right half would start 135 in, ending flush with the edge.
            if (c == 1 && r == 0) {
                // The caption gap, centred in the top edge: the caption's
                // width plus a gap on either side.
                CView* caption = mCaption.resolve();
                if (caption && !caption->getAttrStr("title").isEmpty() && rect.width > 0.0) {
                    const double gap = kCaptionGap * getDisplayScale();
                    const double captionWidth = caption->getLastTotalRect().width;
                    const double pieceWidth = rect.width * 0.5 - captionWidth * 0.5 - gap;
                    if (pieceWidth > 0.0) {
                        CViewRect piece{rect.x, rect.y, pieceWidth, rect.height};
                        setRegionRect(mPieceRegions[1][0], piece);
                        piece.x += pieceWidth + captionWidth + 2.0 * gap;
                        setRegionRect(mPieceRegions[3][0], piece);
                    } else {
                        // A caption as wide as the edge leaves no edge.
                        clearRegion(mPieceRegions[1][0]);
                        clearRegion(mPieceRegions[3][0]);
                    }
                    // Skips the normal assignment, because both halves are already set.
                    continue;
                }
                // Without a caption the right half is cleared and cell (1, 0) covers the whole top
                // edge.
                clearRegion(mPieceRegions[3][0]);
            }
            if (rect.width > 0.0)
                setRegionRect(mPieceRegions[c][r], rect);
            else
                clearRegion(mPieceRegions[c][r]);
        }
    }
}

void CFrame::updateFrameImagePositions() {
    // The offset is rounded once and added to the x of columns 1 and 3 only.
    const std::int32_t offset = roundToInt32(mTexturedOffsetX * getDisplayScale());
    for (int c = 0; c < kColumns; ++c) {
        for (int r = 0; r < kRows; ++r) {
            if (!isPieceDrawn(c, r)) continue;
            // The right column aligns to the right and the bottom row to the bottom; everything
            // else, column 3 included, aligns to the start.
            const std::int32_t alignH = c == 2 ? 1 : -1;
            const std::int32_t alignV = r == 2 ? 1 : -1;
            getAlignedImageCoords(kPieceFrames[c][r], true, alignH, alignV, mPieceRegions[c][r], mPiecePositions[c][r]);
            if (c == 1 || c == 3) mPiecePositions[c][r][0] += offset;
        }
    }
}

// ---- Frame ----

void CFrame::takeCenterColor() {
    // Everything is reset first, so a frame without a colour leaves no stale centre colour.
    mCenterColor = nullptr;
    mCenterColorIndex = -1;
    mCenterFill = 0;
    getImageColor(kCenterFrame, true, mCenterColor, mCenterFill);
    if (!mCenterColor) return;
    // Painting looks the index up again only when the table has it.
    const CImage* frame = findFrame(kCenterFrame, true);
    const CViewColorTable* table = getColorTable();
    const std::int32_t index = frame ? frame->layers.at(0)->colorIndex : -1;
    // The index is kept only if the colour table has that many names; otherwise paint uses
    // mCenterColor as is.
    if (table && index >= 0 && index < table->getColorNames().count()) mCenterColorIndex = index;
    mCenterOpaque = mCenterColor->opacity > 0.99 ? 1 : 0;
}

// Returns false only for an unbordered frame without a centre colour; a frame with invalid
// geometry still returns true, and paint then draws nothing.
bool CFrame::prepare() {
    mCenterOpaque = 0;
    if (!isBordered()) {
        takeCenterColor();
        return mCenterColor != nullptr;
    }
    if (mGeometryDirty) {
        mGeometryDirty = 0;
        updateFrameRegions();
        updateFrameImagePositions();
    }
    if (!mGeometryValid) return true;

    // With a textured background the centre cell paints its image, so no centre colour is taken.
    if (mHasCenter && !mTexturedBackground) {
        takeCenterColor();
    } else {
        mCenterColor = nullptr;
        mCenterColorIndex = -1;
    }
    const std::uint8_t flags = mIgnoreColorOpacity ? kImageIgnoreRampOpacity : 0;
    for (int c = 0; c < kColumns; ++c) {
        for (int r = 0; r < kRows; ++r) {
            const std::int32_t frame = kPieceFrames[c][r];
            if (frame < 0) continue;
            // An untextured centre keeps zero layers.
            if (c == kTextureColumn && r == kTextureRow && !mTexturedBackground) {
                mPieceLayers[c][r].count = 0;
                continue;
            }
            prepareImage(mPieceLayers[c][r], frame, true, flags, nullptr, 1.0);
        }
    }
    return true;
}

void CFrame::paint(CSector* sector) {
    // The centre colour in the colour state of this paint (a cross-fade
    // paints each look in its own).
    const CColor* center = nullptr;
    if (mCenterColor) {
        // The colour is resolved per sector; when the sector gives none, it falls back to the
        // colour taken in prepare.
        center = mCenterColorIndex >= 0 ? getPaintColor(sector, mCenterColorIndex) : nullptr;
        if (!center) center = mCenterColor;
    }
    if (!isBordered()) {
        if (center) fillRegion(sector, kClipRegion, center, mCenterFill);
        return;
    }
    if (!mGeometryValid) return;
    // The centre is filled before the pieces, so the piece images draw over it.
    if (center) fillRegion(sector, mPieceRegions[1][1], center, mCenterFill);
    for (int c = 0; c < kColumns; ++c) {
        for (int r = 0; r < kRows; ++r) {
            if (!isPieceDrawn(c, r)) continue;
            // Columns 1 and 3 pass true as the second-to-last flag, and row 1 passes true as the
            // last one.
            paintImage(sector, mPieceLayers[c][r], mPiecePositions[c][r][0], mPiecePositions[c][r][1],
                       mPieceRegions[c][r], c == 1 || c == 3, r == 1);
        }
    }
}
