/*
 * Tests CError chains: chain with a null error starts one with a message line and a frame line
 * "file( line ) // context", and passing an existing error appends frames and optional messages to
 * the same object. Message text loses a leading '@' key up to its first blank and has %1 to %5
 * replaced by arguments, with %% for a percent sign. Further tests cover the call-site macros,
 * character widths, and the text, log and standard-output forms of a chain.
 */
#include "Core/CError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ObjectTestSupport.h"
#include "StreamTestSupport.h"

using streamtest::linesOf;
using streamtest::narrowOf;

namespace {

// Owns an error for the length of a test.
struct ErrorHolder {
    CError* error;
    explicit ErrorHolder(CError* e) : error(e) {}
    ~ErrorHolder() { CError::destroy(error); }
};

// Builds a one-frame error from message with up to five arguments and returns its first line
// narrowed.
std::string firstLine(const char* message, const CString& a1 = CString::emptyString,
                      const CString& a2 = CString::emptyString,
                      const CString& a3 = CString::emptyString,
                      const CString& a4 = CString::emptyString,
                      const CString& a5 = CString::emptyString) {
    ErrorHolder h(CError::chain(nullptr, "Core/CTest", 1, CString::emptyString, message, a1, a2,
                                a3, a4, a5));
    return narrowOf(h.error->lines[0]);
}

}  // namespace

TEST(CErrorChain, NewErrorHasMessageLineAndFrame) {
    ErrorHolder h(CError::chain(nullptr, "Core/CObject", 463, "plugin.modMain",
                                "@trvstr_CObject_findObjectByAttr_FindError Name attribute '%1' "
                                "refers to a non-existent object '%2' ('%3') at %4.",
                                "target", "knob", "ui:knob", "main"));
    EXPECT_EQ(linesOf(h.error),
              (std::vector<std::string>{
                  "Name attribute 'target' refers to a non-existent object 'knob' ('ui:knob') at main.",
                  "Core/CObject( 463 ) // plugin.modMain"}));
}

TEST(CErrorChain, EmptyMessageStillStartsWithMessageLine) {
    ErrorHolder h(CError::chain(nullptr, "Core/CObject", 463, CString::emptyString,
                                CString::emptyString));
    // An empty message still yields an empty first line, and a frame without context has no
    // comment part.
    EXPECT_EQ(linesOf(h.error), (std::vector<std::string>{"", "Core/CObject( 463 )"}));
}

TEST(CErrorChain, PassingUpAddsFramesAndKeepsEverything) {
    CError* first = CError::chain(nullptr, "Core/CMemoryReader.cpp", 40, CString::emptyString,
                                  "@trvstr_CMemoryReader_read_EOF End of data.");
    // With no message only a frame line is appended, and the same object comes back.
    CError* second = CError::chain(first, "Audio/../Core/CArray.h", 0, "plugin.modMain");
    EXPECT_EQ(second, first);
    // A negative line number is printed as it is.
    CError* third = CError::chain(second, "Core/CObject.cpp", -7, CString::emptyString,
                                  "@trvstr_CObject_load Loading '%1' failed.", "x");
    ErrorHolder h(third);
    EXPECT_EQ(third, first);
    EXPECT_EQ(linesOf(h.error), (std::vector<std::string>{
                                    "End of data.",
                                    "Core/CMemoryReader.cpp( 40 )",
                                    "Audio/../Core/CArray.h( 0 ) // plugin.modMain",
                                    "Loading 'x' failed.",
                                    "Core/CObject.cpp( -7 )",
                                }));
}

TEST(CErrorChain, MessageKeysAndPlaceholders) {
    struct Case {
        const char* message;
        const char* expected;
    };
    // The key is dropped only when the text starts with '@', up to and including its first blank;
    // without a blank the text stays whole. %% gives one percent, a lone trailing % vanishes, %0,
    // %6, %7 and %9 give nothing since no argument fills them, and %x drops both characters.
    const Case cases[] = {
        {"@trvstr_CFileBase_lock Lock wait timeout after %1 seconds.", "Lock wait timeout after A seconds."},
        {"@trvstr_CMemoryReader_setPosition_seek ", ""},
        {"@trvstr_NoBlankAtAll", "@trvstr_NoBlankAtAll"},
        {"Plain text @trvstr_X keeps %1", "Plain text @trvstr_X keeps A"},
        {"@key  two blanks", " two blanks"},
        {"@trvstr_X 100%% sure", "100% sure"},
        {"@trvstr_X %%1", "%1"},
        {"@trvstr_X end %", "end "},
        {"@trvstr_X a%0b%7c%9d", "abcd"},
        {"@trvstr_X a%xb", "ab"},
        {"@trvstr_X %5%4%3%2%1", "EDCBA"},
        {"@trvstr_X %1%1", "AA"},
        {"@trvstr_X %6", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(firstLine(c.message, "A", "B", "C", "D", "E"), c.expected) << c.message;
}

TEST(CErrorChain, ArgumentsAreNotExpandedAgain) {
    // An argument is outside text: placeholders and printf directives in it
    // come out as they are.
    EXPECT_EQ(firstLine("@trvstr_X [%1] [%2]", "%2 %s %n", "%%"), "[%2 %s %n] [%%]");
}

TEST(CErrorChain, Widths) {
    // One argument wider than 8 bits makes the line wide: "cost " plus the euro sign and x gives 7
    // characters with the euro sign at index 5.
    CString wideArg(U"\u20ACx");
    ErrorHolder wide(CError::chain(nullptr, "Core/CTest", 1, CString::emptyString,
                                   "@trvstr_X cost %1", wideArg));
    const CString& line = wide.error->lines[0];
    EXPECT_TRUE(line.isWide());
    ASSERT_EQ(line.length(), 7);
    EXPECT_EQ(line.charAt(5), U'\u20AC');
    EXPECT_EQ(line.charAt(6), U'x');

    // A wide message text whose characters all fit 8 bits gives a narrow line.
    CString wideLow(U"@trvstr_X caf\u00E9 %1");
    ErrorHolder narrow(CError::chain(nullptr, "Core/CTest", 1, CString::emptyString, wideLow, "!"));
    EXPECT_FALSE(narrow.error->lines[0].isWide());
    EXPECT_EQ(narrowOf(narrow.error->lines[0]), "caf\xE9 !");

    // A character above 255 in the text itself widens the line there.
    CString wideText(U"@trvstr_X a\u0100b%1");
    ErrorHolder mixed(CError::chain(nullptr, "Core/CTest", 1, CString::emptyString, wideText, "c"));
    const CString& m = mixed.error->lines[0];
    EXPECT_TRUE(m.isWide());
    ASSERT_EQ(m.length(), 4);
    EXPECT_EQ(m.charAt(1), U'\u0100');
    EXPECT_EQ(m.charAt(3), U'c');

    // A wide context is kept in the frame.
    ErrorHolder ctx(CError::chain(nullptr, "Core/CTest", 2, CString(U"a\u0101"), CString::emptyString));
    const CString& frame = ctx.error->lines[1];
    EXPECT_TRUE(frame.isWide());
    EXPECT_EQ(frame.charAt(frame.length() - 1), U'\u0101');
}

TEST(CErrorChain, FormatMessageWithFewerArguments) {
    CString a("one");
    CArray<const CString*> args;
    args.add(&a);
    // A placeholder beyond the array gives nothing, so %2 is empty.
    EXPECT_EQ(narrowOf(formatMessage("[%1|%2|%%|%]", args)), "[one||%|");  // "%]" drops both
    CArray<const CString*> none;
    EXPECT_EQ(narrowOf(formatMessage("%1x%", none)), "x");
}

namespace {

CError* failingStep() { return TRV_ERROR("@trvstr_CTest_step_Fail Step %1 failed.", "2"); }

CError* middleStep() {
    // Passes a failing step's error up with a frame for this line and the given context.
    TRV_CHECK_CTX(failingStep(), "plugin.modMain");
    return nullptr;
}

CError* topStep(int* frameLine) {
    *frameLine = __LINE__ + 1;
    if (CError* error = middleStep()) return TRV_FRAME(error);
    return nullptr;
}

}  // namespace

TEST(CErrorChain, CallSiteMacros) {
    int topLine = 0;
    ErrorHolder h(topStep(&topLine));
    ASSERT_NE(h.error, nullptr);
    std::vector<std::string> lines = linesOf(h.error);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Step 2 failed.");
    const std::string file = __FILE__;
    // Only the file prefix and closing " )" are checked, not the line number TRV_ERROR recorded.
    EXPECT_EQ(lines[1].rfind(file + "( ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].substr(lines[1].size() - 2), " )");
    EXPECT_EQ(lines[2].rfind(file + "( ", 0), 0u) << lines[2];
    const std::string context = " ) // plugin.modMain";
    EXPECT_EQ(lines[2].substr(lines[2].size() - context.size()), context);
    EXPECT_EQ(lines[3], file + "( " + std::to_string(topLine) + " )");
}

TEST(CErrorText, GetTextAndTakeText) {
    CError* error = CError::chain(nullptr, "Core/CObject", 5, "root.a", "@trvstr_X Broken.");
    EXPECT_EQ(narrowOf(CError::getText(error)), "Broken.\nCore/CObject( 5 ) // root.a\n");

    CString text("stale");
    // With true every line is copied, each ending in a newline, replacing the old text.
    EXPECT_TRUE(CError::takeText(error, text, true));
    EXPECT_EQ(narrowOf(text), "Broken.\nCore/CObject( 5 ) // root.a\n");

    text = "stale";
    // With false only the message line is copied.
    EXPECT_TRUE(CError::takeText(TRV_ERROR("@trvstr_X Only this."), text, false));
    EXPECT_EQ(narrowOf(text), "Only this.\n");

    text = "stale";
    // A chain without a message has an empty first line, so only its newline remains.
    EXPECT_TRUE(CError::takeText(CError::chain(nullptr, "F", 1, CString::emptyString), text, false));
    EXPECT_EQ(narrowOf(text), "\n");

    text = "stale";
    // With no error it returns false and empties the text.
    EXPECT_FALSE(CError::takeText(nullptr, text, true));
    EXPECT_TRUE(text.isEmpty());
}

TEST(CErrorText, LogWritesEveryLineSafely) {
    CString wide(U"\u0141x");  // low 8 bits of U+0141 are 0x41 ('A')
    ErrorHolder h(CError::chain(nullptr, "Core/CTest", 9, "obj",
                                "@trvstr_X %1 %%s %2", wide, "%n%s%d"));
    // Appends a 1500-character message and a frame; the returned pointer is the same error, so it
    // is not kept.
    CError::chain(h.error, "Core/CTest", 10, CString::emptyString, CString(std::string(1500, 'z').c_str()));
    LogCapture log;
    CError::log(h.error);
    ASSERT_EQ(log.lines.size(), 4u);
    // log writes lines as plain text: the wide character drops to its low 8 bits, %% was already
    // one percent, and the argument's directives appear unchanged.
    EXPECT_EQ(log.lines[0], "Ax %s %n%s%d");
    EXPECT_EQ(log.lines[1], "Core/CTest( 9 ) // obj");
    // Each logged line is cut to 1023 characters.
    EXPECT_EQ(log.lines[2], std::string(1023, 'z'));
    EXPECT_EQ(log.lines[3], "Core/CTest( 10 )");
    EXPECT_EQ(h.error->lines.count(), 4);  // not consumed
}

TEST(CErrorText, PrintWritesUtf8ToStandardOutput) {
    ErrorHolder h(CError::chain(nullptr, "Core/CTest", 3, CString::emptyString,
                                CString(U"@trvstr_X caf\u00E9 \u20AC")));
    testing::internal::CaptureStdout();
    CError::print(h.error);
    std::string out = testing::internal::GetCapturedStdout();
    // A blank line comes first, then each line encoded as UTF-8 and ended by a newline.
    EXPECT_EQ(out, "\ncaf\xC3\xA9 \xE2\x82\xAC\nCore/CTest( 3 )\n");
}
