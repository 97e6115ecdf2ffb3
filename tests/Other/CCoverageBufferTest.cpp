#include "Other/CCoverageBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "BitmapTestSupport.h"
#include "BrushTestSupport.h"

using namespace bitmaptest;
using namespace brushtest;

namespace {

using Cell = std::pair<int, int>;  // buffer column, row

// The non-zero coverage cells inside the row spans, with their bytes.
std::vector<std::pair<Cell, int>> coveredCells(const CCoverageBuffer& buffer) {
    std::vector<std::pair<Cell, int>> cells;
    for (int r = 0; r < buffer.height + 32; ++r) {
        if (buffer.rowFirst(r) == CCoverageBuffer::kEmptyRow) continue;
        EXPECT_LE(buffer.rowFirst(r), buffer.rowEnd(r));
        EXPECT_LE(buffer.rowEnd(r), std::uint32_t(buffer.width + 32));
        for (std::uint32_t c = buffer.rowFirst(r); c < buffer.rowEnd(r); ++c)
            if (buffer.coverageAt(r)[c]) cells.push_back({{int(c), r}, buffer.coverageAt(r)[c]});
    }
    return cells;
}

std::set<Cell> cellSet(const CCoverageBuffer& buffer) {
    std::set<Cell> cells;
    for (const auto& [cell, value] : coveredCells(buffer)) cells.insert(cell);
    return cells;
}

}  // namespace

TEST(CClipSegment, Cases) {
    struct Case {
        const char* name;
        double in[4];
        bool outside;
        double out[4];
    };
    const double nan = std::nan("");
    // Rectangle [0, 10] x [0, 10].
    const Case cases[] = {
        {"inside", {1, 1, 9, 9}, false, {1, 1, 9, 9}},
        {"left (8)", {-5, 5, 5, 5}, false, {0, 5, 5, 5}},
        {"right (4), second end", {5, 5, 15, 5}, false, {5, 5, 10, 5}},
        {"top (2)", {5, -5, 5, 5}, false, {5, 0, 5, 5}},
        {"bottom (1)", {5, 5, 5, 20}, false, {5, 5, 5, 10}},
        {"left and right", {-5, 5, 15, 5}, false, {0, 5, 10, 5}},
        {"across the top-left corner", {-2, 4, 4, -2}, false, {0, 2, 2, 0}},
        {"common bit (left)", {-5, 1, -1, 9}, true, {}},
        {"common bit (bottom)", {1, 12, 9, 15}, true, {}},
        {"past the corner, no common bit", {-5, 4, 4, -5}, true, {}},
        {"not a number", {nan, 1, 5, 5}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double x1 = c.in[0], y1 = c.in[1], x2 = c.in[2], y2 = c.in[3];
        EXPECT_EQ(clipSegment(0, 0, 10, 10, x1, y1, x2, y2), c.outside);
        if (c.outside) continue;
        EXPECT_DOUBLE_EQ(x1, c.out[0]);
        EXPECT_DOUBLE_EQ(y1, c.out[1]);
        EXPECT_DOUBLE_EQ(x2, c.out[2]);
        EXPECT_DOUBLE_EQ(y2, c.out[3]);
    }
}

// One stamp row merged into a row in each state; stamp row 0 is
// (50, 150, 150, 50) and the row's old bytes are 100 (0xEE where undefined).
TEST(CCoverageBufferStamp, MergeCases) {
    struct Case {
        const char* name;
        int oldFirst, oldEnd;  // -1: empty row
        int column;            // the stamp's first column
        int first, end;
        std::vector<int> bytes;  // from column `first`
    };
    const Case cases[] = {
        {"empty row", -1, 0, 5, 5, 9, {50, 150, 150, 50}},
        {"inside the span", 4, 10, 5, 4, 10, {100, 100, 150, 150, 100, 100}},
        {"over the end", 3, 7, 5, 3, 9, {100, 100, 100, 150, 150, 50}},
        {"beyond the end, gap zeroed", 1, 3, 6, 1, 10, {100, 100, 0, 0, 0, 50, 150, 150, 50}},
        {"touching the end", 1, 5, 5, 1, 9, {100, 100, 100, 100, 50, 150, 150, 50}},
        {"left of the first column", 6, 12, 4, 4, 12, {50, 150, 150, 100, 100, 100, 100, 100}},
        {"left with a gap", 10, 14, 2, 2, 14, {50, 150, 150, 50, 0, 0, 0, 0, 100, 100, 100, 100}},
    };
    CBrush brush;
    makeUniformBrush(brush, 4, 0, 3.0, 1.0, 9);
    const std::uint8_t firstRow[4] = {50, 150, 150, 50};
    std::memcpy(brush.stamps.data(), firstRow, 4);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCoverageBuffer buffer;
        buffer.init(20, 4);
        buffer.setBrush(brush);
        std::memset(buffer.coverageAt(2), 0xEE, 52);
        if (c.oldFirst >= 0) {
            buffer.setRowSpan(2, std::uint32_t(c.oldFirst), std::uint32_t(c.oldEnd));
            std::memset(buffer.coverageAt(2) + c.oldFirst, 100, std::size_t(c.oldEnd - c.oldFirst));
        }
        buffer.stampBrush(std::int64_t(c.column) << 20, std::int64_t(2) << 20, 0, 0, 1);
        EXPECT_EQ(buffer.rowFirst(2), std::uint32_t(c.first));
        EXPECT_EQ(buffer.rowEnd(2), std::uint32_t(c.end));
        ASSERT_EQ(int(c.bytes.size()), c.end - c.first);
        for (int i = 0; i < c.end - c.first; ++i) EXPECT_EQ(buffer.coverageAt(2)[c.first + i], c.bytes[i]) << i;
        // The stamp's other rows land on empty rows.
        for (int r = 3; r < 6; ++r) {
            EXPECT_EQ(buffer.rowFirst(r), std::uint32_t(c.column));
            EXPECT_EQ(buffer.rowEnd(r), std::uint32_t(c.column + 4));
            EXPECT_EQ(buffer.coverageAt(r)[c.column + 1], 9);
        }
        EXPECT_EQ(buffer.rowFirst(1), CCoverageBuffer::kEmptyRow);
    }
}

// A stroke of length 10 with a brush of diameter 3 stamps
// floor(10 x 3.7 / 3) = 12 times along the segment and once at its end; the
// marker brush shows each stamp as its own cell.
TEST(CCoverageBufferPolyline, StampCount) {
    CBrush brush;
    makeMarkerBrush(brush);
    CCoverageBuffer buffer;
    buffer.init(40, 20);
    const double points[] = {2, 2, 12, 2};
    buffer.addPolyline(points, 2, brush, 0, 0);
    const std::set<Cell> cells = cellSet(buffer);
    EXPECT_EQ(cells.size(), 13u);
    // The first stamp at the start (buffer column 18, phase 0), the last at
    // the end (column 28, phase 0); every one between them.
    EXPECT_TRUE(cells.count({18, 18}));
    EXPECT_TRUE(cells.count({28, 18}));
    for (const Cell& cell : cells) {
        EXPECT_GE(cell.first, 18);
        EXPECT_LE(cell.first, 28);
        EXPECT_GE(cell.second, 18);
        EXPECT_LT(cell.second, 18 + 16);
    }

    // With (dx, dy) the same stamps move.
    buffer.addPolyline(points, 2, brush, 5, 3);
    std::set<Cell> moved;
    for (const Cell& cell : cells) moved.insert({cell.first + 5, cell.second + 3});
    EXPECT_EQ(cellSet(buffer), moved);

    // Fewer than 2 points only empty the rows.
    buffer.addPolyline(points, 1, brush, 0, 0);
    EXPECT_TRUE(cellSet(buffer).empty());
}

// The end stamp belongs to the last segment: when that one lies wholly
// outside the buffer there is none, also not at the clipped end of the
// segment before it.
TEST(CCoverageBufferPolyline, NoEndStampAfterSkippedSegment) {
    CBrush brush;
    makeMarkerBrush(brush);
    CCoverageBuffer buffer;
    buffer.init(40, 20);
    const double exits[] = {2, 2, 12, 2, 100, 2};
    buffer.addPolyline(exits, 3, brush, 0, 0);
    const std::set<Cell> withEnd = cellSet(buffer);
    const double skipped[] = {2, 2, 12, 2, 100, 2, 120, 2};
    buffer.addPolyline(skipped, 4, brush, 0, 0);
    const std::set<Cell> withoutEnd = cellSet(buffer);
    EXPECT_EQ(withEnd.size(), withoutEnd.size() + 1);
    for (const Cell& cell : withoutEnd) EXPECT_TRUE(withEnd.count(cell));
    // The missing one is the stamp at the buffer's right clip edge
    // (40 - 16 + 32 - 0.00001): column 55, sub-pixel position 15.
    EXPECT_TRUE(withEnd.count({55, 18 + 15}));
    EXPECT_FALSE(withoutEnd.count({55, 18 + 15}));
}

// Stamps of one stroke combine by maximum: where the two crossing segments
// and the overlapping stamps along each meet, the coverage stays that of one
// stamp.
TEST(CCoverageBufferPolyline, OverlapsKeepTheLarger) {
    CBrush brush;
    makeUniformBrush(brush, 4, 0, 3.0, 1.0, 100);
    CCoverageBuffer buffer;
    buffer.init(20, 20);
    const double points[] = {2, 6, 12, 6, 7, 1, 7, 11};
    buffer.addPolyline(points, 4, brush, 0, 0);
    const auto cells = coveredCells(buffer);
    EXPECT_GT(cells.size(), 40u);
    for (const auto& [cell, value] : cells) EXPECT_EQ(value, 100) << cell.first << "," << cell.second;
    // Point (7, 6) lies on both; its stamp's corner is (7 + 15, 6 + 15).
    EXPECT_EQ(buffer.coverageAt(22)[23], 100);
}

// blendInto: weight c x a128 with a128 = round(opacity x 128 x ramp
// opacity), coverage below 3 skipped, only inside the clip.
TEST(CCoverageBufferBlend, Weights) {
    CColor ramp;
    ramp.setLinear(200, 40, 0);
    const Rgbx background = {100, 100, 100, 100};
    const Rgbx colour = {200, 40, 0, 255};
    const Rgbx white = {255, 255, 255, 255};
    struct Case {
        double opacity;
        double rampOpacity;
        std::uint32_t entry;
        int a128;
        Rgbx colour;
    };
    const Case cases[] = {
        {0.5, 1.0, 255, 64, colour},
        {1.0, 1.0, 255, 128, colour},
        {1.0, 0.25, 255, 32, colour},
        {2.0, 1.0, 255, 128, colour},
        {1.0, 1.0, 256, 128, white},
        {0.001, 1.0, 255, 0, colour},
    };
    const std::uint8_t coverage[] = {255, 255, 3, 2, 1, 128, 200};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.opacity << " " << c.rampOpacity << " " << c.entry);
        CLinearBitmap bitmap;
        bitmap.resize(8, 4, false);
        fillWith(bitmap, background);
        CCoverageBuffer buffer;
        buffer.init(8, 4);
        // Bitmap row 1, columns 1..7.
        buffer.setRowSpan(17, 17, 24);
        std::memcpy(buffer.coverageAt(17) + 17, coverage, sizeof coverage);
        ramp.opacity = c.rampOpacity;
        const std::int32_t clip[4] = {2, 0, 6, 4};
        buffer.blendInto(bitmap, clip, &ramp, c.entry, c.opacity);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                Rgbx expected = background;
                if (y == 1 && x >= 2) {
                    const int cov = coverage[x - 1];
                    if (cov >= 3) expected = blendBytes(background, c.colour, cov * c.a128);
                }
                EXPECT_EQ(pixelAt(bitmap, x, y), expected) << x << "," << y;
            }
        }
        // The coverage stays.
        EXPECT_EQ(buffer.rowFirst(17), 17u);
        EXPECT_EQ(buffer.coverageAt(17)[17], 255);
    }
}

// A long, nearly vertical segment that leaves the buffer through its left
// edge: each fixed-point step rounds up to a whole unit, so the last stamps
// would drift past the clipped end, out of the buffer. They stay inside; the
// row spans stay whole.
TEST(CCoverageBufferPolyline, RoundingDriftStaysInside) {
    CBrush brush;
    brush.create(4, 3.0);  // centre offset 1: buffer x = x + 15
    CCoverageBuffer buffer;
    buffer.init(70, 70);
    // In the buffer from (0.00001 + a, 5) to (0.00001 - a, 167), clipped at
    // (0.00001, 86): 81 pixels, 99 stamps, each step -0.6 units rounded to
    // -1, 39.6 units too far in all, more than the 10.5 units of the inset.
    const double a = 59.4 / 1048576.0;
    const double points[] = {-15.0 + 0.00001 + a, -10.0, -15.0 + 0.00001 - a, 152.0};
    buffer.addPolyline(points, 2, brush, 0, 0);
    int rows = 0;
    for (int r = 0; r < 70 + 32; ++r) {
        if (buffer.rowFirst(r) == CCoverageBuffer::kEmptyRow) continue;
        ++rows;
        EXPECT_EQ(buffer.rowFirst(r), 0u) << r;
        EXPECT_EQ(buffer.rowEnd(r), 4u) << r;
    }
    // Rows 5 to the end stamp's at 86 (or just above it) plus the stamp's 3
    // more.
    EXPECT_GE(rows, 85 - 5 + 4);
    EXPECT_LE(rows, 86 - 5 + 4);
}
