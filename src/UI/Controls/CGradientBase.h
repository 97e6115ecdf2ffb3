#pragma once

#include <cstdint>

#include "UI/CView.h"

// "ui:gradient-base": a vertical three-stop gradient over the view's area,
// painted straight into the sector. In multiplier mode (the panel overlay:
// 1.0, 1.2, 1.0) it scales the red, green and blue of what lies beneath by
// a factor that runs from "mult-top" through "mult-center" (the middle) to
// "mult-bottom", weighed by the view's draw opacity; in RGB mode
// ("is-rgb-mode") it paints opaque rows from "color-top" through
// "color-center" to "color-bottom" (0xRRGGBB). The attributes are read
// once, by init; class information of "ui:view".
//
// Row by row: one fixed-point factor or one colour per row. The result is
// always within 0..255: a factor that turns negative keeps the channel at 0.
class CGradientBase : public CView {
    TRV_OBJECT_CLASS(CGradientBase, CView)
public:
    // The largest factor used (16.16): it saturates every channel above 0.
    static constexpr std::uint32_t kMaxFactor = 255u << 16;

    CGradientBase() = default;

    CError* init() override;
    void paint(CSector* sector) override;

    // The 16.16 factor of a row at t (0 the top edge, 1 the bottom edge)
    // and draw opacity a: (m - 1) x a x 65536 + 65536 truncated, within
    // 0..kMaxFactor.
    std::uint32_t rowFactor(double t, double a) const;
    // The RGB-mode colour of a row as a pixel (R, G, B, 255).
    std::uint32_t rowColor(double t) const;

    // A row of pixels scaled by a 16.16 factor (at most kMaxFactor): each
    // of red, green and blue becomes min((c x f) >> 16, 255); the fourth
    // byte is kept. In vector lanes as CRowKernel says.
    static void multiplyRow(std::uint32_t* pixels, std::int32_t count, std::uint32_t factor);

private:
    std::uint8_t mColorTop[3] = {};
    std::uint8_t mColorCenter[3] = {};
    std::uint8_t mColorBottom[3] = {};
    std::uint8_t mRgbMode = 0;
    double mMultTop = 0.0;
    double mMultCenter = 0.0;
    double mMultBottom = 0.0;
};
