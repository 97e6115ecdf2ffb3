/*
 * Tests the text helpers that convert between UTF-8, UTF-16 fields and CString, checking the
 * converted text and each returned unit count. Each conversion writes a terminator within its
 * capacity and cuts only between whole characters, never inside a surrogate pair or a multi-byte
 * sequence; bytes that are not valid UTF-8 are read one by one as Latin-1, and lone surrogates
 * become U+FFFD.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/CString.h"
#include "Platform/VST3/VST3Text.h"

using namespace Steinberg;

namespace {

// Reads up to the first zero unit, so a field with no terminator would show up as extra text.
std::u16string utf16(const TChar* text) { return std::u16string(text); }

struct Utf8Case {
    const char* name;
    const char* utf8;
    int32 capacity;  // units including the terminator
    std::u16string expected;
};

TEST(VST3Text, Utf16FromUtf8) {
    const Utf8Case cases[] = {
        {"ascii", "Audio In", 128, u"Audio In"},
        {"two-byte", "Caf\xC3\xA9", 128, u"Caf\u00E9"},
        {"astral as pair", "a\xF0\x9F\x8E\xB5z", 128, u"a\U0001F3B5z"},
        {"invalid byte read as Latin-1", "Caf\xE9!", 128, u"Caf\u00E9!"},
        {"overlong form read byte by byte", "\xC0\xAF", 128, u"\u00C0\u00AF"},
        {"encoded surrogate refused", "\xED\xA0\x80", 128, u"\u00ED\u00A0\u0080"},
        {"cut to capacity", "abcdef", 4, u"abc"},
        {"pair not split at the cut", "ab\xF0\x9F\x8E\xB5", 4, u"ab"},
        {"null text", nullptr, 8, u""},
    };
    for (const Utf8Case& c : cases) {
        // Filling with 0x7777 makes a write at index capacity visible; capacities go up to 128, so
        // 129 units leave one guard unit.
        TChar field[129];  // one guard unit past the largest capacity
        for (TChar& u : field) u = 0x7777;
        // The returned count excludes the terminator, so it must equal the expected text's length.
        const int32 n = utf16FromUtf8(field, c.capacity, c.utf8);
        EXPECT_EQ(utf16(field), c.expected) << c.name;
        EXPECT_EQ(n, int32(c.expected.size())) << c.name;
        EXPECT_EQ(field[c.capacity], 0x7777) << c.name << ": wrote past the capacity";
    }
}

TEST(VST3Text, Utf16ToUtf8AndBack) {
    struct Case {
        std::u16string text;
        int32 capacity;
        std::string expected;
    };
    const Case cases[] = {
        {u"Root", 64, "Root"},
        {u"\u00E9\u4E2D", 64, "\xC3\xA9\xE4\xB8\xAD"},
        {u"\U0001F3B5", 64, "\xF0\x9F\x8E\xB5"},
        {u"x\xD800y", 64, "x\xEF\xBF\xBDy"},  // lone high surrogate
        {u"\xDC00", 64, "\xEF\xBF\xBD"},      // lone low surrogate
        {u"a\u00E9", 3, "a"},                 // two-byte character does not fit
    };
    for (const Case& c : cases) {
        char out[64];
        const int32 n = utf16ToUtf8(out, c.capacity, c.text.c_str());
        EXPECT_EQ(std::string(out), c.expected);
        EXPECT_EQ(n, int32(c.expected.size()));
    }
}

TEST(VST3Text, StringRoundTripKeepsCodePointsAbove255) {
    CString name;
    name.setUtf8("Spur \xE2\x86\x92 \xF0\x9F\x8E\xB5");  // "Spur → 🎵"
    TChar field[128];
    utf16FromString(field, 128, name);
    EXPECT_EQ(utf16(field), u"Spur \u2192 \U0001F3B5");

    CString back;
    utf16ToString(back, field);
    EXPECT_EQ(back, name);
    // Length counts code points, not units: "Spur " is 5, then the arrow, a space and the note
    // make 8, so the note is at index 7.
    EXPECT_EQ(back.length(), 8);
    EXPECT_EQ(back.charAt(7), char32_t(0x1F3B5));

    utf16ToString(back, u"Latin \u00E9");
    // Text whose code points all stay at or below 255 stays narrow, one Latin-1 byte each.
    EXPECT_FALSE(back.isWide());
    EXPECT_TRUE(back == "Latin \xE9");

    utf16ToString(back, u"abc\xD800", 3);  // maxUnits stops before the surrogate
    EXPECT_TRUE(back == "abc");
    utf16ToString(back, u"abc\xD800");
    EXPECT_EQ(back.charAt(3), char32_t(0xFFFD));
}

TEST(VST3Text, CopyLengthAndCompare) {
    TChar field[4];
    EXPECT_EQ(utf16Copy(field, 4, u"abcdef"), 3);
    EXPECT_EQ(utf16(field), u"abc");
    EXPECT_EQ(utf16Copy(field, 4, u"ab\U0001F3B5"), 2);  // the pair is dropped whole
    EXPECT_EQ(utf16(field), u"ab");
    EXPECT_EQ(utf16Copy(field, 4, nullptr), 0);
    EXPECT_EQ(field[0], 0);

    EXPECT_EQ(utf16Length(u"hello"), 5);
    EXPECT_EQ(utf16Length(u"hello", 3), 3);
    EXPECT_EQ(utf16Length(nullptr), 0);
    EXPECT_TRUE(utf16Equal(u"", nullptr));
    EXPECT_TRUE(utf16Equal(u"Bypass", u"Bypass"));
    EXPECT_FALSE(utf16Equal(u"Bypass", u"bypass"));
    EXPECT_FALSE(utf16Equal(u"Bypass", u"Bypas"));
}

TEST(VST3Text, Utf8FieldCutsBetweenCharacters) {
    char field[6];
    EXPECT_EQ(utf8CopyField(field, 6, "abcdefgh"), 5);
    EXPECT_STREQ(field, "abcde");
    // Three bytes of "abc" plus the 3-byte arrow plus the terminator would need 7 bytes, one more
    // than the field holds.
    EXPECT_EQ(utf8CopyField(field, 6, "abc\xE2\x86\x92"), 3);  // 3-byte character would need 6 bytes
    EXPECT_STREQ(field, "abc");
    EXPECT_EQ(utf8CopyField(field, 6, "ab\xC3\xA9"), 4);
    EXPECT_STREQ(field, "ab\xC3\xA9");
    EXPECT_EQ(utf8CopyField(field, 6, nullptr), 0);
    EXPECT_STREQ(field, "");
}

}  // namespace
