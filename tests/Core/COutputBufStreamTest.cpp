/*
 * Tests the buffered output stream against a recording sink, with a 32768-byte buffer. A full
 * buffer goes to the target only when more bytes arrive or on flush, and large writes go out in
 * buffer-sized or direct pieces. Reopening with pending bytes is refused, and a failing target
 * loses the pending bytes. writeText writes pending bytes out early when the next encoded
 * character might not fit in the space left.
 */
#include "Core/COutputBufStream.h"

#include <gtest/gtest.h>

#include "ObjectTestSupport.h"
#include "StreamTestSupport.h"

using namespace streamtest;

namespace {

// Deterministic filler: byte i is seed + 31 * i truncated to 8 bits, so shifted or reordered bytes
// show up as a mismatch.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::uint8_t(seed + i * 31);
    return v;
}

}  // namespace

TEST(COutputBufStream, FullBufferIsWrittenOnlyWhenMoreComes) {
    RecordingSink sink;
    COutputBufStream stream;
    ASSERT_EQ(stream.open(sink), nullptr);
    std::vector<std::uint8_t> a = pattern(32000, 1), b = pattern(768, 2);
    ASSERT_EQ(stream.write(a.data(), 32000), nullptr);
    ASSERT_EQ(stream.write(b.data(), 768), nullptr);  // exactly the free space
    EXPECT_TRUE(sink.writes.empty());
    // 32000 + 768 = 32768 fills the buffer exactly, yet nothing reaches the sink until one more
    // byte needs room.
    EXPECT_EQ(stream.getPendingCount(), 32768);
    const std::uint8_t one = 0xAB;
    ASSERT_EQ(stream.write(&one, 1), nullptr);
    EXPECT_EQ(sink.writes, (std::vector<std::uint32_t>{32768}));
    EXPECT_EQ(stream.getPendingCount(), 1);
    ASSERT_EQ(stream.flush(), nullptr);
    EXPECT_EQ(sink.bytes, concat(concat(a, b), {one}));
    ASSERT_EQ(stream.flush(), nullptr);  // nothing pending: no write
    EXPECT_EQ(sink.writes.size(), 2u);
}

TEST(COutputBufStream, LargeWrites) {
    struct Case {
        std::size_t count;
        std::vector<std::uint32_t> writes;
        int pending;
    };
    // Worked cases: 40000 bytes write one 32768-byte buffer and keep 7232. For 70000, the 37232
    // left after the first buffer go straight to the sink in one write. For 65536, the 32768 left
    // also go straight, so nothing stays pending. For 65535, the 32767 left are kept.
    const Case cases[] = {
        {40000, {32768}, 7232},
        {70000, {32768, 37232}, 0},
        {65536, {32768, 32768}, 0},
        {65535, {32768}, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        RecordingSink sink;
        std::vector<std::uint8_t> data = pattern(c.count, 3);
        {
            COutputBufStream stream;
            ASSERT_EQ(stream.open(sink), nullptr);
            ASSERT_EQ(stream.write(data.data(), std::uint32_t(data.size())), nullptr);
            EXPECT_EQ(sink.writes, c.writes);
            EXPECT_EQ(stream.getPendingCount(), c.pending);
        }  // the destructor flushes
        EXPECT_EQ(sink.bytes, data);
    }
}

TEST(COutputBufStream, OpenWithPendingBytesFails) {
    RecordingSink first, second;
    COutputBufStream stream;
    ASSERT_EQ(stream.open(first), nullptr);
    ASSERT_EQ(stream.write("abc", 3), nullptr);
    // Opening a second target while bytes are pending is refused and the first target stays in
    // place, so the later flush still lands there.
    EXPECT_EQ(takeMessage(stream.open(second)), "A previously opened stream was not flushed.");
    ASSERT_EQ(stream.flush(), nullptr);
    EXPECT_EQ(first.bytes, bytesOf("abc"));  // the first target kept
    ASSERT_EQ(stream.open(second), nullptr);
    ASSERT_EQ(stream.write("de", 2), nullptr);
    ASSERT_EQ(stream.flush(), nullptr);
    EXPECT_EQ(second.bytes, bytesOf("de"));
    EXPECT_EQ(first.bytes, bytesOf("abc"));
}

TEST(COutputBufStream, TargetFailuresLoseThePendingBytes) {
    RecordingSink sink;
    sink.failAt = 0;
    COutputBufStream stream;
    ASSERT_EQ(stream.open(sink), nullptr);
    ASSERT_EQ(stream.write("abc", 3), nullptr);
    // The error has three lines: the sink's message, then frames, the third naming the buffered
    // stream's source file.
    std::vector<std::string> lines = takeLines(stream.flush());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Sink failed.");
    EXPECT_NE(lines[2].find("Core/COutputBufStream.cpp( "), std::string::npos);
    // A failed flush still empties the buffer; the three bytes are dropped, not kept for a retry.
    EXPECT_EQ(stream.getPendingCount(), 0);

    // The sink already counted one write, the failed flush, so failAt = 1 fails the first
    // 32768-byte piece of this write, and the 7232-byte tail is not kept either.
    sink.failAt = 1;
    std::vector<std::uint8_t> big = pattern(40000, 4);
    EXPECT_EQ(takeMessage(stream.write(big.data(), 40000)), "Sink failed.");
    EXPECT_EQ(stream.getPendingCount(), 0);
}

TEST(COutputBufStream, DestructorLogsFlushFailure) {
    LogCapture log;
    RecordingSink sink;
    sink.failAt = 0;
    {
        COutputBufStream stream;
        ASSERT_EQ(stream.open(sink), nullptr);
        ASSERT_EQ(stream.write("xyz", 3), nullptr);
    }
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0], "Sink failed.");
    // The destructor's flush reaches the sink once with the three bytes; because a destructor
    // cannot return the error, it is logged instead.
    EXPECT_EQ(sink.writes, (std::vector<std::uint32_t>{3}));
}

TEST(COutputBufStream, TextWritesPendingWhenSequenceMightNotFit) {
    struct Case {
        const char* name;
        std::size_t fill;
        std::u32string text;
        bool narrow;
        std::vector<std::uint32_t> writes;
    };
    // With 8-bit text, é needs 2 UTF-8 bytes: 1 free byte writes the 32767 pending bytes first,
    // while 2 free bytes let it fit. With 32-bit text, 3 free bytes make the pending bytes go out
    // even before a 1-byte 'a', and 4 free bytes keep them buffered even for a 4-byte character.
    const Case cases[] = {
        {"8-bit, 1 free", 32767, U"\u00E9", true, {32767}},
        {"8-bit, 2 free", 32766, U"\u00E9", true, {}},
        {"32-bit, 3 free", 32765, U"a", false, {32765}},
        {"32-bit, 4 free", 32764, U"\U0001F600", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        std::vector<std::uint8_t> fill = pattern(c.fill, 5);
        COutputBufStream stream;
        ASSERT_EQ(stream.open(sink), nullptr);
        ASSERT_EQ(stream.write(fill.data(), std::uint32_t(fill.size())), nullptr);
        if (c.narrow) {
            std::string text;
            for (char32_t ch : c.text) text.push_back(char(ch));
            ASSERT_EQ(stream.writeText(text.c_str(), false), nullptr);
        } else {
            ASSERT_EQ(stream.writeText(c.text.c_str(), false), nullptr);
        }
        EXPECT_EQ(sink.writes, c.writes);
        ASSERT_EQ(stream.flush(), nullptr);
        CByteBuffer utf8;
        CString(c.text.c_str()).toUtf8(utf8);
        // Whatever the staging, the sink ends with the filler and then the UTF-8 of the text,
        // minus the terminator that toUtf8 appends and writeText was told to leave out.
        EXPECT_EQ(sink.bytes, concat(fill, std::vector<std::uint8_t>(utf8.data(), utf8.data() + utf8.size() - 1)));
    }

    // The terminator goes in like any byte, also into a full buffer.
    RecordingSink sink;
    COutputBufStream stream;
    ASSERT_EQ(stream.open(sink), nullptr);
    std::vector<std::uint8_t> fill = pattern(32768, 6);
    ASSERT_EQ(stream.write(fill.data(), 32768), nullptr);
    ASSERT_EQ(stream.writeText("", true), nullptr);
    EXPECT_EQ(sink.writes, (std::vector<std::uint32_t>{32768}));
    // The full buffer goes out first, and only the terminator byte stays pending.
    EXPECT_EQ(stream.getPendingCount(), 1);
}
