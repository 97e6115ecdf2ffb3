/*
 * Unit tests for CLinearBitmap's basic operations: resize, rectangle fills with their alpha
 * thresholds, xor, lighten, clipped blits, whole and partial copies, blends, lines, and aborts on
 * out-of-range rectangles in builds with checks. Most tests build a Canvas of one colour, call one
 * method and compare every pixel with an expected value through pixelAt or bytesOf. fillPositions
 * gives each pixel bytes that encode its own coordinates, so a copied or blitted pixel shows which
 * source pixel it came from.
 */
#include "Other/CLinearBitmap.h"

#include <gtest/gtest.h>

#include <functional>

#include "Core/CError.h"
#include "Other/CColor.h"
#include "BitmapTestSupport.h"

using namespace bitmaptest;

namespace {

// Background that no fillPositions pixel can equal, since those always carry 200 in the last byte.
constexpr Rgbx kMark = {1, 2, 3, 4};

// Pixels whose bytes tell where they come from: (x, y, 100 + id, 200).
void fillPositions(CLinearBitmap& bitmap, std::uint8_t id) {
    // Coordinates are stored as single bytes, so the encoding is unique only up to 256 pixels per
    // side; the bitmaps here are far smaller.
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x)
            setPixel(bitmap, x, y, {std::uint8_t(x), std::uint8_t(y), std::uint8_t(100 + id), 200});
}

// Half-open test; a rectangle with zero or negative width or height contains no pixel.
bool inside(const std::int32_t rect[4], int x, int y) {
    return x >= rect[0] && x < rect[0] + rect[2] && y >= rect[1] && y < rect[1] + rect[3];
}

}  // namespace

TEST(CLinearBitmapResize, SizesAndContents) {
    CLinearBitmap bitmap;
    EXPECT_EQ(bitmap.pixels, nullptr);
    // A null CError pointer means success.
    EXPECT_EQ(bitmap.resize(5, 3, true), nullptr);
    EXPECT_EQ(bitmap.width, 5);
    EXPECT_EQ(bitmap.height, 3);
    // 5 pixels x 4 bytes; 60 bytes = 20 x 3 rows, all cleared.
    EXPECT_EQ(bitmap.stride, 20);
    EXPECT_EQ(bytesOf(bitmap), std::vector<std::uint8_t>(60, 0));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bitmap.pixels) % 16, 0u);

    // The same size keeps the pixels even when asked to clear.
    setPixel(bitmap, 4, 2, kMark);
    std::uint32_t* block = bitmap.pixels;
    // Same size: the block and its contents survive even with the clear flag set.
    EXPECT_EQ(bitmap.resize(5, 3, true), nullptr);
    EXPECT_EQ(bitmap.pixels, block);
    EXPECT_EQ(pixelAt(bitmap, 4, 2), kMark);

    // Zero sizes and a width of 0x40000000, whose byte width 0x40000000 x 4 = 2^32 does not fit 32
    // bits.
    for (auto [w, h] : {std::pair{0u, 5u}, std::pair{5u, 0u}, std::pair{0x40000000u, 2u}}) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        // Starting each case from an allocated bitmap shows that the refused size also releases
        // the old block; no error is reported, the bitmap is simply left empty.
        bitmap.resize(5, 3, false);
        EXPECT_EQ(bitmap.resize(w, h, true), nullptr);
        EXPECT_EQ(bitmap.pixels, nullptr);
        EXPECT_EQ(bitmap.width, 0);
        EXPECT_EQ(bitmap.height, 0);
        EXPECT_EQ(bitmap.stride, 0);
    }
}

// The alpha thresholds and the choice of colour, on black pixels. A blend of
// 0 toward 255 at alpha a gives (255 a + 16384) >> 15.
TEST(CLinearBitmapFill, AlphaAndColour) {
    CColor white;
    white.setLinear(255, 255, 255);
    CColor red;
    red.setLinear(255, 0, 0);
    CColor tableless;
    struct Case {
        const char* name;
        const CColor* ramp;
        double rampOpacity;
        std::uint32_t entry;
        double opacity;
        Rgbx expected;
    };
    // Traced: 0.0078 x 0.5 x 32768 = 127.8 rounds to 128, the last alpha that draws nothing; 129
    // gives (255 x 129 + 16384) >> 15 = 1; 32639 gives 254; 0.9961 x 32768 = 32640.3 reaches the
    // threshold where the colour is written without blending.
    const Case cases[] = {
        {"a 128 draws nothing", &white, 0.0078, 255, 0.5, kBlack},
        {"a 129 blends", &white, 1.0, 255, 129 / 32768.0, {1, 1, 1, 1}},
        {"a 16384 rounds half up", &white, 0.5, 255, 1.0, {128, 128, 128, 128}},
        {"a 32639 still blends", &white, 1.0, 255, 32639 / 32768.0, {254, 254, 254, 254}},
        {"a 32640 writes unblended", &white, 1.0, 255, 0.9961, kWhite},
        {"negative opacity", &white, 1.0, 255, -1.0, kBlack},
        {"not a number", &white, 1.0, 255, NAN, kBlack},
        {"entry of the ramp", &red, 1.0, 128, 1.0, {128, 0, 0, 255}},
        {"entry 256 is white", &red, 1.0, 256, 1.0, kWhite},
        {"ramp without table is white", &tableless, 1.0, 0, 1.0, kWhite},
        {"null ramp draws nothing", nullptr, 1.0, 255, 1.0, kBlack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The ramps are shared between cases, so each case sets the ramp's opacity afresh before
        // drawing.
        if (c.ramp) const_cast<CColor*>(c.ramp)->opacity = c.rampOpacity;
        Canvas canvas(6, 5, kBlack);
        const std::int32_t rect[4] = {1, 2, 4, 2};
        canvas.bitmap.fillRect(rect, c.ramp, c.entry, c.opacity);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_EQ(pixelAt(canvas.bitmap, x, y), inside(rect, x, y) ? c.expected : kBlack) << x << "," << y;
    }
}

TEST(CLinearBitmapFill, EmptyRectanglesDrawNothingAnywhere) {
    CColor white;
    white.setLinear(255, 255, 255);
    Canvas canvas(4, 4, kBlack);
    const std::vector<std::uint8_t> before = bytesOf(canvas.bitmap);
    // Zero and negative sizes, some far outside the bitmap: empty rectangles must neither draw nor
    // trip the range checks that stop non-empty ones.
    const std::int32_t rects[][4] = {{0, 0, 0, 4}, {0, 0, 4, 0}, {1, 1, -3, 2}, {-50, 70, 0, 9}, {90, 1, 5, -1}};
    for (const auto& rect : rects) {
        canvas.bitmap.fillRect(rect, &white, 255, 1.0);
        canvas.bitmap.xorRect(rect, 255, 255, 255, 255);
    }
    EXPECT_EQ(bytesOf(canvas.bitmap), before);
}

TEST(CLinearBitmapXor, TwiceRestoresAndMasksBytes) {
    Canvas canvas(7, 4, kWhite);
    Noise noise(11);
    // Random bytes in the last row check that the mask applies to arbitrary values, not only to
    // white.
    for (int x = 0; x < 7; ++x) canvas.bitmap.row(3)[x] = noise.next();
    const std::vector<std::uint8_t> before = bytesOf(canvas.bitmap);
    const std::int32_t rect[4] = {1, 0, 5, 4};
    canvas.bitmap.xorRect(rect, 255, 255, 255, 64);
    // On white the third byte becomes 255 xor 64 = 191 and the other three bytes 0, which shows
    // which byte each argument masks.
    EXPECT_EQ(pixelAt(canvas.bitmap, 1, 0), (Rgbx{0, 0, 191, 0}));
    EXPECT_EQ(pixelAt(canvas.bitmap, 0, 0), kWhite);
    EXPECT_EQ(pixelAt(canvas.bitmap, 6, 2), kWhite);
    // Xor with the same mask a second time restores every byte, the random row included.
    canvas.bitmap.xorRect(rect, 255, 255, 255, 64);
    EXPECT_EQ(bytesOf(canvas.bitmap), before);
}

TEST(CLinearBitmapLighten, AddsSixteenBelow240) {
    // Pairs of value before and after: 16 is added only below 240, so 239 becomes 255 and 240
    // stays.
    const std::uint8_t values[][2] = {{0, 16}, {100, 116}, {223, 239}, {224, 240}, {239, 255}, {240, 240}, {255, 255}};
    for (const auto& v : values) {
        SCOPED_TRACE(int(v[0]));
        Canvas canvas(3, 2, {v[0], v[0], v[0], v[0]});
        canvas.bitmap.lighten();
        // All four bytes of all 3 x 2 pixels: 24 bytes.
        EXPECT_EQ(bytesOf(canvas.bitmap), std::vector<std::uint8_t>(24, v[1]));
    }
}

// Every destination pixel at (X, Y) holds the source pixel at
// (rect.x + X - dx, rect.y + Y - dy) when that lies in rect, else stays.
TEST(CLinearBitmapBlit, ClipsToTheDestination) {
    struct Case {
        const char* name;
        std::int32_t pos[2];
        std::int32_t rect[4];
    };
    // Positions placing the rectangle partly or wholly off each side, plus one far enough away
    // that pos plus rect would overflow 32 bits.
    const Case cases[] = {
        {"inside", {1, 1}, {0, 0, 4, 3}},
        {"sub-rectangle", {0, 0}, {1, 1, 2, 2}},
        {"left", {-2, 0}, {0, 0, 4, 3}},
        {"right", {3, 1}, {0, 0, 4, 3}},
        {"top", {0, -2}, {0, 0, 4, 3}},
        {"bottom", {1, 3}, {0, 0, 4, 3}},
        {"left and bottom", {-3, 2}, {1, 0, 3, 3}},
        {"all four sides", {-1, -1}, {0, 0, 4, 3}},
        {"wholly left", {-4, 0}, {0, 0, 4, 3}},
        {"wholly right", {5, 0}, {0, 0, 4, 3}},
        {"wholly above", {0, -3}, {0, 0, 4, 3}},
        {"wholly below", {0, 4}, {0, 0, 4, 3}},
        {"far away", {-2000000000, 2000000000}, {0, 0, 4, 3}},
    };
    // Source and destination of different widths (and strides).
    CLinearBitmap source;
    source.resize(4, 3, false);
    fillPositions(source, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(5, 4, kMark);
        CLinearBitmap destination;
        destination.resize(3, 2, false);  // narrower than the source
        fillWith(destination, kMark);
        // The same blit into a wider and a narrower destination, so a mix-up of source and
        // destination strides shows.
        for (CLinearBitmap* target : {&canvas.bitmap, &destination}) {
            target->blit(source, c.pos, c.rect);
            // 64-bit so that the far-away case cannot overflow while computing where the rectangle
            // lands.
            const std::int64_t dx = std::int64_t(c.pos[0]) + c.rect[0];
            const std::int64_t dy = std::int64_t(c.pos[1]) + c.rect[1];
            for (int y = 0; y < target->height; ++y)
                for (int x = 0; x < target->width; ++x) {
                    // Inverse mapping: the source pixel that should land at x, y, copied only when
                    // it lies in the rectangle.
                    const std::int64_t sx = c.rect[0] + x - dx, sy = c.rect[1] + y - dy;
                    const bool copied = sx >= c.rect[0] && sx < c.rect[0] + c.rect[2] && sy >= c.rect[1] &&
                                        sy < c.rect[1] + c.rect[3];
                    ASSERT_EQ(pixelAt(*target, x, y), copied ? pixelAt(source, int(sx), int(sy)) : kMark)
                        << target->width << " wide, at " << x << "," << y;
                }
        }
    }
}

TEST(CLinearBitmapCopy, CopyFromTakesSizeAndPixels) {
    CLinearBitmap source;
    source.resize(9, 4, false);
    fillPositions(source, 2);
    // Whatever the copy's size beforehand, including empty, copyFrom takes the source's size.
    for (auto [w, h] : {std::pair{9u, 4u}, std::pair{3u, 7u}, std::pair{0u, 0u}}) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        CLinearBitmap copy;
        copy.resize(w, h, true);
        copy.copyFrom(source);
        EXPECT_EQ(copy.width, 9);
        EXPECT_EQ(copy.height, 4);
        EXPECT_EQ(bytesOf(copy), bytesOf(source));
    }
    // An empty source empties the copy.
    CLinearBitmap empty, copy;
    copy.resize(2, 2, true);
    // An empty source leaves the copy without pixels.
    copy.copyFrom(empty);
    EXPECT_EQ(copy.pixels, nullptr);
}

TEST(CLinearBitmapCopy, CopyRectFromCopiesOnlyTheRectangle) {
    CLinearBitmap source;
    source.resize(6, 5, false);
    fillPositions(source, 3);
    // The last rectangle has zero width and copies nothing.
    const std::int32_t rects[][4] = {{1, 2, 3, 2}, {0, 0, 6, 5}, {0, 1, 6, 3}, {5, 4, 1, 1}, {2, 2, 0, 3}};
    for (const auto& rect : rects) {
        SCOPED_TRACE(::testing::Message() << rect[0] << "," << rect[1] << "," << rect[2] << "," << rect[3]);
        Canvas canvas(6, 5, kMark);
        canvas.bitmap.copyRectFrom(source, rect);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_EQ(pixelAt(canvas.bitmap, x, y), inside(rect, x, y) ? pixelAt(source, x, y) : kMark);
    }
    // A bitmap of another size is resized to the source first.
    CLinearBitmap other;
    other.resize(2, 9, false);
    const std::int32_t rect[4] = {1, 1, 2, 2};
    // The target is first resized to 6 x 5, then only the rectangle is copied.
    other.copyRectFrom(source, rect);
    ASSERT_EQ(other.width, 6);
    ASSERT_EQ(other.height, 5);
    EXPECT_EQ(pixelAt(other, 2, 2), pixelAt(source, 2, 2));
}

namespace {
// A bitmap whose resize fails.
class CRefusingBitmap : public CLinearBitmap {
public:
    // Always refuses; the copies below must stop on this error and leave the target empty.
    CError* resize(std::uint32_t, std::uint32_t, bool) override { return TRV_ERROR("@trvstr_Test_resize No."); }
};
}  // namespace

TEST(CLinearBitmapCopy, FailedResizeCopiesNothing) {
    CLinearBitmap source;
    source.resize(3, 3, true);
    CRefusingBitmap target;
    target.copyFrom(source);
    const std::int32_t rect[4] = {0, 0, 3, 3};
    target.copyRectFrom(source, rect);
    EXPECT_EQ(target.pixels, nullptr);
    EXPECT_EQ(target.width, 0);
}

TEST(CLinearBitmapBlend, BlendFromNeedsTheSameSizeAndCopiesWhenOpaque) {
    CLinearBitmap source;
    source.resize(6, 4, false);
    fillPositions(source, 4);
    const std::int32_t rect[4] = {1, 1, 3, 2};

    // One dimension differs in each case, and neither blend may touch the destination.
    for (auto [w, h] : {std::pair{7, 4}, std::pair{6, 3}}) {
        Canvas other(w, h, kMark);
        const std::vector<std::uint8_t> before = bytesOf(other.bitmap);
        other.bitmap.blendFrom(source, rect, 0.5);
        other.bitmap.blendAllFrom(source, 0.5);
        EXPECT_EQ(bytesOf(other.bitmap), before);
    }

    Canvas blended(6, 4, kMark), copied(6, 4, kMark);
    // At opacity 1.0 a blend of a rectangle matches a plain rectangle copy.
    blended.bitmap.blendFrom(source, rect, 1.0);
    copied.bitmap.copyRectFrom(source, rect);
    EXPECT_EQ(bytesOf(blended.bitmap), bytesOf(copied.bitmap));

    Canvas all(6, 4, kMark);
    all.bitmap.blendAllFrom(source, 1.0);
    EXPECT_EQ(bytesOf(all.bitmap), bytesOf(source));
}

TEST(CLinearBitmapLines, EndsIncludedAndReversedEndsDrawNothing) {
    Canvas canvas(6, 5, kBlack);
    // Ends are inclusive: x 1..3 on row 2, and rows 1..4 in column 5; alpha 32640 writes the
    // colour unblended, as in fillRect.
    canvas.bitmap.drawHLine(1, 3, 2, 10, 20, 30, 32768);
    canvas.bitmap.drawVLine(5, 1, 4, 40, 50, 60, 32640);
    // Reversed ends draw nothing.
    canvas.bitmap.drawHLine(3, 1, 0, 255, 255, 255, 32768);
    canvas.bitmap.drawVLine(0, 4, 1, 255, 255, 255, 32768);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            Rgbx expected = kBlack;
            if (y == 2 && x >= 1 && x <= 3) expected = {10, 20, 30, 255};
            if (x == 5 && y >= 1 && y <= 4) expected = {40, 50, 60, 255};
            ASSERT_EQ(pixelAt(canvas.bitmap, x, y), expected) << x << "," << y;
        }
}

#ifndef NDEBUG
// Builds with checks stop at a non-empty rectangle outside the bitmap, which
// in pool memory would silently overwrite a neighbouring block.
TEST(CLinearBitmapDeathTest, RectanglesOutsideTheBitmapAbort) {
    // Static so that the capture-less lambdas below can use it.
    static CColor white;
    white.setLinear(255, 255, 255);
    struct Case {
        const char* name;
        std::function<void(CLinearBitmap&, CLinearBitmap&)> call;
    };
    // Each rectangle, line or column reaches one row or column past the 4 x 3 bitmap.
    const Case cases[] = {
        {"fillRect", [](CLinearBitmap& b, CLinearBitmap&) { const std::int32_t r[4] = {3, 0, 2, 1}; b.fillRect(r, &white, 255, 1.0); }},
        {"fillRect", [](CLinearBitmap& b, CLinearBitmap&) { const std::int32_t r[4] = {0, -1, 1, 1}; b.fillRect(r, nullptr, 0, 0.0); }},
        {"xorRect", [](CLinearBitmap& b, CLinearBitmap&) { const std::int32_t r[4] = {0, 2, 4, 2}; b.xorRect(r, 1, 1, 1, 1); }},
        {"copyRectFrom", [](CLinearBitmap& b, CLinearBitmap& s) { const std::int32_t r[4] = {-1, 0, 2, 2}; b.copyRectFrom(s, r); }},
        {"blendFrom", [](CLinearBitmap& b, CLinearBitmap& s) { const std::int32_t r[4] = {0, 0, 4, 4}; b.blendFrom(s, r, 0.5); }},
        {"blit", [](CLinearBitmap& b, CLinearBitmap& s) { const std::int32_t p[2] = {0, 0}; const std::int32_t r[4] = {2, 0, 3, 1}; b.blit(s, p, r); }},
        {"drawHLine", [](CLinearBitmap& b, CLinearBitmap&) { b.drawHLine(0, 4, 0, 1, 1, 1, 100); }},
        {"drawVLine", [](CLinearBitmap& b, CLinearBitmap&) { b.drawVLine(0, 0, 3, 1, 1, 1, 100); }},
        {"blendColumnAlphas", [](CLinearBitmap& b, CLinearBitmap&) { const std::int32_t a[4] = {}; b.blendColumnAlphas(4, 0, 1, a, 1, 1, 1); }},
        {"copyColumn", [](CLinearBitmap& b, CLinearBitmap&) { const std::uint32_t p[4] = {}; b.copyColumn(0, 2, 4, p, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All setup runs inside the statement given to EXPECT_DEATH.
        const auto outside = [&c] {
            CLinearBitmap bitmap, source;
            bitmap.resize(4, 3, true);
            source.resize(4, 3, true);
            c.call(bitmap, source);
        };
        // The message must name the method and the bitmap's size of 4 x 3.
        EXPECT_DEATH(outside(), std::string("CLinearBitmap::") + c.name + ": rectangle .* outside the bitmap of 4 x 3");
    }
}
#endif
