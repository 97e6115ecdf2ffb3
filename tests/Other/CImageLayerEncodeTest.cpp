/*
 * Tests that CImageLayer::encodeRuns turns raw pixels into a run-coded block: a row count, one
 * offset per row, then each row's header bytes and payloads. Each row is built from runs of
 * transparent, translucent or opaque pixels. Most expected blocks are a single row wrapped by
 * oneRow. Other cases cover transparent rows, runs longer than 8191, layers that cannot be coded,
 * and the fill value that initFromPixels derives when it is given a negative one.
 */
#include "Other/CImageLayer.h"

#include <gtest/gtest.h>

#include "ImageTestSupport.h"

using namespace imagetest;

namespace {

// The coded block of a one-row layer of these raw pixels.
Bytes codeRow(std::int32_t channels, const Bytes& raw) {
    // The width comes from the raw size, so raw must be a whole number of pixels. After coding,
    // encoded is 1 and pixels is null, so the result is read from pixelBuffer alone.
    CImageLayer layer;
    layer.channels = channels;
    layer.width = std::int32_t(raw.size()) / channels;
    layer.height = 1;
    layer.encodeRuns(raw.data(), channels * 8);
    EXPECT_EQ(layer.encoded, 1);
    EXPECT_EQ(layer.pixels, nullptr);
    return Bytes(layer.pixelBuffer.data(), layer.pixelBuffer.data() + layer.pixelBuffer.size());
}

}  // namespace

TEST(CImageLayerEncode, RowsOfRuns) {
    struct Case {
        const char* name;
        std::int32_t channels;
        Bytes raw;
        Bytes runs;
    };
    // Forty opaque pixels whose values all differ. The expected payload holds only the values,
    // with the alpha dropped, after a two-byte header because 40 is more than 31.
    Bytes unequal40;
    Bytes values40;
    for (int i = 0; i < 40; ++i) {
        unequal40.insert(unequal40.end(), {std::uint8_t(i), 255});
        values40.push_back(std::uint8_t(i));
    }
    const Case cases[] = {
        // Alphas 0 0 255 255 255 128 0 0 0 0, values 7 7 9 9 9 5 0 0 0 0.
        {"worked example", 2, {7, 0, 7, 0, 9, 255, 9, 255, 9, 255, 5, 128, 0, 0, 0, 0, 0, 0, 0, 0},
         {0x10, 0x1B, 9, 0x09, 5, 128, 0x20}},
        {"40 opaque unequal", 2, unequal40, Builder().u8(0x46).u8(0x01).raw(values40).bytes},
        // Colour bytes reversed into the bitmap's order; code 2 stores 255.
        {"4 channels opaque", 4, {10, 20, 30, 255, 10, 20, 31, 254}, {0x12, 30, 20, 10, 255, 31, 20, 10, 255}},
        {"4 channels equal", 4, {5, 6, 7, 254, 5, 6, 7, 255}, {0x13, 7, 6, 5, 255}},
        {"4 channels translucent", 4, {1, 2, 3, 100}, {0x09, 3, 2, 1, 100}},
        {"1 channel opaque is code 3", 1, {254, 255, 254}, {0x1B}},
        {"1 channel translucent", 1, {4, 253, 3}, {0x11, 4, 253, 0x08}},
        // 31 pixels fit the one-byte header, 32 take two bytes.
        {"31 translucent", 1, Bytes(31, 100), Builder().u8(0xF9).raw(Bytes(31, 100)).bytes},
        {"32 translucent", 1, Bytes(32, 100), Builder().u8(0x05).u8(0x01).raw(Bytes(32, 100)).bytes},
        {"2 channels unequal values", 2, {3, 254, 3, 255, 4, 255}, {0x1A, 3, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codeRow(c.channels, c.raw), oneRow(c.runs));
    }
}

TEST(CImageLayerEncode, TransparentRowsAndLongRuns) {
    // A transparent row (alphas 0..3) has offset 0 and no bytes.
    Bytes raw(200, 0);
    for (int x = 0; x < 100; ++x) raw[x] = std::uint8_t(x % 4);
    raw[100] = 255;
    CImageLayer layer;
    layer.width = 100;
    layer.height = 2;
    layer.encodeRuns(raw.data(), 8);
    // The header is 2 + 2 x 4 = 10 bytes, so row 1's bytes start at offset 10, and row 0's offset
    // 0 means it has no bytes.
    const Bytes twoRows = Builder().u16(2).u32(0).u32(10).u8(0x0B).u8(0x1C).u8(0x03).bytes;
    EXPECT_EQ(Bytes(layer.pixelBuffer.data(), layer.pixelBuffer.data() + layer.pixelBuffer.size()), twoRows);

    // 9000 transparent pixels: runs of 8191 and 809.
    EXPECT_EQ(codeRow(1, Bytes(9000, 0)), oneRow({0xFC, 0xFF, 0x4C, 0x19}));
    // 8191 opaque then one more: the second run starts anew.
    EXPECT_EQ(codeRow(1, Bytes(8192, 255)), oneRow({0xFF, 0xFF, 0x0B}));
}

// A zero width, three channels, a bit depth that does not match four channels, and zero channels
// all produce the same result: three zero offsets and no row bytes.
TEST(CImageLayerEncode, EmptyAndUnsupportedLayersAreTheRowTableAlone) {
    struct Case {
        std::int32_t width, height, channels, bits;
    };
    const Case cases[] = {{0, 3, 2, 16}, {4, 3, 3, 24}, {4, 3, 4, 16}, {4, 3, 0, 8}};
    const Bytes source(4 * 3 * 4, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width * 100 + c.channels);
        CImageLayer layer;
        layer.width = c.width;
        layer.height = c.height;
        layer.channels = c.channels;
        layer.encodeRuns(source.data(), c.bits);
        EXPECT_EQ(layer.encoded, 1);
        EXPECT_EQ(Bytes(layer.pixelBuffer.data(), layer.pixelBuffer.data() + layer.pixelBuffer.size()),
                  Builder().u16(3).u32(0).u32(0).u32(0).bytes);
    }
}

// When fill is negative, the value comes from the pixels. With 4 channels it is the mean of byte 0
// over the inner columns and rows, rounded half up. A layer 1 pixel wide or of width 0 gives 255,
// other channel counts give the first byte, and a non-negative fill is kept.
TEST(CImageLayerEncode, FillValueFromPixels) {
    Bytes grid8(8 * 8 * 4, 0);  // byte 0 of pixel (x, y) = x + 10 y
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) grid8[(y * 8 + x) * 4] = std::uint8_t(x + 10 * y);
    const Bytes grid3 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 10, 0, 0, 0, 11, 0, 0, 0,
                         0, 0, 0, 0, 20, 0, 0, 0, 22, 0, 0, 0};
    struct Case {
        std::int32_t width, height, channels, fill;
        const Bytes* pixels;
        std::int32_t expected;
    };
    const Bytes two = {9, 1, 8, 2};
    const Case cases[] = {
        {8, 8, 4, -1, &grid8, 39},  // columns and rows 1..6: mean 38.5, rounded up
        {3, 3, 4, -1, &grid3, 16},  // columns and rows 1..2: mean 15.75
        {1, 8, 4, -1, &grid8, 255},
        {2, 1, 2, -1, &two, 9},  // other channel counts: the first byte
        {0, 1, 2, -7, &two, 255},
        {2, 1, 2, 40, &two, 40},  // a given value is kept
    };
    for (const Case& c : cases) {
        CImageLayer layer;
        layer.encoded = 1;
        layer.initFromPixels(2, c.width, c.height, -1, -2, 3, 4, 8, c.channels, c.fill, c.pixels->data(),
                             c.channels * 8, 4.0, 6.5);
        // For grid8, the inner pixels average 3.5 + 10 x 3.5 = 38.5, which rounds to 39. For
        // grid3, (10 + 11 + 20 + 22) / 4 = 15.75, which rounds to 16.
        EXPECT_EQ(layer.fillValue, c.expected) << c.width << "x" << c.height;
        // initFromPixels resets an encoded layer to raw and leaves pixelBuffer empty. invScale
        // 0.25 is 1 / 4.0.
        EXPECT_EQ(layer.encoded, 0);
        EXPECT_EQ(layer.invScale, 0.25);
        EXPECT_EQ(layer.colorIndex, 2);
        EXPECT_EQ(layer.alignFlags, 8);
        EXPECT_TRUE(layer.pixelBuffer.isEmpty());
    }
}
