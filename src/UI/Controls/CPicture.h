#pragma once

#include <cstdint>

#include "Core/CTarget.h"
#include "UI/CImageDrawList.h"
#include "UI/CView.h"

// "ui:picture": one frame of the view's image set (frame 0 of its current
// range), aligned inside the view or where another view's frame sits,
// optionally cropped by a border and tiled along x and/or y. Background
// textures, check marks, scroller bases. Uses the class information of
// "ui:view"; its own attributes are read once, by init:
//
//   "pic-alignment-h"       "center", "right", anything else: left
//   "pic-alignment-v"       "center", "bottom", anything else: top
//   "pic-alignment-target"  a view whose frame placement is used
//   "crop"                  a border (layout units); exactly "0": none
//   "is-tiling-x", "is-tiling-y"
//
// The position follows every area update (a missing frame keeps the last
// one); prepare makes the layers, paint only draws them. With a crop border
// the picture draws in a region of its own (index 2): an alignment target
// is asked for its region of that index, so an aligned picture goes with
// "crop" "0" (the target's clip region).
class CPicture : public CView {
    TRV_OBJECT_CLASS(CPicture, CView)
public:
    CPicture() = default;
    ~CPicture() override;

    // ---- Virtual operations, in slot order ----
    CError* init() override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void paint(CSector* sector) override;
    bool prepare() override;
    // The frame's unscaled size as "compact-width" and "compact-height".
    CError* updateCompactSize() override;

    // ---- Readers ----
    std::int32_t getImageX() const { return mImagePos[0]; }
    std::int32_t getImageY() const { return mImagePos[1]; }
    std::int32_t getAlignH() const { return mAlignH; }
    std::int32_t getAlignV() const { return mAlignV; }
    bool isCropping() const { return mCrop != 0; }
    // The region that clips the drawing: 1 (the view's clip) without a
    // crop border, else the picture's own.
    std::int32_t getDrawRegion() const { return mRegion; }
    const CImageDrawList& getLayers() const { return mLayers; }

private:
    // The position from the alignment view (the target, else the picture).
    void updateImagePosition();

    std::int32_t mImagePos[2] = {0, 0};  // window pixels
    CTarget<CView> mAlignTarget;
    std::int32_t mAlignH = -1;
    std::int32_t mAlignV = -1;
    // Window pixels, at the UI scale of init.
    double mCropBottom = 0.0;
    double mCropLeft = 0.0;
    double mCropRight = 0.0;
    double mCropTop = 0.0;
    CImageDrawList mLayers;
    std::uint8_t mCrop = 0;
    std::uint8_t mTileX = 0;
    std::uint8_t mTileY = 0;
    std::int32_t mRegion = kClipRegion;
};
