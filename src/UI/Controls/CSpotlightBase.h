#pragma once

#include <cstdint>

#include "UI/CView.h"

class CColor;

// "ui:spotlight-base": a soft circular light over what lies beneath. Every
// pixel of the view is blended toward the light colour (the palette colour
// named by "color") with a weight that falls off with the distance from a
// centre point, close to a Gaussian bell: full at the centre, about 10 % at
// "radius", a constant tail weight from 1.76 radii on. Class information of
// "ui:view".
//
// Attributes: at init "brightness", "color" and "use-window-size-center";
// after every area update "center-x", "center-y" (from the view's left and
// top edge; relative to the root view's area with "use-window-size-center"),
// "offset-x", "offset-y" (added; a percentage refers to the view's own
// position in the window) and "radius" (a percentage of the larger side of
// the view), each a number of layout units or a percentage ("30%").
//
// prepare samples the falloff into a table of 100 weights and a tail,
// rebuilt only when the intensity changes, and fixes everything paint
// reads; paint needs per pixel one distance, one table interpolation and
// three fixed-point blends, in vector lanes as CRowKernel says. Channels
// stay within 0..255 for any intensity; no radius (0, negative, unparsable) or no light colour draws nothing.
class CSpotlightBase : public CView {
    TRV_OBJECT_CLASS(CSpotlightBase, CView)
public:
    static constexpr int kTableSize = 100;
    // Intensities are held within +-2^22 (1/32768 units, 128 full blends),
    // so that every product of a blend fits 32 bits.
    static constexpr double kMaxIntensity = 4194304.0;

    CSpotlightBase() = default;

    // ---- Virtual operations, in slot order ----
    CError* init() override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void paint(CSector* sector) override;
    bool prepare() override;
    // Centre and radius from the attribute texts and the current areas.
    virtual void updateGeometry();

    // ---- The falloff ----
    // The weight at table position q = d^2 x (1.5 / radius)^2 x 100 / 7 for
    // the distance d (so that 0.07 q = (1.5 d / radius)^2): interpolated in
    // the table below 100, the tail weight from there on; truncated.
    std::int32_t weightAt(double q) const;
    // The blend of one pixel toward the light at weight w (1/32768 units).
    static std::uint32_t blendPixel(std::uint32_t pixel, std::uint32_t light, std::int32_t w);
    // Value of the falloff table (entries 0..99, the tail at 100).
    double getWeight(int i) const { return mWeights[i]; }
    // Counts the table's rebuilds.
    std::uint32_t getTableRevision() const { return mTableRevision; }

    // ---- Readers ----
    // Window pixels from the view's area origin.
    double getCenterX() const { return mCenterX; }
    double getCenterY() const { return mCenterY; }
    double getRadius() const { return mRadius; }
    double getIntensity() const { return mLastIntensity; }
    bool isDrawing() const { return mDraws != 0; }

private:
    void buildTable(double intensity);

    // Weights of x = 0, 0.07, ..., 6.93, then the tail (x = 7); their
    // differences, for the interpolation (0 after the tail).
    double mWeights[kTableSize + 1] = {};
    double mSlopes[kTableSize + 1] = {};
    double mBrightness = 0.0;
    double mCenterX = 0.5;
    double mCenterY = 0.5;
    CColor* mLightColor = nullptr;  // the palette's
    std::uint8_t mGeometryDirty = 1;
    double mRadius = 0.0;
    std::uint8_t mUseWindowSizeCenter = 0;
    double mLastIntensity = -1.0;
    std::uint32_t mTableRevision = 0;

    // Made by prepare, read by paint.
    std::uint8_t mDraws = 0;
    std::uint8_t mOvershoot = 0;  // weights outside 0..32768: channels clamped
    std::uint32_t mLight = 0;     // R | G << 8 | B << 16
    double mOriginX = 0.0;        // window pixels
    double mOriginY = 0.0;
    double mK = 0.0;              // (1.5 / radius)^2 x 100 / 7
};
