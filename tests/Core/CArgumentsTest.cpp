/*
 * Tests CArguments, the command-line parser. The Tool helper declares one required file-name
 * argument and five options, runs check with standard output captured, and compares the returned
 * error's message. Positions in messages and results are argument indices from 1 after the program
 * name; a separate value word is not counted. The cases cover failure messages, normalised values
 * and positions on success, the usage printed for help and for an empty command line, and per-type
 * parsing through parseArgValue. They also cover printWrapped and printWord, which lay text out
 * within 80 columns. setCommandLine is always called before check.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CArguments.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/CSystem.h"
#include "StreamTestSupport.h"

using streamtest::narrowOf;
using streamtest::takeLines;
using streamtest::takeMessage;

namespace {

// "Usage:" followed by the program name (the bundle's last path element,
// when the test program has looked the bundle up).
std::string usageStart() {
    const std::string bundle = narrowOf(CSystem::bundlePath());
    const std::string program = bundle.substr(bundle.find_last_of('/') + 1);
    return program.empty() ? "Usage:" : "Usage: " + program;
}

// A tool with one required file name and a few options; check runs with the
// given words and the standard output is captured.
struct Tool {
    // Parser under test; declarations are made once in the constructor, and the command line is
    // applied in check.
    CArguments args;
    // Standard output captured during the last check.
    std::string output;

    explicit Tool(const std::vector<const char*>& words) {
        args.setDescription("Converts a file. Nothing else.");
        // Printed with the author in the help header, as "(Jan 12 2024) 2024 A. Author".
        args.setBuildDate("Jan 12 2024");
        args.setAuthor("A. Author");
        // The only required argument, so one plain word is needed and a second is "too many".
        args.addRequired("input", CArguments::kFileName, "The input file.");
        args.addOption("h", "help", CArguments::kBool, "false", "-h, --help: this text.");
        args.addOption("k", "count", CArguments::kInt, "7", "-k, --count: how many.");
        args.addOption("f", "flag", CArguments::kBool, "false", "-f, --flag: a switch.");
        args.addOption("o", "out", CArguments::kFolder, "out", "-o, --out: the output folder.");
        // Has no short name, so its help lists only "--gain".
        args.addOption("", "gain", CArguments::kDouble, "1", "--gain: the gain.");
        // argv[0] is the program name; the test words start at position 1.
        std::vector<const char*> argv = {"tool"};
        argv.insert(argv.end(), words.begin(), words.end());
        // Kept as a member because check later hands setCommandLine pointers into this array.
        command = argv;
    }

    // check's message line ("<no error>" on success).
    std::string check() {
        testing::internal::CaptureStdout();
        args.setCommandLine(int(command.size()), command.data());
        std::string message = takeMessage(args.check());
        output = testing::internal::GetCapturedStdout();
        return message;
    }

    // Accepts either name form, since the tests look up both "k" and "count" and get the same
    // option.
    const CArguments::Option& option(const char* name) const { return *args.findOption(name); }

    std::vector<const char*> command;
};

// The cases show several rules. A short name after "--" is invalid ("--k=3"). A boolean short
// option takes no attached value ("-f1"). More than one '=' counts as no value. The same option
// given twice is rejected under either name. "-f" followed by "--flag=maybe" reports the
// redefinition rather than the bad boolean, so the redefinition check comes before value parsing.
TEST(CArgumentsTest, CheckFailures) {
    struct Case {
        std::vector<const char*> words;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"a", "b"}, "Too many arguments specified in the command line at position 2."},
        {{"-f"}, "Not enough required arguments specified in the command line."},
        {{"in", "-"}, "Missing argument name in \"-\" at command line position 2."},
        {{"in", "-z"}, "Invalid argument name in \"-z\" specified at command line position 2."},
        {{"in", "--zz"}, "Invalid argument name in \"--zz\" specified at command line position 2."},
        {{"in", "--k=3"}, "Invalid argument name in \"--k=3\" specified at command line position 2."},
        {{"in", "--"}, "Invalid argument name in \"--\" specified at command line position 2."},
        {{"in", "-f1"}, "Unexpected argument value specified in \"-f1\" at command line position 2."},
        {{"in", "--count"}, "No argument value specified in \"--count\" at command line position 2."},
        {{"in", "--count=1=2"}, "No argument value specified in \"--count=1=2\" at command line position 2."},
        {{"in", "--flag=1=2"}, "No argument value specified in \"--flag=1=2\" at command line position 2."},
        {{"in", "-k"}, "No argument value specified in \"-k\" at command line position 2."},
        {{"-k3", "in", "--count=4"},
         "Redefining argument \"k\"'s value at command line position 3 is not allowed."},
        {{"in", "--count=x"}, "Invalid argument \"count\"'s integer value \"x\" specified at the command line position 2."},
        {{"in", "-f", "--flag=maybe"},
         "Redefining argument \"f\"'s value at command line position 3 is not allowed."},
        {{"in", "--flag=maybe"},
         "Invalid argument \"flag\"'s boolean value \"maybe\" specified at the command line position 2."},
        {{"out/"}, "File name argument \"input\" specified at the command line position 1 cannot end with a slash."},
    };
    for (const Case& c : cases) {
        std::string trace;
        // Joins the words so a failing case names its command line.
        for (const char* w : c.words) trace += std::string(w) + " ";
        SCOPED_TRACE(trace);
        Tool tool(c.words);
        EXPECT_EQ(tool.check(), c.message);
    }
}

// The error holds two lines: the message, then a frame starting with the Core/CArguments source
// path.
TEST(CArgumentsTest, FailureCarriesAFrame) {
    Tool tool({"a", "b"});
    testing::internal::CaptureStdout();
    tool.args.setCommandLine(int(tool.command.size()), tool.command.data());
    const std::vector<std::string> lines = takeLines(tool.args.check());
    // Captured output is read and dropped only to end the capture.
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("Core/CArguments", 0), 0u) << lines[1];
}

// Words are trimmed (" -k", "3 "). Backslashes become slashes, and a folder gains a trailing
// slash. Spaces around '=' are ignored, and "2,5" reads as 2.5. "-k" is position 1 and its value
// word "3 " takes no position, so the required word is 2 and "--gain" is 5.
TEST(CArgumentsTest, ValuesPositionsAndDefaults) {
    Tool tool({" -k", "3 ", "in\\file.txt", "--flag", "--out=a\\b", "--gain = 2,5"});
    ASSERT_EQ(tool.check(), "<no error>");
    EXPECT_EQ(tool.output, "");
    // Only the required word is kept in getWords; options and their values are not.
    ASSERT_EQ(tool.args.getWords().count(), 1);
    EXPECT_EQ(narrowOf(tool.args.getRequiredText(0)), "in/file.txt");
    EXPECT_EQ(tool.args.getRequired(0)->position, 2);  // the value word does not count

    EXPECT_EQ(narrowOf(tool.option("k").valueText), "3");
    EXPECT_EQ(tool.option("count").value.i, 3);
    EXPECT_EQ(tool.option("k").position, 1);
    EXPECT_EQ(narrowOf(tool.option("k").nameUsed), "k");
    // A boolean given without a value gets the text "true".
    EXPECT_EQ(narrowOf(tool.option("flag").valueText), "true");
    EXPECT_TRUE(tool.option("f").value.b);
    EXPECT_EQ(tool.option("f").position, 3);
    EXPECT_EQ(narrowOf(tool.option("o").valueText), "a/b/");
    EXPECT_EQ(tool.option("gain").value.d, 2.5);
    EXPECT_EQ(tool.option("gain").position, 5);
    // Not given: the default, converted, at position -1.
    EXPECT_EQ(tool.option("help").position, -1);
    EXPECT_FALSE(tool.option("help").value.b);
}

// A short option can carry its value attached ("-k42"). "--flag=1" keeps "1" as text but reads
// true. An unset folder default is normalised the same way as a given value.
TEST(CArgumentsTest, ShortFormsAndBooleanValues) {
    Tool attached({"in", "-k42", "--flag=1"});
    ASSERT_EQ(attached.check(), "<no error>");
    EXPECT_EQ(attached.option("k").value.i, 42);
    EXPECT_EQ(narrowOf(attached.option("f").valueText), "1");
    EXPECT_TRUE(attached.option("f").value.b);
    EXPECT_EQ(narrowOf(attached.option("o").valueText), "out/");  // the default, normalised

    // Boolean text is lowercased, and the required word may follow the options; here it gets
    // position 2.
    Tool off({"--flag=FALSE", "in"});
    ASSERT_EQ(off.check(), "<no error>");
    EXPECT_EQ(narrowOf(off.option("f").valueText), "false");
    EXPECT_FALSE(off.option("f").value.b);
    EXPECT_EQ(off.args.getRequired(0)->position, 2);
}

// Any of the three help forms makes check return an error with an empty message and print the full
// usage. The description's sentence break becomes two blanks, and the hint line of the brief usage
// is left out. The header with build date and author comes before "Usage:", so the exact
// comparison starts there.
TEST(CArgumentsTest, HelpPrintsTheDetailedUsage) {
    for (const char* help : {"-h", "--help", "--help=1"}) {
        SCOPED_TRACE(help);
        Tool tool({"in", help});
        EXPECT_EQ(tool.check(), "");  // an error with an empty message
        EXPECT_EQ(tool.output.find("Please specify"), std::string::npos);
        const size_t usage = tool.output.find("Usage:");
        ASSERT_NE(usage, std::string::npos) << tool.output;
        const std::string afterHeader = tool.output.substr(usage);
        EXPECT_EQ(afterHeader,
                  usageStart() + " <input> [options]\n\n"
                  "Converts a file.  Nothing else.\n\n"
                  "* Required argument:\n"
                  "The input file.\n\n"
                  "* Optional arguments (can be defined anywhere in the command line):\n"
                  "-h, --help: this text.\n"
                  "-k, --count: how many.\n"
                  "-f, --flag: a switch.\n"
                  "-o, --out: the output folder.\n"
                  "--gain: the gain.\n");
        EXPECT_NE(tool.output.find("(Jan 12 2024) 2024 A. Author\n\n"), std::string::npos) << tool.output;
    }
}

// With a required argument declared, an empty command line prints only the brief usage and the
// --help hint, without the options list, and check returns an error with an empty message.
TEST(CArgumentsTest, EmptyCommandLinePrintsTheBriefUsage) {
    Tool tool({});
    EXPECT_EQ(tool.check(), "");
    EXPECT_NE(tool.output.find(usageStart() + " <input> [options]\n\nConverts a file.  Nothing else.\n\n"
                               "Please specify --help or -h to get the command line information.\n"),
              std::string::npos)
        << tool.output;
    EXPECT_EQ(tool.output.find("* Optional"), std::string::npos);

    // Without required arguments an empty command line is fine.
    CArguments bare;
    const char* argv[] = {"tool"};
    bare.setCommandLine(1, argv);
    // A parser with no declarations accepts a command line holding only the program name, and
    // check returns no error at all.
    EXPECT_EQ(bare.check(), nullptr);
}

// parseArgValue rewrites the text in place and builds its messages from the given name and
// position. Some rules differ by type. An empty file name is an error, while an optional file name
// or a folder may be empty. A folder gains a trailing slash, but a file name must not end with
// one. Booleans are lowercased. Integers accept hex. An unknown type (99) leaves the text
// untouched and succeeds.
TEST(CArgumentsTest, ParseArgValue) {
    struct Case {
        std::string text;
        std::int32_t type;
        std::string normalised;
        std::string message;  // "<no error>" or the message with name "arg", position 4
    };
    const std::vector<Case> cases = {
        {"a\\b.txt", CArguments::kFileName, "a/b.txt", "<no error>"},
        {"", CArguments::kFileName, "", "File name argument \"arg\" specified at the command line position 4 cannot be empty."},
        {"a\\", CArguments::kFileName, "a/", "File name argument \"arg\" specified at the command line position 4 cannot end with a slash."},
        {"a\tb", CArguments::kFileName, "a\tb", "Argument \"arg\" specified at the command line position 4 contains unallowed characters."},
        {"", CArguments::kOptionalFileName, "", "<no error>"},
        {"x/", CArguments::kOptionalFileName, "x/", "File name argument \"arg\" specified at the command line position 4 cannot end with a slash."},
        {"\x1E", CArguments::kFolder, "\x1E", "Argument \"arg\" specified at the command line position 4 contains unallowed characters."},
        {"\x1F" "ok", CArguments::kFolder, "\x1F" "ok/", "<no error>"},
        {"out", CArguments::kFolder, "out/", "<no error>"},
        {"out\\", CArguments::kFolder, "out/", "<no error>"},
        {"", CArguments::kFolder, "", "<no error>"},
        {"_a1", CArguments::kCIdentifier, "_a1", "<no error>"},
        {"", CArguments::kCIdentifier, "", "Argument \"arg\" specified at the command line position 4 contains an empty C identifier."},
        {"1a", CArguments::kCIdentifier, "1a", "C identifier \"1a\" specified in the \"arg\" argument at the command line position 4 cannot begin with a non-alpha character."},
        {"a-b", CArguments::kCIdentifier, "a-b", "C identifier \"a-b\" specified in the \"arg\" argument at the command line position 4 contains unallowed character(s)."},
        {"TRUE", CArguments::kBool, "true", "<no error>"},
        {"Maybe", CArguments::kBool, "maybe", "Invalid argument \"arg\"'s boolean value \"maybe\" specified at the command line position 4."},
        {"0x10", CArguments::kInt, "0x10", "<no error>"},
        {"12a", CArguments::kInt, "12a", "Invalid argument \"arg\"'s integer value \"12a\" specified at the command line position 4."},
        {"-2.5e1", CArguments::kDouble, "-2.5e1", "<no error>"},
        {"3x", CArguments::kDouble, "3x", "Invalid argument \"arg\"'s floating point value \"3x\" specified at the command line position 4."},
        {"any\\thing/", 99, "any\\thing/", "<no error>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " type " + std::to_string(c.type));
        CArguments::Value value;
        value.raw = 0xFFFFFFFFFFFFFFFFull;
        CString text(c.text.c_str());
        EXPECT_EQ(takeMessage(CArguments::parseArgValue(value, text, c.type, "arg", 4)), c.message);
        EXPECT_EQ(narrowOf(text), c.normalised);
    }
}

TEST(CArgumentsTest, ParsedNumbersAndTheirDefaultsOnFailure) {
    struct Case {
        const char* text;
        std::int32_t type;
        double expected;
    };
    const std::vector<Case> cases = {
        {"0x10", CArguments::kInt, 16},   {"-7", CArguments::kInt, -7},   {"12a", CArguments::kInt, 0},
        {"-2.5e1", CArguments::kDouble, -25}, {"3x", CArguments::kDouble, 0},
        {"1", CArguments::kBool, 1},      {"yes", CArguments::kBool, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CArguments::Value value;
        // The value is filled with other bits first, so the expected 0 on failure shows parsing
        // writes a zero rather than leaving the old value.
        value.raw = 0xFFFFFFFFFFFFFFFFull;
        value.i = 12345;
        CString text(c.text);
        CError::destroy(CArguments::parseArgValue(value, text, c.type, "arg", 1));
        // Reads the union member that matches the parsed type.
        const double got = c.type == CArguments::kInt    ? double(value.i)
                           : c.type == CArguments::kDouble ? value.d
                                                           : double(value.b);
        EXPECT_EQ(got, c.expected);
    }
}

// Returns exactly what printWrapped writes to standard output.
std::string wrapped(const std::string& text, bool indent, bool extra) {
    testing::internal::CaptureStdout();
    CArguments::printWrapped(text.c_str(), indent, extra);
    return testing::internal::GetCapturedStdout();
}

// ten is ten nine-letter words, each followed by a blank. Eight words with their seven blanks take
// 79 columns; a ninth would reach column 89, so the last two wrap, after two blanks when indent is
// set. Runs of blanks collapse to one, while a sentence-ending period gets two. Empty text still
// prints a newline, and extra adds a blank line. The non-ASCII input byte is written as two UTF-8
// bytes but counts as one column.
TEST(CArgumentsTest, PrintWrapped) {
    const std::string nine = "abcdefghi";
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += nine + " ";
    const std::string eight = "abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi";
    struct Case {
        const char* name;
        std::string text;
        bool indent;
        bool extra;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"sentences get two blanks", "One  two. Three", false, false, "One two.  Three\n"},
        {"extra blank line", "x", false, true, "x\n\n"},
        {"empty text", "", false, false, "\n"},
        {"wraps before column 80", ten, false, false, eight + "\nabcdefghi abcdefghi\n"},
        {"wrapped lines indented", ten, true, false, eight + "\n  abcdefghi abcdefghi\n"},
        {"UTF-8 out, counted in characters", "caf\xE9", false, false, "caf\xC3\xA9\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrapped(c.text, c.indent, c.extra), c.expected);
    }
}

// A negative column marks that the last word ended a sentence. From -5, "ab." prints two blanks
// and leaves -(5 + 2 + 3) = -10. From 5, " ab" gives 8. From 77, 77 + 1 + 2 reaches 80 and wraps
// to column 2, or to 4 with the indent. From 76 the result is 79, which fits. An empty word prints
// nothing.
TEST(CArgumentsTest, PrintWordColumns) {
    struct Case {
        const char* name;
        std::int32_t column;
        const char* word;
        bool indent;
        std::string printed;
        std::int32_t after;
    };
    const std::vector<Case> cases = {
        {"start of line", 0, "ab", false, "ab", 2},
        {"after a word", 5, "ab", false, " ab", 8},
        {"after a sentence", -5, "ab.", false, "  ab.", -10},
        {"reaching 80 wraps", 77, "ab", false, "\nab", 2},
        {"wrap with indent", 77, "ab", true, "\n  ab", 4},
        {"just fits", 76, "ab", false, " ab", 79},
        {"empty word", 7, "", false, "", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int32_t column = c.column;
        testing::internal::CaptureStdout();
        CArguments::printWord(c.word, column, c.indent);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(column, c.after);
    }
    // A word of 85 characters: printed on a new line, the column modulo 80.
    std::int32_t column = 0;
    const std::string longWord(85, 'w');
    testing::internal::CaptureStdout();
    // A word longer than a line starts on a new line; its 85 columns leave the column at 85 - 80 =
    // 5.
    CArguments::printWord(longWord.c_str(), column, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n" + longWord);
    EXPECT_EQ(column, 5);
}

}  // namespace
