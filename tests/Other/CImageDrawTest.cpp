/*
 * Tests how CLinearBitmap prepares and draws run-coded image layers. prepareImage fills a
 * CImageDrawInfo record from a layer, a colour ramp, an ignore-ramp flag and an opacity, and
 * drawImage then composites that record at a position inside a clip rectangle of {x, y, width,
 * height}. The first tests pin how the alpha is derived, which records draw nothing, the header
 * forms, clipping and the blend weights, using blocks built by hand. The last test codes random
 * layers with encodeRuns, draws them, and compares every pixel with a reference compositor that
 * reads the raw pixels. Pixels read back as R, G, B, X arrays.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "BitmapTestSupport.h"
#include "ImageTestSupport.h"
#include "Other/CColor.h"
#include "Other/CImageDrawInfo.h"
#include "Other/CImageLayerData.h"
#include "Other/CLinearBitmap.h"

using bitmaptest::Noise;
using imagetest::Builder;
using imagetest::oneRow;
using imagetest::rounded;
using imagetest::truncated;
using Pixel = std::array<std::uint8_t, 4>;  // R, G, B, X

namespace {

// A coded layer made from a block built by hand.
CImageLayerData codedLayer(std::int32_t channels, std::int32_t width, std::int32_t height,
                           const imagetest::Bytes& block) {
    // The fields are set one by one so that a block can be given that encodeRuns would never
    // produce; encoded = 1 makes the block count as already run coded.
    CImageLayerData layer;
    layer.channels = channels;
    layer.width = width;
    layer.height = height;
    layer.encoded = 1;
    layer.pixelBuffer.assign(block.data(), std::uint32_t(block.size()));
    return layer;
}

// Every pixel is written after the resize, so tests do not depend on what resize leaves in the
// buffer.
void fill(CLinearBitmap& bitmap, std::uint32_t w, std::uint32_t h, Pixel p) {
    bitmap.resize(w, h, false);
    bitmaptest::fillWith(bitmap, p);
}

// Prepares the layer and draws it at (x, y) inside clip; returns the record.
CImageDrawInfo drawLayer(CLinearBitmap& bitmap, const CImageLayerData& layer, const CColor* ramp, bool ignoreRamp,
                         double opacity, std::int32_t x, std::int32_t y, const std::int32_t clip[4]) {
    // The record is returned so that callers can read the alpha that prepareImage derived, as
    // ClippedRunsOnBothSides does to build its expected pixels.
    CImageDrawInfo info;
    CLinearBitmap::prepareImage(info, layer, ramp, ignoreRamp, opacity);
    bitmap.drawImage(info, x, y, clip);
    return info;
}

// Blends all four bytes, the fourth included, with the same weight w.
Pixel roundedPixel(Pixel d, Pixel s, std::int64_t w) {
    return {rounded(d[0], s[0], w), rounded(d[1], s[1], w), rounded(d[2], s[2], w), rounded(d[3], s[3], w)};
}

// Keeps the destination's fourth byte and passes the shift k through, so the weight's scale must
// match k: 15 for an alpha alone, 8 for a coverage alone.
Pixel truncatedPixel(Pixel d, Pixel s, std::int64_t w, int k) {
    return {truncated(d[0], s[0], w, k), truncated(d[1], s[1], w, k), truncated(d[2], s[2], w, k), d[3]};
}

}  // namespace

// Alpha is floor(opacity x 32768 + 0.5), scaled by the ramp's opacity unless ignoreRamp is set.
// For example 0.005 gives 163.84 + 0.5, which is 164, and 1.0 with the ramp's 0.5 gives 16384. An
// alpha of 32640 or more counts as opaque. Opacities below 0.005, NaN and negatives give alpha 0.
TEST(CImagePrepare, AlphaFromOpacity) {
    CColor ramp;
    ramp.setLinear(255, 255, 255);
    ramp.opacity = 0.5;
    const CImageLayerData layer = codedLayer(1, 1, 1, oneRow({0x0B}));
    struct Case {
        double opacity;
        bool ignoreRamp;
        std::int32_t alpha;
        bool translucent;
    };
    const Case cases[] = {
        {0.0049, true, 0, false},       {0.005, true, 164, true},        {1.0, false, 16384, true},
        {1.0, true, 32768, false},      {32640.0 / 32768.0, true, 32640, false},
        {32639.0 / 32768.0, true, 32639, true}, {std::nan(""), true, 0, false}, {-1.0, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opacity);
        CImageDrawInfo info;
        // A stale alpha is planted first, so the check shows that prepareImage writes 0 and does
        // not leave the old value.
        info.alpha = 77;
        CLinearBitmap::prepareImage(info, layer, &ramp, c.ignoreRamp, c.opacity);
        EXPECT_EQ(info.alpha, c.alpha);
        // The other fields are checked only for records that draw; nothing is expected of them
        // when alpha is 0.
        if (c.alpha > 0) {
            EXPECT_EQ(info.translucent != 0, c.translucent);
            EXPECT_EQ(info.kind, 1);
            EXPECT_EQ(info.layer, &layer);
            EXPECT_EQ(static_cast<const void*>(info.colorTable), static_cast<const void*>(ramp.table));
        }
        // Drawn over black: nothing, or the truncating blend toward white.
        CLinearBitmap bitmap;
        // The single block pixel draws at full coverage, so an opaque record gives the white
        // ramp's 255 exactly and a translucent one gives the truncating blend with a shift of 15.
        fill(bitmap, 1, 1, {0, 0, 0, 9});
        const std::int32_t clip[4] = {0, 0, 1, 1};
        bitmap.drawImage(info, 0, 0, clip);
        const std::uint8_t expected =
            c.alpha == 0 ? 0 : c.translucent ? truncated(0, 255, c.alpha, 15) : 255;
        EXPECT_EQ(bitmaptest::pixelAt(bitmap, 0, 0)[0], expected);
    }
}

// Each case would otherwise be drawable at alpha 32768 (ignoreRamp with opacity 1.0). Here it is
// refused for a zero width, a raw (uncoded) layer, three channels, or a null ramp.
TEST(CImagePrepare, RecordsThatDrawNothing) {
    CColor ramp;
    ramp.setLinear(10, 20, 30);
    struct Case {
        const char* name;
        CImageLayerData layer;
        const CColor* ramp;
    };
    CImageLayerData raw;
    raw.width = raw.height = 1;
    raw.pixelBuffer.assign("\xFF", 1);
    CImageLayerData threeChannels = codedLayer(3, 1, 1, oneRow({0x0B}));
    Case cases[] = {
        {"empty", codedLayer(1, 0, 1, Builder().u16(1).u32(0).bytes), &ramp},
        {"raw", std::move(raw), &ramp},
        {"3 channels", std::move(threeChannels), &ramp},
        {"no ramp", codedLayer(1, 1, 1, oneRow({0x0B})), nullptr},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImageDrawInfo info;
        CLinearBitmap::prepareImage(info, c.layer, c.ramp, true, 1.0);
        EXPECT_EQ(info.alpha, 0);
    }

    // A ramp without a table draws kinds 1 and 2 in white.
    CColor unbuilt;
    for (std::int32_t kind : {1, 2}) {
        const CImageLayerData layer = codedLayer(kind, 2, 1, oneRow(kind == 1 ? imagetest::Bytes{0x13}
                                                                            : imagetest::Bytes{0x12, 3, 200}));
        CLinearBitmap bitmap;
        fill(bitmap, 2, 1, {1, 2, 3, 4});
        const std::int32_t clip[4] = {0, 0, 2, 1};
        drawLayer(bitmap, layer, &unbuilt, false, 1.0, 0, 0, clip);
        for (int x = 0; x < 2; ++x) EXPECT_EQ(bitmaptest::pixelAt(bitmap, x, 0), (Pixel{255, 255, 255, 255}));
    }
}

// A 34-pixel row drawn at (1, 1) on a 36-wide bitmap. Columns 0 and 35 show that the drawing
// starts and stops at exactly the layer's width.
TEST(CImageDraw, HeaderFormsAndEmptyRows) {
    CColor ramp;
    ramp.setLinear(255, 255, 255);
    // Kind 4: 0x0A is one pixel of type 2; 0x0E 0x01 is 33 pixels of type 2.
    imagetest::Bytes runs = {0x0A, 10, 20, 30, 255, 0x0E, 0x01};
    // The 33 payload pixels are in the bitmap's byte order, so each one is expected back
    // unchanged.
    for (int i = 0; i < 33; ++i) runs.insert(runs.end(), {std::uint8_t(i), std::uint8_t(2 * i), 7, 255});
    CLinearBitmap bitmap;
    fill(bitmap, 36, 3, {1, 1, 1, 1});
    const std::int32_t whole[4] = {0, 0, 36, 3};
    drawLayer(bitmap, codedLayer(4, 34, 1, oneRow(runs)), &ramp, true, 1.0, 1, 1, whole);
    EXPECT_EQ(bitmaptest::pixelAt(bitmap, 0, 1), (Pixel{1, 1, 1, 1}));
    EXPECT_EQ(bitmaptest::pixelAt(bitmap, 1, 1), (Pixel{10, 20, 30, 255}));
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(bitmaptest::pixelAt(bitmap, 2 + i, 1), (Pixel{std::uint8_t(i), std::uint8_t(2 * i), 7, 255}));
    EXPECT_EQ(bitmaptest::pixelAt(bitmap, 35, 1), (Pixel{1, 1, 1, 1}));

    // Kind 1, three rows: the middle one has offset 0 and stays as it was.
    const CImageLayerData rows = codedLayer(1, 3, 3, Builder().u16(3).u32(14).u32(0).u32(15).u8(0x1B).u8(0x1B).bytes);
    fill(bitmap, 3, 3, {1, 2, 3, 4});
    const std::int32_t clip[4] = {0, 0, 3, 3};
    drawLayer(bitmap, rows, &ramp, true, 1.0, 0, 0, clip);
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(bitmaptest::pixelAt(bitmap, x, 0), (Pixel{255, 255, 255, 255}));
        EXPECT_EQ(bitmaptest::pixelAt(bitmap, x, 1), (Pixel{1, 2, 3, 4}));
        EXPECT_EQ(bitmaptest::pixelAt(bitmap, x, 2), (Pixel{255, 255, 255, 255}));
    }
}

// One row of eleven columns covers all three run types in one block, drawn at several x positions
// and clips. The background's X byte is 0, so any blend shows up in all four bytes.
TEST(CImageDraw, ClippedRunsOnBothSides) {
    CColor ramp;
    ramp.setLinear(255, 255, 255);
    // Kind 4, eleven columns: three translucent pixels (type 1), six of one
    // colour (type 3), two others (type 2).
    const Pixel t0 = {200, 0, 0, 100}, t1 = {0, 200, 0, 150}, t2 = {0, 0, 200, 50};
    const Pixel run = {40, 80, 120, 255}, o0 = {1, 2, 3, 255}, o1 = {4, 5, 6, 255};
    const imagetest::Bytes runs = {0x19, 200, 0, 0, 100, 0, 200, 0, 150, 0, 0, 200, 50, 0x33, 40, 80, 120, 255,
                                   0x12, 1, 2, 3, 255, 4, 5, 6, 255};
    const CImageLayerData layer = codedLayer(4, 11, 1, oneRow(runs));
    const Pixel back = {90, 60, 30, 0};
    const std::vector<Pixel> columns = {t0, t1, t2, run, run, run, run, run, run, o0, o1};
    struct Case {
        const char* name;
        std::int32_t x;
        std::int32_t clip[4];
        double opacity;
    };
    // Case traces: x = -5 puts columns 5..10 at bitmap x 0..5. "both sides" shows only columns 3
    // and 4 at x 1 and 2. "clip beyond the bitmap" puts columns 0..8 at x 3..11, and columns 9 and
    // 10 fall past the bitmap's right edge.
    const Case cases[] = {
        {"left of the clip, opaque", -5, {0, 0, 12, 1}, 1.0},
        {"left of the clip, translucent", -5, {0, 0, 12, 1}, 0.5},
        {"cut at the right", 0, {0, 0, 4, 1}, 1.0},
        {"both sides", -2, {1, 0, 3, 1}, 0.5},
        {"clip beyond the bitmap", 3, {-4, -4, 40, 9}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLinearBitmap bitmap;
        fill(bitmap, 12, 1, back);
        const std::int32_t a = drawLayer(bitmap, layer, &ramp, true, c.opacity, c.x, 0, c.clip).alpha;
        for (int x = 0; x < 12; ++x) {
            const int column = x - c.x;
            // Only the clip's x extent is tested because each clip's rows cover row 0.
            const bool visible = column >= 0 && column < 11 && x >= c.clip[0] && x < c.clip[0] + c.clip[2];
            Pixel expected = back;
            if (visible) {
                const Pixel s = columns[std::size_t(column)];
                if (column < 3)  // translucent pixels weigh A x (a >> 8), or A x 128 when opaque
                    expected = roundedPixel(back, s, std::int64_t(s[3]) * (a < 32640 ? a >> 8 : 128));
                else
                    expected = a < 32640 ? roundedPixel(back, s, a) : s;
            }
            EXPECT_EQ(bitmaptest::pixelAt(bitmap, x, 0), expected) << "column " << x;
        }
    }
}

// Single pixels over black with a white ramp, where the exact weight shows in the result.
TEST(CImageDraw, OpaqueRecordWeights) {
    CColor white;
    white.setLinear(255, 255, 255);
    struct Case {
        const char* name;
        std::int32_t kind;
        imagetest::Bytes runs;
        Pixel expected;
    };
    const Case cases[] = {
        // Coverage 255 toward white: floor(255 x 255 / 256) = 254.
        {"kind 1 coverage 255", 1, {0x09, 255}, {254, 254, 254, 0}},
        // A = 200 weighs 200 x 128: 255 x 25600 / 32768 rounds to 199.
        {"kind 4 alpha 200", 4, {0x09, 255, 255, 255, 200}, {199, 199, 199, 156}},
    };
    // For kind 4 the X byte is 200 x 25600 / 32768 = 156.25, which rounds to 156. Kind 1 keeps the
    // destination's X of 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLinearBitmap bitmap;
        fill(bitmap, 1, 1, {0, 0, 0, 0});
        const std::int32_t clip[4] = {0, 0, 1, 1};
        drawLayer(bitmap, codedLayer(c.kind, 1, 1, oneRow(c.runs)), &white, false, 1.0, 0, 0, clip);
        EXPECT_EQ(bitmaptest::pixelAt(bitmap, 0, 0), c.expected);
    }
}

// ---- Random layers against a compositor that works on the raw pixels ----

namespace {

// Raw pixels in row-major order, channels bytes each, with the alpha in byte 0, 1 or 3 for 1, 2 or
// 4 channels. The classes split alpha into transparent (0..3), translucent (4..253) and opaque
// (254, 255), the same split that the coded layers use.
struct RawLayer {
    std::int32_t channels = 1;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;  // raw: coverage; value, alpha; or B, G, R, A

    const std::uint8_t* at(int x, int y) const { return pixels.data() + (std::size_t(y) * width + x) * channels; }
    int alpha(int x, int y) const { return at(x, y)[channels == 1 ? 0 : channels == 2 ? 1 : 3]; }
    int classOf(int x, int y) const {
        const int a = alpha(x, y);
        return a < 4 ? 0 : a < 254 ? 1 : 2;
    }
};

// Rows of stretches of one class (runs longer than 31 and than 8191 among
// them), with opaque stretches of one colour or of many.
RawLayer randomLayer(Noise& noise, std::int32_t channels, std::int32_t width, std::int32_t height) {
    // Stretch lengths: 10 in 16 are 1..30, 5 in 16 are 31..330, which need the two-byte header,
    // and 1 in 16 is 8100..8399, which can pass 8191 when the row is wide enough. Each length is
    // cut to what is left of the row.
    RawLayer layer;
    layer.channels = channels;
    layer.width = width;
    layer.height = height;
    layer.pixels.resize(std::size_t(width) * height * channels);
    for (std::int32_t y = 0; y < height; ++y) {
        std::int32_t x = 0;
        while (x < width) {
            const std::uint32_t pick = noise.next() % 16;
            std::int32_t length = pick < 10 ? 1 + std::int32_t(noise.next() % 30)
                                  : pick < 15 ? 31 + std::int32_t(noise.next() % 300)
                                              : 8100 + std::int32_t(noise.next() % 300);
            if (length > width - x) length = width - x;
            // Neighbouring stretches can have the same class, so the actual runs are found again
            // later from the classes and not from these stretches.
            const int cls = int(noise.next() % 3);
            const bool equal = noise.next() % 2 == 0;
            const std::uint32_t shared = noise.next();
            for (std::int32_t i = 0; i < length; ++i, ++x) {
                std::uint8_t* p = layer.pixels.data() + (std::size_t(y) * width + x) * channels;
                const std::uint32_t bits = equal ? shared : noise.next();
                // The low bytes of bits fill every channel, and then the alpha byte is overwritten
                // with a value from the stretch's class. An equal stretch therefore shares its
                // colour bytes but not its alpha.
                for (int b = 0; b < channels; ++b) p[b] = std::uint8_t(bits >> (8 * b));
                const std::uint32_t r = noise.next();
                const std::uint8_t a = cls == 0 ? std::uint8_t(r % 4) : cls == 1 ? std::uint8_t(4 + r % 250)
                                                                                : std::uint8_t(254 + r % 2);
                p[channels == 1 ? 0 : channels == 2 ? 1 : 3] = a;
            }
        }
    }
    return layer;
}

// Per pixel: whether the pixel is opaque and its run is of equal pixels. A
// run is a stretch of one class, cut every 8191 pixels from its start.
std::vector<bool> equalOpaqueRuns(const RawLayer& layer) {
    // Runs are grouped the same way the coder groups them: maximal same-class stretches, cut every
    // 8191 pixels. Only colour bytes are compared, which is 0 bytes for 1 channel, 1 for 2 and 3
    // for 4, so one-channel opaque runs always count as equal.
    std::vector<bool> equal(std::size_t(layer.width) * layer.height, false);
    for (int y = 0; y < layer.height; ++y) {
        int x = 0;
        while (x < layer.width) {
            int end = x + 1;
            while (end < layer.width && end - x < 8191 && layer.classOf(end, y) == layer.classOf(x, y)) ++end;
            if (layer.classOf(x, y) == 2) {
                bool same = true;
                for (int i = x + 1; i < end; ++i)
                    for (int b = 0; b < (layer.channels == 4 ? 3 : layer.channels - 1); ++b)
                        same = same && layer.at(i, y)[b] == layer.at(x, y)[b];
                for (int i = x; i < end; ++i) equal[std::size_t(y) * layer.width + i] = same;
            }
            x = end;
        }
    }
    return equal;
}

// What the span table says for one pixel of the layer over d.
Pixel composite(const RawLayer& layer, const std::vector<bool>& equal, int x, int y, Pixel d,
                const std::uint8_t* table, std::int64_t a) {
    // The expected pixel for each class and channel count. entry(i) reads ramp entry i as 4 bytes.
    // Four-channel pixels swap B and R into the bitmap's order and, when opaque, get an X byte of
    // 255. The shift of 23 for one-channel coverage under a translucent alpha is 8 for the
    // coverage plus 15 for the alpha.
    const bool translucent = a < 32640;
    const std::uint8_t* p = layer.at(x, y);
    auto entry = [table](int i) { return Pixel{table[4 * i], table[4 * i + 1], table[4 * i + 2], table[4 * i + 3]}; };
    switch (layer.classOf(x, y)) {
    case 0:
        return d;
    case 1:
        if (layer.channels == 1)
            return translucent ? truncatedPixel(d, entry(255), p[0] * a, 23) : truncatedPixel(d, entry(255), p[0], 8);
        if (layer.channels == 2)
            return translucent ? roundedPixel(d, entry(p[0]), p[1] * (a >> 8))
                               : truncatedPixel(d, entry(p[0]), p[1], 8);
        return roundedPixel(d, {p[2], p[1], p[0], p[3]}, p[3] * (translucent ? a >> 8 : 128));
    default:
        if (layer.channels == 1) return translucent ? truncatedPixel(d, entry(255), a, 15) : entry(255);
        if (layer.channels == 2) {
            if (!translucent) return entry(p[0]);
            // For translucent drawing, 2-channel opaque runs blend by truncation when their values
            // are all equal and by rounding when they are not, so the expected value depends on
            // equalOpaqueRuns.
            return equal[std::size_t(y) * layer.width + x] ? truncatedPixel(d, entry(p[0]), a, 15)
                                                            : roundedPixel(d, entry(p[0]), a);
        }
        return translucent ? roundedPixel(d, {p[2], p[1], p[0], 255}, a) : Pixel{p[2], p[1], p[0], 255};
    }
}

}  // namespace

// A fixed seed makes every draw repeatable. The ramp table is filled at random, all 1024 bytes
// including the X bytes, so each entry lookup and byte order shows up in the results.
TEST(CImageDraw, MatchesACompositorOfTheRawPixels) {
    Noise noise(20240611);
    CColor ramp;
    ramp.setLinear(1, 1, 1);
    for (int i = 0; i < 1024; ++i) ramp.table[i] = std::uint8_t(noise.next());  // the X bytes too
    // The opacities cover both sides of the 0.005 cutoff and of the 32640 opaque threshold, plus
    // 1.7, which gives alpha 55706 and draws as opaque.
    const double opacities[] = {0.005, 0.01, 0.3, 0.5, 0.77, 32639.0 / 32768.0, 32640.0 / 32768.0, 1.0, 1.7};
    const std::int32_t kinds[] = {1, 2, 4};

    int draws = 0;
    for (int n = 0; n < 90; ++n) {
        const std::int32_t channels = kinds[n % 3];
        // Layers 29, 59 and 89 are 8192 to 17191 pixels wide, so their rows must be cut into runs
        // of 8191.
        const bool wide = n % 30 == 29;
        const std::int32_t width =
            wide ? 8192 + std::int32_t(noise.next() % 9000) : 1 + std::int32_t(noise.next() % 70);
        const std::int32_t height = wide ? 2 : 1 + std::int32_t(noise.next() % 12);
        const RawLayer raw = randomLayer(noise, channels, width, height);
        const std::vector<bool> equal = equalOpaqueRuns(raw);
        CImageLayerData layer;
        layer.channels = channels;
        layer.width = width;
        layer.height = height;
        layer.originX = std::int32_t(noise.next() % 9) - 4;
        layer.originY = std::int32_t(noise.next() % 9) - 4;
        layer.encodeRuns(raw.pixels.data(), channels * 8);
        // findFault must report nothing for every coded layer, or the draw comparison below would
        // be checking a block the drawer should not be given.
        ASSERT_TRUE(layer.findFault().isEmpty());

        const std::int32_t bitmapWidth = width + 24, bitmapHeight = height + 10;
        for (int k = 0; k < 4; ++k) {
            const double opacity = opacities[noise.next() % 9];
            const bool ignoreRamp = noise.next() % 2 == 0;
            ramp.opacity = noise.next() % 2 ? 1.0 : 0.6;
            const double o = ignoreRamp ? opacity : opacity * ramp.opacity;
            // The same rounding that prepareImage uses, worked out here from the opacity actually
            // used, o.
            const std::int64_t a = std::int64_t(std::floor(o * 32768.0 + 0.5));
            // Positions and clips can put the layer past any edge: x starts width / 2 to the left,
            // and the clip can start at -4 and extend past the bitmap.
            const std::int32_t x = std::int32_t(noise.next() % std::uint32_t(bitmapWidth)) - width / 2;
            const std::int32_t y = std::int32_t(noise.next() % std::uint32_t(bitmapHeight)) - height / 2;
            std::int32_t clip[4] = {std::int32_t(noise.next() % 12) - 4, std::int32_t(noise.next() % 6) - 2, 0, 0};
            clip[2] = std::int32_t(noise.next() % std::uint32_t(bitmapWidth + 8));
            clip[3] = std::int32_t(noise.next() % std::uint32_t(bitmapHeight + 4));

            CLinearBitmap bitmap;
            bitmap.resize(std::uint32_t(bitmapWidth), std::uint32_t(bitmapHeight), false);
            bitmaptest::fillNoise(bitmap, noise);
            // The expected image is built from the noise before drawing, because composite needs
            // each pixel's value from before the draw.
            std::vector<Pixel> expected(std::size_t(bitmapWidth) * bitmapHeight);
            for (int py = 0; py < bitmapHeight; ++py)
                for (int px = 0; px < bitmapWidth; ++px) {
                    Pixel d = bitmaptest::pixelAt(bitmap, px, py);
                    // The layer's top-left pixel lands at (x + originX, y + originY).
                    const int lx = px - x - layer.originX, ly = py - y - layer.originY;
                    const bool inside = lx >= 0 && lx < width && ly >= 0 && ly < height && px >= clip[0] &&
                                        px < clip[0] + clip[2] && py >= clip[1] && py < clip[1] + clip[3];
                    if (inside && o >= 0.005) d = composite(raw, equal, lx, ly, d, ramp.table, a);
                    expected[std::size_t(py) * bitmapWidth + px] = d;
                }

            drawLayer(bitmap, layer, &ramp, ignoreRamp, opacity, x, y, clip);
            ++draws;
            int wrong = 0;
            // At most three wrong pixels are reported, and the test stops at the first draw that
            // fails, to keep the output short.
            for (int py = 0; py < bitmapHeight && wrong < 3; ++py)
                for (int px = 0; px < bitmapWidth && wrong < 3; ++px)
                    if (bitmaptest::pixelAt(bitmap, px, py) != expected[std::size_t(py) * bitmapWidth + px]) {
                        ++wrong;
                        const Pixel got = bitmaptest::pixelAt(bitmap, px, py);
                        const Pixel want = expected[std::size_t(py) * bitmapWidth + px];
                        ADD_FAILURE() << "kind " << channels << " layer " << n << " draw " << k << " alpha " << a
                                      << ": pixel (" << px << ", " << py << ") is " << int(got[0]) << " "
                                      << int(got[1]) << " " << int(got[2]) << " " << int(got[3]) << ", not "
                                      << int(want[0]) << " " << int(want[1]) << " " << int(want[2]) << " "
                                      << int(want[3]);
                    }
            if (wrong) return;
        }
    }
    // 90 layers x 4 draws: proves that no draw was skipped.
    EXPECT_EQ(draws, 360);
}
