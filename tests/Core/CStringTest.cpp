/*
 * Unit tests for CString pin down its storage policy and its text operations. Strings of up to 26
 * narrow or 5 wide characters live inline. Longer ones get a heap block whose capacity, counted in
 * bytes including the terminator, is exact when the string is built or copied and grows with a
 * margin when it is appended to. The other groups check that comparison, search, concatenation,
 * replacement, substring, trimming, lower-casing and splitting treat narrow and wide strings alike
 * by code point, mostly by running each case in every width pairing built by make.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CMemPool.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"
#include "StreamTestSupport.h"

using streamtest::codes;

namespace {

// A string of the given code points, stored narrow or wide (narrow code
// points must be below 256).
CString make(const std::u32string& codes, bool wide) {
    // The wide constructor takes a null-terminated char32_t text; the narrow path passes an
    // explicit byte count and keeps only each code point's low byte.
    if (wide) return CString(codes.c_str());
    std::string bytes;
    for (char32_t c : codes) bytes.push_back(static_cast<char>(c));
    return CString(bytes.data(), static_cast<int>(bytes.size()));
}

// Checks contents, width and the terminator of the string's width.
void expectString(const CString& s, const std::u32string& expected, bool wide) {
    EXPECT_EQ(codes(s), expected);
    EXPECT_EQ(s.isWide(), wide);
    // charAt at length() reads the terminator, so every check also proves that the operation left
    // one in place, in the string's own width.
    EXPECT_EQ(s.charAt(s.length()), U'\0');
}

const char* widthName(bool wide) { return wide ? "wide" : "narrow"; }

}  // namespace

// ---- Storage: inline limits, exact sizes, growth ----

TEST(CStringStorage, LayoutAndInlineLimits) {
    // The inline checks below show the room that 48 bytes leave: 26 narrow characters plus
    // terminator (27 bytes) fit, but 6 wide characters plus terminator (28 bytes) do not.
    EXPECT_EQ(sizeof(CString), 48u);

    const CString empty;
    EXPECT_TRUE(empty.isInline());
    EXPECT_FALSE(empty.isWide());
    EXPECT_EQ(empty.length(), 0);

    const CString n26(std::string(26, 'x').c_str());
    EXPECT_TRUE(n26.isInline());
    const CString n27(std::string(27, 'x').c_str());
    ASSERT_FALSE(n27.isInline());
    // 27 characters plus the terminator need 28 bytes, the exact capacity; memBlockSize reports
    // the underlying block rounded up to 32.
    EXPECT_EQ(n27.capacity(), 28u);
    EXPECT_EQ(memBlockSize(n27.narrowData()), 32u);

    const CString w5(U"abcde");
    EXPECT_TRUE(w5.isInline());
    EXPECT_TRUE(w5.isWide());
    const CString w6(U"abcdef");
    EXPECT_FALSE(w6.isInline());
    // Capacity counts bytes: 6 wide characters plus the terminator are 7 × 4 = 28.
    EXPECT_EQ(w6.capacity(), 28u);
}

TEST(CStringStorage, WidenMovesToExactBlock) {
    CString five("abcde");
    // Five wide characters plus the terminator are 24 bytes, still within the inline room, so
    // widening keeps the string inline.
    five.widen(5);
    EXPECT_TRUE(five.isInline());
    expectString(five, U"abcde", true);

    CString six("abcd\xE9\xFF");
    // Widening reads the narrow bytes as code points 0 to 255, so 0xE9 and 0xFF become U+00E9 and
    // U+00FF; at 28 bytes the result gets a block of exactly that size.
    six.widen(6);
    ASSERT_FALSE(six.isInline());
    EXPECT_EQ(six.capacity(), 28u);
    expectString(six, U"abcd\u00E9\u00FF", true);

    // A block that is large enough stays where it is.
    CString big(std::string(40, 'q').c_str());
    // Shrinking to 5 characters keeps the 41-byte block, and the 24 bytes that five wide
    // characters need fit inside it.
    big.resize(5, true);
    const char* before = big.narrowData();
    big.widen(5);
    EXPECT_EQ(big.narrowData(), before);
    EXPECT_EQ(big.capacity(), 41u);
    expectString(big, U"qqqqq", true);
}

TEST(CStringStorage, GrowthMargins) {
    // Narrow: 28-byte block, one more character: 29 + 28/4 + 8.
    CString narrow(std::string(27, 'n').c_str());
    narrow.appendChar('!');
    EXPECT_EQ(narrow.capacity(), 44u);
    // The 44-byte capacity lives in a block rounded up to 48.
    EXPECT_EQ(memBlockSize(narrow.narrowData()), 48u);
    expectString(narrow, std::u32string(27, U'n') + U"!", false);

    // Wide: 28-byte block, one more character: 32 + (28/4 rounded to 4) + 32.
    CString wide(U"abcdef");
    wide.appendChar('g');
    EXPECT_EQ(wide.capacity(), 68u);
    EXPECT_EQ(memBlockSize(wide.wideData()), 80u);
    expectString(wide, U"abcdefg", true);

    // Within the capacity nothing moves.
    const char* block = narrow.narrowData();
    // 15 more characters bring the length to 43, which with the terminator fills the 44 bytes
    // exactly, so the block does not move.
    for (int i = 0; i < 15; ++i) narrow.appendChar('x');
    EXPECT_EQ(narrow.length(), 43);
    EXPECT_EQ(narrow.narrowData(), block);
    EXPECT_EQ(narrow.capacity(), 44u);
    narrow.appendChar('y');  // need 45: 45 + 11 + 8
    // The margin is a quarter of the old capacity, 44 / 4 = 11, so 45 + 11 + 8 = 64.
    EXPECT_EQ(narrow.capacity(), 64u);

    // Inline growing past the limit takes exactly the need, then grows.
    CString s("abc");
    // From inline, resizing to 27 characters allocates exactly 28 bytes with no margin; only the
    // first three characters are defined afterwards, so only they are checked.
    s.resize(27, true);
    EXPECT_EQ(s.capacity(), 28u);
    EXPECT_EQ(codes(s).substr(0, 3), U"abc");
}

TEST(CStringStorage, BlockIsKeptAndCopiesAreExact) {
    CString s(std::string(40, 'z').c_str());
    const char* block = s.narrowData();
    // Shrinking a heap string keeps its block and capacity instead of moving back inline.
    s.resize(3, true);
    EXPECT_FALSE(s.isInline());
    EXPECT_EQ(s.narrowData(), block);
    EXPECT_EQ(s.capacity(), 41u);
    expectString(s, U"zzz", false);

    const CString copy(s);  // exact: 4 bytes fit inline
    EXPECT_TRUE(copy.isInline());
    expectString(copy, U"zzz", false);

    s.resize(30, true);
    // A copy allocates exactly 30 + 1 bytes, not the source's 41.
    const CString longCopy(s);
    EXPECT_EQ(longCopy.capacity(), 31u);

    CString wide(U"0123456789");
    wide.appendChar('x');
    const CString wideCopy(wide);
    // The source grew with a margin on appendChar, yet its copy holds exactly 12 wide units × 4 =
    // 48 bytes.
    EXPECT_EQ(wideCopy.capacity(), 48u);
    expectString(wideCopy, U"0123456789x", true);
}

TEST(CStringStorage, AssignmentTakesWidthAndContents) {
    CString target(std::string(30, 'a').c_str());
    const char* block = target.narrowData();

    // The wide text needs 3 × 4 = 12 bytes, well within the 31-byte block, so the target widens in
    // place.
    target = CString(U"\u20AC1");
    expectString(target, U"\u20AC1", true);
    EXPECT_EQ(target.narrowData(), block);  // the block is kept

    // Assignment narrows the target again when the source is narrow.
    target = CString("xy");
    expectString(target, U"xy", false);

    target = CString(U"ab");
    // A char text is assigned as narrow even over a wide target.
    target = "plain";
    expectString(target, U"plain", false);

    const auto& sameTarget = target;
    target = sameTarget;  // self-assignment changes nothing
    expectString(target, U"plain", false);

    CString inlineTarget;
    // An inline target that receives a long string gets an exact 51-byte block.
    inlineTarget = CString(std::string(50, 'b').c_str());
    EXPECT_EQ(inlineTarget.capacity(), 51u);
    expectString(inlineTarget, std::u32string(50, U'b'), false);

    // Assigning a text that lies in the string's own storage.
    CString own("hello world, long enough for a block");
    // The source pointer lies inside own's block, so the assignment has to read it before it
    // releases or overwrites that storage.
    own = own.cText() + 6;
    expectString(own, U"world, long enough for a block", false);
    CString shortOwn("abcdef");
    // The same case with inline storage, where source and destination overlap inside the object.
    shortOwn = shortOwn.cText() + 2;
    expectString(shortOwn, U"cdef", false);
}

TEST(CStringStorage, ToNarrowKeepsLowBits) {
    CString wide(U"A\u00E9\u0141z");
    CString narrow;
    // toNarrow writes into its first argument, keeps only each code point's low byte and leaves
    // the source wide and unchanged.
    CString::toNarrow(narrow, wide);
    expectString(narrow, U"A\u00E9\u0041z", false);  // 0x141 keeps 0x41
    expectString(wide, U"A\u00E9\u0141z", true);
}

TEST(CStringStorage, EmptyString) {
    // The shared static empty string is narrow and inline, with an empty C text.
    EXPECT_EQ(CString::emptyString.length(), 0);
    EXPECT_FALSE(CString::emptyString.isWide());
    EXPECT_TRUE(CString::emptyString.isInline());
    EXPECT_STREQ(CString::emptyString.cText(), "");
}

// ---- Comparison ----

TEST(CStringCompare, ByCodePointAcrossWidths) {
    struct Case {
        std::u32string a, b;
        int sign;
    };
    const Case cases[] = {
        {U"abc", U"abc", 0},
        {U"ab", U"abc", -1},
        {U"abc", U"ab", 1},
        {U"", U"", 0},
        {U"", U"a", -1},
        {U"abd", U"abc", 1},
        {U"a\u00E9", U"az", 1},  // bytes compare unsigned
        {U"\u00E9x", U"\u00E9y", -1},
    };
    for (const Case& c : cases) {
        // Bit 0 picks the width of a and bit 1 the width of b, which covers all four pairings.
        for (int widths = 0; widths < 4; ++widths) {
            const bool wa = widths & 1, wb = widths & 2;
            const CString a = make(c.a, wa), b = make(c.b, wb);
            const int r = CString::compare(a, b);
            // compare only promises a sign, so its result is reduced to -1, 0 or 1.
            const int sign = r < 0 ? -1 : (r > 0 ? 1 : 0);
            EXPECT_EQ(sign, c.sign) << widthName(wa) << " vs " << widthName(wb) << " case "
                                    << std::string(c.a.begin(), c.a.end()).size();
            // operator== and operator< must agree with compare.
            EXPECT_EQ(a == b, c.sign == 0);
            EXPECT_EQ(a < b, c.sign < 0);
        }
    }
    // A narrow 233 orders before a wide 256.
    EXPECT_LT(CString::compare(make(U"\u00E9", false), CString(U"\u0100")), 0);
    EXPECT_GT(CString::compare(CString(U"\u0100"), make(U"\u00E9", false)), 0);
    EXPECT_LT(CString::compare(CString(U"\u0100"), CString(U"\u0101")), 0);
}

TEST(CStringCompare, EqualsText) {
    // equals compares with a narrow text by code point, so a wide U+00E9 equals the byte 0xE9
    // while U+01E9 does not.
    EXPECT_TRUE(CString("abc").equals("abc"));
    EXPECT_TRUE(CString(U"abc").equals("abc"));
    EXPECT_FALSE(CString(U"abc").equals("ab"));
    EXPECT_FALSE(CString(U"ab").equals("abc"));
    EXPECT_TRUE(CString(U"\u00E9").equals("\xE9"));
    EXPECT_FALSE(CString(U"\u01E9").equals("\xE9"));
    EXPECT_TRUE(CString().equals(""));
    EXPECT_TRUE(CString("x") != "y");
    EXPECT_FALSE(CString(U"x") != "x");
    EXPECT_TRUE("x" == CString(U"x"));
}

// ---- Concatenation ----

TEST(CStringAppend, AllWidthCombinations) {
    struct Case {
        bool wideThis, wideOther;
        std::u32string a, b;
        bool wideResult;
    };
    const Case cases[] = {
        {false, false, U"ab", U"c\u00E9", false},
        {false, true, U"ab\u00FF", U"\u0100d", true},
        {true, false, U"\u0100", U"x\u00E9", true},
        {true, true, U"\u0100", U"\u0200", true},
        {false, false, std::u32string(20, U'a'), std::u32string(20, U'b'), false},
        {false, true, std::u32string(20, U'a'), U"\u4E00", true},
        {true, false, U"\u4E00", std::u32string(30, U'c'), true},
    };
    // Narrow plus wide gives a wide result and wide plus narrow stays wide; 20 + 20 narrow
    // characters exceed the inline room and force a block.
    for (const Case& c : cases) {
        CString s = make(c.a, c.wideThis);
        s.append(make(c.b, c.wideOther));
        SCOPED_TRACE(std::string(widthName(c.wideThis)) + " + " + widthName(c.wideOther));
        expectString(s, c.a + c.b, c.wideResult);
    }
}

TEST(CStringAppend, SelfAppendDoubles) {
    for (bool wide : {false, true}) {
        for (int n : {3, 20}) {
            std::u32string text;
            for (int i = 0; i < n; ++i) text.push_back(U'a' + i);
            CString s = make(text, wide);
            // The source grows during the call, yet the result holds exactly two copies; for n =
            // 20, and for wide strings, the doubled text no longer fits inline, so the storage
            // moves mid-call.
            s.append(s);
            expectString(s, text + text, wide);
            s += s;
            expectString(s, text + text + text + text, wide);
        }
    }
}

TEST(CStringAppend, TextsAndCharacters) {
    const CString wide(U"\u0100");
    // operator+ with a narrow text keeps the string's width and reads the bytes as code points 0
    // to 255.
    expectString(wide + "\xE9z", U"\u0100\u00E9z", true);
    expectString(CString("ab") + "cd", U"abcd", false);
    expectString("pre" + wide, U"pre\u0100", true);
    expectString("pre" + CString("x"), U"prex", false);
    expectString(CString("a") + CString(U"\u0300"), U"a\u0300", true);

    CString s(U"w");
    // appendChar stores the byte as code point 0xE9 in a wide string, not as a negative char
    // value.
    s.appendChar('\xE9');
    expectString(s, U"w\u00E9", true);
    CString n;
    n.appendChar('\xFF');
    expectString(n, U"\u00FF", false);

    // Appending the string's own text.
    CString own(std::string(27, 'o').c_str());
    // cText() + 20 points at the last 7 characters of own's block; 27 + 7 = 34 exceeds the 28-byte
    // capacity, so the block is replaced while its text is still being read.
    own.append(own.cText() + 20);
    expectString(own, std::u32string(34, U'o'), false);
}

// ---- Substring, search, replace ----

TEST(CStringSubstring, Ranges) {
    struct Case {
        int start, count;
        std::u32string expected;
    };
    const Case cases[] = {
        {0, -1, U"h\u00E9llo"}, {2, -1, U"llo"}, {1, 2, U"\u00E9l"}, {3, 10, U"lo"},
        {5, -1, U""},           {2, 0, U""},     {0, 5, U"h\u00E9llo"},
    };
    // A count of -1 means up to the end, larger counts are clipped, and a start equal to the
    // length gives an empty result; {3, 10} on five characters yields the last two.
    for (bool wide : {false, true}) {
        const CString source = make(U"h\u00E9llo", wide);
        for (const Case& c : cases) {
            // The result replaces r's previous contents rather than appending to them.
            CString r("previous contents");
            CString::substring(r, source, c.start, c.count);
            SCOPED_TRACE(testing::Message() << widthName(wide) << " " << c.start << "," << c.count);
            // An empty result is narrow even from a wide source.
            expectString(r, c.expected, wide && !c.expected.empty());
        }
    }
    CString self("abcdef");
    // Source and result may be the same string.
    CString::substring(self, self, 2, 3);
    expectString(self, U"cde", false);
    // The member form returns a new string; 27 narrow characters need a block.
    expectString(CString(std::string(40, 'x').c_str()).substring(10, 27), std::u32string(27, U'x'), false);
}

TEST(CStringSearch, FindAndFindLast) {
    struct Case {
        std::u32string hay, needle;
        int start;
        int first, last;  // find from start; findLast from start
    };
    const Case cases[] = {
        {U"abcabc", U"bc", 0, 1, -1},  {U"abcabc", U"bc", 2, 4, 1},   {U"abcabc", U"bc", -1, 1, 4},
        {U"abca", U"a", -1, 0, 3},     {U"abca", U"a", 3, 3, 3},      {U"abc", U"", 0, -1, -1},
        {U"abc", U"c", 3, -1, 2},      {U"abc", U"abcd", 0, -1, -1},  {U"x\u00E9y\u00E9", U"\u00E9", 2, 3, 1},
        {U"aaa", U"aa", 0, 0, 0},      {U"aaa", U"aa", -1, 0, 1},     {U"abc", U"x", 0, -1, -1},
    };
    // A start of -1 stands for the default: find gets 0 and findLast searches from the end.
    // findLast returns the last match that starts at or before start, so "bc" in "abcabc" from 2
    // gives 1. An empty needle gives -1, and "aa" in "aaa" gives 0 forwards and 1 from the end.
    for (const Case& c : cases) {
        for (int widths = 0; widths < 4; ++widths) {
            const bool wh = widths & 1, wn = widths & 2;
            const CString hay = make(c.hay, wh), needle = make(c.needle, wn);
            SCOPED_TRACE(testing::Message() << widthName(wh) << "/" << widthName(wn) << " start " << c.start
                                            << " len " << c.hay.size());
            EXPECT_EQ(hay.find(needle, c.start < 0 ? 0 : c.start), c.first);
            EXPECT_EQ(hay.findLast(needle, c.start), c.last);
        }
    }
    // Wide characters are never found in a narrow string and vice versa.
    EXPECT_EQ(CString("a\xE9").find(CString(U"\u01E9")), -1);
    EXPECT_EQ(CString(U"a\u01E9").find("\xE9"), -1);
    EXPECT_EQ(CString(U"a\u00E9b").find("\xE9" "b"), 1);
    EXPECT_EQ(CString(U"a\u00E9b").findLast("a"), 0);
    // findChar looks for a single code point; one above 255 cannot occur in a narrow string.
    EXPECT_EQ(CString("a,b").findChar(U','), 1);
    EXPECT_EQ(CString("a\xE9").findChar(U'\u01E9'), -1);
    EXPECT_EQ(CString(U"a\u01E9").findChar(U'\u01E9'), 1);
}

TEST(CStringReplace, ReplaceRanges) {
    struct Case {
        int start, count;
        std::u32string with, expected;
    };
    const Case cases[] = {
        {1, 2, U"XY", U"aXYd"}, {0, 0, U"<", U"<abcd"}, {4, 0, U">", U"abcd>"},  {9, 3, U"!", U"abcd!"},
        {1, 9, U"", U"a"},      {2, 1, U"", U"abd"},    {0, 4, U"\u0100", U"\u0100"},
    };
    // Start and count are clipped to the string: {9, 3} appends at the end and {1, 9} removes
    // everything after the first character.
    for (int widths = 0; widths < 4; ++widths) {
        const bool wt = widths & 1, ww = widths & 2;
        for (const Case& c : cases) {
            // A replacement that holds U+0100 is always built wide, because make would cut it to
            // one byte.
            const bool withWide = ww || c.with.find(U'\u0100') != std::u32string::npos;
            CString s = make(U"abcd", wt);
            s.replace(c.start, c.count, make(c.with, withWide));
            SCOPED_TRACE(testing::Message() << widthName(wt) << "/" << widthName(withWide) << " " << c.start);
            // The result is wide if either operand is.
            expectString(s, c.expected, wt || withWide);
        }
    }
    CString text(U"abcd");
    // The narrow text is widened byte by byte when it replaces part of a wide string.
    text.replace(1, 1, "\xE9\xE9");
    expectString(text, U"a\u00E9\u00E9cd", true);

    CString self("abc");
    // Replacing one character with the string itself: "a" + "abc" + "c" = "aabcc".
    self.replace(1, 1, self);
    expectString(self, U"aabcc", false);
}

TEST(CStringReplace, ReplaceAllAndChar) {
    struct Case {
        const char* source;
        const char* from;
        const char* to;
        const char* expected;
    };
    const Case cases[] = {
        {"aXa", "a", "aa", "aaXaa"},    {"aaa", "aa", "b", "ba"},       {"abc", "", "x", "abc"},
        {"a.b.c", ".", "", "abc"},      {"", "a", "b", ""},             {"xyz", "q", "r", "xyz"},
        {"%1 and %1", "%1", "v", "v and v"},
    };
    // Matches are replaced left to right without rescanning the inserted text, so "aa" does not
    // grow again and "aaa" with "aa" gives "ba"; an empty pattern changes nothing.
    for (bool wide : {false, true}) {
        for (const Case& c : cases) {
            // Each char becomes one code point, so the narrow and wide copies hold the same ASCII
            // source.
            CString s = make(std::u32string(c.source, c.source + std::strlen(c.source)), wide);
            s.replaceAll(c.from, c.to);
            const std::string e = c.expected;
            expectString(s, std::u32string(e.begin(), e.end()), wide);
        }
    }
    CString r;
    // replaceChar writes into r; from a wide source every other character, U+0100 included, is
    // kept.
    CString::replaceChar(r, CString(U"\\a\\b\u0100"), '\\', '/');
    expectString(r, U"/a/b\u0100", true);
    // Called again with a narrow source, r becomes narrow.
    CString::replaceChar(r, CString("x\xE9x"), '\xE9', 'e');
    expectString(r, U"xex", false);
}

// ---- Derived strings ----

TEST(CStringDerived, TrimmedAndLower) {
    struct Case {
        std::u32string source, expected;
    };
    const Case cases[] = {
        {U"\t x y\r\n", U"x y"}, {U"   ", U""},      {U"", U""},      {U"\fx\f", U"\fx\f"},
        {U"x", U"x"},            {U" \u00A0 ", U"\u00A0"}, {U"\n\nab", U"ab"},
    };
    // Tab, blank, CR and LF are trimmed in these cases, while form feed and U+00A0 stay.
    for (bool wide : {false, true}) {
        for (const Case& c : cases) {
            CString r("old");
            CString::trimmed(r, make(c.source, wide));
            expectString(r, c.expected, wide && !c.expected.empty());
        }
    }
    CString self(U" s ");
    // trimmed works in place when the result and the source are the same string.
    CString::trimmed(self, self);
    expectString(self, U"s", true);

    // toLower changes only A to Z here; U+00C0 and U+0100 stay as they are, and the width is kept.
    expectString(make(U"\u00C0B", false).toLower(), U"\u00C0b", false);
    expectString(CString(U"AZ[@\u00C0\u0100Q").toLower(), U"az[@\u00C0\u0100q", true);
}

TEST(CStringDerived, Split) {
    struct Case {
        std::u32string source;
        bool skipEmpty;
        std::vector<std::u32string> pieces;
    };
    const Case cases[] = {
        {U"a,,b", false, {U"a", U"", U"b"}},
        {U"a,,b", true, {U"a", U"b"}},
        {U"", false, {}},
        {U",a", false, {U"", U"a"}},
        {U",a", true, {U"a"}},
        {U"a,", false, {U"a", U""}},
        {U"a,", true, {U"a"}},
        {U",", false, {U"", U""}},
        {U"abc", false, {U"abc"}},
        {U"a,\u00E9b,c", false, {U"a", U"\u00E9b", U"c"}},
    };
    // With a last argument of false, split appends, so "kept" stays first. Empty pieces appear
    // only when skipEmpty is false, and an empty source yields no piece.
    for (bool wide : {false, true}) {
        for (const Case& c : cases) {
            CStringArray array;
            array.addCopy("kept");
            CString::split(make(c.source, wide), array, U',', c.skipEmpty, false);
            ASSERT_EQ(array.count(), int(c.pieces.size()) + 1);
            EXPECT_TRUE(array[0].equals("kept"));
            for (size_t i = 0; i < c.pieces.size(); ++i)
                expectString(array[int(i) + 1], c.pieces[i], wide && !c.pieces[i].empty());
        }
    }
    CStringArray array;
    array.addCopy("gone");
    // With true the array is cleared first, so "gone" disappears and only x and y remain.
    CString::split(CString("x y"), array, U' ', false, true);
    ASSERT_EQ(array.count(), 2);
    EXPECT_TRUE(array[0].equals("x"));
    // A separator above 255 is never found in a narrow string.
    CString::split(CString("a\x01" "b"), array, U'\u0101', false, true);
    ASSERT_EQ(array.count(), 1);
    // In a wide string the same separator does split.
    CString::split(CString(U"a\u0101b"), array, U'\u0101', false, true);
    ASSERT_EQ(array.count(), 2);
}
