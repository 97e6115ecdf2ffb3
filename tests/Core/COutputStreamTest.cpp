/*
 * Tests the base output stream's framing helpers through a recording sink. writeString puts a
 * 4-byte little-endian length before the UTF-8 bytes, refuses more than 61440 bytes before writing
 * anything, and adds a source frame to sink errors. writeBuffer frames a byte buffer the same way,
 * and its output reads back through CMemoryReader. writeText stages encoded text in pieces of at
 * most 512 bytes, and a multi-byte sequence is never split across two writes.
 */
#include "Core/COutputStream.h"

#include <gtest/gtest.h>

#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "StreamTestSupport.h"

using namespace streamtest;

TEST(COutputStreamWriteString, Encodings) {
    struct Case {
        const char* name;
        CString text;
        std::vector<std::uint8_t> expected;
    };
    // Each expected vector is the length prefix followed by the bytes. 8-bit é becomes C3 A9, so
    // the prefix is 2. The wide case is 1 + 3 + 4 = 8 bytes. The lone D800 and the value 110000
    // are dropped, leaving 3. The embedded NUL ends the text after 'ab'.
    const Case cases[] = {
        {"latin1", CString("\xE9"), {2, 0, 0, 0, 0xC3, 0xA9}},
        {"empty", CString(""), {0, 0, 0, 0}},
        {"ascii", CString("abc"), {3, 0, 0, 0, 'a', 'b', 'c'}},
        {"wide", CString(U"a\u20AC\U0001F600"), {8, 0, 0, 0, 'a', 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}},
        {"wide-latin1", CString(U"\u00E9"), {2, 0, 0, 0, 0xC3, 0xA9}},
        {"unencodable skipped", CString(U"a\xD800" U"b\x110000" U"c"), {3, 0, 0, 0, 'a', 'b', 'c'}},
        {"embedded NUL", CString("ab\0cd", 5), {2, 0, 0, 0, 'a', 'b'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        ASSERT_EQ(sink.writeString(c.text), nullptr);
        EXPECT_EQ(sink.bytes, c.expected);
    }
    RecordingSink sink;
    ASSERT_EQ(sink.writeString(CString("")), nullptr);
    // Even an empty string makes two sink writes: the 4-byte prefix and a write of 0 bytes.
    EXPECT_EQ(sink.writes, (std::vector<std::uint32_t>{4, 0}));
}

TEST(COutputStreamWriteString, RefusesWhatReadStringWouldRefuse) {
    // 61440 bytes of UTF-8 round-trip; one byte more fails before anything
    // is written, whether it comes from 8-bit or multi-byte characters.
    CString atLimit(std::string(61440, 'q').c_str());
    RecordingSink sink;
    ASSERT_EQ(sink.writeString(atLimit), nullptr);
    CMemoryReader reader(sink.bytes.data(), std::int32_t(sink.bytes.size()));
    CString back;
    ASSERT_EQ(reader.readString(back), nullptr);
    EXPECT_EQ(back, atLimit);

    struct Case {
        CString text;
        const char* message;
    };
    // The limit counts UTF-8 bytes, not characters: 30721 copies of the 8-bit é encode to 61442
    // bytes and fail, while 61441 'q' fail by one byte.
    const Case cases[] = {
        {CString(std::string(61441, 'q').c_str()), "String length 61441 too long in writeString()."},
        {CString(std::string(30721, '\xE9').c_str()), "String length 61442 too long in writeString()."},
    };
    for (const Case& c : cases) {
        RecordingSink refused;
        EXPECT_EQ(takeMessage(refused.writeString(c.text)), c.message);
        // The length check runs before the prefix is written, so a refused string never reaches
        // the sink.
        EXPECT_TRUE(refused.writes.empty());
    }
}

TEST(COutputStreamWriteString, SinkFailureGetsFrame) {
    // failAt 0 fails the length prefix and 1 fails the text bytes; either way the error ends with
    // a frame naming COutputStream.cpp.
    for (int failAt : {0, 1}) {
        RecordingSink sink;
        sink.failAt = failAt;
        std::vector<std::string> lines = takeLines(sink.writeString(CString("abc")));
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "Sink failed.");
        EXPECT_NE(lines.back().find("Core/COutputStream.cpp( "), std::string::npos);
    }
}

TEST(COutputStreamWriteBuffer, SizeThenBytes) {
    RecordingSink sink;
    CByteBuffer data(reinterpret_cast<const std::uint8_t*>("xyz"), 3);
    ASSERT_EQ(sink.writeBuffer(data), nullptr);
    ASSERT_EQ(sink.writeBuffer(CByteBuffer()), nullptr);
    EXPECT_EQ(sink.bytes, (std::vector<std::uint8_t>{3, 0, 0, 0, 'x', 'y', 'z', 0, 0, 0, 0}));
    EXPECT_EQ(sink.writes, (std::vector<std::uint32_t>{4, 3, 4, 0}));  // empty buffer: a write of 0 bytes

    // Reading back with readBuffer gives the first buffer, so writeBuffer's prefix matches what
    // the reader expects.
    CMemoryReader reader(sink.bytes.data(), std::int32_t(sink.bytes.size()));
    CByteBuffer back;
    ASSERT_EQ(reader.readBuffer(back), nullptr);
    EXPECT_EQ(back, data);
}

TEST(COutputStreamWriteText, StagesIn512Bytes) {
    struct Case {
        const char* name;
        std::u32string text;  // code points; narrow when all below 256 and narrow is set
        bool narrow;
        bool terminator;
        std::vector<std::uint32_t> writes;
    };
    const std::u32string a511(511, U'a'), a512(512, U'a'), a509(509, U'a'), a508(508, U'a');
    // Worked staging: 600 ASCII characters plus the terminator make 601 bytes, sent as 512 and 89.
    // After 511 'a', a 2-byte é would cross 512, so 511 go out first; after 510 'a', the é fills
    // exactly 512. In wide text, a 3-byte € after 509 bytes starts a new piece but joins 508. A
    // 1-byte 'b' after 509 bytes still joins them.
    const Case cases[] = {
        {"600 ascii + terminator", std::u32string(600, U'a'), true, true, {512, 89}},
        {"512 ascii + terminator", a512, true, true, {512, 1}},
        {"512 ascii", a512, true, false, {512}},
        {"511 ascii + 2-byte", a511 + U"\u00E9", true, false, {511, 2}},
        {"510 ascii + 2-byte", std::u32string(510, U'a') + U"\u00E9", true, false, {512}},
        {"wide 509 + 3-byte", a509 + U"\u20AC", false, false, {509, 3}},
        {"wide 508 + 3-byte", a508 + U"\u20AC", false, false, {511}},
        {"wide 508 + 2-byte", a508 + U"\u00E9", false, false, {510}},
        {"wide 509 + skipped + 1-byte", a509 + U"\xD800" U"b", false, false, {510}},
        {"empty + terminator", U"", true, true, {1}},
        {"empty", U"", true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        std::vector<std::uint8_t> expected;
        if (c.narrow) {
            std::string text;
            for (char32_t ch : c.text) text.push_back(char(ch));
            ASSERT_EQ(sink.COutputStream::writeText(text.c_str(), c.terminator), nullptr);
        } else {
            ASSERT_EQ(sink.COutputStream::writeText(c.text.c_str(), c.terminator), nullptr);
        }
        EXPECT_EQ(sink.writes, c.writes);
        // The bytes are the UTF-8 of the text whatever the staging.
        CString s(c.text.c_str());
        CByteBuffer utf8;
        s.toUtf8(utf8);
        // toUtf8 appends a terminator, so the expectation drops that byte unless writeText was
        // asked to write one too.
        expected.assign(utf8.data(), utf8.data() + utf8.size() - (c.terminator ? 0 : 1));
        EXPECT_EQ(sink.bytes, expected);
    }
}

TEST(COutputStreamWriteText, WriteFailureGetsFrame) {
    RecordingSink sink;
    sink.failAt = 1;
    std::vector<std::string> lines = takeLines(sink.COutputStream::writeText(std::string(700, 'z').c_str(), false));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Sink failed.");
    // 700 bytes stage as 512 and then 188; the second write fails, and the error comes back with
    // three lines.
    EXPECT_EQ(sink.writes, (std::vector<std::uint32_t>{512, 188}));
}
