#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Other/CColor.h"
#include "Other/CImageDrawInfo.h"
#include "Other/CImageSet.h"
#include "Other/CLinearBitmap.h"

// Image drawing and image-set loading. Items are layer pixels, so the rate
// reads as pixels per second.
// Goals: translucent kinds 1 and 2 at least 600 Mpixel/s; opaque kind 4 within
// 1.5 x BM_ImageRowCopy of the same size; a glyph (20 x 30) at most 150 ns
// per call. BM_ImageSetRead at most 10 % above BM_ImageSetBlockOnly.
namespace {

// Raw pixels of a layer shaped like the editor's: kinds 1 and 2 an
// anti-aliased ellipse (a ring of 3 pixels for a glyph-sized one, filled for
// a panel), kind 2 shaded across, kind 4 an opaque colour gradient (a logo or
// a colour-picker field).
std::vector<std::uint8_t> shapePixels(std::int32_t kind, std::int32_t w, std::int32_t h) {
    std::vector<std::uint8_t> out(std::size_t(w) * h * kind);
    const double radius = std::min(w, h) / 2.0;
    const bool ring = w < 100;
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            const double fx = (x + 0.5 - w / 2.0) / (w / 2.0), fy = (y + 0.5 - h / 2.0) / (h / 2.0);
            const double inside = (1.0 - std::sqrt(fx * fx + fy * fy)) * radius;  // pixels in from the edge
            double coverage = std::clamp(inside + 0.5, 0.0, 1.0);
            if (ring) coverage *= std::clamp(3.5 - inside, 0.0, 1.0);
            std::uint8_t* p = out.data() + (std::size_t(y) * w + x) * kind;
            const auto alpha = std::uint8_t(std::lround(coverage * 255.0));
            if (kind == 1) {
                p[0] = alpha;
            } else if (kind == 2) {
                p[0] = std::uint8_t(64 + x * 128 / w);
                p[1] = alpha;
            } else {
                p[0] = std::uint8_t(x * 255 / w);
                p[1] = std::uint8_t(y * 255 / h);
                p[2] = std::uint8_t((x + y) * 127 / (w + h));
                p[3] = 255;
            }
        }
    return out;
}

CImageLayerData codedShape(std::int32_t kind, std::int32_t w, std::int32_t h) {
    CImageLayerData layer;
    layer.channels = kind;
    layer.width = w;
    layer.height = h;
    const std::vector<std::uint8_t> pixels = shapePixels(kind, w, h);
    layer.encodeRuns(pixels.data(), kind * 8);
    return layer;
}

}  // namespace

// range(0): kind; range(1): 1 translucent (opacity 0.5), 0 opaque; range(2),
// range(3): the layer's size.
static void BM_ImageDraw(benchmark::State& state) {
    const auto kind = std::int32_t(state.range(0));
    const auto w = std::int32_t(state.range(2)), h = std::int32_t(state.range(3));
    const CImageLayerData layer = codedShape(kind, w, h);
    CColor ramp;
    ramp.setTone(40, 120, 200, 0.5, 1.0, 0.0);
    CImageDrawInfo info;
    CLinearBitmap::prepareImage(info, layer, &ramp, false, state.range(1) ? 0.5 : 1.0);
    CLinearBitmap bitmap;
    bitmap.resize(std::uint32_t(w + 16), std::uint32_t(h + 16), true);
    const std::int32_t clip[4] = {0, 0, w + 16, h + 16};
    for (auto _ : state) {
        bitmap.drawImage(info, 8, 8, clip);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(w) * h);
}
BENCHMARK(BM_ImageDraw)
    ->ArgNames({"kind", "translucent", "w", "h"})
    ->ArgsProduct({{1, 2, 4}, {0, 1}, {20}, {30}})
    ->ArgsProduct({{1, 2, 4}, {0, 1}, {400}, {300}});

// The plain row copy that opaque kind 4 is measured against.
static void BM_ImageRowCopy(benchmark::State& state) {
    const auto w = std::int32_t(state.range(0)), h = std::int32_t(state.range(1));
    std::vector<std::uint32_t> source(std::size_t(w) * h, 0x01020304u);
    CLinearBitmap bitmap;
    bitmap.resize(std::uint32_t(w + 16), std::uint32_t(h + 16), true);
    for (auto _ : state) {
        for (std::int32_t y = 0; y < h; ++y)
            std::memcpy(bitmap.row(8 + y) + 8, source.data() + std::size_t(y) * w, std::size_t(w) * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(w) * h);
}
BENCHMARK(BM_ImageRowCopy)->ArgNames({"w", "h"})->Args({20, 30})->Args({400, 300});

namespace {

// A stored set of about 2 MB of content: 40 images of two 2-channel layers
// of 100 x 120 pixels, raw as the embedded sets are.
const CByteBuffer& storedSet() {
    static CByteBuffer stored = [] {
        CImageSet set;
        set.ranges[CString("")] = CImageRange{1, 40};
        const std::vector<std::uint8_t> pixels = shapePixels(2, 100, 120);
        for (std::int32_t id = 1; id <= 40; ++id) {
            auto* image = new CImage;
            for (int l = 0; l < 2; ++l) {
                CImageLayer* layer = image->layers.addNew();
                layer->channels = 2;
                layer->width = 100;
                layer->height = 120;
                layer->scale = 2.0;
                layer->colorIndex = l;
                layer->pixelBuffer.assign(pixels.data(), std::uint32_t(pixels.size()));
                layer->pixelBuffer[std::size_t(id * 7 + l)] ^= 0x55;  // no two alike
            }
            set.setImage(id, image);
        }
        CByteBuffer out;
        if (CError* error = set.saveToBuffer(out)) CError::destroy(error);
        return out;
    }();
    return stored;
}

}  // namespace

static void BM_ImageSetRead(benchmark::State& state) {
    const CByteBuffer& stored = storedSet();
    CImageSet set;
    for (auto _ : state) {
        CMemoryReaderStatic reader(stored.data(), std::int32_t(stored.size()));
        if (CError* error = set.read(reader)) {
            state.SkipWithError("read failed");
            CError::destroy(error);
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(set.data.size()));
}
BENCHMARK(BM_ImageSetRead);

// The block alone, into a new buffer each time as a set's read does.
static void BM_ImageSetBlockOnly(benchmark::State& state) {
    const CByteBuffer& stored = storedSet();
    std::int64_t size = 0;
    for (auto _ : state) {
        CByteBuffer content;
        CMemoryReaderStatic reader(stored.data() + 4, std::int32_t(stored.size() - 4));
        if (CError* error = reader.readCompressedDataKQZR(content, 0)) {
            state.SkipWithError("block failed");
            CError::destroy(error);
            break;
        }
        benchmark::DoNotOptimize(content.data());
        size = content.size();
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_ImageSetBlockOnly);
