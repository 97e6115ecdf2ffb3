// The font baking tool (ondalis_fontbake): a table it bakes, and the errors
// that stop it, each naming the table line, with no font written.

#include <gtest/gtest.h>

#include <string>

#include "ContentToolTestSupport.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/FileTestSupport.h"
#include "Other/CFont.h"

#ifdef ONDALIS_FONTBAKE

namespace {

// A bitmap face with the one glyph "A" (FreeType reads BDF).
const char* const kOneGlyphFace = R"(STARTFONT 2.1
FONT -fixture-one-medium-r-normal--8-80-75-75-c-80-iso10646-1
SIZE 8 75 75
FONTBOUNDINGBOX 8 8 0 0
STARTPROPERTIES 2
FONT_ASCENT 8
FONT_DESCENT 0
ENDPROPERTIES
CHARS 1
STARTCHAR A
ENCODING 65
SWIDTH 500 0
DWIDTH 8 0
BBX 8 8 0 0
BITMAP
FF
81
81
81
81
81
81
FF
ENDCHAR
ENDFONT
)";

// Each test gets its own temporary folder, which serves as both the tool's input and output
// folder.
class FontBakerTool : public ::testing::Test {
protected:
    // Writes the table and the one-glyph BDF face into the folder, then runs the tool with the
    // table path and the folder. The result holds the exit status and the combined output.
    contenttest::ToolRun bake(const std::string& table) {
        filetest::writeFile(folder.file("Fonts.txt"), table);
        filetest::writeFile(folder.file("one.bdf"), kOneGlyphFace);
        return contenttest::runTool(ONDALIS_FONTBAKE, {folder.file("Fonts.txt"), folder.path()});
    }

    filetest::TempFolder folder;
};

}  // namespace

TEST_F(FontBakerTool, BakesTheFontsOfATable) {
    // Comment lines and trailing comments are skipped. Each font line writes a file named by its
    // second field with ".fnt" added.
    const contenttest::ToolRun run = bake(
        "# comment\n"
        "face sans DejaVuSans.ttf fonts-dejavu-core\n"
        "font plain sans 21 14.5 3.25 3.0 10.5   # trailing comment\n"
        "font tiny  sans 9  1.5  0.5  0.25 4.5\n");
    ASSERT_EQ(run.status, 0) << run.messages;
    CFont font;
    // tiny's numbers 1.5, 0.5, 0.25 and 4.5 come back as ascent, descent, metric3 and fontHeight.
    // Its first number, 9, is not checked here.
    CError* error = font.load(CString(folder.file("tiny.fnt").c_str()));
    ASSERT_EQ(error, nullptr) << CError::getText(error).cText();
    EXPECT_EQ(font.ascent, 1.5);
    EXPECT_EQ(font.descent, 0.5);
    EXPECT_EQ(font.metric3, 0.25);
    EXPECT_EQ(font.fontHeight, 4.5);
    // Glyph images are indexed by character code, so the table must reach past 'A' (65).
    ASSERT_GT(font.images.count(), 'A');
    EXPECT_NE(font.images.at('A'), nullptr);
    EXPECT_TRUE(filetest::fileExists(folder.file("plain.fnt")));
}

TEST_F(FontBakerTool, ErrorsNameTheLineAndWriteNothing) {
    const std::string face = "face sans DejaVuSans.ttf fonts-dejavu-core\n";
    struct Case {
        std::string table;
        std::string message;
    };
    const Case cases[] = {
        {"face odd DejaVuNoSuchFace.ttf fonts-dejavu-nonesuch\nfont a odd 21 1 1 1 1\n",
         ":1: error: face DejaVuNoSuchFace.ttf of font 'a' is not installed (install the Debian package "
         "fonts-dejavu-nonesuch)"},
        {face + "face one ./one.bdf none\nfont a sans 21 1 1 1 1\nfont b one 8 1 1 1 1\n",
         ":4: error: font 'b': face ./one.bdf has no glyph for U+0020"},
        {face + "font a sans 21 1 1 1\n", ":2: error: a font line is"},
        {face + "font a sans 21 1 1 x 1\n", ":2: error: 'x' is not a number"},
        {face + "font a serif 21 1 1 1 1\n", ":2: error: font 'a' names the undeclared face 'serif'"},
        {face + "font a sans 21 1 1 1 1\nfont a sans 21 1 1 1 1\n", ":3: error: font 'a' is declared twice"},
        {face + "font ../a sans 21 1 1 1 1\n", ":2: error: font name '../a' may hold only"},
        {face + "fnt a sans 21 1 1 1 1\n", ":2: error: unknown directive 'fnt'"},
        {face, ": error: the table declares no font"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const contenttest::ToolRun run = bake(c.table);
        // Every error ends the run with status 1.
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.messages.find(folder.file("Fonts.txt") + c.message), std::string::npos) << run.messages;
        // Only the two inputs: no font, no temporary file.
        EXPECT_EQ(contenttest::folderEntries(folder.path()).size(), 2u);
    }
}

#endif  // ONDALIS_FONTBAKE
