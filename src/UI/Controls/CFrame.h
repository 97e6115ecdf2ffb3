#pragma once

#include <cstdint>

#include "Core/CTarget.h"
#include "UI/CImageDrawList.h"
#include "UI/CView.h"

class CColor;

// "ui:frame-base", "ui:shadow": a view that draws a nine-piece frame around
// its area from the frames of its image set, counted from the start of its
// current image-set range:
//
//   0 bottom edge   1 left edge   2 right edge   3 top edge   4 bottom-left
//   5 bottom-right  6 top-left    7 top-right    8 centre texture
//
// Corners are drawn once, edges repeat along their side, the centre is
// filled with the colour of frame 5 ("has-center") or covered by the
// repeating texture ("is-textured-background"). The top edge leaves a gap
// for the caption view named by "path-caption" while its title is not
// empty. Without "has-borders" and "has-corners-only" the frame is a flat
// fill of its clip in frame 5's colour.
//
// The pieces are addressed by column (0 left, 1 middle, 2 right, 3 the top
// edge right of the caption gap) and row (0 top, 1 middle, 2 bottom). The
// attributes are read once, by init. Regions and piece positions are
// rebuilt by the first prepare after a layout update or "caption-changed";
// the piece layers are prepared anew by every prepare; paint only reads.
//
// The base of the button, the draggable window frame and the status line.
class CFrame : public CView {
    TRV_OBJECT_CLASS(CFrame, CView)
public:
    static constexpr int kColumns = 4;
    static constexpr int kRows = 3;
    // The gap left and right of the caption, in layout units.
    static constexpr double kCaptionGap = 5.0;

    CFrame() = default;
    ~CFrame() override;

    // ---- Virtual operations, in slot order ----
    CError* init() override;
    // 1.0 while the centre colour is opaque (set by prepare), else 0.0.
    double getCoverOpacity() override;
    // The base's update, then the geometry is rebuilt at the next prepare.
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void paint(CSector* sector) override;
    // False only for a flat frame without a colour.
    bool prepare() override;
    // "caption-changed": the geometry is rebuilt and the view repainted.
    virtual CError* onCaptionChanged();
    // The twelve piece regions from the area's size and the corner frames.
    virtual void updateFrameRegions();
    // The piece positions inside their regions.
    virtual void updateFrameImagePositions();

    // ---- Readers ----
    // The image frame of a piece (-1 for the unused cells of column 3).
    static std::int32_t pieceFrame(int column, int row);
    // Whether prepare and paint handle a piece in the current mode.
    bool isPieceDrawn(int column, int row) const;
    std::int32_t getPieceRegion(int column, int row) const { return mPieceRegions[column][row]; }
    void getPiecePosition(int column, int row, std::int32_t& x, std::int32_t& y) const {
        x = mPiecePositions[column][row][0];
        y = mPiecePositions[column][row][1];
    }
    const CImageDrawList& getPieceLayers(int column, int row) const { return mPieceLayers[column][row]; }
    bool hasBorders() const { return mHasBorders != 0; }
    bool hasCornersOnly() const { return mHasCornersOnly != 0; }
    bool isGeometryValid() const { return mGeometryValid != 0; }
    bool isGeometryDirty() const { return mGeometryDirty != 0; }
    bool isCenterOpaque() const { return mCenterOpaque != 0; }
    const CColor* getCenterColor() const { return mCenterColor; }

protected:
    bool isBordered() const { return mHasBorders || mHasCornersOnly; }

private:
    // The colour of frame 5's first layer: its ramp, its colour index (read
    // again in each sector's colour state while painting) and its fill
    // entry; none without the frame.
    void takeCenterColor();

    CTarget<CView> mCaption;
    CColor* mCenterColor = nullptr;  // the colour table's; null = none
    std::int32_t mCenterColorIndex = -1;
    std::uint32_t mCenterFill = 0;
    CImageDrawList mPieceLayers[kColumns][kRows];
    std::int32_t mPieceRegions[kColumns][kRows] = {};
    std::int32_t mPiecePositions[kColumns][kRows][2] = {};
    std::uint8_t mHasBorders = 0;
    std::uint8_t mHasCenter = 0;
    std::uint8_t mHasCornersOnly = 0;
    std::uint8_t mIsFixedFrame = 0;
    std::uint8_t mGeometryValid = 0;
    std::uint8_t mIgnoreColorOpacity = 0;
    std::uint8_t mTexturedBackground = 0;
    std::uint8_t mGeometryDirty = 1;
    std::int32_t mTexturedOffsetX = 0;
    std::uint8_t mCenterOpaque = 0;
};
