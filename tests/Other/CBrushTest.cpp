/*
 * Tests CBrush, which fills one byte table with antialiased disc stamps, one stamp for each
 * sub-pixel position, from a count of sub-pixel bits and a diameter. The helpers read single stamp
 * bytes by the table's row layout, write the expected stream form out by hand and compare two
 * brushes field by field. The tests check the geometry for each diameter, compare the stamps with
 * the exact disc, and check stamp symmetry and renderDisc. They also check that CBrushCache shares
 * one brush per diameter, and they round-trip the stream form through in-place memory, copied
 * memory and a file. Damaged forms must be refused and must leave the brush as it was.
 */
#include "Other/CBrush.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CFileReader.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/StreamTestSupport.h"

using streamtest::concat;
using streamtest::le32;
using streamtest::takeLines;
using streamtest::takeMessage;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Byte (column, row) of the stamp for sub-pixel position (fx, fy).
int stampByte(const CBrush& brush, int fx, int fy, int column, int row) {
    // The stamps lie side by side in a square of stampRowLength bytes per row: stamp (fx, fy)
    // starts at row fy x k and column fx x k. The Geometry sizes fit a side of k x 2^bits, for
    // example 4096 = 64 x 64 for k = 4 with 4 bits.
    const int k = brush.stampSize;
    return brush.stampTable()[std::size_t((fy * k + row) * int(brush.stampRowLength()) + fx * k + column)];
}

// Adds all k x k bytes of one stamp. A fully covered pixel is 255, so the sum is compared with the
// disc's area times 255.
double stampSum(const CBrush& brush, int fx, int fy) {
    double sum = 0.0;
    for (int r = 0; r < brush.stampSize; ++r)
        for (int c = 0; c < brush.stampSize; ++c) sum += stampByte(brush, fx, fy, c, r);
    return sum;
}

// Gives the double's bit pattern low byte first, the order in which the stream holds the offset
// and the diameter.
std::vector<std::uint8_t> le64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    std::vector<std::uint8_t> out;
    for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(bits >> (8 * i)));
    return out;
}

// The stream form written out by hand.
std::vector<std::uint8_t> streamForm(double offset, double diameter, std::uint32_t k, std::uint32_t s,
                                     const std::vector<std::uint8_t>& table) {
    // The layout is offset (8 bytes), diameter (8), stamp size (4), sub-pixel bits (4), table
    // length (4), then the table. The table therefore starts at byte 28, where WriteThenRead
    // expects an in-place table to point.
    return concat(concat(concat(concat(concat(le64(offset), le64(diameter)), le32(k)), le32(s)),
                         le32(std::uint32_t(table.size()))),
                  table);
}

std::vector<std::uint8_t> written(const CBrush& brush) {
    CWriteSeqBuffer out;
    // write returns null on success; any error fails the calling test without stopping it.
    EXPECT_EQ(brush.write(out), nullptr);
    CByteBuffer bytes;
    out.getData(bytes);
    return std::vector<std::uint8_t>(bytes.data(), bytes.data() + bytes.size());
}

void expectSameBrush(const CBrush& a, const CBrush& b) {
    EXPECT_EQ(a.centreOffset, b.centreOffset);
    EXPECT_EQ(a.diameter, b.diameter);
    EXPECT_EQ(a.stampSize, b.stampSize);
    EXPECT_EQ(a.subpixelBits, b.subpixelBits);
    // The ASSERT stops before memcmp when the sizes differ, so memcmp never reads past the shorter
    // table. stampTable is used, so in-place and owned tables compare alike.
    const std::uint32_t size = CBrush::tableSize(a.stampSize, a.subpixelBits);
    ASSERT_EQ(size, CBrush::tableSize(b.stampSize, b.subpixelBits));
    EXPECT_EQ(std::memcmp(a.stampTable(), b.stampTable(), size), 0);
}

}  // namespace

// Stamp size, radius and table size by diameter; small tables stay in the
// buffer's inline area.
TEST(CBrushCreate, Geometry) {
    struct Case {
        double diameter;
        int bits;
        int k;
        double centreOffset;  // radius - 0.5
        std::uint32_t tableBytes;
        bool isInline;
    };
    // In the uncapped whole-number cases k is the diameter plus 1 (3 gives 4, 10 gives 11, 0 gives
    // 1). Above 15 the radius is capped at 7.5 and k at 16. centreOffset is the radius minus 0.5,
    // so diameter 10 gives 4.5. The three small tables (16, 36 and 1 byte) are inline; 4096 bytes
    // and up are not.
    const Case cases[] = {
        {3.0, 4, 4, 1.0, 4096, false},
        {20.0, 4, 16, 7.0, 65536, false},  // capped: radius 7.5, not 10
        {15.0, 4, 16, 7.0, 65536, false},  // ceil(16) still fits
        {15.5, 4, 16, 7.0, 65536, false},
        {10.0, 4, 11, 4.5, 176 * 176, false},
        {1.0, 1, 2, 0.0, 16, true},
        {2.0, 1, 3, 0.5, 36, true},
        {0.0, 0, 1, -0.5, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diameter);
        CBrush brush;
        brush.create(c.bits, c.diameter);
        EXPECT_EQ(brush.stampSize, c.k);
        EXPECT_EQ(brush.subpixelBits, c.bits);
        EXPECT_EQ(brush.centreOffset, c.centreOffset);
        EXPECT_EQ(brush.diameter, c.diameter);
        EXPECT_EQ(brush.stamps.size(), c.tableBytes);
        EXPECT_EQ(brush.stamps.buffer().isInline(), c.isInline);
        // A freshly created brush owns its table; it points into no outside memory.
        EXPECT_EQ(brush.stampsInPlace, nullptr);
    }
}

// Against the geometry of the disc: a pixel whose farthest corner lies
// inside it is 255, one whose nearest point lies outside it is 0, and the
// bytes of a stamp add up to the disc's area (within 1 %): nothing of the
// disc is cut off at any sub-pixel position.
TEST(CBrushCreate, StampsMatchTheDisc) {
    // Diameter 20 takes the capped radius, so its expected area is that of a disc of radius 7.5.
    for (double diameter : {3.0, 10.0, 20.0}) {
        SCOPED_TRACE(diameter);
        CBrush brush;
        brush.create(4, diameter);
        const double radius = diameter > 15.0 ? 7.5 : diameter / 2.0;
        const double area = kPi * radius * radius * 255.0;
        for (int fy = 0; fy < 16; ++fy) {
            for (int fx = 0; fx < 16; ++fx) {
                // The disc centre in stamp pixels is the radius plus the sub-pixel fraction. For
                // diameter 3 and fx = 8 it is 1.5 + 0.5 = 2.0.
                const double cx = radius + fx / 16.0, cy = radius + fy / 16.0;
                EXPECT_NEAR(stampSum(brush, fx, fy), area, area * 0.01) << fx << "," << fy;
                for (int r = 0; r < brush.stampSize; ++r) {
                    for (int c = 0; c < brush.stampSize; ++c) {
                        // This is the distance along x to the pixel's farther edge. When the
                        // farthest corner is inside the radius, the whole pixel is covered.
                        const double farX = std::max(std::fabs(c - cx), std::fabs(c + 1 - cx));
                        const double farY = std::max(std::fabs(r - cy), std::fabs(r + 1 - cy));
                        // This is 0 when the centre lies within the pixel's column span, and
                        // otherwise the distance to the nearer edge.
                        const double nearX = std::max({0.0, c - cx, cx - (c + 1)});
                        const double nearY = std::max({0.0, r - cy, cy - (r + 1)});
                        // The strict comparisons leave pixels exactly on the circle unchecked.
                        if (farX * farX + farY * farY < radius * radius) {
                            ASSERT_EQ(stampByte(brush, fx, fy, c, r), 255) << fx << "," << fy << " " << c << "," << r;
                        }
                        if (nearX * nearX + nearY * nearY > radius * radius) {
                            ASSERT_EQ(stampByte(brush, fx, fy, c, r), 0) << fx << "," << fy << " " << c << "," << r;
                        }
                    }
                }
            }
        }
    }
}

// Diameter 3 at sub-pixel position (0, 0): the disc is centred on (1.5, 1.5),
// so the stamp mirrors about it (pixel c matches pixel 2 - c) and the fourth
// column and row are empty.
TEST(CBrushCreate, StampSymmetry) {
    CBrush brush;
    // With 4 bits and diameter 3 the stamp is 4 x 4. At position (0, 0) the disc spans pixels 0 to
    // 3 exactly.
    brush.create(4, 3.0);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(::testing::Message() << c << "," << r);
            if (c == 3 || r == 3) {
                EXPECT_EQ(stampByte(brush, 0, 0, c, r), 0);
                continue;
            }
            const int v = stampByte(brush, 0, 0, c, r);
            // The horizontal mirror must be exact, while the vertical mirror and the transpose may
            // differ by one unit.
            EXPECT_EQ(stampByte(brush, 0, 0, 2 - c, r), v);
            EXPECT_NEAR(stampByte(brush, 0, 0, c, 2 - r), v, 1);
            EXPECT_NEAR(stampByte(brush, 0, 0, r, c), v, 1);
        }
    }
    // The centre pixel's corners lie about 0.71 from (1.5, 1.5), inside radius 1.5, so it is full.
    // The corner pixel is only partly covered.
    EXPECT_EQ(stampByte(brush, 0, 0, 1, 1), 255);
    EXPECT_GT(stampByte(brush, 0, 0, 0, 0), 0);

    // renderDisc samples the same way: the disc at the same place in a wider
    // block gives the same bytes and nothing outside them.
    std::uint8_t block[6 * 8];
    // 0xAA marks bytes that renderDisc must not touch. The check below shows that it writes a 6 x
    // 6 square at a stride of 8, leaving columns 6 and 7.
    std::memset(block, 0xAA, sizeof block);
    CBrush::renderDisc(6, block, 8, 3.0, 1.5, 1.5);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c) {
            const int expected = c >= 6 ? 0xAA : (c < 4 && r < 4) ? stampByte(brush, 0, 0, c, r) : 0;
            EXPECT_EQ(block[r * 8 + c], expected) << c << "," << r;
        }
}

TEST(CBrushCache, OneBrushPerDiameter) {
    CBrushCache cache;
    // A cached brush uses 4 sub-pixel bits.
    CBrush* three = cache.getBrush(3.0);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->stampSize, 4);
    EXPECT_EQ(three->subpixelBits, 4);
    // Asking again for the same diameter returns the same object, also after another diameter has
    // been added.
    EXPECT_EQ(cache.getBrush(3.0), three);
    CBrush* five = cache.getBrush(5.0);
    EXPECT_NE(five, three);
    EXPECT_EQ(five->diameter, 5.0);
    EXPECT_EQ(cache.getBrush(3.0), three);
    // Diameters that make no disc share the empty brush of diameter 0.
    CBrush* empty = cache.getBrush(std::nan(""));
    EXPECT_EQ(empty->stampSize, 1);
    EXPECT_EQ(cache.getBrush(-2.0), empty);
    // The cache holds three brushes: 3, 5 and the shared empty one.
    EXPECT_EQ(cache.count(), 3);
}

// The stream form, field by field, and back: from memory that outlives the
// reader the table is used in place; from other streams it is copied.
TEST(CBrushStream, WriteThenRead) {
    CBrush brush;
    // With 2 bits and diameter 3, k is 4 and the table is (4 x 4)^2 = 256 bytes. The offset is 1.5
    // - 0.5 = 1.0.
    brush.create(2, 3.0);
    const std::vector<std::uint8_t> bytes = written(brush);
    const std::vector<std::uint8_t> table(brush.stamps.data(), brush.stamps.data() + brush.stamps.size());
    ASSERT_EQ(table.size(), 256u);
    EXPECT_EQ(bytes, streamForm(1.0, 3.0, 4, 2, table));

    {
        // CMemoryReaderStatic reads memory that outlives it, so the brush points at byte 28 of the
        // stream instead of copying the table.
        CMemoryReaderStatic reader(bytes.data(), std::int32_t(bytes.size()));
        CBrush read;
        // Creating first makes read drop an owned table; afterwards stamps must be empty.
        read.create(1, 1.0);  // an owned table to be dropped
        ASSERT_EQ(read.read(reader), nullptr);
        EXPECT_EQ(read.stampsInPlace, bytes.data() + 28);
        EXPECT_TRUE(read.stamps.isEmpty());
        expectSameBrush(read, brush);
        // Written again, the brush read in place keeps its table.
        EXPECT_EQ(written(read), bytes);
    }
    {
        // CMemoryReader leaves no in-place pointer; the brush gets its own 256-byte copy.
        CMemoryReader reader(bytes.data(), std::int32_t(bytes.size()));
        CBrush read;
        ASSERT_EQ(read.read(reader), nullptr);
        EXPECT_EQ(read.stampsInPlace, nullptr);
        EXPECT_EQ(read.stamps.size(), 256u);
        expectSameBrush(read, brush);
    }
    {
        // The process id keeps the file name apart from other runs sharing the temporary
        // directory.
        const std::string path = ::testing::TempDir() + "ondalis_brush_" + std::to_string(getpid());
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        CFileReader reader;
        ASSERT_EQ(reader.open(CString(path.c_str()), false), nullptr);
        CBrush read;
        ASSERT_EQ(read.read(reader), nullptr);
        EXPECT_EQ(read.stampsInPlace, nullptr);
        EXPECT_EQ(read.stamps.size(), 256u);
        expectSameBrush(read, brush);
        EXPECT_EQ(reader.close(), nullptr);
        std::remove(path.c_str());
    }
}

// Stored brushes whose stamps would not fit their table, or that end early,
// are refused; the brush keeps what it had.
TEST(CBrushStream, DamagedFormsRefused) {
    // 256 bytes are exactly what k = 4 with 2 bits needs, so these cases fail only in the field
    // they change.
    const std::vector<std::uint8_t> table256(256, 7);
    const std::vector<std::uint8_t> whole = streamForm(1.0, 3.0, 4, 2, table256);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    // 0xFFFFFFFC is reported as -4, so the stored size is read as a signed 32-bit value. The cases
    // for size 17 and for 5 bits carry tables large enough ((17)^2 = 289 and (4 x 32)^2 = 16384)
    // that only the range check can refuse them. The truncated cases have no fixed message and are
    // checked by their frame alone.
    const Case cases[] = {
        {"stamp size 17", streamForm(1.0, 3.0, 17, 0, std::vector<std::uint8_t>(289, 1)),
         "Brush stamp size 17 is outside 1 to 16."},
        {"stamp size 0", streamForm(1.0, 3.0, 0, 0, {}), "Brush stamp size 0 is outside 1 to 16."},
        {"stamp size -4", streamForm(1.0, 3.0, 0xFFFFFFFCu, 0, {}), "Brush stamp size -4 is outside 1 to 16."},
        {"5 bits", streamForm(1.0, 3.0, 4, 5, std::vector<std::uint8_t>(16384, 1)),
         "Brush sub-pixel bits 5 are outside 0 to 4."},
        {"-1 bits", streamForm(1.0, 3.0, 4, 0xFFFFFFFFu, table256), "Brush sub-pixel bits -1 are outside 0 to 4."},
        {"table one short", streamForm(1.0, 3.0, 4, 2, std::vector<std::uint8_t>(255, 1)),
         "Brush stamp table of 255 bytes is smaller than the 256 bytes of its stamps."},
        {"empty table", streamForm(1.0, 3.0, 16, 4, {}),
         "Brush stamp table of 0 bytes is smaller than the 65536 bytes of its stamps."},
        {"diameter NaN", streamForm(1.0, std::nan(""), 4, 2, table256),
         "Brush centre offset or diameter is not a finite number."},
        {"offset infinite", streamForm(HUGE_VAL, 3.0, 4, 2, table256),
         "Brush centre offset or diameter is not a finite number."},
        {"ends in the table", std::vector<std::uint8_t>(whole.begin(), whole.end() - 1), nullptr},
        {"ends in the header", le64(1.0), nullptr},
    };
    for (const Case& c : cases) {
        // Each damaged form goes through both readers, so the in-place path and the copying path
        // refuse it alike.
        for (bool inPlace : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.name << (inPlace ? " in place" : " copied"));
            CBrush brush;
            // k = 2 with 1 bit gives the 16-byte table that must survive each refused read
            // unchanged.
            brush.create(1, 1.0);
            const std::vector<std::uint8_t> before(brush.stamps.data(), brush.stamps.data() + 16);
            CError* error;
            if (inPlace) {
                CMemoryReaderStatic reader(c.bytes.data(), std::int32_t(c.bytes.size()));
                error = brush.read(reader);
            } else {
                CMemoryReader reader(c.bytes.data(), std::int32_t(c.bytes.size()));
                error = brush.read(reader);
            }
            ASSERT_NE(error, nullptr);
            const std::vector<std::string> lines = takeLines(error);
            if (c.message) {
                EXPECT_EQ(lines[0], c.message);
            }
            // rfind with position 0 tests that the string starts with the given text; the last
            // line must be this unit's frame.
            EXPECT_EQ(lines.back().rfind("Other/CBrush", 0), 0u) << lines.back();
            EXPECT_EQ(brush.stampSize, 2);
            EXPECT_EQ(brush.subpixelBits, 1);
            EXPECT_EQ(brush.diameter, 1.0);
            EXPECT_EQ(brush.stampsInPlace, nullptr);
            ASSERT_EQ(brush.stamps.size(), 16u);
            EXPECT_EQ(std::vector<std::uint8_t>(brush.stamps.data(), brush.stamps.data() + 16), before);
        }
    }
}
