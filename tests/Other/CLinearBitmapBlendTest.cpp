/*
 * Checks each blending operation of CLinearBitmap against a reference computed pixel by pixel.
 * Each Path pairs a run that calls the bitmap with an expect that applies the same formula to a
 * Picture copied from the bitmap beforehand. For every alpha the test refills both bitmaps with
 * noise, runs both sides and compares the whole bitmap, so pixels outside the drawn area must stay
 * unchanged too. Place derives the rectangle and the column from the alpha, so the drawn area
 * moves as alpha changes.
 */
#include "Other/CLinearBitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "Other/CColor.h"
#include "BitmapTestSupport.h"

using namespace bitmaptest;

// Every blending path of the bitmap against the formulas written out here, on
// random pixels, for every alpha value from 0 to 32768, with odd widths and
// offsets so that every row length and starting position is met.
namespace {

// Place keeps every shape inside 19 x 5: x + w reaches at most 2 + 16 = 18, and y + h at most 1 +
// 3 = 4.
constexpr int kWidth = 19;
constexpr int kHeight = 5;
constexpr std::size_t kPixels = kWidth * kHeight;

// The reference picture: pixel (x, y) at index y * kWidth + x.
using Picture = std::vector<Rgbx>;

// Rows are packed, so the pixels are one run of bytes.
void copyPicture(Picture& p, const CLinearBitmap& bitmap) {
    std::memcpy(p.data(), bitmap.pixels, p.size() * 4);
}

// Splits a u32 into its four bytes in memory order, so values passed to the column calls compare
// directly with the bitmap's bytes.
Rgbx bytesOfPixel(std::uint32_t pixel) {
    Rgbx b;
    std::memcpy(b.data(), &pixel, 4);
    return b;
}

// Where the operation of one alpha value draws: a rectangle (x, y, w, h) and
// a column (x, y0, y1).
struct Place {
    std::int32_t rect[4];
    std::int32_t column[3];
    // For a = 100 the rectangle is (1, 0, 5, 1) and the column is at x 14, rows 0 to 2 with the
    // end exclusive. The column end a % 2 + 1 + (a / 3) % 4 never goes past 5 = kHeight.
    explicit Place(int a)
        : rect{a % 3, a % 2, 1 + a % 16, 1 + (a / 16) % 3}, column{(a / 7) % kWidth, a % 2, a % 2 + 1 + (a / 3) % 4} {}
};

struct Inputs {
    const CLinearBitmap& source;
    const CColor& ramp;
    const std::vector<std::uint32_t>& values;  // a column of source pixels
    // One byte per row of the column, indexed from the column's first row.
    const std::vector<std::uint8_t>& coverage;
};

struct Path {
    const char* name;
    // run draws on the bitmap and expect changes the reference picture; both get the same alpha
    // and the same place.
    std::function<void(CLinearBitmap&, const Inputs&, int a, const Place&)> run;
    std::function<void(Picture&, const Inputs&, int a, const Place&)> expect;
};

// The colour of entry e of the ramp, with X = 255.
Rgbx entryColour(const CColor& ramp, int e) {
    // The fourth byte is 255 whatever the ramp table holds in that position.
    return {ramp.entry(e)[0], ramp.entry(e)[1], ramp.entry(e)[2], 255};
}

void forRect(const Place& p, const std::function<void(int, int)>& f) {
    for (int y = p.rect[1]; y < p.rect[1] + p.rect[3]; ++y)
        for (int x = p.rect[0]; x < p.rect[0] + p.rect[2]; ++x) f(x, y);
}

// Fills, copies and blends that take an opacity: nothing below 129, the
// source as it is from 32640, the rounded blend between.
Rgbx thresholded(Rgbx d, Rgbx s, int a) {
    if (a < 129) return d;
    if (a >= 32640) return s;
    return blendBytes(d, s, a);
}

// Lines and copyColumn: no lower threshold.
Rgbx unthresholded(Rgbx d, Rgbx s, std::int64_t a) {
    // The weight is 64-bit, so the negative line weights reach blendBytes unchanged. There is no
    // lower cut-off here, so even a = 0 goes through the blend.
    return a >= 32640 ? s : blendBytes(d, s, a);
}

const Rgbx kLineColour = {37, 200, 3, 255};

std::vector<Path> paths() {
    std::vector<Path> list;
    list.push_back({"fillRect",
                     [](CLinearBitmap& b, const Inputs& in, int a, const Place& p) {
                         // The colour is ramp entry a % 256, at opacity a / 32768, so a = 32768 is
                         // full opacity.
                         b.fillRect(p.rect, &in.ramp, std::uint32_t(a % 256), a / 32768.0);
                     },
                     [](Picture& pic, const Inputs& in, int a, const Place& p) {
                         forRect(p, [&](int x, int y) {
                             Rgbx& d = pic[y * kWidth + x];
                             d = thresholded(d, entryColour(in.ramp, a % 256), a);
                         });
                     }});
    list.push_back({"blendFrom",
                     [](CLinearBitmap& b, const Inputs& in, int a, const Place& p) {
                         b.blendFrom(in.source, p.rect, a / 32768.0);
                     },
                     [](Picture& pic, const Inputs& in, int a, const Place& p) {
                         forRect(p, [&](int x, int y) {
                             Rgbx& d = pic[y * kWidth + x];
                             d = thresholded(d, pixelAt(in.source, x, y), a);
                         });
                     }});
    list.push_back({"blendAllFrom",
                     [](CLinearBitmap& b, const Inputs& in, int a, const Place&) { b.blendAllFrom(in.source, a / 32768.0); },
                     [](Picture& pic, const Inputs& in, int a, const Place&) {
                         for (int y = 0; y < kHeight; ++y)
                             for (int x = 0; x < kWidth; ++x) {
                                 Rgbx& d = pic[y * kWidth + x];
                                 d = thresholded(d, pixelAt(in.source, x, y), a);
                             }
                     }});
    // Lines at a, and at -1 - a (weights below 0 and past the 16-bit range
    // clamp).
    for (int sign : {1, -1}) {
        // -1 - a runs from -1 at a = 0 down to -32769 at a = 32768.
        auto alpha = [sign](int a) { return sign > 0 ? a : -1 - a; };
        list.push_back({sign > 0 ? "drawHLine" : "drawHLine negative",
                         [alpha](CLinearBitmap& b, const Inputs&, int a, const Place& p) {
                             // drawHLine takes an inclusive end, hence the - 1, while the expect
                             // loop stops before rect[0] + rect[2].
                             b.drawHLine(p.rect[0], p.rect[0] + p.rect[2] - 1, p.rect[1], kLineColour[0],
                                         kLineColour[1], kLineColour[2], alpha(a));
                         },
                         [alpha](Picture& pic, const Inputs&, int a, const Place& p) {
                             for (int x = p.rect[0]; x < p.rect[0] + p.rect[2]; ++x) {
                                 Rgbx& d = pic[p.rect[1] * kWidth + x];
                                 d = unthresholded(d, kLineColour, alpha(a));
                             }
                         }});
    }
    list.push_back({"drawVLine",
                     [](CLinearBitmap& b, const Inputs&, int a, const Place& p) {
                         // The end row is inclusive here, whereas the column calls below take
                         // column[2] as an exclusive end.
                         b.drawVLine(p.column[0], p.column[1], p.column[2] - 1, kLineColour[0], kLineColour[1],
                                     kLineColour[2], a);
                     },
                     [](Picture& pic, const Inputs&, int a, const Place& p) {
                         for (int y = p.column[1]; y < p.column[2]; ++y) {
                             Rgbx& d = pic[y * kWidth + p.column[0]];
                             d = unthresholded(d, kLineColour, a);
                         }
                     }});
    // Column operations: row i of the run at its own weight, clamped.
    list.push_back({"blendColumnCoverage",
                     [](CLinearBitmap& b, const Inputs& in, int a, const Place& p) {
                         // The last argument is the step added to the weight for each row, from
                         // -3000 to 3000 as a % 7 runs from 0 to 6.
                         b.blendColumnCoverage(p.column[0], p.column[1], p.column[2], in.coverage.data(), kLineColour[0],
                                               kLineColour[1], kLineColour[2], a, (a % 7) * 1000 - 3000);
                     },
                     [](Picture& pic, const Inputs& in, int a, const Place& p) {
                         for (int i = 0; p.column[1] + i < p.column[2]; ++i) {
                             // floor rounds toward minus infinity, which differs from truncation
                             // once the weight is negative. For a = 1 the step is -2000, so row 1
                             // with coverage 200 weighs floor(200 x -1999 / 32768) = -13, not -12.
                             const double weight =
                                 std::floor(double(in.coverage[i]) * double(a + i * ((a % 7) * 1000 - 3000)) / 32768.0);
                             Rgbx& d = pic[(p.column[1] + i) * kWidth + p.column[0]];
                             d = blendBytes(d, kLineColour, std::int64_t(weight));
                         }
                     }});
    list.push_back({"blendColumnPixelsRamp",
                     [](CLinearBitmap& b, const Inputs& in, int a, const Place& p) {
                         // The weight starts at a and grows by 4096 - a % 8192 each row; for a =
                         // 100 that gives 100, 4096, 8092 and so on.
                         b.blendColumnPixelsRamp(p.column[0], p.column[1], p.column[2], in.values.data(), a,
                                                 4096 - a % 8192);
                     },
                     [](Picture& pic, const Inputs& in, int a, const Place& p) {
                         for (int i = 0; p.column[1] + i < p.column[2]; ++i) {
                             Rgbx& d = pic[(p.column[1] + i) * kWidth + p.column[0]];
                             d = blendBytes(d, bytesOfPixel(in.values[i]), a + i * (4096 - a % 8192));
                         }
                     }});
    list.push_back({"blendColumnGradient",
                     [](CLinearBitmap& b, const Inputs&, int a, const Place& p) {
                         b.blendColumnGradient(p.column[0], p.column[1], p.column[2], a, 32768 - a, kLineColour[0],
                                               kLineColour[1], kLineColour[2]);
                     },
                     [](Picture& pic, const Inputs&, int a, const Place& p) {
                         const int rows = p.column[2] - p.column[1];
                         // The span from a to 32768 - a is divided by rows - 1 and truncated
                         // toward zero; a single row divides by 1. For a = 100 over 2 rows the
                         // increment is 32568, giving weights 100 and 32668.
                         const double increment = std::trunc(double(32768 - 2 * a) / std::max(rows - 1, 1));
                         for (int i = 0; i < rows; ++i) {
                             Rgbx& d = pic[(p.column[1] + i) * kWidth + p.column[0]];
                             d = blendBytes(d, kLineColour, std::int64_t(a + i * increment));
                         }
                     }});
    list.push_back({"blendColumnAlphas",
                     [](CLinearBitmap& b, const Inputs&, int a, const Place& p) {
                         std::int32_t alphas[kHeight];
                         // The modulo keeps every alpha within 0 to 32768. Index i belongs to row
                         // column[1] + i, and the expect uses only as many entries as the column
                         // has rows.
                         for (int i = 0; i < kHeight; ++i) alphas[i] = (a + i * 7919) % 32769;
                         b.blendColumnAlphas(p.column[0], p.column[1], p.column[2], alphas, kLineColour[0],
                                             kLineColour[1], kLineColour[2]);
                     },
                     [](Picture& pic, const Inputs&, int a, const Place& p) {
                         for (int i = 0; p.column[1] + i < p.column[2]; ++i) {
                             Rgbx& d = pic[(p.column[1] + i) * kWidth + p.column[0]];
                             d = blendBytes(d, kLineColour, (a + i * 7919) % 32769);
                         }
                     }});
    list.push_back({"copyColumn",
                     [](CLinearBitmap& b, const Inputs& in, int a, const Place& p) {
                         // copyColumn uses the source values unchanged, with the same upper
                         // cut-off as the lines and no lower one.
                         b.copyColumn(p.column[0], p.column[1], p.column[2], in.values.data(), a);
                     },
                     [](Picture& pic, const Inputs& in, int a, const Place& p) {
                         for (int i = 0; p.column[1] + i < p.column[2]; ++i) {
                             Rgbx& d = pic[(p.column[1] + i) * kWidth + p.column[0]];
                             d = unthresholded(d, bytesOfPixel(in.values[i]), a);
                         }
                     }});
    return list;
}

}  // namespace

TEST(CLinearBitmapBlendPaths, MatchTheFormulasBitForBit) {
    // A fixed seed makes every pixel, ramp entry and failure repeat from run to run.
    Noise noise(20240611);
    CColor ramp;
    ramp.setLinear(0, 0, 0);
    CLinearBitmap source, bitmap;
    source.resize(kWidth, kHeight, false);
    bitmap.resize(kWidth, kHeight, false);
    std::vector<std::uint32_t> values(kHeight);
    std::vector<std::uint8_t> coverage(kHeight);
    // Inputs holds references, so the ramp entry, values and coverage refreshed in each iteration
    // are what both run and expect see.
    const Inputs in{source, ramp, values, coverage};
    Picture expected(kPixels), got(kPixels);
    // The pool holds 65536 noise words. Each fill copies kPixels words from a random start below
    // pool.size() - kPixels, so the window always fits.
    std::vector<std::uint32_t> pool(1 << 16);
    for (auto& v : pool) v = noise.next();

    for (const Path& path : paths()) {
        SCOPED_TRACE(path.name);
        for (int a = 0; a <= 32768; ++a) {
            const std::uint32_t entry = noise.next();
            // Only three bytes of entry a % 256 are set; the fourth byte in the table keeps its
            // old value.
            std::memcpy(ramp.table + 4 * (a % 256), &entry, 3);
            for (auto& v : values) v = noise.next();
            for (auto& c : coverage) c = std::uint8_t(noise.next());
            // Fresh pixels for both bitmaps: windows of a pool of noise.
            std::memcpy(source.pixels, &pool[noise.next() % (pool.size() - kPixels)], kPixels * 4);
            std::memcpy(bitmap.pixels, &pool[noise.next() % (pool.size() - kPixels)], kPixels * 4);
            // expected starts as a copy of the bitmap from before the run, so the memcmp also
            // catches writes outside the drawn area.
            copyPicture(expected, bitmap);
            const Place place(a);
            path.expect(expected, in, a, place);
            path.run(bitmap, in, a, place);
            if (std::memcmp(bitmap.pixels, expected.data(), expected.size() * 4) != 0) {
                copyPicture(got, bitmap);
                // FAIL returns from the test at the first pixel that differs, so one fault stops
                // every remaining alpha and path.
                for (std::size_t i = 0; i < got.size(); ++i)
                    if (got[i] != expected[i])
                        FAIL() << "alpha " << a << " at " << i % kWidth << "," << i / kWidth << ": got "
                               << int(got[i][0]) << " " << int(got[i][1]) << " " << int(got[i][2]) << " "
                               << int(got[i][3]) << ", expected " << int(expected[i][0]) << " "
                               << int(expected[i][1]) << " " << int(expected[i][2]) << " " << int(expected[i][3]);
            }
        }
    }
}
