/*
 * Tests CImageResizer and its CResizeKernel against a double-precision reference, resizeExact,
 * whose axes come from axisOf with the same scales and offsets given to the resizer. Most tests
 * fill the output with a sentinel byte, call resize, and check both the returned row count and
 * every output byte. The checks allow 1 of tolerance against the reference, or require exact
 * equality for copies and clamps. Other tests check the resizer's internal state directly: kernel
 * tap counts, weight alignment, build counters that show reuse, the rounding mode, and the freeing
 * of a chain of workspaces.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Core/CMemPool.h"
#include "Core/COwnedPtr.h"
#include "Other/CImageResizer.h"
#include "ResizerReference.h"

using namespace resizeref;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Arguments come per axis, scale then offset, followed by lobes (default 3). So params(0.8, 1.25,
// 1.3, -0.75) means scaleX 0.8, offsetX 1.25, scaleY 1.3 and offsetY -0.75. Zero scales and
// offsets give the axes that axisOf(0, 0, ...) gives, the same as passing no params.
CImageResizeParams params(double scaleX = 0, double offsetX = 0, double scaleY = 0, double offsetY = 0,
                          double lobes = 3.0) {
    return CImageResizeParams{0, 0, scaleX, scaleY, offsetX, offsetY, lobes};
}

// Every byte within 1 of the reference (rounded and clamped); the first
// difference is reported.
void expectNearReference(const Bytes& out, const std::vector<double>& exact, const std::string& what) {
    // A size mismatch stops the comparison before any indexing. After that, only the first byte
    // off by more than 1 is reported, so a shifted image gives one failure instead of thousands.
    ASSERT_EQ(out.size(), exact.size()) << what;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int expected = toByte(exact[i]);
        if (std::abs(int(out[i]) - expected) > 1) {
            ADD_FAILURE() << what << ": byte " << i << " is " << int(out[i]) << ", reference " << exact[i];
            return;
        }
    }
}

}  // namespace

TEST(CImageResizer, MatchesTheReference) {
    struct Case {
        int srcWidth, srcHeight, channels;
        double ratio;      // destination size / source size
        int bandRowLimit;  // 0: the working-set rule
    };
    const Case cases[] = {
        {37, 29, 1, 0.5, 0},
        {41, 23, 2, 0.5, 8},
        {30, 35, 3, 0.5, 9},
        {26, 33, 4, 0.5, 11},
        {37, 41, 1, 0.75, 8},
        {45, 19, 2, 0.75, 0},
        {23, 37, 3, 0.75, 13},
        {33, 31, 4, 0.75, 8},
        {19, 23, 1, 1.5, 9},
        {21, 17, 2, 1.5, 10},
        {13, 19, 3, 1.5, 0},
        {17, 13, 4, 1.5, 8},
        {17, 11, 1, 2.0, 8},
        {9, 21, 2, 2.0, 0},
        {11, 9, 3, 2.0, 12},
        {13, 15, 4, 2.0, 9},
        {7, 11, 1, 3.0, 10},
        {9, 7, 2, 3.0, 8},
        {11, 5, 3, 3.0, 0},
        {6, 9, 4, 3.0, 11},
        // Large enough for the working-set rule to cut two bands (853 + 47 rows).
        {1200, 1200, 1, 0.75, 0},
    };
    // Each case draws from its own seed, so the random sources differ but stay the same from run
    // to run.
    std::uint32_t seed = 1;
    for (const Case& c : cases) {
        // Sizes round half away from zero, so 37x29 at ratio 0.5 gives lround(18.5) = 19 by
        // lround(14.5) = 15.
        const int dstWidth = int(std::lround(c.srcWidth * c.ratio));
        const int dstHeight = int(std::lround(c.srcHeight * c.ratio));
        const std::string what = std::to_string(c.srcWidth) + "x" + std::to_string(c.srcHeight) + " ch " +
                                 std::to_string(c.channels) + " ratio " + std::to_string(c.ratio);
        const Bytes src = randomBytes(std::size_t(c.srcWidth) * c.srcHeight * c.channels, seed++);
        // The 0xAB fill makes any byte the resizer never wrote show up as a difference from the
        // reference.
        Bytes out(std::size_t(dstWidth) * dstHeight * c.channels, 0xAB);
        CImageResizer resizer;
        // A nonzero limit forces the rows to be processed in small bands, so band seams are
        // checked against the reference.
        resizer.bandRowLimit = c.bandRowLimit;
        ASSERT_EQ(
            resizer.resize(src.data(), c.srcWidth, c.srcHeight, out.data(), dstWidth, dstHeight, c.channels, nullptr),
            dstHeight)
            << what;
        // No params were passed, so the reference uses the zero scale and offset on both axes.
        const auto exact =
            resizeExact(src.data(), c.srcWidth, c.srcHeight, c.srcWidth * c.channels, c.channels, dstWidth, dstHeight,
                        axisOf(0, 0, c.srcWidth, dstWidth), axisOf(0, 0, c.srcHeight, dstHeight));
        expectNearReference(out, exact, what);
    }
}

// Given scales and offsets, with and without the centre term; a scale per
// axis (two kernels); and the copies' form (negative scales).
TEST(CImageResizer, ExplicitScalesAndOffsets) {
    struct Case {
        const char* name;
        CImageResizeParams p;
        int dstWidth, dstHeight;
    };
    // In "different scales per axis", scaleX 2.0 and scaleY 0.5 need a kernel per axis. In
    // "negative scales", both axes take the copies' form.
    const Case cases[] = {
        {"positive scales with offsets", params(0.8, 1.25, 1.3, -0.75), 20, 14},
        {"different scales per axis", params(2.0, 0, 0.5, 0), 12, 40},
        {"negative scales", params(-1.5, -0.25, -1.5, -0.25), 17, 15},
        // Column i centred on 0.25 + 0.5 i.
        {"scaleX -0.5 at 0.25", params(-0.5, 0.25, 0, 0), 44, 20},
    };
    const int w = 23, h = 20, channels = 2;
    const Bytes src = randomBytes(std::size_t(w) * h * channels, 77);
    for (const Case& c : cases) {
        Bytes out(std::size_t(c.dstWidth) * c.dstHeight * channels);
        CImageResizer resizer;
        ASSERT_EQ(resizer.resize(src.data(), w, h, out.data(), c.dstWidth, c.dstHeight, channels, &c.p), c.dstHeight);
        // The reference axes come from the very scales and offsets handed to resize, including any
        // negative ones.
        const Axis x = axisOf(c.p.scaleX, c.p.offsetX, w, c.dstWidth);
        const Axis y = axisOf(c.p.scaleY, c.p.offsetY, h, c.dstHeight);
        expectNearReference(out, resizeExact(src.data(), w, h, w * channels, channels, c.dstWidth, c.dstHeight, x, y),
                            c.name);
    }

    // The negative scale adds no centre term: with it (start 0.0 instead of
    // 0.25) the result would be a different one.
    const Axis with = axisOf(0.5, 0.25, w, 44);
    // A positive scale gets the centre term: 0.25 - 0.5 + 0.25 is exactly 0.0 in binary, so
    // comparing the doubles for equality holds.
    ASSERT_EQ(with.start, 0.25 - 0.5 + 0.25);
    Bytes out(std::size_t(44) * h * channels);
    CImageResizer resizer;
    const CImageResizeParams p = params(-0.5, 0.25, 0, 0);
    resizer.resize(src.data(), w, h, out.data(), 44, h, channels, &p);
    const auto centred = resizeExact(src.data(), w, h, w * channels, channels, 44, h, with, axisOf(0, 0, h, h));
    int far = 0;
    // A byte counts as far only when it differs from the centred result by more than the 1 of
    // tolerance.
    for (std::size_t i = 0; i < out.size(); ++i) far += std::abs(int(out[i]) - toByte(centred[i])) > 1;
    // More than a quarter of the 44 × 20 × 2 = 1760 bytes, that is over 440, must differ. This
    // shows the negative-scale output is not the centred one.
    EXPECT_GT(far, int(out.size()) / 4);
}

// A stride of 0 means packed rows of width × channels bytes. In the {4, 3, 4, 20, 24} case, rows
// hold 16 bytes, the source has 4 padding bytes per row and the destination 8.
TEST(CImageResizer, SameSizeCopiesAndStrides) {
    struct Case {
        int w, h, channels, srcStride, dstStride;
    };
    const Case cases[] = {{13, 7, 1, 0, 0}, {9, 5, 2, 0, 0},  {6, 4, 3, 0, 0},
                          {5, 6, 4, 0, 0},  {7, 5, 3, 29, 0}, {4, 3, 4, 20, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " ch " + std::to_string(c.channels));
        const int rowBytes = c.w * c.channels;
        const int srcStride = c.srcStride > 0 ? c.srcStride : rowBytes;
        const int dstStride = c.dstStride > 0 ? c.dstStride : rowBytes;
        // The bytes beyond each source row are filled with 0xEE and skipped.
        Bytes packed = randomBytes(std::size_t(rowBytes) * c.h, std::uint32_t(c.w * 31 + c.channels));
        Bytes src(std::size_t(srcStride) * c.h, 0xEE);
        for (int r = 0; r < c.h; ++r)
            std::copy_n(packed.begin() + std::ptrdiff_t(r) * rowBytes, rowBytes,
                        src.begin() + std::ptrdiff_t(r) * srcStride);
        // The 0x5A fill lets the check see that the padding after each destination row is left
        // alone.
        Bytes dst(std::size_t(dstStride) * c.h, 0x5A);
        CImageResizeParams p = kDefaultResizeParams;
        p.srcStride = c.srcStride;
        p.dstStride = c.dstStride;
        CImageResizer resizer;
        ASSERT_EQ(resizer.resize(src.data(), c.w, c.h, dst.data(), c.w, c.h, c.channels, &p), c.h);
        for (int r = 0; r < c.h; ++r)
            for (int i = 0; i < dstStride; ++i) {
                // A same-size resize must copy row bytes exactly, with no tolerance, and leave the
                // padding bytes untouched.
                const std::uint8_t expected = i < rowBytes ? packed[std::size_t(r) * rowBytes + i] : 0x5A;
                ASSERT_EQ(dst[std::size_t(r) * dstStride + i], expected) << "row " << r << " byte " << i;
            }
    }
}

// With one source column and unchanged height, every one of the 14 output columns must equal that
// row's pixel exactly.
TEST(CImageResizer, OneColumnSourceRepeatsItsPixel) {
    const int h = 9, w = 14, channels = 2;
    const Bytes src = randomBytes(std::size_t(h) * channels, 5);
    Bytes out(std::size_t(w) * h * channels);
    CImageResizer resizer;
    ASSERT_EQ(resizer.resize(src.data(), 1, h, out.data(), w, h, channels, nullptr), h);
    for (int r = 0; r < h; ++r)
        for (int i = 0; i < w; ++i)
            for (int c = 0; c < channels; ++c)
                ASSERT_EQ(out[(std::size_t(r) * w + i) * channels + c], src[std::size_t(r) * channels + c])
                    << "row " << r << " column " << i;
}

// Each refused call must return 0, change neither buffer, and build no vertical kernel. So the
// checks run before any kernel setup.
TEST(CImageResizer, RefusedCallsWriteNothing) {
    const Bytes src(16 * 16 * 4, 100);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        bool nullSrc, nullDst, sameBuffer;
        int srcWidth, srcHeight, dstWidth, dstHeight, channels;
        CImageResizeParams p;
    };
    // Zero source sizes are absent here because they are accepted; see EmptySourceGivesZeroRows.
    // "Kernel too wide" narrows the image to one column with a scale of magnitude 1e6.
    const Case cases[] = {
        {"null source", true, false, false, 4, 4, 4, 4, 1, kDefaultResizeParams},
        {"null destination", false, true, false, 4, 4, 4, 4, 1, kDefaultResizeParams},
        {"destination is source", false, false, true, 4, 4, 4, 4, 1, kDefaultResizeParams},
        {"negative source width", false, false, false, -1, 4, 4, 4, 1, kDefaultResizeParams},
        {"negative source height", false, false, false, 4, -2, 4, 4, 1, kDefaultResizeParams},
        {"zero destination width", false, false, false, 4, 4, 0, 4, 1, kDefaultResizeParams},
        {"negative destination height", false, false, false, 4, 4, 4, -3, 1, kDefaultResizeParams},
        {"lobes 1.9", false, false, false, 4, 4, 6, 6, 1, params(0, 0, 0, 0, 1.9)},
        {"lobes not a number", false, false, false, 4, 4, 6, 6, 1, params(0, 0, 0, 0, nan)},
        {"no channels", false, false, false, 4, 4, 4, 4, 0, kDefaultResizeParams},
        {"five channels", false, false, false, 4, 4, 4, 4, 5, kDefaultResizeParams},
        {"offset not a number", false, false, false, 4, 4, 6, 6, 1, params(0, nan)},
        {"infinite scale", false, false, false, 4, 4, 6, 6, 1, params(0, 0, -inf, 0)},
        {"positions far outside", false, false, false, 4, 4, 6, 6, 1, params(-1.0, 1e9)},
        {"kernel too wide", false, false, false, 4, 4, 1, 6, 1, params(-1e6, 0)},
    };
    for (const Case& c : cases) {
        Bytes dst(16 * 16 * 4, 0xAB);
        // The const_cast only lets the source buffer be passed as the destination. The call is
        // refused, so the source must still read 100 everywhere afterwards.
        std::uint8_t* d = c.nullDst ? nullptr : c.sameBuffer ? const_cast<std::uint8_t*>(src.data()) : dst.data();
        CImageResizer resizer;
        EXPECT_EQ(resizer.resize(c.nullSrc ? nullptr : src.data(), c.srcWidth, c.srcHeight, d, c.dstWidth, c.dstHeight,
                                 c.channels, &c.p),
                  0)
            << c.name;
        EXPECT_EQ(dst, Bytes(16 * 16 * 4, 0xAB)) << c.name;
        EXPECT_EQ(src, Bytes(16 * 16 * 4, 100)) << c.name;
        // A build count of 0 shows the refusal happened before the vertical kernel was set up.
        EXPECT_EQ(resizer.vertical.buildCount, 0u) << c.name;
    }

    // Lobes 2.0 filters (two lobes: 4 taps at scale 1 or below).
    const Bytes image = randomBytes(8 * 8, 9);
    Bytes out(12 * 12, 0xAB);
    CImageResizer resizer;
    const CImageResizeParams two = params(0, 0, 0, 0, 2.0);
    // Lobes 2.0 is the smallest accepted value. The 8-to-12 enlargement keeps the radius at 2
    // lobes, so 2 × 2 = 4 taps.
    ASSERT_EQ(resizer.resize(image.data(), 8, 8, out.data(), 12, 12, 1, &two), 12);
    EXPECT_EQ(resizer.vertical.taps, 4);
    expectNearReference(
        out, resizeExact(image.data(), 8, 8, 8, 1, 12, 12, axisOf(0, 0, 8, 12), axisOf(0, 0, 8, 12), 2.0), "lobes 2");
}

// A zero source width or height is not refused: every destination row is written with zeros. The
// source pointer must still be non-null.
TEST(CImageResizer, EmptySourceGivesZeroRows) {
    const std::uint8_t src[1] = {7};
    CImageResizeParams p = kDefaultResizeParams;
    p.dstStride = 16;
    Bytes dst(4 * 16, 0xAB);
    CImageResizer resizer;
    ASSERT_EQ(resizer.resize(src, 0, 5, dst.data(), 4, 4, 3, &p), 4);
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 16; ++i) EXPECT_EQ(dst[r * 16 + i], i < 12 ? 0 : 0xAB) << "row " << r << " byte " << i;
    Bytes packed(4 * 12, 0xAB);
    ASSERT_EQ(resizer.resize(src, 5, 0, packed.data(), 4, 4, 3, nullptr), 4);
    EXPECT_EQ(packed, Bytes(4 * 12, 0));
}

// Sharp edges ring beyond 0 and 255 when enlarged; those bytes are clamped.
TEST(CImageResizer, OvershootIsClamped) {
    const int w = 12, h = 3;
    Bytes src(std::size_t(w) * h);
    for (int r = 0; r < h; ++r)
        for (int i = 0; i < w; ++i) src[std::size_t(r) * w + i] = (i / 3) % 2 ? 255 : 0;
    const int dw = 3 * w;
    Bytes out(std::size_t(dw) * h);
    CImageResizer resizer;
    ASSERT_EQ(resizer.resize(src.data(), w, h, out.data(), dw, h, 1, nullptr), h);
    const auto exact = resizeExact(src.data(), w, h, w, 1, dw, h, axisOf(0, 0, w, dw), axisOf(0, 0, h, h));
    int above = 0, below = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Only reference values beyond 256 or below -1 are checked, so the 1-byte tolerance cannot
        // hide a missing clamp.
        if (exact[i] > 256.0) {
            ++above;
            EXPECT_EQ(out[i], 255) << i;
        }
        if (exact[i] < -1.0) {
            ++below;
            EXPECT_EQ(out[i], 0) << i;
        }
    }
    // Both counts must be positive, or the clamp checks above would have checked nothing.
    EXPECT_GT(above, 0);
    EXPECT_GT(below, 0);
}

TEST(CImageResizer, KernelTapsAndWeights) {
    struct Case {
        double scale;
        int taps;
        double radius;
    };
    // The radius is 3 lobes times the scale when the scale is above 1, and the taps are twice the
    // radius rounded up. So scale 1.5 gives radius 4.5 and 10 taps.
    const Case cases[] = {{0.5, 6, 3.0}, {1.0, 6, 3.0}, {1.5, 10, 4.5}, {2.0, 12, 6.0}};
    for (const Case& c : cases) {
        for (int channels : {1, 3}) {
            SCOPED_TRACE("scale " + std::to_string(c.scale) + " channels " + std::to_string(channels));
            CResizeKernel kernel;
            ASSERT_TRUE(kernel.setup(channels, 3.0, c.scale));
            EXPECT_EQ(kernel.taps, c.taps);
            EXPECT_DOUBLE_EQ(kernel.radius, c.radius);
            // Each tap holds one weight per channel, padded so rows are a multiple of 4 floats.
            // The weight pointer must be 16-byte aligned.
            EXPECT_EQ(kernel.stride % 4, 0);
            EXPECT_GE(kernel.stride, c.taps * channels);
            for (double frac : {0.0, 0.2, 0.4, 0.5, 0.6, 0.999}) {
                const float* w = kernel.getWeights(frac);
                ASSERT_EQ(reinterpret_cast<std::uintptr_t>(w) % 16, 0u);
                const Taps ref = tapsAt(frac, c.scale, 3.0);
                ASSERT_EQ(int(ref.weights.size()), c.taps);
                double sum = 0.0;
                for (int j = 0; j < c.taps; ++j) {
                    for (int ch = 0; ch < channels; ++ch)
                        EXPECT_NEAR(w[j * channels + ch], ref.weights[j], 2e-6) << "frac " << frac << " tap " << j;
                    // Only the first channel's copy of each tap is summed; the other copies were
                    // compared equal just above.
                    sum += w[j * channels];
                }
                EXPECT_NEAR(sum, 1.0, 1e-6);
                // At scale 1.5 the outermost taps lie beyond 4.5 on one side
                // (t = 1 - phase / 1000 below or above 0.5): exactly 0.
                if (c.scale == 1.5) {
                    // For frac 0.2, the phase is 200 and t = 0.8, so the last tap is zero. For
                    // frac 0.999, t = 0.001, so the first tap is zero. For 0.5, t = 0.5 and
                    // neither end is checked.
                    const double t = 1.0 - int(frac * 1000 + 0.5) / 1000.0;
                    if (t < 0.5) {
                        EXPECT_EQ(w[0], 0.0f) << frac;
                    }
                    if (t > 0.5) {
                        EXPECT_EQ(w[(c.taps - 1) * channels], 0.0f) << frac;
                    }
                }
            }
        }
    }
}

// 0.9996 past a sample is phase 1000: the whole weight on the next sample;
// 0.0004 past it is phase 0: the whole weight on the sample itself.
TEST(CImageResizer, PhasesRoundToTheNearestThousandth) {
    CResizeKernel kernel;
    kernel.setup(1, 3.0, 1.0);
    const float* late = kernel.getWeights(0.9996);
    const float* early = kernel.getWeights(0.0004);
    EXPECT_EQ(late, kernel.getWeights(0.99999));
    EXPECT_EQ(early, kernel.getWeights(0.0));
    EXPECT_NE(late, early);
    // Scale 1 with 3 lobes gives 6 taps, so n = 3.
    const int n = kernel.taps / 2;
    for (int j = 0; j < kernel.taps; ++j) {
        EXPECT_NEAR(late[j], j == n ? 1.0 : 0.0, 1e-6) << j;       // tap j = 0
        EXPECT_NEAR(early[j], j == n - 1 ? 1.0 : 0.0, 1e-6) << j;  // tap j = -1
    }

    // Through a resize: sampling at i + 0.9996 gives column i + 1 (the last
    // column repeated at the end), at i + 0.0004 column i.
    const int w = 7, h = 3;
    const Bytes src = randomBytes(std::size_t(w) * h, 21);
    for (double offset : {0.9996, 0.0004}) {
        Bytes out(src.size());
        CImageResizer resizer;
        // A negative scale adds no centre term, so column i samples exactly at i + offset.
        const CImageResizeParams p = params(-1.0, offset, 0, 0);
        ASSERT_EQ(resizer.resize(src.data(), w, h, out.data(), w, h, 1, &p), h);
        // Phase 1000 moves the weight one column on, and the last column repeats because i + 1 is
        // capped at w - 1.
        const int shift = offset > 0.5 ? 1 : 0;
        for (int r = 0; r < h; ++r)
            for (int i = 0; i < w; ++i)
                EXPECT_EQ(out[std::size_t(r) * w + i], src[std::size_t(r) * w + std::min(i + shift, w - 1)])
                    << "offset " << offset << " row " << r << " column " << i;
    }
}

// convertRow must give the same bytes under all four rounding modes and leave the mode as it found
// it. Values outside 0 to 255 clamp.
TEST(CImageResizer, ConvertsGroupsHalfToEvenAndTheRestHalfUp) {
    struct Case {
        float value;
        std::uint8_t inGroup, inTail;
    };
    const Case cases[] = {{126.5f, 126, 127}, {127.5f, 128, 128}, {0.5f, 0, 1},       {1.5f, 2, 2},
                          {-3.7f, 0, 0},      {300.0f, 255, 255}, {254.6f, 255, 255}, {17.49f, 17, 17}};
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        for (const Case& c : cases)
            for (int count : {4, 5, 7, 19}) {
                std::vector<float> row(std::size_t(count), c.value);
                Bytes out(std::size_t(count), 0xAB);
                // The mode is read back, then reset to nearest before any assertion can return, so
                // a failure leaves no other test in a changed mode.
                ASSERT_EQ(std::fesetround(mode), 0);
                CImageResizer::convertRow(row.data(), count, out.data());
                const int after = std::fegetround();
                std::fesetround(FE_TONEAREST);
                ASSERT_EQ(after, mode);
                // count & ~3 gives the elements covered by whole groups of four. For counts 5, 7
                // and 19, that is 4, 4 and 16, and the rest round half up.
                const int groups = count & ~3;
                for (int i = 0; i < count; ++i)
                    EXPECT_EQ(out[i], i < groups ? c.inGroup : c.inTail)
                        << "value " << c.value << " count " << count << " at " << i << " mode " << mode;
            }
    }
}

// The thread's rounding mode changes neither the result nor stays changed.
TEST(CImageResizer, RoundingModeOfTheCallerIsKept) {
    const int w = 31, h = 17;
    const Bytes src = randomBytes(std::size_t(w) * h * 2, 3);
    Bytes nearest(std::size_t(20) * 11 * 2), upward(nearest.size());
    // Two separate resizers make the upward run start from fresh state instead of reusing anything
    // built under round-to-nearest.
    CImageResizer a, b;
    ASSERT_EQ(a.resize(src.data(), w, h, nearest.data(), 20, 11, 2, nullptr), 11);
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    const std::int32_t rows = b.resize(src.data(), w, h, upward.data(), 20, 11, 2, nullptr);
    const int after = std::fegetround();
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(rows, 11);
    EXPECT_EQ(after, FE_UPWARD);
    // The output must match byte for byte: the caller's rounding mode must not leak into the
    // result.
    EXPECT_EQ(upward, nearest);
}

TEST(CImageResizer, ReusesKernelsAndTapLists) {
    struct Step {
        const char* name;
        int srcWidth, dstWidth, channels;
        CImageResizeParams p;
        // Builds expected in this call: vertical kernel, horizontal kernel,
        // vertical taps, horizontal taps.
        unsigned vk, hk, vt, ht;
    };
    // 40-to-20 and 30-to-15 share a scale of 2, so one kernel serves both axes. In the fifth step,
    // scaleY 2.0 matches the derived vertical scale, so only the 40-to-25 horizontal side is
    // rebuilt. A channel change rebuilds the shared kernel and both tap lists.
    const Step steps[] = {
        {"first call", 40, 20, 2, params(), 1, 0, 1, 1},
        {"same again", 40, 20, 2, params(), 0, 0, 0, 0},
        {"offset changed", 40, 20, 2, params(0, 0.5), 0, 0, 0, 1},
        {"same offset again", 40, 20, 2, params(0, 0.5), 0, 0, 0, 0},
        {"other destination width", 40, 25, 2, params(0, 0.5, 2.0, 0), 0, 1, 0, 1},
        {"scale per axis again", 40, 25, 2, params(0, 0.5, 2.0, 0), 0, 0, 0, 0},
        {"back to one kernel", 40, 20, 2, params(0, 0.5), 0, 0, 0, 1},
        {"other channel count", 40, 20, 1, params(0, 0.5), 1, 0, 1, 1},
    };
    const Bytes src = randomBytes(40 * 30 * 2, 8);
    // Sized for 40 columns of 15 rows, enough for every step's destination.
    Bytes out(40 * 15 * 2);
    CImageResizer resizer;
    unsigned vk = 0, hk = 0, vt = 0, ht = 0;
    for (const Step& s : steps) {
        ASSERT_EQ(resizer.resize(src.data(), s.srcWidth, 30, out.data(), s.dstWidth, 15, s.channels, &s.p), 15)
            << s.name;
        vk += s.vk;
        hk += s.hk;
        vt += s.vt;
        ht += s.ht;
        // The build counters are cumulative, so each step checks the running totals of the
        // expected builds.
        EXPECT_EQ(resizer.vertical.buildCount, vk) << s.name;
        EXPECT_EQ(resizer.horizontal.buildCount, hk) << s.name;
        EXPECT_EQ(resizer.verticalTaps.buildCount, vt) << s.name;
        EXPECT_EQ(resizer.horizontalTaps.buildCount, ht) << s.name;
    }
}

// Every workspace's buffers and record go, the first one last.
TEST(CImageResizer, DestroyingAChainFreesEveryWorkspace) {
    const Bytes src = randomBytes(64 * 64, 4);
    Bytes out(48 * 48);
    CImageResizer* chain = nullptr;
    for (int i = 0; i < 3; ++i) {
        CImageResizer* w = ownedCreate<CImageResizer>();
        // Each workspace resizes to a different width, 48, 40 then 32, so each holds its own built
        // buffers before the chain is freed.
        ASSERT_EQ(w->resize(src.data(), 64, 64, out.data(), 48 - 8 * i, 48, 1, nullptr), 48);
        w->next = chain;
        chain = w;
    }
    // Each new workspace is pushed at the front, so the head is the last one created.
    CImageResizer* head = chain;
    destroyResizerWorkspaceChain(chain);
    // The pools hand out the last block freed first: the head's. (The
    // buffers are checked by the leak sanitizer at exit.)
    void* again = memAlloc(sizeof(CImageResizer));
    // Getting the head's address back from the next allocation of the same size shows the head's
    // record was freed last.
    EXPECT_EQ(again, static_cast<void*>(head));
    memFree(again);
    // A null chain must be accepted as a no-op.
    destroyResizerWorkspaceChain(nullptr);
}
