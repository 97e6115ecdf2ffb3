/*
 * Tests the stream base's length-prefixed reads (strings, byte buffers, skipped buffers), its
 * fixed-width reads and its chunked skipping, on PlainSource and CMemoryReader. Each prefixed
 * value is a four-byte little-endian length and then a payload that may disagree with it. The
 * position after a call shows what was consumed: 4 plus the payload on success, or only the length
 * field when a length is refused. Outputs start with other contents, so each test also shows
 * whether a failed call clears them or leaves them alone.
 */
#include "Core/CInputStream.h"

#include <gtest/gtest.h>

#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "StreamTestSupport.h"

using namespace streamtest;

namespace {

std::vector<std::uint8_t> streamString(std::uint32_t length, const std::vector<std::uint8_t>& payload) {
    return concat(le32(length), payload);
}

}  // namespace

// 61440 is the largest length the cases accept. 61441 and every larger value, including those with
// the top bit set, fail with the length in the message.
TEST(CInputStreamReadString, LengthLimits) {
    struct Case {
        std::uint32_t length;
        bool ok;
        const char* message;
    };
    const Case cases[] = {
        {0, true, ""},
        {61440, true, ""},
        {61441, false, "String length 61441 too long in readString()."},
        // Lengths of 2^31 and more are damage, not empty strings.
        {0x80000000u, false, "String length 2147483648 too long in readString()."},
        {0xFFFFFFFFu, false, "String length 4294967295 too long in readString()."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Lengths above 61441 get only eight payload bytes, so these cases pass only if the length
        // is refused before any payload is read.
        std::vector<std::uint8_t> payload(c.length <= 61441 ? c.length : 8, 'a');
        PlainSource source(streamString(c.length, payload));
        // out starts wide and non-empty, which shows that readString always leaves a narrow
        // string, even when it fails.
        CString out(U"\u20ACwide");
        CError* error = source.readString(out);
        if (c.ok) {
            EXPECT_EQ(error, nullptr);
            EXPECT_EQ(out.length(), int(c.length));
            EXPECT_EQ(source.position(), 4u + c.length);
        } else {
            EXPECT_EQ(takeMessage(error), c.message);
            EXPECT_EQ(out.length(), 0);
            EXPECT_EQ(source.position(), 4u);  // only the length field consumed
        }
        EXPECT_FALSE(out.isWide());
    }
}

// C3 A9 is the UTF-8 form of U+00E9, which stays narrow. In the second case E2 82 AC decodes to
// U+20AC, which makes the string wide. The cut tail F0 9F 98 collapses into one U+FFFD, so the
// length is 3.
TEST(CInputStreamReadString, DecodesUtf8) {
    {
        PlainSource source(streamString(2, {0xC3, 0xA9}));
        CString out;
        ASSERT_EQ(source.readString(out), nullptr);
        ASSERT_EQ(out.length(), 1);
        EXPECT_FALSE(out.isWide());
        EXPECT_EQ(out.charAt(0), U'\u00E9');
    }
    {
        // The last sequence is cut short: one replacement character marks it.
        PlainSource source(streamString(7, {'a', 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98}));
        CString out;
        ASSERT_EQ(source.readString(out), nullptr);
        ASSERT_EQ(out.length(), 3);
        EXPECT_TRUE(out.isWide());
        EXPECT_EQ(out.charAt(1), U'\u20AC');
        EXPECT_EQ(out.charAt(2), U'\uFFFD');
    }
}

// The length promises 5 bytes but only 2 follow. The read fails in the source, readString adds its
// own frame, and out, which held "old", ends empty.
TEST(CInputStreamReadString, ShortDataFailsWithFrame) {
    PlainSource source(streamString(5, {'a', 'b'}));
    CString out("old");
    std::vector<std::string> lines = takeLines(source.readString(out));
    ASSERT_EQ(lines.size(), 3u);  // source message + source frame + readString frame
    EXPECT_EQ(lines[0], "Source ended.");
    EXPECT_NE(lines[2].find("Core/CInputStream.cpp( "), std::string::npos);
    EXPECT_EQ(out.length(), 0);

    // Only two of the four length bytes exist, so the read fails on the length itself.
    PlainSource truncatedLength({1, 0});
    EXPECT_EQ(takeMessage(truncatedLength.readString(out)), "Source ended.");
}

// Each byte depends on its index (i*7+1), so a shifted copy fails the memcmp. The trailing 0xEE
// must stay unread.
TEST(CInputStreamReadBuffer, ReadsSizes) {
    for (std::uint32_t size : {0u, 1u, 64u, 65u, 5000u}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> payload(size);
        for (std::uint32_t i = 0; i < size; ++i) payload[i] = std::uint8_t(i * 7 + 1);
        std::vector<std::uint8_t> data = concat(le32(size), payload);
        data.push_back(0xEE);  // trailing byte stays unread
        CMemoryReader reader(data.data(), std::int32_t(data.size()));
        CByteBuffer out;
        ASSERT_EQ(reader.readBuffer(out), nullptr);
        ASSERT_EQ(out.size(), size);
        if (size) {
            EXPECT_EQ(std::memcmp(out.data(), payload.data(), size), 0);
        }
        std::uint64_t position = 0;
        reader.getPosition(&position);
        EXPECT_EQ(position, 4u + size);
    }
}

TEST(CInputStreamReadBuffer, SizeBeyondKnownEndFailsBeforeAllocating) {
    // A damaged size field in a stream that knows its size: refused without
    // touching out and without reading further.
    std::vector<std::uint8_t> data = concat(le32(0xFFFFFFF0u), {1, 2, 3});
    CMemoryReader reader(data.data(), std::int32_t(data.size()));
    CByteBuffer out(reinterpret_cast<const std::uint8_t*>("keep"), 4);
    EXPECT_EQ(takeMessage(reader.readBuffer(out)),
              "Buffer size 4294967280 too long in readBuffer().");
    EXPECT_EQ(out.size(), 4u);

    // The size 4 passes the "too long" test, but the memory reader knows only 3 bytes remain. It
    // refuses after the size field and keeps out's "keep".
    std::vector<std::uint8_t> data2 = concat(le32(4), {1, 2, 3});
    CMemoryReader reader2(data2.data(), std::int32_t(data2.size()));
    EXPECT_EQ(takeMessage(reader2.readBuffer(out)),
              "Buffer size 4 in readBuffer() exceeds the 3 bytes left in the stream.");
    EXPECT_EQ(std::memcmp(out.data(), "keep", 4), 0);
    std::uint64_t position = 0;
    reader2.getPosition(&position);
    EXPECT_EQ(position, 4u);
}

TEST(CInputStreamReadBuffer, UnknownSizeStream) {
    // Without a known size only sizes of 2^31 and more are refused up front;
    // a shorter stream fails in its read.
    PlainSource huge(le32(0x80000000u));
    CByteBuffer out;
    EXPECT_EQ(takeMessage(huge.readBuffer(out)), "Buffer size 2147483648 too long in readBuffer().");
    // Only the size field was read before the refusal.
    EXPECT_EQ(huge.reads.size(), 1u);

    // A size of 10 passes up front because this source has no known end, so the failure comes from
    // the source.
    PlainSource shortSource(concat(le32(10), {1, 2}));
    EXPECT_EQ(takeMessage(shortSource.readBuffer(out)), "Source ended.");
}

// skipBuffer consumes what readBuffer would read, reports the size, and
// refuses the sizes readBuffer refuses before consuming anything past the
// size field.
TEST(CInputStreamSkipBuffer, SkipsAndRefuses) {
    struct Case {
        std::vector<std::uint8_t> data;
        std::uint64_t position;  // after the call
        const char* message;     // null: success
    };
    // The last case holds two bytes. The memory reader fails on the size field with its own
    // message and stays at 0.
    const Case cases[] = {
        {concat(le32(3), {1, 2, 3, 9}), 7, nullptr},
        {concat(le32(0), {9}), 4, nullptr},
        {concat(le32(4), {1, 2, 3}), 4, "Buffer size 4 in skipBuffer() exceeds the 3 bytes left in the stream."},
        {concat(le32(0x80000000u), {1}), 4, "Buffer size 2147483648 too long in skipBuffer()."},
        {{1, 0}, 0, "Premature end of memory resource while reading (pos 0, count 4, size 2)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.size());
        CMemoryReader reader(c.data.data(), std::int32_t(c.data.size()));
        // 12345 is a sentinel that failing calls must leave alone. Success sets it to the payload
        // size, which is the final position minus 4.
        std::uint32_t size = 12345;
        CError* error = reader.skipBuffer(&size);
        if (c.message) {
            EXPECT_EQ(takeMessage(error), c.message);
            EXPECT_EQ(size, 12345u);
        } else {
            EXPECT_EQ(error, nullptr);
            EXPECT_EQ(size, c.position - 4);
        }
        std::uint64_t position = 0;
        reader.getPosition(&position);
        EXPECT_EQ(position, c.position);
    }
}

// All five bytes are consumed although the NUL comes third, so the next read starts at 'x'. 'c'
// and 'd' are dropped.
TEST(CInputStreamReadFixedString, CutsAtFirstNul) {
    PlainSource source({'a', 'b', 0, 'c', 'd', 'x', 'y', 'z'});
    CString out(U"wide");
    ASSERT_EQ(source.readFixedString(5, out), nullptr);
    EXPECT_EQ(narrowOf(out), "ab");
    EXPECT_FALSE(out.isWide());
    ASSERT_EQ(source.readFixedString(3, out), nullptr);
    EXPECT_EQ(narrowOf(out), "xyz");
}

// Zero and negative counts read nothing. Skipping 70000 bytes reads at most 32768 at a time: 32768
// + 32768 + 4464. The stream then sits at 70010, where one more byte fails.
TEST(CInputStreamBase, SkipReadsInChunks) {
    PlainSource source(std::vector<std::uint8_t>(70010, 1));
    EXPECT_EQ(source.skip(0), nullptr);
    EXPECT_EQ(source.skip(-5), nullptr);
    EXPECT_TRUE(source.reads.empty());
    ASSERT_EQ(source.skip(10), nullptr);
    ASSERT_EQ(source.skip(70000), nullptr);
    EXPECT_EQ(source.reads, (std::vector<std::int32_t>{10, 32768, 32768, 4464}));
    EXPECT_EQ(source.position(), 70010u);

    std::vector<std::string> lines = takeLines(source.skip(1));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Source ended.");
}

// Asking for 5 bytes with one left fails rather than returning a partial count, and count keeps 5.
// This source has neither a memory pointer nor a known remaining size.
TEST(CInputStreamBase, ReadUpToDeliversAllOrFails) {
    PlainSource source({1, 2, 3});
    std::uint8_t buffer[8] = {};
    std::uint32_t count = 2;
    ASSERT_EQ(source.readUpTo(buffer, &count), nullptr);
    EXPECT_EQ(count, 2u);
    count = 5;
    EXPECT_EQ(takeMessage(source.readUpTo(buffer, &count)), "Source ended.");
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(source.getMemoryPtr(), nullptr);
    std::uint64_t left = 0;
    EXPECT_FALSE(source.getBytesLeft(&left));
}

TEST(CInputStreamBase, ReadDoubleIsLittleEndian) {
    // 1.5 = 0x3FF8000000000000, then -2.0 = 0xC000000000000000, then 3 bytes.
    PlainSource source({0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0, 1, 2, 3});
    double value = 0.0;
    ASSERT_EQ(source.readDouble(value), nullptr);
    EXPECT_EQ(value, 1.5);
    ASSERT_EQ(source.readDouble(value), nullptr);
    EXPECT_EQ(value, -2.0);
    // Three bytes cannot make a double, so the read fails and value keeps -2.0.
    std::vector<std::string> lines = takeLines(source.readDouble(value));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Source ended.");
    EXPECT_EQ(lines[2].rfind("Core/CInputStream", 0), 0u) << lines[2];
    EXPECT_EQ(value, -2.0);
}

// Low byte first: E6 FF is 0xFFE6 = -26, FF 7F is 32767 and 00 80 is -32768. The single byte left
// fails the fourth read, and value stays 5.
TEST(CInputStreamBase, ReadInt16IsSignedLittleEndian) {
    PlainSource source({0xE6, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 1});
    const std::int16_t expected[] = {-26, 32767, -32768};
    for (std::int16_t e : expected) {
        std::int16_t value = 0;
        ASSERT_EQ(source.readInt16(value), nullptr);
        EXPECT_EQ(value, e);
    }
    std::int16_t value = 5;
    std::vector<std::string> lines = takeLines(source.readInt16(value));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Source ended.");
    EXPECT_EQ(lines[2].rfind("Core/CInputStream", 0), 0u) << lines[2];
    EXPECT_EQ(value, 5);
}

TEST(CInputStreamBase, SkipBufferPassesOverSizeAndBytes) {
    struct Case {
        std::vector<std::uint8_t> data;
        const char* message;  // null: success
        std::size_t position;
    };
    const Case cases[] = {
        {concat(le32(3), {1, 2, 3, 9}), nullptr, 7},
        {concat(le32(0), {9}), nullptr, 4},
        {concat(le32(5), {1, 2}), "Source ended.", 4},  // this source keeps its place on a failed read
        {{1, 0}, "Source ended.", 0},
        {le32(0x80000000u), "Buffer size 2147483648 too long in skipBuffer().", 4},
    };
    for (const Case& c : cases) {
        PlainSource source(c.data);
        CError* error = source.skipBuffer();
        if (c.message)
            EXPECT_EQ(takeMessage(error), c.message);
        else
            EXPECT_EQ(error, nullptr);
        EXPECT_EQ(source.position(), c.position);
    }
}
