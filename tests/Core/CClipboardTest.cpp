/*
 * Tests of getClipboardText and setClipboardText against an in-memory backend installed for each
 * test. Writing leaves one item with a single UTF-8 flavour. Reading walks items in order, and
 * within an item their flavours in listed order, taking the first text flavour it can read. It
 * decodes UTF-16, UTF-8 and 8-bit types and makes a wide CString only when a character does not
 * fit in 8 bits. A backend that fails one type's data read checks fall-through, and a final test
 * covers the in-process clipboard used when no backend is installed.
 */
#include "Core/CClipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/CClipboardBackend.h"
#include "StreamTestSupport.h"

using streamtest::codes;

namespace {

// Two bytes per code unit in host byte order, with no terminating NUL.
std::vector<std::uint8_t> bytesOf(const std::u16string& units) {
    std::vector<std::uint8_t> bytes(units.size() * 2);
    std::memcpy(bytes.data(), units.data(), bytes.size());
    return bytes;
}

// Every test works on a clipboard of its own.
class CClipboardTest : public ::testing::Test {
protected:
    void SetUp() override { setClipboardBackend(&clipboard); }
    // Uninstalls before the fixture's clipboard member is destroyed.
    void TearDown() override { setClipboardBackend(nullptr); }

    // A failed ASSERT here only returns from this helper; the calling test keeps running, marked
    // failed.
    void put(int item, const char* type, const std::vector<std::uint8_t>& data) {
        ASSERT_TRUE(clipboard.putItemFlavour(item, CString(type), data.data(), std::uint32_t(data.size())));
    }
    void put(int item, const char* type, const std::string& data) {
        put(item, type, std::vector<std::uint8_t>(data.begin(), data.end()));
    }
    CString read() {
        // Starts non-empty, so an empty result shows that getClipboardText cleared it.
        CString text("left over from before");
        getClipboardText(text);
        return text;
    }

    CMemoryClipboard clipboard;
};

// Fails the data read of every flavour of the given type.
class FailingClipboard : public CMemoryClipboard {
public:
    // Fails only for flavours of failType; every other read goes to the in-memory data.
    bool copyFlavourData(int item, int flavour, CByteBuffer& data) override {
        CString type;
        getFlavourType(item, flavour, type);
        if (type.equals(failType)) return false;
        return CMemoryClipboard::copyFlavourData(item, flavour, data);
    }
    const char* failType = "";
};

}  // namespace

TEST_F(CClipboardTest, EmptyOrImageOnlyClipboardReadsEmpty) {
    EXPECT_TRUE(read().isEmpty());
    put(0, "image/png", std::string("\x89PNG"));
    CString text = read();
    EXPECT_TRUE(text.isEmpty());
    // An empty result is also narrow.
    EXPECT_FALSE(text.isWide());
}

TEST_F(CClipboardTest, WrittenTextReadsBackInItsWidth) {
    struct Case {
        std::u32string text;
        bool wide;
        std::string utf8;
    };
    // e-acute and y-diaeresis fit in 8 bits, so the text stays narrow; the euro sign and the emoji
    // force wide text.
    const Case cases[] = {
        {U"plain", false, "plain"},
        {U"caf\u00e9 \u00ff", false, "caf\xC3\xA9 \xC3\xBF"},
        {U"\u20ac \U0001F600 x", true, "\xE2\x82\xAC \xF0\x9F\x98\x80 x"},
        {U"", false, ""},
    };
    for (const Case& c : cases) {
        CString source(c.text.c_str());
        setClipboardText(source);
        // One item, one UTF-8 flavour, without a terminating NUL.
        ASSERT_EQ(clipboard.getItemCount(), 1);
        ASSERT_EQ(clipboard.getFlavourCount(0), 1);
        CString type;
        ASSERT_TRUE(clipboard.getFlavourType(0, 0, type));
        EXPECT_TRUE(type.equals(kClipboardUtf8Text));
        CByteBuffer data;
        ASSERT_TRUE(clipboard.copyFlavourData(0, 0, data));
        // The byte count must equal the UTF-8 length exactly, which rules out a trailing NUL.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()), data.size()), c.utf8);

        CString text = read();
        EXPECT_EQ(codes(text), c.text);
        EXPECT_EQ(text.isWide(), c.wide);
    }
}

TEST_F(CClipboardTest, WritingReplacesEveryItem) {
    put(0, kClipboardPlainText, std::string("old"));
    put(1, kClipboardPlainText, std::string("older"));
    // Replaces both earlier items with the single new one.
    setClipboardText(CString("new"));
    EXPECT_EQ(clipboard.getItemCount(), 1);
    EXPECT_TRUE(read().equals("new"));
}

TEST_F(CClipboardTest, FirstListedTextFlavourWins) {
    put(0, "image/png", std::string("png"));
    put(0, kClipboardUtf16Text, bytesOf(u"sixteen"));
    put(0, kClipboardUtf8Text, std::string("eight"));
    // The UTF-16 flavour was put before UTF-8, so it is read first; the image flavour is skipped.
    EXPECT_TRUE(read().equals("sixteen"));

    clipboard.clear();
    put(0, kClipboardUtf8Text, std::string("eight"));
    put(0, kClipboardUtf16Text, bytesOf(u"sixteen"));
    EXPECT_TRUE(read().equals("eight"));

    // An item without text is passed over for the next one.
    clipboard.clear();
    put(0, "image/png", std::string("png"));
    put(1, kClipboardPlainText, std::string("second"));
    EXPECT_TRUE(read().equals("second"));
}

TEST_F(CClipboardTest, FlavourDecodings) {
    struct Case {
        const char* type;
        std::vector<std::uint8_t> data;
        std::u32string text;
        bool wide;
    };
    // Five bytes: two whole units plus a stray 'c'.
    std::vector<std::uint8_t> odd = bytesOf(u"ab");
    odd.push_back('c');
    const Case cases[] = {
        {kClipboardUtf16Text, bytesOf(u"A\u00e9"), U"A\u00e9", false},
        {kClipboardUtf16Text, bytesOf(u"\u00e9\u20ac!"), U"\u00e9\u20ac!", true},
        // A surrogate pair forms one character; a lone surrogate stays.
        {kClipboardUtf16Text, bytesOf(u"x\U0001F600y"), U"x\U0001F600y", true},
        {kClipboardUtf16Text, bytesOf(std::u16string(u"a") + char16_t(0xD83D) + u"b"),
         U"a\xD83D" U"b", true},
        {kClipboardUtf16Text, odd, U"ab", false},  // an odd last byte is ignored
        {kClipboardUtf8Text, {0xF0, 0x9F, 0x98, 0x80}, U"\U0001F600", true},
        {"UTF8_STRING", {0xC3, 0xA9}, U"\u00e9", false},
        {kClipboardPlainText, {'a', 0xE9, 0xFF}, U"a\u00e9\u00ff", false},
        {"STRING", {0xC3, 0xA9}, U"\u00c3\u00a9", false},  // 8-bit text is not UTF-8
    };
    for (const Case& c : cases) {
        clipboard.clear();
        put(0, c.type, c.data);
        CString text = read();
        EXPECT_EQ(codes(text), c.text) << c.type;
        EXPECT_EQ(text.isWide(), c.wide) << c.type;
    }
}

TEST_F(CClipboardTest, UnreadableFlavourIsPassedOver) {
    FailingClipboard failing;
    failing.failType = kClipboardUtf16Text;
    setClipboardBackend(&failing);
    // Four bytes, two UTF-16 units, which this backend refuses to hand out.
    ASSERT_TRUE(failing.putItemFlavour(0, CString(kClipboardUtf16Text), u"xx", 4));
    ASSERT_TRUE(failing.putItemFlavour(0, CString(kClipboardUtf8Text), "fallback", 8));
    EXPECT_TRUE(read().equals("fallback"));
    // Restores the fixture clipboard before failing goes out of scope.
    setClipboardBackend(&clipboard);
}

TEST(CClipboardDefaultTest, InProcessClipboardWhenNoneIsInstalled) {
    // With no backend installed, text goes to an in-process clipboard.
    setClipboardBackend(nullptr);
    setClipboardText(CString("kept"));
    CString text;
    getClipboardText(text);
    EXPECT_TRUE(text.equals("kept"));
    // Releasing drops the in-process content, so the next read is empty.
    releaseClipboardBackend();
    getClipboardText(text);
    EXPECT_TRUE(text.isEmpty());
    // Released again so later tests start from a clean state; a second release is allowed.
    releaseClipboardBackend();
}
