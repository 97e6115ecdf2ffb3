/*
 * Tests a reader that turns a file's bytes into characters with line and column positions, drops
 * comments, resolves escapes, and parses identifiers, quoted strings and words. Each test writes
 * its bytes to a temporary file and opens a CFileReader on it, then opens the CTextReader on that
 * file reader, so the file must open first. The helpers drain the reader up to character 0, which
 * marks the end: rawAll through readRawChar, and charsAll through readChar, the call under which
 * comments and escapes are handled. Failures come back as CError pointers that the test takes or
 * destroys, and `at` builds the expected position-quoting text.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CString.h"
#include "Core/CTextReader.h"
#include "FileTestSupport.h"
#include "StreamTestSupport.h"

using filetest::TempFolder;
using streamtest::narrowOf;
using streamtest::takeLines;
using streamtest::takeMessage;

namespace {

// One character as readRawChar gave it, with the line and column the reader reported right after
// it; the equality operator lets gtest compare whole vectors of these.
struct CharAt {
    std::uint32_t c;
    std::uint32_t line;
    std::uint32_t column;
    bool operator==(const CharAt& o) const { return c == o.c && line == o.line && column == o.column; }
};

std::ostream& operator<<(std::ostream& out, const CharAt& a) {
    return out << "{" << a.c << " @" << a.line << ":" << a.column << "}";
}

class CTextReaderTest : public ::testing::Test {
protected:
    // Every test writes into this temporary folder, so a folder that could not be made stops the
    // test before any load.
    void SetUp() override { ASSERT_TRUE(dir.ok()); }

    // Writes bytes to a file and opens the reader on it.
    void load(const std::string& bytes, bool noComments = false,
              std::uint32_t encoding = CTextReader::kEncodingUtf8) {
        // Each call rewrites the same file, so one test may load several texts in turn, as the
        // case loops do; a null error from either open means success.
        path = dir.file("text.txt");
        filetest::writeFile(path, bytes);
        ASSERT_EQ(file.open(path.c_str(), false), nullptr);
        ASSERT_EQ(reader.open(file, noComments, encoding), nullptr);
    }

    std::vector<CharAt> rawAll() {
        std::vector<CharAt> out;
        // The guard caps the loop at 1000 characters so a reader that never reports its end cannot
        // hang the test.
        for (int guard = 0; guard < 1000; ++guard) {
            const std::int32_t c = reader.readRawChar();
            if (c == 0) break;
            // The position is read after the character, so it is the position of that character
            // itself.
            out.push_back({std::uint32_t(c), reader.getLine(), reader.getColumn()});
        }
        return out;
    }

    // Every character readChar gives up to the end; the first error's
    // message ends the list as text.
    std::vector<std::uint32_t> charsAll(std::string* message = nullptr) {
        std::vector<std::uint32_t> out;
        for (int guard = 0; guard < 1000; ++guard) {
            std::uint32_t c = 0;
            // An error ends the list; with no string to fill, the error is destroyed here, since
            // each returned error is the caller's to free.
            if (CError* error = reader.readChar(c)) {
                if (message) *message = takeMessage(error);
                else CError::destroy(error);
                break;
            }
            // Without an error, a 0 character is the end of the text.
            if (c == 0) break;
            out.push_back(c);
        }
        return out;
    }

    // A message of the position-quoting kind for this file.
    std::string at(const std::string& text, int line, int column) {
        return text + " (file '" + path + "', line " + std::to_string(line) + ", pos " + std::to_string(column) + ").";
    }

    // The folder outlives each load; path names the last file written, and file and reader are
    // reopened by every load.
    TempFolder dir;
    std::string path;
    CFileReader file;
    CTextReader reader;
};

TEST_F(CTextReaderTest, RawCharactersCountLinesAndColumns) {
    struct Case {
        const char* name;
        std::string text;
        bool lineFeedsSignificant;
        std::vector<CharAt> expected;
    };
    // Tab trace: in "x\ty" the tab moves to column 4, where it is reported, and y lands on 5; in
    // "\t  x" the dropped tab reaches 4, the blanks take 5 and 6, and x sits on 7. In "a\r\nb" the
    // dropped carriage return takes column 2, so the line feed reports 3.
    const std::vector<Case> cases = {
        {"line feeds dropped by default", "a\nb", false, {{'a', 1, 1}, {'b', 2, 1}}},
        {"line feeds returned on request", "a\nb", true, {{'a', 1, 1}, {10, 1, 2}, {'b', 2, 1}}},
        {"carriage returns dropped", "a\r\nb\r\n", true, {{'a', 1, 1}, {10, 1, 3}, {'b', 2, 1}, {10, 2, 3}}},
        {"leading tab and blanks dropped", "\t  x\n \ty", false, {{'x', 1, 7}, {'y', 2, 5}}},
        {"inner tab advances to a multiple of 4", "x\ty", false, {{'x', 1, 1}, {9, 1, 4}, {'y', 1, 5}}},
        {"inner blanks kept", "a b", false, {{'a', 1, 1}, {' ', 1, 2}, {'b', 1, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.text);
        // Set per case after load; with it off, line feeds are left out of the output but still
        // advance the line count.
        reader.setLineFeedsSignificant(c.lineFeedsSignificant);
        EXPECT_EQ(rawAll(), c.expected);
    }
}

TEST_F(CTextReaderTest, CrLfFileReadsLikeLfFile) {
    // The same characters on the same lines (a line feed's own column
    // counts the carriage return before it).
    auto charsAndLines = [this](const std::string& text) {
        load(text);
        reader.setLineFeedsSignificant(true);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const CharAt& a : rawAll()) out.push_back({a.c, a.line});
        return out;
    };
    const auto crlf = charsAndLines("one\r\n  two\r\n\r\nthree\r\n");
    const auto lf = charsAndLines("one\n  two\n\nthree\n");
    EXPECT_EQ(crlf, lf);
    ASSERT_EQ(lf.size(), 15u);
    EXPECT_EQ(lf.back().second, 4u);
}

TEST_F(CTextReaderTest, FirstOnLineAndPushBack) {
    load("ab\ncd");
    reader.setLineFeedsSignificant(true);
    EXPECT_EQ(reader.readRawChar(), 'a');
    // Before any line feed the reader already counts as at a line start.
    EXPECT_TRUE(reader.isFirstOnLine());  // the text starts as after a line feed
    EXPECT_EQ(reader.readRawChar(), 'b');
    EXPECT_FALSE(reader.isFirstOnLine());
    EXPECT_EQ(reader.readRawChar(), 10);
    EXPECT_EQ(reader.readRawChar(), 'c');
    EXPECT_TRUE(reader.isFirstOnLine());
    reader.unreadChar('c');
    reader.unreadChar('X');  // last in, first out
    EXPECT_EQ(reader.readRawChar(), 'X');
    EXPECT_EQ(reader.readRawChar(), 'c');
    EXPECT_TRUE(reader.isFirstOnLine());
    EXPECT_EQ(reader.getLine(), 2u);
    EXPECT_EQ(reader.getColumn(), 1u);
    EXPECT_EQ(reader.readRawChar(), 'd');
    EXPECT_EQ(reader.getColumn(), 2u);
    EXPECT_EQ(reader.readRawChar(), 0);
}

TEST_F(CTextReaderTest, CommentsAndEscapes) {
    struct Case {
        const char* name;
        std::string text;
        bool noComments;
        bool lineFeedsSignificant;
        std::vector<std::uint32_t> expected;
    };
    const std::vector<Case> cases = {
        {"lone slash", "a/b", false, false, {'a', '/', 'b'}},
        {"line comment eats its line feed", "a// c\nd", false, true, {'a', 'd'}},
        {"empty line comment", "a//\nd", false, true, {'a', 'd'}},
        {"line comment at the end", "a// c", false, false, {'a'}},
        {"directive line", "//$ dir\nx", false, true, {'x'}},
        {"block comment", "/* x\n ** */y", false, false, {'y'}},
        {"no comments", "//", true, false, {'/', '/'}},
        {"hex escape of any length", "\\x41z", false, false, {65, 'z'}},
        {"four-digit escape", "\\u00e9", false, false, {233}},
        {"eight-digit escape", "\\U0001F600", false, false, {0x1F600}},
        {"named escapes", "\\b\\n\\r\\t", false, false, {8, 10, 13, 9}},
        {"quoted characters", "\\q\\\\\\/", false, false, {'q', '\\', '/'}},
        {"escaped slash is no comment", "\\//x", false, false, {'/', '/', 'x'}},
        {"continuation drops the line end", "a\\ \nb", false, true, {'a', 'b'}},
        {"backslash line feed drops the next one too", "a\\\nb\nc", false, true, {'a', 'b', 'c'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.text, c.noComments);
        reader.setLineFeedsSignificant(c.lineFeedsSignificant);
        std::string message = "<none>";
        EXPECT_EQ(charsAll(&message), c.expected);
        EXPECT_EQ(message, "<none>");
    }
}

// To tell a lone slash from a comment the reader must look at 'b', yet it reports the slash's own
// column 2, and 'b' then gets 3; 'q' came from "\q", so it is marked as escaped.
TEST_F(CTextReaderTest, SlashKeepsItsPositionAndEscapesAreMarked) {
    load("a/b\\q");
    std::uint32_t c = 0;
    ASSERT_EQ(reader.readChar(c), nullptr);
    ASSERT_EQ(reader.readChar(c), nullptr);
    EXPECT_EQ(c, '/');
    EXPECT_EQ(reader.getColumn(), 2u);
    EXPECT_FALSE(reader.isLastEscaped());
    ASSERT_EQ(reader.readChar(c), nullptr);
    EXPECT_EQ(c, 'b');
    EXPECT_EQ(reader.getColumn(), 3u);
    ASSERT_EQ(reader.readChar(c), nullptr);
    EXPECT_EQ(c, 'q');
    EXPECT_TRUE(reader.isLastEscaped());
}

TEST_F(CTextReaderTest, CharacterErrorsQuoteTheirPosition) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;
        int line;
        int column;
    };
    const std::vector<Case> cases = {
        {"unclosed block comment", "/* never", "Unfinished comment", 1, 1},
        {"unclosed block comment later", "ab\n  /* x *", "Unfinished comment", 2, 3},
        {"short four-digit escape", "\\u41 ", "Invalid hexadecimal value", 1, 1},
        {"short eight-digit escape", "xy\\U1234", "Invalid hexadecimal value", 1, 3},
        {"hex escape without digits", "\\xg", "Empty hexadecimal value", 1, 1},
        {"backslash at the end", "ab\\", "Premature end of file", 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.text);
        std::string message = "<none>";
        charsAll(&message);
        EXPECT_EQ(message, at(c.message, c.line, c.column));
    }
}

TEST_F(CTextReaderTest, ErrorsCarryAFrameOfTheReader) {
    load("\\");
    std::uint32_t c = 0;
    // The message has two lines; the second is a frame whose text starts with the reader's source
    // path.
    const std::vector<std::string> lines = takeLines(reader.readChar(c));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("Core/CTextReader", 0), 0u) << lines[1];
}

TEST_F(CTextReaderTest, EmptyFileEndsAtOnce) {
    load("");
    EXPECT_EQ(reader.readRawChar(), 0);
    // Starts at 99 to show that readChar writes 0 at the end rather than leaving c alone.
    std::uint32_t c = 99;
    ASSERT_EQ(reader.readChar(c), nullptr);
    EXPECT_EQ(c, 0u);
}

TEST_F(CTextReaderTest, Encodings) {
    struct Case {
        const char* name;
        std::string bytes;
        std::uint32_t encoding;
        std::vector<std::uint32_t> expected;
    };
    // The 16-bit and 32-bit cases read little-endian units: FD FF gives 0xFFFD, 00 F6 01 00 gives
    // 0x1F600, and a trailing piece shorter than a unit (one byte "B", three bytes "xyz") is
    // ignored. Code 7 is no known encoding and reads as 16-bit.
    const std::vector<Case> cases = {
        {"UTF-8 two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", CTextReader::kEncodingUtf8,
         {0xE9, 0x20AC, 0x1F600}},
        {"UTF-8 stray bytes skipped", "\x80" "a\xFF" "b", CTextReader::kEncodingUtf8, {'a', 'b'}},
        {"UTF-8 cut sequence ends the text", "a\xE2\x82", CTextReader::kEncodingUtf8, {'a'}},
        {"UTF-8 byte-order mark kept", "\xEF\xBB\xBFx", CTextReader::kEncodingUtf8, {0xFEFF, 'x'}},
        {"16-bit, odd last byte ignored", std::string("\xFD\xFF" "A\x00" "B", 5), CTextReader::kEncoding16,
         {0xFFFD, 'A'}},
        {"unknown code reads 16-bit", std::string("A\x00", 2), 7, {'A'}},
        {"32-bit", std::string("\x00\xF6\x01\x00" "A\x00\x00\x00" "xyz", 11), CTextReader::kEncoding32,
         {0x1F600, 'A'}},
        {"8-bit", "\xE9z", CTextReader::kEncoding8, {0xE9, 'z'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.bytes, false, c.encoding);
        std::vector<std::uint32_t> got;
        for (const CharAt& a : rawAll()) got.push_back(a.c);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(CTextReaderTest, ParseId) {
    struct Case {
        const char* name;
        std::string text;
        std::uint32_t extra1;
        std::string expected;  // or the error message
        std::int32_t nextRaw;  // the character left after it
    };
    // The extra character is accepted inside the identifier only when passed: "a-b" gives "a-b"
    // with '-' but "a" otherwise, leaving '-' unread; a comment after the identifier is consumed
    // with it.
    const std::vector<Case> cases = {
        {"blanks before, blank after", "  abc1 ", 0, "abc1", ' '},
        {"underscore and capitals", "_A_b9;", 0, "_A_b9", ';'},
        {"extra character", "a-b", '-', "a-b", 0},
        {"minus ends it without extra", "a-b", 0, "a", '-'},
        {"identifier at the end of the text", "abc", 0, "abc", 0},
        {"comment after it", "ab/*c*/", 0, "ab", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.text);
        CString out;
        CTextPos start;
        ASSERT_EQ(reader.parseId(out, &start, c.extra1, 0), nullptr);
        EXPECT_EQ(narrowOf(out), c.expected);
        EXPECT_EQ(reader.readRawChar(), c.nextRaw);
    }
}

TEST_F(CTextReaderTest, ParseIdStartAndLineModes) {
    load("  name\nnext");
    CString out;
    CTextPos start;
    ASSERT_EQ(reader.parseId(out, &start, 0, 0), nullptr);
    EXPECT_EQ(narrowOf(out), "name");
    EXPECT_EQ(start.line, 1u);
    EXPECT_EQ(start.column, 3u);
    ASSERT_NE(start.fileName, nullptr);
    // The start position also names the file it came from, here the loaded path.
    EXPECT_EQ(narrowOf(*start.fileName), path);
    // The line feed after the identifier is consumed in the default mode.
    EXPECT_EQ(reader.readRawChar(), 'n');
    EXPECT_EQ(reader.getLine(), 2u);
    // Parsing left the line-feed mode off, as it was after load.
    EXPECT_FALSE(reader.areLineFeedsSignificant());
}

TEST_F(CTextReaderTest, ParseIdErrors) {
    load("1abc");
    CString out;
    // 49 is the code of '1': a digit cannot start an identifier, and the error quotes its column
    // 1.
    EXPECT_EQ(takeMessage(reader.parseId(out, nullptr, 0, 0)),
              "Invalid character '49' encountered (file '" + path + "', line 1, pos 1).");
    load("  ;");
    EXPECT_EQ(takeMessage(reader.parseId(out, nullptr, 0, 0)), at("Premature end of file", 1, 3));
    load("");
    // An empty text quotes column 0, as no character was read yet.
    EXPECT_EQ(takeMessage(reader.parseId(out, nullptr, 0, 0)), at("Premature end of file", 1, 0));
}

TEST_F(CTextReaderTest, ParseStr) {
    struct Case {
        const char* name;
        std::string text;
        bool allowUnquoted;
        std::string expected;
        std::int32_t nextRaw;
    };
    // Quoted pieces separated by blanks, line ends or comments join into one string, and the first
    // piece's quote mark fixes which one later pieces must use: "'a' \"b\"" gives "a" and leaves
    // the double quote unread. Inside quotes comments are not recognised but escapes are.
    const std::vector<Case> cases = {
        {"two pieces", "\"ab\" \"cd\" x", false, "abcd", 'x'},
        {"pieces over lines", "\"ab\"\n  \"cd\"", false, "abcd", 0},
        {"apostrophe pieces", "'a\"b' 'c'", false, "a\"bc", 0},
        {"apostrophe fixes the quote", "'a' \"b\"", false, "a", '"'},
        {"escaped quote inside", "\"a\\\"b\"", false, "a\"b", 0},
        {"no comments inside", "\"a//b/*\"", false, "a//b/*", 0},
        {"comment between pieces", "\"a\" /* x */ \"b\"", false, "ab", 0},
        {"escapes inside, a line feed among them", "\"\\u00e9\\n\"", false, "\xE9\n", 0},
        {"bare word", "word-1_x;", true, "word-1_x", ';'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.text);
        CString out;
        ASSERT_EQ(reader.parseStr(out, nullptr, c.allowUnquoted), nullptr);
        EXPECT_EQ(narrowOf(out), c.expected);
        EXPECT_EQ(reader.readRawChar(), c.nextRaw);
        // Comment recognition is on again after the string, though it was off inside the quotes.
        EXPECT_FALSE(reader.getNoComments());
    }
}

TEST_F(CTextReaderTest, ParseStrWideAndStart) {
    load("  \"x\xE2\x82\xAC\"");
    CString out;
    CTextPos start;
    ASSERT_EQ(reader.parseStr(out, &start, false), nullptr);
    // The three UTF-8 bytes after 'x' decode into a single character, so the string holds 2.
    ASSERT_EQ(out.length(), 2);
    EXPECT_EQ(out.charAt(1), char32_t(0x20AC));
    EXPECT_EQ(start.line, 1u);
    EXPECT_EQ(start.column, 3u);
}

TEST_F(CTextReaderTest, ParseStrErrors) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;
        int line;
        int column;
    };
    // A line feed inside quotes is reported at its own column 4; an end inside quotes at the
    // column of the last character, 3.
    const std::vector<Case> cases = {
        {"no quote", "word", "String's starting quote expected", 1, 1},
        {"line feed inside", "\"ab\ncd\"", "Unfinished line when reading string", 1, 4},
        {"end inside", "\"ab", "Premature end of file when reading string", 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.text);
        CString out;
        EXPECT_EQ(takeMessage(reader.parseStr(out, nullptr, false)), at(c.message, c.line, c.column));
    }
}

TEST_F(CTextReaderTest, ReadWord) {
    load("  ab-c_1 x");
    CString out;
    CTextPos start;
    ASSERT_EQ(reader.readWord(out, &start), nullptr);
    EXPECT_EQ(narrowOf(out), "ab-c_1");
    // The second call starts at the blank, so the word is empty and the blank is left unread.
    ASSERT_EQ(reader.readWord(out, nullptr), nullptr);  // a blank ends an empty word
    EXPECT_EQ(narrowOf(out), "");
    EXPECT_EQ(reader.readRawChar(), ' ');
    EXPECT_EQ(reader.readRawChar(), 'x');
}

// A directive handler of a derived reader sees the rest of the line.
class DirectiveReader : public CTextReader {
public:
    std::string seen;
    // Called after "//$"; reads raw characters to the end of the line, so the slashes in "/x/"
    // arrive as text and are not taken as a comment.
    CError* onDirective() override {
        for (;;) {
            const std::int32_t c = readRawChar();
            if (c == 0 || c == 10) return nullptr;
            seen.push_back(char(c));
        }
    }
};

TEST_F(CTextReaderTest, DirectiveHandlerRunsWithoutComments) {
    filetest::writeFile(dir.file("d.txt"), "//$ include /x/\nk");
    CFileReader f;
    ASSERT_EQ(f.open(dir.file("d.txt").c_str(), false), nullptr);
    DirectiveReader r;
    ASSERT_EQ(r.open(f, false, CTextReader::kEncodingUtf8), nullptr);
    std::uint32_t c = 0;
    ASSERT_EQ(r.readChar(c), nullptr);
    // The directive line and its line feed were consumed by the handler, so the first character
    // readChar returns is 'k'.
    EXPECT_EQ(c, 'k');
    EXPECT_EQ(r.seen, " include /x/");
}

}  // namespace
