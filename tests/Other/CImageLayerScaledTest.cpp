/*
 * Tests how CImageLayer resamples for other scales. getScaledGeometry maps the layer's size and
 * origin to a pixel grid at a target scale, giving a start offset and a source step. getScaledData
 * returns the layer itself if it is already coded; otherwise it builds a run-coded copy for each
 * requested scale and keeps it in scaledCopies. Copies are compared with what encodeRuns makes
 * from the same pixels. Other tests cover the derived fill value, a layer with no pixel block, and
 * CImageLayerData::clear.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/CMemPool.h"
#include "ImageTestSupport.h"
#include "Other/CImageLayer.h"
#include "ResizerReference.h"

using namespace imagetest;

namespace {

// A null blockData gives an empty vector, so a layer with no block compares equal to an empty one.
Bytes blockOf(const CImageLayerData& layer) {
    const std::uint8_t* data = layer.blockData();
    return data ? Bytes(data, data + layer.blockSize()) : Bytes();
}

// The coded block of raw pixels of that geometry, made by the run coder.
Bytes codedOf(std::int32_t width, std::int32_t height, std::int32_t channels, const Bytes& raw) {
    CImageLayerData coded;
    coded.width = width;
    coded.height = height;
    coded.channels = channels;
    coded.encodeRuns(raw.data(), channels * 8);
    return blockOf(coded);
}

Bytes constantPixels(std::int32_t count, const Bytes& pixel) {
    Bytes raw;
    for (std::int32_t i = 0; i < count; ++i) raw.insert(raw.end(), pixel.begin(), pixel.end());
    return raw;
}

using LayerPtr = COwnedPtr<CImageLayer>;

}  // namespace

// step is the source pixels per copy pixel: 2.0 / 1.0 = 2.0 for the first case and 1.0 / 1.5 for
// the width-3 case. In the width-3 case, 3 x 1.5 = 4.5 becomes 5 columns. The horizontal flags 1
// and 2 move startX by half a pixel, flag 3 acts like 0, and flags 4 and 8 do the same vertically.
TEST(CImageLayerScaled, Geometry) {
    struct Case {
        const char* name;
        double layerScale;
        std::int32_t width, height, originX, originY, alignFlags;
        double scale;
        CScaledGeometry expected;
    };
    const Case cases[] = {
        {"10 x 6 at (3, 5), 2.0 to 1.0", 2.0, 10, 6, 3, 5, 0, 1.0, {6, 4, 1, 2, -0.5, -0.5, 2.0}},
        {"horizontal flag 1", 2.0, 10, 6, 3, 5, 1, 1.0, {6, 4, 1, 2, 0.0, -0.5, 2.0}},
        {"horizontal flag 2", 2.0, 10, 6, 3, 5, 2, 1.0, {6, 4, 1, 2, 0.5, -0.5, 2.0}},
        {"horizontal flag 3 adds nothing", 2.0, 10, 6, 3, 5, 3, 1.0, {6, 4, 1, 2, -0.5, -0.5, 2.0}},
        // Height extent 3.5 in 4 rows: 0.5 surplus.
        {"vertical flag 1", 2.0, 10, 6, 3, 5, 4, 1.0, {6, 4, 1, 2, -0.5, 0.0, 2.0}},
        {"vertical flag 2", 2.0, 10, 6, 3, 5, 8, 1.0, {6, 4, 1, 2, -0.5, 0.5, 2.0}},
        {"negative origin", 2.0, 10, 6, -3, -5, 0, 1.0, {6, 4, -2, -3, -0.5, -0.5, 2.0}},
        {"width 3, 1.0 to 1.5", 1.0, 3, 2, 0, 0, 0, 1.5, {5, 3, 0, 0, 1.0 / 3 - 0.5, 1.0 / 3 - 0.5, 2.0 / 3}},
        {"extent 10.004",
         1.0,
         10,
         1,
         0,
         0,
         0,
         1.0004,
         {10, 1, 0, 0, 0.5 / 1.0004 - 0.5, 0.5 / 1.0004 - 0.5, 1.0 / 1.0004}},
        {"extent 10.01", 1.0, 10, 1, 0, 0, 0, 1.001, {11, 1, 0, 0, 0.5 / 1.001 - 0.5, 0.5 / 1.001 - 0.5, 1.0 / 1.001}},
        {"own scale", 2.0, 10, 6, 3, 5, 2, 2.0, {10, 6, 3, 5, 0.0, 0.0, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayerFields f;
        f.scale = c.layerScale;
        f.width = c.width;
        f.height = c.height;
        f.originX = c.originX;
        f.originY = c.originY;
        f.alignFlags = c.alignFlags;
        LayerPtr layer(makeLayer(f, Bytes(std::size_t(c.width) * c.height)));
        // A 10.004 extent still fits 10 columns, while 10.01 takes 11, so a tiny overshoot does
        // not add a column.
        const CScaledGeometry g = layer->getScaledGeometry(c.scale);
        EXPECT_EQ(g.width, c.expected.width);
        EXPECT_EQ(g.height, c.expected.height);
        EXPECT_EQ(g.originX, c.expected.originX);
        EXPECT_EQ(g.originY, c.expected.originY);
        EXPECT_NEAR(g.startX, c.expected.startX, 1e-12);
        EXPECT_NEAR(g.startY, c.expected.startY, 1e-12);
        EXPECT_NEAR(g.step, c.expected.step, 1e-12);
    }
}

// A layer that is already coded is returned as is at any scale, and nothing is added to the cache.
TEST(CImageLayerScaled, CodedLayerIsItsOwnDataAtEveryScale) {
    LayerFields f;
    f.width = 2;
    f.height = 1;
    f.encoded = 1;
    LayerPtr layer(makeLayer(f, codedOf(2, 1, 1, {255, 255})));
    for (double scale : {1.0, 1.5, 2.0, 3.0}) EXPECT_EQ(layer->getScaledData(scale), layer.get()) << scale;
    EXPECT_EQ(layer->scaledCopies.count(), 0);
}

TEST(CImageLayerScaled, OwnScaleCopyIsCodedUnchanged) {
    LayerFields f;
    f.colorIndex = 3;
    f.width = 5;
    f.height = 4;
    f.originX = -2;
    f.originY = 7;
    f.extraWidth = 6;
    f.extraHeight = 1;
    f.alignFlags = 6;
    f.fillValue = 40;
    f.advance = 12.5;
    f.channels = 2;
    const Bytes raw = resizeref::randomBytes(5 * 4 * 2, 12);
    LayerPtr layer(makeLayer(f, raw));

    // Asking for the layer's own scale still makes a separate copy. It is the layer re-coded
    // unchanged, with extraWidth, extraHeight and advance set to 0 and the other fields carried
    // over.
    CImageLayerData* data = layer->getScaledData(2.0);
    ASSERT_NE(data, layer.get());
    auto* copy = static_cast<CImageLayer*>(data);
    EXPECT_EQ(copy->encoded, 1);
    EXPECT_EQ(copy->colorIndex, 3);
    EXPECT_EQ(copy->scale, 2.0);
    EXPECT_EQ(copy->invScale, 0.5);
    EXPECT_EQ(copy->width, 5);
    EXPECT_EQ(copy->height, 4);
    EXPECT_EQ(copy->originX, -2);
    EXPECT_EQ(copy->originY, 7);
    EXPECT_EQ(copy->extraWidth, 0);
    EXPECT_EQ(copy->extraHeight, 0);
    EXPECT_EQ(copy->alignFlags, 6);
    EXPECT_EQ(copy->fillValue, 40);
    EXPECT_EQ(copy->advance, 0.0);
    EXPECT_EQ(copy->channels, 2);
    EXPECT_EQ(copy->scaledCopies.count(), 0);
    EXPECT_EQ(blockOf(*copy), codedOf(5, 4, 2, raw));
    EXPECT_EQ(copy->findFault().length(), 0);
    // The layer itself is only read.
    EXPECT_EQ(layer->encoded, 0);
    EXPECT_EQ(blockOf(*layer), raw);

    // A second request at the same scale returns the cached pointer and adds nothing.
    EXPECT_EQ(layer->getScaledData(2.0), data);
    EXPECT_EQ(layer->scaledCopies.count(), 1);
}

// A flat layer stays flat at any scale: the copy is the coded constant.
TEST(CImageLayerScaled, ResizedCopy) {
    LayerFields f;
    f.colorIndex = 1;
    f.width = 30;
    f.height = 20;
    f.originX = 3;
    f.originY = -5;
    f.channels = 2;
    f.fillValue = 9;
    LayerPtr layer(makeLayer(f, constantPixels(30 * 20, {200, 255})));
    for (double scale : {1.0, 1.5, 3.0}) {
        SCOPED_TRACE(scale);
        auto* copy = static_cast<CImageLayer*>(layer->getScaledData(scale));
        const CScaledGeometry g = layer->getScaledGeometry(scale);
        EXPECT_EQ(copy->scale, scale);
        EXPECT_EQ(copy->invScale, 1.0 / scale);
        EXPECT_EQ(copy->width, g.width);
        EXPECT_EQ(copy->height, g.height);
        EXPECT_EQ(copy->originX, g.originX);
        EXPECT_EQ(copy->originY, g.originY);
        EXPECT_EQ(copy->fillValue, 9);
        EXPECT_EQ(copy->colorIndex, 1);
        EXPECT_EQ(blockOf(*copy), codedOf(g.width, g.height, 2, constantPixels(g.width * g.height, {200, 255})));
    }
}

// Nine distinct scales, each adding one copy in order of request.
TEST(CImageLayerScaled, OneCopyPerScaleInTheCache) {
    LayerFields f;
    f.scale = 1.0;
    f.width = 4;
    f.height = 4;
    const Bytes raw = resizeref::randomBytes(16, 2);
    LayerPtr layer(makeLayer(f, raw));
    const double scales[] = {1.0, 1.5, 2.0, 1.25, 3.0, 0.5, 1.75, 2.5, 2.25};
    std::vector<CImageLayerData*> copies;
    for (int i = 0; i < 9; ++i) {
        copies.push_back(layer->getScaledData(scales[i]));
        EXPECT_EQ(layer->scaledCopies.count(), i + 1);
        // Eight copies fit the cache's inline storage, the ninth moves it.
        EXPECT_EQ(layer->scaledCopies.items().storage().isInline(), i < 8) << i;
        if (i == 2) {
            EXPECT_EQ(blockOf(*copies[0]), codedOf(4, 4, 1, raw));
            for (int j = 0; j < 3; ++j) EXPECT_EQ(layer->scaledCopies.at(j)->scale, scales[j]);
        }
    }
    // The pointers taken before the storage moved are still returned, so moving the storage moves
    // only the references and not the copies.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(layer->getScaledData(scales[i]), copies[i]) << scales[i];
    EXPECT_EQ(layer->scaledCopies.count(), 9);
}

// The fill value of a copy is derived the same way initFromPixels derives it, but from the copy's
// own pixels.
TEST(CImageLayerScaled, DerivedFillValue) {
    // Own scale, 4 channels: first bytes of columns 1..3, rows 1..2 of a
    // 4 x 3 layer sum to 63 over 6 pixels: 10.5 rounds up.
    Bytes raw(4 * 3 * 4, 0);
    const std::uint8_t firsts[6] = {10, 11, 10, 11, 10, 11};
    for (int i = 0; i < 6; ++i) raw[((1 + i / 3) * 4 + 1 + i % 3) * 4] = firsts[i];
    // Byte 250 sits at pixel (0, 0), outside the inner pixels, so it must not change the mean.
    raw[0] = 250;  // outside the sampled pixels
    LayerFields own;
    own.width = 4;
    own.height = 3;
    own.channels = 4;
    own.fillValue = -1;
    LayerPtr ownLayer(makeLayer(own, raw));
    EXPECT_EQ(ownLayer->getScaledData(2.0)->fillValue, 11);

    // A copy one pixel wide: 255.
    LayerFields narrow = own;
    narrow.width = 2;
    narrow.height = 6;
    LayerPtr narrowLayer(makeLayer(narrow, Bytes(2 * 6 * 4, 30)));
    // Width 2 at its own scale 2.0, drawn at 1.0, gives a copy 1 pixel wide, and that takes the
    // 255 rule.
    CImageLayerData* narrowCopy = narrowLayer->getScaledData(1.0);
    EXPECT_EQ(narrowCopy->width, 1);
    EXPECT_EQ(narrowCopy->fillValue, 255);

    // One channel: the copy's first byte.
    LayerFields single;
    single.width = 8;
    single.height = 8;
    single.fillValue = -3;
    LayerPtr singleLayer(makeLayer(single, Bytes(64, 90)));
    EXPECT_EQ(singleLayer->getScaledData(1.5)->fillValue, 90);

    // Resized, 4 channels: the mean over the copy's pixels, not the layer's.
    // First bytes rise by 7 a column: the layer's own columns 1..6 average
    // 44.5, the copy's (source positions 2.5 to 10.5) about 65.5.
    const int w = 30, h = 20;
    Bytes ramp(std::size_t(w) * h * 4, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ramp[(std::size_t(y) * w + x) * 4] = std::uint8_t(20 + 7 * x);
    LayerFields rampFields = own;
    rampFields.width = w;
    rampFields.height = h;
    LayerPtr rampLayer(makeLayer(rampFields, ramp));
    // 30 x 20 at scale 2.0 drawn at 1.0 gives 15 x 10. The reference resize uses a start of 0.5
    // and a step of 2.0 on both axes, and a difference of 1 is allowed for rounding.
    const CImageLayerData* copy = rampLayer->getScaledData(1.0);
    ASSERT_EQ(copy->width, 15);
    ASSERT_EQ(copy->height, 10);
    const auto exact = resizeref::resizeExact(ramp.data(), w, h, w * 4, 4, 15, 10, {0.5, 2.0}, {0.5, 2.0});
    double sum = 0;
    for (int y = 1; y <= 6; ++y)
        for (int x = 1; x <= 6; ++x) sum += resizeref::toByte(exact[(std::size_t(y) * 15 + x) * 4]);
    EXPECT_NEAR(copy->fillValue, std::floor(sum / 36 + 0.5), 1.0);
    EXPECT_GT(copy->fillValue, 60);
}

// A layer without a pixel block (a damaged one) gives a copy of zeros,
// whatever the memory the copy's buffer comes from held before.
TEST(CImageLayerScaled, LayerWithoutPixelsGivesAnEmptyCopy) {
    // Width 0 with origin 1 still gives a copy of 1 x 100, and 40 x 40 gives 20 x 20. Both are
    // checked to be all transparent.
    struct Case {
        std::int32_t width, height, originX;
        std::int32_t copyWidth, copyHeight;
    };
    const Case cases[] = {{0, 200, 1, 1, 100}, {40, 40, 0, 20, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::size_t bytes = std::size_t(c.copyWidth) * c.copyHeight;
        std::vector<void*> dirty;
        // Blocks of the copy's size are filled with 0xFF and freed first, so that if the pool
        // hands one back, stale bytes would show in the copy.
        for (int i = 0; i < 32; ++i) {
            void* block = memAlloc(bytes);
            std::memset(block, 0xFF, bytes);
            dirty.push_back(block);
        }
        for (void* block : dirty) memFree(block);

        LayerFields f;
        f.width = c.width;
        f.height = c.height;
        f.originX = c.originX;
        LayerPtr layer(makeLayer(f, Bytes()));
        layer->pixelBuffer.clear();
        const CImageLayerData* copy = layer->getScaledData(1.0);
        ASSERT_EQ(copy->width, c.copyWidth);
        ASSERT_EQ(copy->height, c.copyHeight);
        EXPECT_EQ(copy->encoded, 1);
        EXPECT_EQ(copy->findFault().length(), 0);
        // Every row transparent: no bytes, offset 0.
        EXPECT_EQ(blockOf(*copy), codedOf(c.copyWidth, c.copyHeight, 1, Bytes(bytes, 0)));
    }
}

// clear restores scale and invScale to 1.0, fillValue to 128 and channels to 1, zeroes the other
// fields, and drops both the pixel pointer and the buffer.
TEST(CImageLayerData, ClearResetsTheRecord) {
    CImageLayerData data;
    data.scale = 2.0;
    data.invScale = 0.5;
    data.width = data.height = data.originX = data.originY = data.extraWidth = data.extraHeight = 3;
    data.alignFlags = 5;
    data.fillValue = -1;
    data.advance = 4.0;
    data.channels = 4;
    data.encoded = 1;
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    data.pixels = bytes;
    data.pixelBuffer.assign(bytes, 4);
    data.clear();
    EXPECT_EQ(data.scale, 1.0);
    EXPECT_EQ(data.invScale, 1.0);
    for (std::int32_t v :
         {data.width, data.height, data.originX, data.originY, data.extraWidth, data.extraHeight, data.alignFlags})
        EXPECT_EQ(v, 0);
    EXPECT_EQ(data.fillValue, 128);
    EXPECT_EQ(data.advance, 0.0);
    EXPECT_EQ(data.channels, 1);
    EXPECT_EQ(data.encoded, 0);
    EXPECT_EQ(data.pixels, nullptr);
    EXPECT_EQ(data.pixelBuffer.size(), 0u);
}
