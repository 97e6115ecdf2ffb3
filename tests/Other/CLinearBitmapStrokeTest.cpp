#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/CCoverageBuffer.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPolylinePaint.h"
#include "BitmapTestSupport.h"
#include "BrushTestSupport.h"

using namespace bitmaptest;
using namespace brushtest;

namespace {

using PixelPos = std::pair<int, int>;

// The pixels that differ from value.
std::set<PixelPos> changed(const CLinearBitmap& bitmap, Rgbx value) {
    std::set<PixelPos> out;
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x)
            if (pixelAt(bitmap, x, y) != value) out.insert({x, y});
    return out;
}

// A curve's points: x from x0 on, one per column.
std::vector<double> curve(double x0, const std::vector<double>& ys) {
    std::vector<double> points;
    for (std::size_t i = 0; i < ys.size(); ++i) {
        points.push_back(x0 + double(i));
        points.push_back(ys[i]);
    }
    return points;
}

CPolylinePaint record(const std::vector<double>& points, const CColor* ramp, double opacity) {
    CPolylinePaint paint;
    paint.points = points.data();
    paint.count = std::int32_t(points.size() / 2);
    paint.ramp = ramp;
    paint.opacity = opacity;
    paint.entry = 255;
    return paint;
}

// A gradient area over height h from the top t, split at fraction f.
CPolylinePaint areaRecord(const std::vector<double>& points, const CColor* ramp, double t, double h, double f,
                          double endValue, double splitValue) {
    CPolylinePaint paint = record(points, ramp, 1.0);
    paint.areaTop = t;
    paint.areaHeight = h;
    paint.splitFraction = f;
    paint.endValue = endValue;
    paint.splitValue = splitValue;
    return paint;
}

std::set<PixelPos> column(int x, int y0, int y1) {
    std::set<PixelPos> out;
    for (int y = y0; y <= y1; ++y) out.insert({x, y});
    return out;
}

std::set<PixelPos> merged(std::initializer_list<std::set<PixelPos>> sets) {
    std::set<PixelPos> out;
    for (const auto& s : sets) out.insert(s.begin(), s.end());
    return out;
}

}  // namespace

// Bresenham: the start pixel always; the steps stop before the end row or
// column unless that one is the bitmap's first or last.
TEST(CLinearBitmapLine, DrawLine) {
    struct Case {
        const char* name;
        int x1, y1, x2, y2;
        std::set<PixelPos> pixels;
    };
    const Case cases[] = {
        {"to an inner column", 0, 0, 5, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}},
        {"to the last column", 0, 0, 9, 0,
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}}},
        {"backwards to the first column", 5, 2, 0, 2, {{5, 2}, {4, 2}, {3, 2}, {2, 2}, {1, 2}, {0, 2}}},
        {"backwards to an inner column", 5, 2, 1, 2, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
        {"a point", 2, 1, 2, 1, {{2, 1}}},
        {"adjacent columns", 2, 1, 3, 1, {{2, 1}}},
        {"down to an inner row", 1, 1, 1, 4, {{1, 1}, {1, 2}, {1, 3}}},
        {"down to the last row", 1, 1, 1, 5, {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}}},
        {"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {"shallow", 0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(10, 6, kBlack);
        canvas.bitmap.drawLine(c.x1, c.y1, c.x2, c.y2, 255, 255, 255);
        EXPECT_EQ(changed(canvas.bitmap, kBlack), c.pixels);
        for (const PixelPos& p : c.pixels) EXPECT_EQ(pixelAt(canvas.bitmap, p.first, p.second), kWhite);
    }
}

// paintPolyline: clipped segments from floor to floor, the end pixel of the
// last kept segment, no lower alpha threshold and a truncating blend.
TEST(CLinearBitmapPolyline, Segments) {
    CColor ramp;
    ramp.setLinear(0, 0, 0);  // every entry black
    struct Case {
        const char* name;
        std::vector<double> points;
        int dx, dy;
        std::int32_t clip[4];
        std::set<PixelPos> pixels;
    };
    const Case cases[] = {
        {"two segments", {1, 1, 4, 1, 4, 4}, 0, 0, {0, 0, 10, 10},
         {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 2}, {4, 3}, {4, 4}}},
        {"moved", {1, 1, 4, 1}, 2, 3, {0, 0, 10, 10}, {{3, 4}, {4, 4}, {5, 4}, {6, 4}}},
        {"fractions floor", {1.9, 1.2, 3.7, 1.9}, 0, 0, {0, 0, 10, 10}, {{1, 1}, {2, 1}, {3, 1}}},
        {"clipped on the right", {1, 1, 20, 1}, 0, 0, {0, 0, 5, 5}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {"ends outside the clip", {1, 1, 4, 1, 30, 1}, 0, 0, {0, 0, 8, 8},
         {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}},
        // The last segment lies wholly outside: no end pixel at (7, 1).
        {"last segment outside", {1, 1, 4, 1, 30, 1, 40, 1}, 0, 0, {0, 0, 8, 8},
         {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}},
        {"one point", {1, 1}, 0, 0, {0, 0, 10, 10}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (double opacity : {1.0, 0.001}) {
            Canvas canvas(10, 10, kWhite);
            const CPolylinePaint paint = record(c.points, &ramp, opacity);
            canvas.bitmap.paintPolyline(paint, c.dx, c.dy, c.clip);
            EXPECT_EQ(changed(canvas.bitmap, kWhite), c.pixels) << opacity;
            // Opaque: set to (0, 0, 0, 255). At 0.001 (alpha 33, where a
            // fill draws nothing): 255 + floor(-255 x 33 / 32768) = 254 on
            // R, G and B, X kept.
            const Rgbx expected = opacity == 1.0 ? Rgbx{0, 0, 0, 255} : Rgbx{254, 254, 254, 255};
            for (const PixelPos& p : c.pixels) EXPECT_EQ(pixelAt(canvas.bitmap, p.first, p.second), expected);
        }
    }
}

// Each column's run takes (|d| + 1) >> 1 rows of the jump d toward the next
// column and the next column the rest, so the runs share a row.
TEST(CLinearBitmapCurveLine, ConnectedRuns) {
    CColor ramp;
    ramp.setLinear(255, 255, 255);
    struct Case {
        const char* name;
        std::vector<double> ys;  // columns 1, 2, ...
        std::set<PixelPos> pixels;
    };
    const Case cases[] = {
        {"down 5", {2, 7}, merged({column(1, 2, 5), column(2, 5, 7)})},
        {"up 4", {8, 4}, merged({column(1, 6, 8), column(2, 4, 6)})},
        {"down 1", {2, 3}, merged({column(1, 2, 3), column(2, 3, 3)})},
        {"flat", {5, 5}, {{1, 5}, {2, 5}}},
        {"down then flat", {2, 7, 7}, merged({column(1, 2, 5), column(2, 5, 7), column(3, 7, 7)})},
        // trunc(y + 0.5): 2.4 -> 2, 7.5 -> 8.
        {"rounding", {2.4, 7.5}, merged({column(1, 2, 5), column(2, 5, 8)})},
        {"one point", {3}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(6, 12, kBlack);
        const std::vector<double> points = curve(1.0, c.ys);
        const std::int32_t clip[4] = {0, 0, 6, 12};
        canvas.bitmap.paintCurveLine(record(points, &ramp, 1.0), 0, 0, clip);
        EXPECT_EQ(changed(canvas.bitmap, kBlack), c.pixels);
    }
}

// A curve much wider than the clip: only the clip's columns are drawn, the
// columns just outside join the runs of the edge columns, rows are cut to the
// clip; a translucent curve blends with rounding.
TEST(CLinearBitmapCurveLine, ClippedCurve) {
    CColor ramp;
    ramp.setLinear(200, 100, 0);
    std::vector<double> ys(60, 5.0);
    // Columns x = -20 + i; column 1 is i = 21, column 6 is i = 26.
    ys[21] = 1.0;
    ys[26] = 9.0;
    ys[23] = 30.0;  // column 3 far below: cut at the clip's bottom
    const std::vector<double> points = curve(-20.0, ys);
    const std::int32_t clip[4] = {2, 0, 4, 8};
    for (double opacity : {1.0, 0.5}) {
        SCOPED_TRACE(opacity);
        Canvas canvas(10, 10, kBlack);
        canvas.bitmap.paintCurveLine(record(points, &ramp, opacity), 0, 0, clip);
        // Column 2 joins column 1 (2 rows up) and column 3 (13 rows down):
        // rows 3..18, cut at row 7. Column 3 runs from 12 rows above its own
        // row 30, below the clip. Column 4 takes 12 rows toward column 3,
        // column 5 2 rows toward column 6.
        const std::set<PixelPos> expected = merged({column(2, 3, 7), column(4, 5, 7), column(5, 5, 7)});
        EXPECT_EQ(changed(canvas.bitmap, kBlack), expected);
        const Rgbx colour = {200, 100, 0, 255};
        const Rgbx drawn = opacity == 1.0 ? colour : blendBytes(kBlack, colour, 16384);
        for (const PixelPos& p : expected) EXPECT_EQ(pixelAt(canvas.bitmap, p.first, p.second), drawn);
    }
}

// The area under a curve with f = 0.5, end value 0 and split value 1 over an
// area of height 100 from row T = 10: full at row 60, the end value at the
// area's top and bottom.
TEST(CLinearBitmapCurveArea, ColourGradient) {
    CColor ramp;
    ramp.setLinear(200, 100, 50);
    const std::vector<double> points = curve(-1.0, std::vector<double>(5, -5.0));  // above the clip
    Canvas canvas(3, 120, kBlack);
    const CPolylinePaint paint = areaRecord(points, &ramp, 10, 100, 0.5, 0.0, 1.0);
    const std::int32_t clip[4] = {0, 0, 3, 120};
    canvas.bitmap.paintCurveArea(paint, 0, 0, clip);
    // g = (row - 10) / 50 above row 60, (110 - row) / 50 below; colours
    // round(g x (200, 100, 50)), held at 0 outside the area.
    struct Row {
        int y;
        Rgbx bytes;
    };
    const Row rows[] = {
        {0, {0, 0, 0, 255}},        {10, {0, 0, 0, 255}},       {20, {40, 20, 10, 255}},
        {35, {100, 50, 25, 255}},   {60, {200, 100, 50, 255}},  {85, {100, 50, 25, 255}},
        {109, {4, 2, 1, 255}},      {110, {0, 0, 0, 255}},      {119, {0, 0, 0, 255}},
    };
    for (const Row& r : rows)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(pixelAt(canvas.bitmap, x, r.y), r.bytes) << x << "," << r.y;
    // The gradient is monotonic toward row 60 from both sides.
    for (int y = 11; y < 110; ++y) {
        const int towardSplit = y < 60 ? y + 1 : y > 60 ? y - 1 : y;
        EXPECT_LE(pixelAt(canvas.bitmap, 1, y)[0], pixelAt(canvas.bitmap, 1, towardSplit)[0]) << y;
    }
}

// Alpha gradient: the rows between the curve and the split row are blended
// in the entry's colour at alpha round(g x opacity x 32768) (at most 32767);
// a curve above the split row fills down to it, one below fills up to it.
TEST(CLinearBitmapCurveArea, AlphaGradient) {
    CColor ramp;
    ramp.setLinear(200, 100, 50);
    const Rgbx colour = {200, 100, 50, 255};
    const Rgbx background = {10, 20, 30, 0};
    auto alphaAt = [](int y) {
        const double g = y <= 60 ? (y - 10) / 50.0 : (110 - y) / 50.0;
        const double a = std::floor(g * 32768.0 + 0.5);
        return std::int64_t(a < 0 ? 0 : a > 32767 ? 32767 : a);
    };
    for (double curveY : {-5.0, 130.0}) {
        SCOPED_TRACE(curveY);
        const std::vector<double> points = curve(-1.0, std::vector<double>(5, curveY));
        Canvas canvas(3, 120, background);
        CPolylinePaint paint = areaRecord(points, &ramp, 10, 100, 0.5, 0.0, 1.0);
        paint.alphaGradient = true;
        const std::int32_t clip[4] = {0, 0, 3, 120};
        canvas.bitmap.paintCurveArea(paint, 0, 0, clip);
        const bool above = curveY < 60;
        for (int y = 0; y < 120; ++y) {
            const bool filled = above ? y <= 60 : y >= 60;
            const Rgbx expected = filled ? blendBytes(background, colour, alphaAt(y)) : background;
            EXPECT_EQ(pixelAt(canvas.bitmap, 1, y), expected) << y;
        }
        EXPECT_EQ(pixelAt(canvas.bitmap, 1, 60), colour);
    }
}

// The edge flag fades the curve's own run in toward the fill, in steps of
// A / length; the fill starts below the run.
TEST(CLinearBitmapCurveArea, EdgeRun) {
    CColor ramp;
    ramp.setLinear(200, 100, 50);
    const Rgbx background = {0, 0, 0, 0};
    // Column 0 at row 20, column 1 at row 28: column 0 runs 20..24, column 1
    // 24..28 (5 rows each, steps of 32767 / 5 = 6553).
    const std::vector<double> points = curve(0.0, {20.0, 28.0});
    Canvas canvas(2, 100, background);
    // g = 1 on every row: the full colour.
    CPolylinePaint paint = areaRecord(points, &ramp, 0, 100, 0.0, 1.0, 1.0);
    paint.edge = true;
    const std::int32_t clip[4] = {0, 0, 2, 100};
    canvas.bitmap.paintCurveArea(paint, 0, 0, clip);
    const Rgbx colour = {200, 100, 50, 255};
    for (int x = 0; x < 2; ++x) {
        const int top = x == 0 ? 20 : 24;
        SCOPED_TRACE(x);
        EXPECT_EQ(pixelAt(canvas.bitmap, x, top - 1), background);
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ(pixelAt(canvas.bitmap, x, top + j), blendBytes(background, colour, (j + 1) * 6553)) << j;
        EXPECT_EQ(pixelAt(canvas.bitmap, x, top + 5), colour);
        EXPECT_EQ(pixelAt(canvas.bitmap, x, 99), colour);
    }
}

// With the second-curve flag the fill lies between the two curves' runs,
// in either order; in alpha mode its alpha runs from split x A next to the
// first curve to end x A next to the second.
TEST(CLinearBitmapCurveArea, BetweenTwoCurves) {
    CColor ramp;
    ramp.setLinear(200, 100, 50);
    const Rgbx background = {0, 0, 0, 0};
    const Rgbx colour = {200, 100, 50, 255};
    for (bool firstAbove : {true, false}) {
        SCOPED_TRACE(firstAbove);
        const std::vector<double> upper = curve(0.0, {10.0, 10.0, 10.0});
        const std::vector<double> lower = curve(0.0, {30.0, 30.0, 30.0});
        for (bool alpha : {false, true}) {
            SCOPED_TRACE(alpha);
            Canvas canvas(3, 40, background);
            CPolylinePaint paint = areaRecord(firstAbove ? upper : lower, &ramp, 0, 40, 0.0, 0.25, 1.0);
            paint.secondPoints = (firstAbove ? lower : upper).data();
            paint.secondCurve = true;
            paint.alphaGradient = alpha;
            const std::int32_t clip[4] = {0, 0, 3, 40};
            canvas.bitmap.paintCurveArea(paint, 0, 0, clip);
            EXPECT_EQ(changed(canvas.bitmap, background),
                      merged({column(0, 11, 29), column(1, 11, 29), column(2, 11, 29)}));
            if (!alpha) continue;
            // 19 rows from round(1 x 32767) next to the first curve to
            // round(0.25 x 32767) = 8192 next to the second, in steps of
            // (a1 - a0) / 18 truncated: -1365 from the top, or +1365.
            const int weights11[2] = {8192, 32767}, weights20[2] = {20477, 20482}, weights29[2] = {32762, 8197};
            EXPECT_EQ(pixelAt(canvas.bitmap, 1, 11), blendBytes(background, colour, weights11[firstAbove]));
            EXPECT_EQ(pixelAt(canvas.bitmap, 1, 20), blendBytes(background, colour, weights20[firstAbove]));
            EXPECT_EQ(pixelAt(canvas.bitmap, 1, 29), blendBytes(background, colour, weights29[firstAbove]));
        }
    }
}

// paintBrushDots: floor(length x 3 / diameter) stamps per segment at
// p + i (q - p) / n and one at the end, blended straight into the bitmap with
// the truncating blend (X kept), cut to the clip.
TEST(CLinearBitmapBrushDots, StampsAndBlend) {
    CBrush brush;
    makeMarkerBrush(brush);
    CColor ramp;
    ramp.setLinear(255, 255, 255);
    // Length 7.5: 7 stamps at x = 5 + i x 7.5 / 7, sub-pixel positions 0..6,
    // and the end at 12.5 (position 8); the marker of position fx sits fx
    // rows below the stamp's top.
    const std::vector<double> points = {5, 5, 12.5, 5};
    const std::set<PixelPos> marks = {{5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}, {11, 11}, {12, 13}};
    struct Case {
        double opacity;
        int width;  // of the clip
        std::uint8_t value;
    };
    // Opaque: 0 + floor(255 x 255 / 2^8) = 254; half: floor(255 x 255 x
    // 16384 / 2^23) = 127.
    const Case cases[] = {{1.0, 40, 254}, {0.5, 40, 127}, {1.0, 10, 254}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.opacity << " " << c.width);
        Canvas canvas(40, 40, kBlack);
        CPolylinePaint paint = record(points, &ramp, c.opacity);
        paint.brush = &brush;
        const std::int32_t clip[4] = {0, 0, c.width, 40};
        canvas.bitmap.paintBrushDots(paint, 0, 0, clip);
        std::set<PixelPos> expected;
        for (const PixelPos& p : marks)
            if (p.first < c.width) expected.insert(p);
        EXPECT_EQ(changed(canvas.bitmap, kBlack), expected);
        for (const PixelPos& p : expected)
            EXPECT_EQ(pixelAt(canvas.bitmap, p.first, p.second), (Rgbx{c.value, c.value, c.value, 0}));
    }
}

// A brush stroke end to end: stamps into the bitmap's coverage buffer, then
// one blend at weight coverage x a128; the buffer follows the bitmap's size
// at the next stroke.
TEST(CLinearBitmapBrushStroke, PaintsThroughTheCoverage) {
    CBrushCache cache;
    CColor ramp;
    ramp.setLinear(255, 255, 255);
    Canvas canvas(30, 30, kBlack);
    const std::vector<double> points = {5, 10, 20, 10};
    CPolylinePaint paint = record(points, &ramp, 1.0);
    paint.brush = cache.getBrush(3.0);
    const std::int32_t clip[4] = {0, 0, 30, 30};
    EXPECT_FALSE(canvas.bitmap.coverage);
    canvas.bitmap.paintBrushStroke(paint, 0, 0, clip);
    ASSERT_TRUE(canvas.bitmap.coverage);
    EXPECT_EQ(canvas.bitmap.coverage->width, 30);
    // The stroke's middle row is wholly covered: weight 255 x 128.
    const Rgbx full = blendBytes(kBlack, kWhite, 255 * 128);
    for (int x = 6; x <= 19; ++x) EXPECT_EQ(pixelAt(canvas.bitmap, x, 10), full) << x;
    EXPECT_EQ(pixelAt(canvas.bitmap, 12, 7), kBlack);
    EXPECT_EQ(pixelAt(canvas.bitmap, 12, 13), kBlack);
    EXPECT_EQ(pixelAt(canvas.bitmap, 2, 10), kBlack);

    // Half opacity: a128 = 64.
    fillWith(canvas.bitmap, kBlack);
    paint.opacity = 0.5;
    canvas.bitmap.paintBrushStroke(paint, 0, 0, clip);
    EXPECT_EQ(pixelAt(canvas.bitmap, 12, 10), blendBytes(kBlack, kWhite, 255 * 64));

    // Without a brush nothing; after a resize the buffer takes the new size.
    paint.brush = nullptr;
    fillWith(canvas.bitmap, kBlack);
    canvas.bitmap.paintBrushStroke(paint, 0, 0, clip);
    EXPECT_TRUE(changed(canvas.bitmap, kBlack).empty());
    paint.brush = cache.getBrush(3.0);
    canvas.bitmap.resize(40, 12, false);
    EXPECT_EQ(canvas.bitmap.coverage->width, 30);
    fillWith(canvas.bitmap, kBlack);
    const std::int32_t wide[4] = {0, 0, 40, 12};
    const std::vector<double> across = {5, 10, 35, 10};
    paint.points = across.data();
    canvas.bitmap.paintBrushStroke(paint, 0, 0, wide);
    EXPECT_EQ(canvas.bitmap.coverage->width, 40);
    EXPECT_EQ(canvas.bitmap.coverage->height, 12);
    EXPECT_EQ(pixelAt(canvas.bitmap, 34, 10), blendBytes(kBlack, kWhite, 255 * 64));
}

// paintBrushCurve stamps only the points within a stamp size of the clip
// ([clip.x - K - dx, clip.x + clip.w + K - dx)), and nothing when fewer than
// 2 of them remain.
TEST(CLinearBitmapBrushStroke, CurveKeepsPointsNearTheClip) {
    CBrushCache cache;
    CColor ramp;
    ramp.setLinear(255, 255, 255);
    const std::vector<double> points = curve(-50.0, std::vector<double>(200, 10.0));  // x = -50 .. 149
    Canvas canvas(100, 20, kBlack);
    CPolylinePaint paint = record(points, &ramp, 1.0);
    paint.brush = cache.getBrush(3.0);  // K = 4, centre offset 1
    const std::int32_t clip[4] = {40, 0, 10, 20};
    canvas.bitmap.paintBrushCurve(paint, 0, 0, clip);
    // Points x = 36 .. 53: stamp corners at buffer columns x + 15, so the
    // spans run from 51 to 53 + 15 + 4 = 72.
    ASSERT_TRUE(canvas.bitmap.coverage);
    EXPECT_EQ(canvas.bitmap.coverage->rowFirst(10 + 16), 51u);
    EXPECT_EQ(canvas.bitmap.coverage->rowEnd(10 + 16), 72u);
    for (int x = 0; x < 100; ++x)
        if (x < 40 || x >= 50) {
            EXPECT_EQ(pixelAt(canvas.bitmap, x, 10), kBlack) << x;
        }
    EXPECT_EQ(pixelAt(canvas.bitmap, 45, 10), blendBytes(kBlack, kWhite, 255 * 128));

    // The same curve ending at x = 36: one point left, nothing stamped.
    Canvas fresh(100, 20, kBlack);
    paint.count = 87;
    fresh.bitmap.paintBrushCurve(paint, 0, 0, clip);
    EXPECT_FALSE(fresh.bitmap.coverage);
    EXPECT_TRUE(changed(fresh.bitmap, kBlack).empty());
}

// Strokes, curves and dots partly or wholly outside the bitmap, far away or
// not numbers, curves far wider than the clip and brushes of the largest
// stamp: nothing is written outside the clip (the address sanitizer and the
// bitmap's range checks watch the memory around it).
TEST(CLinearBitmapPainters, StayInsideTheClip) {
    CBrushCache cache;
    CBrush marker;
    makeMarkerBrush(marker);
    CColor ramp;
    ramp.setLinear(255, 255, 255);
    const double nan = std::nan("");
    const std::vector<std::vector<double>> polylines = {
        {-30, 35, 100, 35, 35, -40, 35, 120},
        {-100, -100, -50, -80},
        {-1e12, 20, 1e12, 30, 35, 1e15},
        {nan, 10, 30, 30, 40, nan},
        {0, 0, 69.9, 69.9},
        {69, 0, 0, 69, 69, 69, 0, 0},
    };
    std::vector<double> wideCurve;
    for (int i = 0; i < 600; ++i) {
        wideCurve.push_back(-250.0 + i);
        wideCurve.push_back(35.0 + 60.0 * std::sin(i * 0.05) + (i % 7 == 0 ? 1e9 : 0.0));
    }
    std::vector<double> second(wideCurve);
    for (std::size_t i = 1; i < second.size(); i += 2) second[i] = 70.0 - second[i];
    const CPolylinePaint::Painter painters[] = {
        &CLinearBitmap::paintBrushStroke, &CLinearBitmap::paintBrushCurve, &CLinearBitmap::paintPolyline,
        &CLinearBitmap::paintCurveLine,   &CLinearBitmap::paintCurveArea,  &CLinearBitmap::paintBrushDots,
    };
    const CBrush* brushes[] = {cache.getBrush(20.0), cache.getBrush(100.0), cache.getBrush(0.5), &marker};
    const std::int32_t clips[][4] = {{10, 10, 50, 50}, {0, 0, 70, 70}, {69, 0, 1, 70}};
    const Rgbx background = {1, 2, 3, 4};
    std::vector<std::vector<double>> shapes = polylines;
    shapes.push_back(wideCurve);
    for (const auto& points : shapes) {
        for (auto painter : painters) {
            for (const CBrush* brush : brushes) {
                for (const auto& clip : clips) {
                    const int flagSets = painter == &CLinearBitmap::paintCurveArea ? 4 : 1;
                    for (int flags = 0; flags < flagSets; ++flags) {
                        Canvas canvas(70, 70, background);
                        CPolylinePaint paint = areaRecord(points, &ramp, 15, 50, 0.3, 0.0, 1.0);
                        paint.opacity = 0.7;
                        paint.brush = brush;
                        paint.painter = painter;
                        paint.edge = true;
                        paint.alphaGradient = flags & 1;
                        paint.secondCurve = (flags & 2) && points.size() == second.size();
                        paint.secondPoints = second.data();
                        for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{-17, 23}}) {
                            paint.paintInto(canvas.bitmap, dx, dy, clip);
                            for (const PixelPos& p : changed(canvas.bitmap, background)) {
                                ASSERT_GE(p.first, clip[0]);
                                ASSERT_LT(p.first, clip[0] + clip[2]);
                                ASSERT_GE(p.second, clip[1]);
                                ASSERT_LT(p.second, clip[1] + clip[3]);
                            }
                        }
                    }
                }
            }
        }
    }

    // An empty bitmap with an empty clip draws nothing.
    CLinearBitmap empty;
    const std::int32_t none[4] = {0, 0, 0, 0};
    for (auto painter : painters) {
        CPolylinePaint paint = record(polylines[0], &ramp, 1.0);
        paint.brush = brushes[0];
        paint.painter = painter;
        paint.paintInto(empty, 0, 0, none);
    }
    EXPECT_EQ(empty.pixels, nullptr);
}
