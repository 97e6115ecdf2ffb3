/*
 * Tests CString's conversions: integers and fixed-point values to text, text to int, double and
 * bool, and UTF-8 encoding and decoding. Parsing cases mostly run on both the narrow and the wide
 * form of the same ASCII text, through bothWidths or toU32, since the string has narrow and wide
 * storage and each must give the same answer. Other checks cover where a result is stored, inline
 * or in an exact pool block, and whether it comes out narrow or wide. UTF-8 decoding is tested on
 * zero-ended and on counted input, with ill-formed bytes, and by round trips through toUtf8.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CString.h"
#include "StreamTestSupport.h"

using streamtest::codes;

namespace {

// Widens each byte on its own, so it gives the right characters only for ASCII input.
std::u32string toU32(const char* ascii) { return std::u32string(ascii, ascii + std::strlen(ascii)); }

// The same ASCII text as a narrow and as a wide string.
std::vector<CString> bothWidths(const char* ascii) {
    const std::u32string wide = toU32(ascii);
    return {CString(ascii), CString(wide.c_str())};
}

// b.size() includes the terminating zero that toUtf8 writes, as Encode's expected bytes show.
std::vector<std::uint8_t> bytesOf(const CByteBuffer& b) { return std::vector<std::uint8_t>(b.data(), b.data() + b.size()); }

}  // namespace

// ---- Numbers to text ----

TEST(CStringConvert, FromInt) {
    struct Case {
        std::int64_t value;
        int minDigits, radix;
        const char* expected;
    };
    // The sign counts toward minDigits, so -5 with 3 gives "-05"; negative numbers print as a sign
    // and magnitude, so INT_MIN in hex is "-80000000", not two's complement.
    const Case cases[] = {
        {0, 0, 10, "0"},
        {-5, 3, 10, "-05"},
        {5, 3, 10, "005"},
        {255, 0, 16, "FF"},
        {-255, 4, 16, "-0FF"},
        {35, 0, 36, "Z"},
        {5, 0, 2, "101"},
        {123, 2, 10, "123"},
        {INT_MIN, 0, 10, "-2147483648"},
        {INT_MAX, 0, 10, "2147483647"},
        {INT_MIN, 0, 16, "-80000000"},
        {-1, 0, 10, "-1"},
    };
    for (const Case& c : cases) {
        // Each value is cut to 32 bits for fromInt and passed whole to fromInt64; every row fits
        // in 32 bits, so both must give the same text.
        const CString s = CString::fromInt(static_cast<std::int32_t>(c.value), c.minDigits, c.radix);
        EXPECT_STREQ(s.cText(), c.expected) << c.value << " radix " << c.radix;
        EXPECT_FALSE(s.isWide());
        EXPECT_STREQ(CString::fromInt64(c.value, c.minDigits, c.radix).cText(), c.expected);
    }
    EXPECT_STREQ(CString::fromInt64(INT64_MIN).cText(), "-9223372036854775808");
    EXPECT_STREQ(CString::fromInt64(INT64_MAX).cText(), "9223372036854775807");
    const CString binary = CString::fromInt64(INT64_MIN, 0, 2);
    // INT64_MIN in base 2 is a sign and 64 digits, 65 characters; capacity 66 adds the terminator.
    EXPECT_EQ(binary.length(), 65);
    EXPECT_EQ(binary.capacity(), 66u);

    // The width is capped at 129 characters, sign included.
    EXPECT_EQ(CString::fromInt(7, 500).length(), 129);
    const CString negative = CString::fromInt(-7, 500);
    EXPECT_EQ(negative.length(), 129);
    // The sign stays first and the digit last, so the padding zeros of -7 fill positions 1 to 127.
    EXPECT_EQ(negative.charAt(0), U'-');
    EXPECT_EQ(negative.charAt(128), U'7');

    // Inline up to 26 characters, else an exact pool block.
    EXPECT_TRUE(CString::fromInt(1, 26).isInline());
    const CString wide = CString::fromInt(1, 27);
    EXPECT_FALSE(wide.isInline());
    // 27 characters and a terminator need exactly 28.
    EXPECT_EQ(wide.capacity(), 28u);
}

TEST(CStringConvert, FromFixedPoint) {
    struct Case {
        std::int64_t value;
        std::uint32_t digits;
        const char* expected;
    };
    // The last digits digits of the value go after the point and zeros are padded in front: 5 with
    // 3 becomes 0.005, while 100 with 2 keeps its zeros as 1.00.
    const Case cases[] = {
        {12345, 2, "123.45"},
        {45, 2, "0.45"},
        {5, 3, "0.005"},
        {-5, 3, "-0.005"},
        {0, 2, "0.00"},
        {-12, 1, "-1.2"},
        {100, 2, "1.00"},
        {-100, 4, "-0.0100"},
        {INT64_MIN, 2, "-92233720368547758.08"},
        {INT64_MAX, 4, "922337203685477.5807"},
    };
    for (const Case& c : cases) {
        const CString s = CString::fromFixedPoint(c.value, c.digits);
        EXPECT_STREQ(s.cText(), c.expected) << c.value;
        EXPECT_FALSE(s.isWide());
    }
    // With 132 fraction digits, all 19 digits of INT64_MIN fall after the point: "-0.", then 113
    // zeros at indices 3 to 115, then the digits from index 116.
    const CString longest = CString::fromFixedPoint(INT64_MIN, 132);
    EXPECT_EQ(longest.length(), 135);  // "-0." and 132 digits
    EXPECT_EQ(CString::compare(longest.substring(0, 3), CString("-0.")), 0);
    EXPECT_STREQ(longest.substring(116).cText(), "9223372036854775808");
}

// ---- Text to numbers ----

TEST(CStringConvert, ToInt) {
    struct Case {
        const char* text;
        std::int32_t value;
        bool ok;
    };
    const std::int32_t def = -777;
    // 0x, 0X, # and $ select hex, while a leading 0 stays decimal, so 012 is 12. Overflow wraps
    // modulo 2^32 and still counts as ok: 4294967297 gives 1 and 0xffffffff gives -1. Only one
    // leading minus is allowed; a plus sign, spaces, junk or a prefix with no digits fail and give
    // the default.
    const Case cases[] = {
        {"0x1F", 31, true},    {"0X1f", 31, true},       {"#1f", 31, true},          {"$1F", 31, true},
        {"-0x10", -16, true},  {"012", 12, true},        {"0", 0, true},             {"-0", 0, true},
        {"00", 0, true},       {"42", 42, true},         {"-42", -42, true},         {"2147483647", INT_MAX, true},
        {"-2147483648", INT_MIN, true},                  {"4294967297", 1, true},    {"0xffffffff", -1, true},
        {"#", def, false},     {"", def, false},         {"-", def, false},          {"0x", def, false},
        {"+5", def, false},    {"12a", def, false},      {" 5", def, false},         {"5 ", def, false},
        {"0x1g", def, false},  {"1.5", def, false},      {"--1", def, false},        {"0-1", def, false},
        {"$-1", def, false},   {"0xx1", def, false},
    };
    for (const Case& c : cases) {
        for (const CString& s : bothWidths(c.text)) {
            // ok starts opposite to the expected result, so a pass proves toInt wrote it.
            bool ok = !c.ok;
            EXPECT_EQ(s.toInt(def, &ok), c.value) << "'" << c.text << "' " << (s.isWide() ? "wide" : "narrow");
            EXPECT_EQ(ok, c.ok) << "'" << c.text << "'";
            EXPECT_EQ(s.toInt(def), c.value);  // a null ok pointer is allowed
        }
    }
    // A wide character that only matches in its low byte is not a digit.
    EXPECT_EQ(CString(U"1\u0132").toInt(9), 9);
}

TEST(CStringConvert, ParseDouble) {
    struct Case {
        const char* text;
        double value;
        bool ok;
    };
    // Comma and point both act as the decimal point, and a leading plus is allowed. On failure the
    // returned value depends on where the text breaks, as the rows show: 1.5x gives 1.0, 1e5x
    // gives 100000, 5. gives 5. A trailing point, an exponent with no digits, or a second
    // separator fails.
    const Case cases[] = {
        {"1,5", 1.5, true},      {"1.5", 1.5, true},         {".5", 0.5, true},        {"5.", 5.0, false},
        {"1.5x", 1.0, false},    {"1e3", 1000.0, true},      {"1.25e-2", 0.0125, true}, {"1e", 1.0, false},
        {"1e5x", 100000.0, false}, {"e5", 0.0, false},       {"+3", 3.0, true},        {"-2.5", -2.5, true},
        {"", 0.0, false},        {"+", 0.0, false},          {"12", 12.0, true},       {"1E+2", 100.0, true},
        {"2.5E1", 25.0, true},   {".e1", 0.0, false},        {"1.e1", 1.0, false},     {"1,25,", 1.0, false},
        {"-1e0", -1.0, true},    {"x", 0.0, false},          {"7e-", 7.0, false},      {"1e2.5", 100.0, false},
        {"0.000", 0.0, true},
    };
    for (const Case& c : cases) {
        const std::u32string wide = toU32(c.text);
        bool ok = !c.ok;
        // Each row runs through the narrow, the wide and the CString overloads.
        EXPECT_DOUBLE_EQ(parseDouble(c.text, &ok), c.value) << "'" << c.text << "'";
        EXPECT_EQ(ok, c.ok) << "'" << c.text << "'";
        ok = !c.ok;
        EXPECT_DOUBLE_EQ(parseDouble(wide.c_str(), &ok), c.value) << "'" << c.text << "' wide";
        EXPECT_EQ(ok, c.ok) << "'" << c.text << "' wide";
        EXPECT_DOUBLE_EQ(parseDouble(CString(wide.c_str())), c.value);
    }
    // Powers of ten are exact where a double can hold them, so short decimal
    // texts give the nearest double.
    struct Exact {
        const char* text;
        double value;
    };
    const Exact exact[] = {{"0.5", 0.5},     {"0.1", 0.1},       {"1e3", 1000.0}, {"1e-5", 1e-5},
                           {"2.5e4", 25000.0}, {"1e22", 1e22},    {"3e-22", 3e-22}, {"1e300", 1e300},
                           {"0,25", 0.25}};
    // EXPECT_EQ rather than EXPECT_DOUBLE_EQ, so the result must be the nearest double bit for
    // bit.
    for (const Exact& e : exact) EXPECT_EQ(parseDouble(e.text, nullptr), e.value) << e.text;

    // Exponents past a double's range saturate, whatever their digits: an
    // exponent that wrapped round a 32-bit counter once gave 5e0 for
    // 5e4294967296 and 1e-2147483648 for 1e2147483648.
    const double inf = std::numeric_limits<double>::infinity();
    // Zero stays zero under any exponent, and leading zeros do not make an exponent large:
    // 1e0000000000000000000003 is 1000.
    const Exact saturated[] = {
        {"5e4294967296", inf},   {"1e2147483648", inf},  {"1e2147483647", inf},  {"1e4294967295", inf},
        {"1e4294967297", inf},   {"2e8589934592", inf},  {"1e400", inf},         {"-3e4294967296", -inf},
        {"5e-4294967296", 0.0},  {"1e-2147483648", 0.0}, {"1e-4294967297", 0.0}, {"1e-400", 0.0},
        {"0e4294967296", 0.0},   {"0e99999999999999999999", 0.0},
        {"1e0000000000000000000003", 1000.0},  {"1e99999999999999999999999999999", inf},
    };
    for (const Exact& e : saturated) {
        bool good = false;
        EXPECT_EQ(parseDouble(e.text, &good), e.value) << e.text;
        // Saturation is not a failure: ok is true for both infinity and zero.
        EXPECT_TRUE(good) << e.text;
    }
    // An underflowed negative keeps its sign and gives -0.
    EXPECT_TRUE(std::signbit(parseDouble("-1e-4294967296", nullptr)));

    bool ok = true;
    // A lone minus fails yet returns -0.0; EXPECT_EQ counts that equal to 0.0, so signbit checks
    // the sign.
    const double minusZero = parseDouble("-", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(minusZero, 0.0);
    EXPECT_TRUE(std::signbit(minusZero));
    EXPECT_TRUE(std::signbit(parseDouble("-0", &ok)));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(std::signbit(parseDouble("0", nullptr)));
}

TEST(CStringConvert, ToBool) {
    struct Case {
        const char* text;
        bool value;
        bool ok;
    };
    // Only lowercase "true" and "false" are read as words; other text is parsed as a number, and
    // the rows fit a rule that a magnitude of at least 0.5 is true: 0.5 and -2 are true, 0.2 and
    // -0.49 false. Other cases, trailing spaces and junk fail and give the default.
    const Case cases[] = {
        {"true", true, true},   {"1", true, true},      {"false", false, true}, {"0", false, true},
        {"0.7", true, true},    {"-2", true, true},     {"0.2", false, true},   {"0.5", true, true},
        {"-0.49", false, true}, {"True", true, false},  {"yes", true, false},   {"", true, false},
        {"FALSE", true, false}, {"1x", true, false},    {"00", false, true},    {"true ", true, false},
    };
    for (const Case& c : cases) {
        for (const CString& s : bothWidths(c.text)) {
            bool ok = !c.ok;
            // Default true, so that a default result differs from "false" answers.
            EXPECT_EQ(s.toBool(true, &ok), c.value) << "'" << c.text << "'";
            EXPECT_EQ(ok, c.ok) << "'" << c.text << "'";
        }
    }
    // "maybe" fails, so the default false comes back.
    EXPECT_FALSE(CString("maybe").toBool(false));
}

// ---- UTF-8 ----

TEST(CStringUtf8, Encode) {
    struct Case {
        std::u32string text;
        bool wide;
        std::vector<std::uint8_t> bytes;  // without the terminating zero
    };
    // Surrogates and values above U+10FFFF are dropped without a replacement, so a lone 0xD800
    // encodes to no bytes. Narrow rows hold é as the single byte 0xE9, which must still encode to
    // the same two bytes as the wide form.
    const Case cases[] = {
        {U"abc", false, {'a', 'b', 'c'}},
        {U"\u00E9", false, {0xC3, 0xA9}},
        {U"\u00E9", true, {0xC3, 0xA9}},
        {U"\u007F\u0080", true, {0x7F, 0xC2, 0x80}},
        {U"\u07FF\u0800", true, {0xDF, 0xBF, 0xE0, 0xA0, 0x80}},
        {U"\u20AC", true, {0xE2, 0x82, 0xAC}},
        {U"\uFFFF", true, {0xEF, 0xBF, 0xBF}},
        {U"\U0001F600", true, {0xF0, 0x9F, 0x98, 0x80}},
        {U"\U0010FFFF", true, {0xF4, 0x8F, 0xBF, 0xBF}},
        {{0xD800}, true, {}},
        {{U'a', 0xDFFF, U'b', 0x110000, U'c'}, true, {'a', 'b', 'c'}},
        {U"", false, {}},
    };
    for (const Case& c : cases) {
        CString s;
        if (c.wide) s = CString(c.text.c_str());
        else for (char32_t ch : c.text) s.appendChar(static_cast<char>(ch));
        CByteBuffer buffer;
        s.toUtf8(buffer);
        std::vector<std::uint8_t> expected = c.bytes;
        expected.push_back(0);
        EXPECT_EQ(bytesOf(buffer), expected) << "case of " << c.text.size() << " characters";
    }

    // Growth across the inline area: 40 characters of two bytes each.
    CString many;
    for (int i = 0; i < 40; ++i) many.appendChar('\xE9');
    // The buffer starts with stale bytes that toUtf8 must replace; 40 characters of two bytes and
    // the zero give 81.
    CByteBuffer big("stale", 5);
    many.toUtf8(big);
    ASSERT_EQ(big.size(), 81u);
    EXPECT_EQ(big[0], 0xC3);
    EXPECT_EQ(big[79], 0xA9);
    EXPECT_EQ(big[80], 0);
}

TEST(CStringUtf8, Decode) {
    struct Case {
        std::string bytes;
        std::u32string text;
        bool wide;
    };
    const Case cases[] = {
        {"abc", U"abc", false},
        {"\xC3\xA9", U"\u00E9", false},
        {"\xE2\x82\xAC", U"\u20AC", true},
        {"a\xC3\xA9\xE2\x82\xAC", U"a\u00E9\u20AC", true},
        {"\xF0\x9F\x98\x80", U"\U0001F600", true},
        {"", U"", false},
        {"\xEF\xBF\xBD", U"\uFFFD", true},
        {"\xF4\x8F\xBF\xBF", {0x10FFFF}, true},   // the last code point
        {"\xED\x9F\xBF", {0xD7FF}, true},           // just below the surrogates
    };
    for (const Case& c : cases) {
        // s starts wide and long, so setUtf8 must replace its storage and go back to narrow when
        // every decoded character is below 256.
        CString s(U"\u4E00 previous contents that are wide");
        s.setUtf8(c.bytes.c_str());
        EXPECT_EQ(codes(s), c.text) << "'" << c.bytes << "'";
        EXPECT_EQ(s.isWide(), c.wide) << "'" << c.bytes << "'";
        // Reading at the length must give the terminator, so the decoded text is zero-ended.
        EXPECT_EQ(s.charAt(s.length()), U'\0');

        CString counted;
        counted.setUtf8Bytes(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(codes(counted), c.text) << "counted '" << c.bytes << "'";
    }
    // Empty input stays inline, and a null pointer gives an empty string.
    EXPECT_TRUE(CString::fromUtf8("").isInline());
    EXPECT_EQ(CString::fromUtf8(nullptr).length(), 0);
}

// Ill-formed input: one U+FFFD for each maximal subpart of an ill-formed
// sequence (the longest prefix that could start a valid one, else one
// byte), and the byte that breaks a sequence starts the next one, so no
// valid character is lost. The first rows are the Unicode standard's own
// examples of this practice.
TEST(CStringUtf8, DecodeIllFormed) {
    constexpr char32_t R = 0xFFFD;
    struct Case {
        std::string bytes;
        std::u32string text;
    };
    // In the first row F1 80 80 is one maximal subpart and gives one R, E1 80 a second, C2 a
    // third, and each lone 80 or BF one more.
    const Case cases[] = {
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", {'a', R, R, R, 'b', R, 'c', R, R, 'd'}},
        {"\xC0\xAF\xE0\x80\xBF\xF0\x81\x82\x41", {R, R, R, R, R, R, R, R, 'A'}},
        {"\xED\xA0\x80\xED\xBF\xBF\xED\xAF\x41", {R, R, R, R, R, R, R, R, 'A'}},
        {"\xF4\x91\x92\x93\xFF\x41\x80\xBF\x42", {R, R, R, R, R, 'A', R, R, 'B'}},
        {"\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", {R, R, R, R, 'A'}},
        {"\x80x", {R, 'x'}},                        // stray continuation byte
        {"\xF8\xFFx", {R, R, 'x'}},                 // bytes that never start a sequence
        {"\xC3\x41", {R, 'A'}},                     // the "A" is not swallowed
        {"\xC0\x80x", {R, R, 'x'}},                 // an overlong NUL does not end the text
        {"\xC1\x81", {R, R}},                       // overlong "A"
        {"\xE0\x9F\xBF", {R, R, R}},               // overlong three-byte form
        {"\xED\xA0\x80z", {R, R, R, 'z'}},         // a surrogate
        {"\xF4\x90\x80\x80", {R, R, R, R}},       // above U+10FFFF
        {"\xF7\xBF\xBF\xBF", {R, R, R, R}},
        {"ab\xE2\x82", {'a', 'b', R}},              // cut short by the end
        {"\xE2\x82\xAC\xE2\x82\xAC", {0x20AC, 0x20AC}},
    };
    for (const Case& c : cases) {
        CString s;
        s.setUtf8(c.bytes.c_str());
        EXPECT_EQ(codes(s), c.text) << "'" << c.bytes << "'";
        CString counted;
        counted.setUtf8Bytes(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(codes(counted), c.text) << "counted '" << c.bytes << "'";
        // What is decoded encodes back to the same characters.
        CByteBuffer utf8;
        s.toUtf8(utf8);
        CString back;
        back.setUtf8(reinterpret_cast<const char*>(utf8.data()));
        EXPECT_EQ(codes(back), c.text) << "round trip '" << c.bytes << "'";
    }
}

TEST(CStringUtf8, DecodeCountedInput) {
    const char bytes[] = "a\xE2\x82\xAC" "b";
    struct Case {
        std::size_t count;
        std::u32string text;
    };
    // A count that cuts the euro sign short gives one replacement character.
    const Case cases[] = {{0, U""}, {1, U"a"}, {2, U"a\uFFFD"}, {3, U"a\uFFFD"}, {4, U"a\u20AC"}, {5, U"a\u20ACb"}};
    for (const Case& c : cases) {
        CString s("old");
        // s starts as "old", so each count must replace the text, not append to it.
        s.setUtf8Bytes(bytes, c.count);
        EXPECT_EQ(codes(s), c.text) << c.count;
    }
    // A zero byte inside the count ends the text.
    CString z;
    z.setUtf8Bytes("ab\0cd", 5);
    EXPECT_EQ(codes(z), U"ab");
}

TEST(CStringUtf8, LongInputsAndWideningMidway) {
    // 40 narrow characters, then one above 255: the first 40 are widened.
    std::string input(40, 'n');
    input += "\xC4\x80";
    input += std::string(30, 'm');
    CString s;
    s.setUtf8(input.c_str());
    ASSERT_EQ(s.length(), 71);
    EXPECT_TRUE(s.isWide());
    EXPECT_EQ(codes(s), std::u32string(40, U'n') + U"\u0100" + std::u32string(30, U'm'));

    // Round trip of a spread of code points through both directions.
    std::u32string all;
    // Steps of 37 through the values below 0x11000, skipping surrogates, cover the one-, two-,
    // three- and four-byte forms; U+10FFFF is added as the highest code point.
    for (char32_t c = 1; c < 0x11000; c += 37) {
        if (c < 0xD800 || c > 0xDFFF) all.push_back(c);
    }
    all.push_back(0x10FFFF);
    const CString original(all.c_str());
    CByteBuffer utf8;
    original.toUtf8(utf8);
    CString back;
    back.setUtf8(reinterpret_cast<const char*>(utf8.data()));
    EXPECT_EQ(codes(back), all);
    CString counted;
    // size minus one leaves out the terminating zero, so the counted decoder must stop at its
    // count.
    counted.setUtf8Bytes(utf8.data(), utf8.size() - 1);
    EXPECT_EQ(CString::compare(counted, original), 0);

    // Decoding the string's own text.
    CString own("caf\xC3\xA9 and a text long enough for a block");
    // The source is the string's own buffer, so setUtf8 must finish reading it before it
    // overwrites it.
    own.setUtf8(own.cText());
    EXPECT_EQ(codes(own), U"caf\u00E9 and a text long enough for a block");
}
