/*
 * Measures brush painting two ways: stamping a cached brush straight into a coverage buffer, and
 * painting a whole polyline stroke into a linear bitmap through CPolylinePaint. Both take the
 * brush diameter as the argument (3 and 15) and redo the same target every iteration.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/CCoverageBuffer.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPolylinePaint.h"

// Brush strokes: the stamping loop alone (items are stamps) and a whole
// stroke of a 400-point curve through a 256 x 128 sector (items are points).
namespace {

constexpr std::int32_t kWidth = 256;
constexpr std::int32_t kHeight = 128;

// Interleaved x, y pairs: x starts at -20 and steps by 0.75, so point 399 sits at 279.25, past the
// 256-pixel width at both ends; y swings 50 around row 64, about 14 to 114, inside the 128 rows.
std::vector<double> wave(int count) {
    std::vector<double> points;
    for (int i = 0; i < count; ++i) {
        points.push_back(-20.0 + i * 0.75);
        points.push_back(64.0 + 50.0 * std::sin(i * 0.07));
    }
    return points;
}

}  // namespace

// range(0): brush diameter.
static void BM_CoverageStampBrush(benchmark::State& state) {
    CBrushCache cache;
    const CBrush* brush = cache.getBrush(double(state.range(0)));
    CCoverageBuffer buffer;
    buffer.init(kWidth, kHeight);
    buffer.setBrush(*brush);
    constexpr std::int32_t kStamps = 256;
    for (auto _ : state) {
        // Cleared first so every iteration stamps into the same empty rows.
        buffer.clearRows();
        // A diagonal run of stamps, 0.7 pixels apart.
        buffer.stampBrush(std::int64_t(20) << 20, std::int64_t(20) << 20, 734003, 300000, kStamps);
        // Marks the buffer writes as observed so the stamping loop is kept.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kStamps);
}
BENCHMARK(BM_CoverageStampBrush)->Arg(3)->Arg(15);

static void BM_BitmapPaintBrushStroke(benchmark::State& state) {
    CBrushCache cache;
    CColor ramp;
    ramp.setLinear(40, 160, 220);
    CLinearBitmap bitmap;
    bitmap.resize(kWidth, kHeight, true);
    const std::vector<double> points = wave(400);
    CPolylinePaint paint;
    paint.points = points.data();
    // Must equal the number of pairs wave produced; paint only holds the vector's data pointer,
    // and the vector lives until the loop ends.
    paint.count = 400;
    paint.ramp = &ramp;
    paint.opacity = 0.8;
    paint.brush = cache.getBrush(double(state.range(0)));
    const std::int32_t clip[4] = {0, 0, kWidth, kHeight};
    for (auto _ : state) {
        bitmap.paintBrushStroke(paint, 0, 0, clip);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * paint.count);
}
BENCHMARK(BM_BitmapPaintBrushStroke)->Arg(3)->Arg(15);
