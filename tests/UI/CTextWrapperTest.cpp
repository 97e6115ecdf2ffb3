// Paragraphs, markup, word wrap and positions of the text wrapper. Expected
// numbers are worked by hand from the fixture font (TextTestSupport.h):
// at scale 1 its ascent is 8 x 0.9998 = 7.9984, so a font line is 9.9984
// high and placed in 10 units; a glyph sits ceil(9.9984) - ceil(2) = 8 below
// the line top.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/CResourceTable.h"
#include "Other/GraphicsRound.h"
#include "TextTestSupport.h"

extern const CResourceTableEntry gUITestResources[];

namespace {

using texttest::TextFixture;

class CTextWrapperTest : public TextFixture {
protected:
    // Lines of one paragraph, laid out.
    const CTextLine& line(int paragraph, int index) {
        wrapper->ensureLayout();
        return *wrapper->getParagraph(paragraph).lines.at(index);
    }
    int lineCount(int paragraph) {
        wrapper->ensureLayout();
        return wrapper->getParagraph(paragraph).lines.count();
    }
    std::vector<double> advances(int paragraph, int index) {
        std::vector<double> out;
        for (const CTextChar& ch : line(paragraph, index).chars) out.push_back(ch.advance);
        return out;
    }
};

constexpr double kAscent = 7.9984;  // 8 x 0.9998
constexpr double kFontLine = 9.9984;

}  // namespace

// Input text -> laid-out characters (see describe) and their lines.
TEST_F(CTextWrapperTest, Markup) {
    struct Case {
        const char* text;
        const char* laidOut;
        std::vector<std::string> colorNames;
        const char* logged;  // the one log line, null for none
        bool password;
    };
    const Case cases[] = {
        {"a [b] c", "a [b] c", {}, nullptr, false},
        {"[B]x[/B]y", "<x:B>y", {}, nullptr, false},
        {"[B][I]x[/I]y", "<x:BI><y:B>", {}, nullptr, false},
        {"[I]x", "<x:I>", {}, nullptr, false},
        {"[SUP]2", "<2:S>", {}, nullptr, false},
        {"[C1]s[C2]t[/C2]u[/C1]v", "<s:c1><t:c2><u:c1>v", {}, nullptr, false},
        {"[/B]x", "x", {}, nullptr, false},
        {"[B][B]x[/B]y", "<x:B>y", {}, nullptr, false},
        {"x [", "x [", {}, nullptr, false},
        {"a[b", "a[b", {}, nullptr, false},
        {"[[B]x", "[<x:B>", {}, nullptr, false},
        {"[b]x", "[b]x", {}, nullptr, false},
        {"[IMG=nosuchset#a] y", "[IMG=nosuchset#a] y", {}, nullptr, false},
        {"[IMG=]x", "[IMG=]x", {}, nullptr, false},
        {"[IMG=set#range:Accent]", "<img set.3 #0>", {"Accent"}, nullptr, false},
        {"a[IMG=set#range]b", "a<img set.3>b", {}, nullptr, false},
        {"[IMG=set#missing]", "<img set.0>", {}, "Range not found <missing>", false},
        {"[IMG=set#range:c1:c2]", "<img set.3 #0>", {"c1"}, nullptr, false},
        {"[IMG=set]", "<img set.0>", {}, nullptr, false},
        {"[IMG=set#range:]", "<img set.3>", {}, nullptr, false},
        {"[IMG=set#range:A][IMG=set#range:B]", "<img set.3 #0><img set.3 #1>", {"A", "B"}, nullptr, false},
        {"abc[BR]", "abc|", {}, nullptr, false},
        {"a\nb", "a|b", {}, nullptr, false},
        {"", "", {}, nullptr, false},
        {"ab[B]", "*****", {}, nullptr, true},
        {"a\tb", "ab", {}, nullptr, false},
        {"\xE4\xB8\x80", "<164>", {}, nullptr, false},  // U+4E00
        {"\xC2\xA5", "<164>", {}, nullptr, false},      // U+00A5: inside the font, no image
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        wrapper->setPassword(c.password);
        setTexts({c.text});
        LogCapture log;
        EXPECT_EQ(describe(0), c.laidOut);
        if (c.logged) {
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_EQ(log.lines[0], c.logged);
        } else {
            EXPECT_TRUE(log.lines.empty());
        }
        const CTextParagraph& paragraph = wrapper->getParagraph(0);
        std::vector<std::string> names;
        for (const CString* name : paragraph.imageColorNames) names.push_back(utf8(*name));
        EXPECT_EQ(names, c.colorNames);
        // Image characters point at the "[" of their tag.
        for (const CTextLine* l : paragraph.lines) {
            for (const CTextChar& ch : l->chars) {
                if (!ch.isGlyph) {
                    EXPECT_EQ(paragraph.displayText.charAt(int(ch.charIndex)), U'[');
                }
                EXPECT_EQ(ch.noColorName, ch.colorNameIndex < 0);
            }
        }
    }
}

// An empty text is one line of the font's height; superscript glyphs move up
// by half the font height; images are centred on the font line.
TEST_F(CTextWrapperTest, EmptyTextAndVerticalShifts) {
    setTexts({""});
    ASSERT_EQ(lineCount(0), 1);
    EXPECT_DOUBLE_EQ(line(0, 0).rawHeight, kFontLine);
    double width = 0, height = 0;
    wrapper->getTextSize(width, height);
    EXPECT_EQ(width, 0.0);
    EXPECT_EQ(height, 10.0);

    wrapper->clearParagraphs();
    wrapper->getTextSize(width, height);  // a paragraph is made when none may be missing
    EXPECT_EQ(wrapper->getParagraphCount(), 1);
    EXPECT_EQ(height, 10.0);

    setTexts({"[SUP]2[/SUP]x[IMG=set#range]"});
    ASSERT_EQ(lineCount(0), 1);
    const CTextLine& l = line(0, 0);
    ASSERT_EQ(l.chars.count(), 3);
    EXPECT_DOUBLE_EQ(l.chars[0].yShift, 8.0 - 4.5);
    EXPECT_DOUBLE_EQ(l.chars[1].yShift, 8.0);
    EXPECT_DOUBLE_EQ(l.chars[2].yShift, kFontLine * 0.5 - 3.0);  // a 6-unit image
    EXPECT_EQ(l.chars[2].advance, 6.0);
    EXPECT_EQ(l.baselineShift, 0.0);
}

// Modifier 3 at scale 1: the gap is 1.5 rounded to 2 above and below; a line
// of raw height 10.4 (an image taller than the font line) is placed in
// ceil(14.4) = 15 and moved down by (15 - 14.4) / 2 = 0.3. The image raises
// the baseline by 9 / 2 + 10.4 / 2 - 7.9984 and is centred below the gap.
TEST_F(CTextWrapperTest, LineGapAndPlacedHeight) {
    wrapper->setLineHeightModifier(3.0);
    setTexts({"[IMG=set#tall]"});
    ASSERT_EQ(lineCount(0), 1);
    const CTextLine& l = line(0, 0);
    EXPECT_DOUBLE_EQ(l.rawHeight, 10.4);
    EXPECT_EQ(l.placedHeight, 15.0);
    EXPECT_NEAR(l.y, 0.3, 1e-12);
    EXPECT_NEAR(l.baselineShift, 4.5 + 5.2 - kAscent, 1e-12);
    ASSERT_EQ(l.chars.count(), 1);
    EXPECT_NEAR(l.chars[0].yShift, 2.0 + kFontLine * 0.5 - 5.2, 1e-12);
    EXPECT_EQ(l.chars[0].advance, 4.0);
}

// Glyph advances are cut, except before "\n" or the end, where they are
// rounded; an image's width is truncated.
TEST_F(CTextWrapperTest, Advances) {
    struct Case {
        const char* text;
        std::vector<double> advances;  // of the first line
        double width;
    };
    const Case cases[] = {
        {"aa", {7, 8}, 15},
        {"aa\nb", {7, 8}, 15},
        {"aa[BR]b", {7, 7}, 14},
        {"a a", {7, 4, 8}, 19},
        {"a[B]", {7}, 7},
        {"[IMG=set#wide]a", {12, 8}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        setTexts({c.text});
        EXPECT_EQ(advances(0, 0), c.advances);
        EXPECT_EQ(line(0, 0).width, c.width);
    }
}

// Word wrap at an available width of 40. Advances: a-h 7 (8 last), space 4.
// 'ab cd ef': e would end at 43, so the line breaks at the second space; it
// is 32 + 1.0 wide and loses that space. A word wider than the line stays
// whole. Justified lines get the rest of the width after their spaces, only
// when broken by wrapping.
TEST_F(CTextWrapperTest, WordWrapAndAlignment) {
    struct LineValues {
        const char* chars;
        double width;
        double x;
        double justifyExtra;
        std::uint32_t firstChar;
    };
    struct Case {
        const char* text;
        std::int32_t alignment;
        std::vector<LineValues> lines;
    };
    using W = CTextWrapper;
    const Case cases[] = {
        {"ab cd ef", W::kAlignLeft, {{"ab cd", 33, 0, 0, 0}, {"ef", 15, 0, 0, 6}}},
        {"ab cd ef", W::kAlignJustify, {{"ab cd", 33, 0, 7, 0}, {"ef", 15, 0, 0, 6}}},
        {"ab cd ef", W::kAlignCenter, {{"ab cd", 33, 3.5, 0, 0}, {"ef", 15, 12.5, 0, 6}}},
        {"ab cd ef", W::kAlignRight, {{"ab cd", 33, 5, 0, 0}, {"ef", 15, 23, 0, 6}}},
        {"ab cdefgh", W::kAlignLeft, {{"ab", 15, 0, 0, 0}, {"cdefgh", 43, 0, 0, 3}}},
        {"abcdefgh", W::kAlignLeft, {{"abcdefgh", 57, 0, 0, 0}}},
        {"ab\ncd ef", W::kAlignJustify, {{"ab", 15, 0, 0, 0}, {"cd ef", 33, 0, 0, 3}}},
    };
    wrapper->setWrapped(true);
    wrapper->setWidth(40.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.alignment));
        wrapper->setAlignment(c.alignment);
        setTexts({c.text});
        ASSERT_EQ(lineCount(0), int(c.lines.size())) << describe(0);
        for (int j = 0; j < lineCount(0); ++j) {
            SCOPED_TRACE(j);
            const CTextLine& l = line(0, j);
            std::string chars;
            for (const CTextChar& ch : l.chars) chars += char(wrapper->getParagraph(0).displayText.charAt(int(ch.charIndex)));
            EXPECT_EQ(chars, c.lines[j].chars);
            EXPECT_EQ(l.width, c.lines[j].width);
            EXPECT_EQ(l.x, c.lines[j].x);
            EXPECT_EQ(l.justifyExtra, c.lines[j].justifyExtra);
            EXPECT_EQ(l.firstChar, c.lines[j].firstChar);
        }
    }

    // Less than one unit of room: no lines at all.
    wrapper->setWidth(0.5);
    setTexts({"ab"});
    EXPECT_EQ(lineCount(0), 0);
}

// Margins of 3 (left) and 5 (right) in a width of 100 for 'ab' (15 wide):
// a right-aligned line ends 2 x scale before the right margin.
TEST_F(CTextWrapperTest, AlignmentWithMargins) {
    struct Case {
        std::int32_t alignment;
        double x;
    };
    const Case cases[] = {
        {CTextWrapper::kAlignCenter, 42.5},
        {CTextWrapper::kAlignLeft, 3.0},
        {CTextWrapper::kAlignRight, 100.0 - 15.0 - 2.0 - 5.0},
        {CTextWrapper::kAlignJustify, 3.0},
    };
    wrapper->setWidth(100.0);
    wrapper->setMargins(3.0, 5.0, 0.0, 0.0);
    wrapper->invalidateLayout();
    setTexts({"ab"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        wrapper->setAlignment(c.alignment);
        wrapper->ensureLayout();
        EXPECT_EQ(line(0, 0).x, c.x);
        EXPECT_EQ(line(0, 0).justifyExtra, 0.0);
    }
}

// Paragraph spacing 4 comes before every paragraph but the first, after
// the paragraph's own y; the maximum length cuts the display text only;
// "[N/A]" disables and is removed before the cut.
TEST_F(CTextWrapperTest, ParagraphsAndTexts) {
    wrapper->setParagraphSpacing(4.0);
    wrapper->setMaxParagraphLength(5);
    setTexts({"abcdefgh", "[N/A]Off", "[N/A]"});
    wrapper->ensureLayout();
    const double paragraphY[] = {0.0, 10.0, 24.0};
    const double lineY[] = {0.0008, 14.0008, 28.0008};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(wrapper->getParagraph(i).y, paragraphY[i]);
        EXPECT_NEAR(line(i, 0).y, lineY[i], 1e-12);
        EXPECT_EQ(wrapper->getParagraph(i).height, 10.0);
    }
    double width = 0, height = 0;
    wrapper->getTextSize(width, height);
    EXPECT_EQ(height, 38.0);
    EXPECT_EQ(width, 7 * 4 + 8.0);  // 'abcde'

    EXPECT_EQ(displayTexts(), (std::vector<std::string>{"abcde", "Off", ""}));
    EXPECT_EQ(utf8(wrapper->getParagraph(0).sourceText), "abcdefgh");
    EXPECT_EQ(utf8(wrapper->getParagraph(1).sourceText), "[N/A]Off");
    EXPECT_FALSE(wrapper->getParagraph(0).disabled);
    EXPECT_TRUE(wrapper->getParagraph(1).disabled);
    EXPECT_TRUE(wrapper->getParagraph(2).disabled);

    wrapper->setMaxParagraphLength(2);
    wrapper->setParagraphText(1, CString("[N/A]Off"));
    EXPECT_EQ(utf8(wrapper->getParagraph(1).displayText), "Of");
    EXPECT_FALSE(wrapper->updateParagraphText(1, CString("[N/A]Of")));
    EXPECT_FALSE(wrapper->updateParagraphText(7, CString("x")));
    EXPECT_TRUE(wrapper->updateParagraphText(1, CString("x")));
    EXPECT_FALSE(wrapper->getParagraph(1).disabled);
    // Outside the list: the empty paragraph.
    EXPECT_TRUE(wrapper->getParagraph(-1).displayText.isEmpty());
    EXPECT_EQ(wrapper->getParagraph(3).lines.count(), 0);
}

// Lines at 0.0008, 10.0008 and 20.0008, each 10 high. A y between a slot's
// top and its line (or below the text) finds nothing. Centred in 100, the
// text moves down by 35 and clicks find the lines where they are drawn.
// A paragraph is left alone only when the new text gives it the display
// text and the disabled state it has: gaining or losing "[N/A]" counts as a
// change even where the display text stays the same.
TEST_F(CTextWrapperTest, UpdatingAParagraphComparesItsWholeState) {
    struct Case {
        const char* before;
        const char* text;
        bool changed;
        bool disabled;
    };
    const Case cases[] = {
        {"Pad", "Pad", false, false},           {"[N/A]Pad", "[N/A]Pad", false, true},
        {"[N/A]Pad", "Pad", true, false},       {"Pad", "[N/A]Pad", true, true},
        {"[N/A]Pad", "[N/A]Lead", true, true},  {"Pad", "Lead", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " -> " + c.text);
        setTexts({c.before});
        EXPECT_EQ(wrapper->updateParagraphText(0, CString(c.text)), c.changed);
        EXPECT_EQ(wrapper->getParagraph(0).disabled, c.disabled);
        EXPECT_EQ(utf8(wrapper->getParagraph(0).sourceText), c.changed ? c.text : c.before);
    }
}

TEST_F(CTextWrapperTest, LineAt) {
    struct Case {
        double y;
        int paragraph;  // -1 none
    };
    setTexts({"a", "b", "c"});
    const Case top[] = {{-1.0, -1}, {-0.0, -1}, {5.0, 0}, {10.0, -1}, {15.0, 1}, {29.9, 2}, {30.5, -1}};
    for (const Case& c : top) {
        SCOPED_TRACE(c.y);
        const CTextLine* found = wrapper->lineAt(false, c.y);
        EXPECT_EQ(found ? int(found->paragraph) : -1, c.paragraph);
    }

    wrapper->setTopAligned(false);
    wrapper->setAvailableHeight(100.0);
    const Case centred[] = {{5.0, -1}, {35.0, -1}, {40.0, 0}, {50.0, 1}, {64.0, 2}, {66.0, -1}};
    for (const Case& c : centred) {
        SCOPED_TRACE(c.y);
        const CTextLine* found = wrapper->lineAt(false, c.y);
        EXPECT_EQ(found ? int(found->paragraph) : -1, c.paragraph);
    }
    EXPECT_NEAR(line(1, 0).y, 45.0008, 1e-12);
    EXPECT_EQ(wrapper->getParagraph(1).y, 45.0);
}

// The horizontal-rule paragraph: its line starts at x 0 with the rule's own
// height (2) and no advance, and lineAt finds it only with includeRules,
// unless it is the only line.
TEST_F(CTextWrapperTest, HorizontalRuleParagraph) {
    wrapper->setAlignment(CTextWrapper::kAlignCenter);
    wrapper->setWidth(300.0);
    setTexts({"a", CTextWrapper::kRuleText, "b"});
    wrapper->ensureLayout();
    const CTextLine& rule = line(1, 0);
    EXPECT_EQ(describe(1), "<img is.button.1 #0>");  // in the colour "Action"
    EXPECT_EQ(rule.x, 0.0);
    EXPECT_EQ(rule.rawHeight, 2.0);
    EXPECT_EQ(rule.placedHeight, 2.0);
    EXPECT_EQ(rule.chars[0].advance, 0.0);
    EXPECT_TRUE(rule.chars[0].isRule);
    EXPECT_EQ(rule.y, 10.0);
    EXPECT_EQ(wrapper->lineAt(false, 11.0), nullptr);
    EXPECT_EQ(wrapper->lineAt(true, 11.0), &rule);

    setTexts({CTextWrapper::kRuleText});
    wrapper->ensureLayout();
    EXPECT_EQ(wrapper->lineAt(false, 1.0), &line(0, 0));
    EXPECT_EQ(wrapper->lineAt(false, -50.0), &line(0, 0));  // a single line has no lower bound
    EXPECT_EQ(wrapper->lineAt(false, 2.0), nullptr);
}

// At scale 2 every position, size and shift is twice that at scale 1, for a
// text of whole-unit glyphs and images.
TEST_F(CTextWrapperTest, ScaleTwoDoublesEveryPosition) {
    struct Snapshot {
        std::vector<double> values;
    };
    const auto take = [&](double scale) {
        owner.scale = scale;
        wrapper->setWidth(200.0 * scale);
        wrapper->setMargins(2.0 * scale, 0.0, 0.0, 0.0);
        wrapper->invalidateLayout();
        wrapper->ensureLayout();
        std::vector<double> values;
        for (int i = 0; i < wrapper->getParagraphCount(); ++i) {
            values.push_back(wrapper->getParagraph(i).y);
            values.push_back(wrapper->getParagraph(i).height);
            for (const CTextLine* l : wrapper->getParagraph(i).lines) {
                for (double v : {l->x, l->y, l->width, l->rawHeight, l->placedHeight, l->baselineShift})
                    values.push_back(v);
                for (const CTextChar& ch : l->chars) {
                    values.push_back(ch.advance);
                    values.push_back(ch.yShift);
                }
            }
        }
        double width = 0, height = 0;
        wrapper->getTextSize(width, height);
        values.push_back(width);
        values.push_back(height);
        return values;
    };
    wrapper->setAlignment(CTextWrapper::kAlignLeft);
    wrapper->setLineHeightModifier(2.0);
    wrapper->setParagraphSpacing(3.0);
    setTexts({"AB 12", "C[IMG=set#range]D\nE"});
    const std::vector<double> one = take(1.0);
    const std::vector<double> two = take(2.0);
    ASSERT_EQ(one.size(), two.size());
    for (std::size_t i = 0; i < one.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(two[i], 2.0 * one[i]);
    }
    // Spot values at scale 1: the glyph sits 1 (gap) + 8 below the line top.
    EXPECT_EQ(one[2], 2.0);  // first line x: the left margin
    EXPECT_EQ(one[8], 6.0);  // 'A'
    EXPECT_EQ(one[9], 9.0);  // its shift
}

// The debug dump with two decimals: modifier 3 gives a gap of 2; 'ab' is
// 15 x 14 (ceil(4 + 9.9984)); centred in 11 it moves up by 1.5.
TEST_F(CTextWrapperTest, DumpLayout) {
    CStringArray empty;
    CTextWrapper fontless(&owner);
    fontless.dumpLayout(empty);
    EXPECT_EQ(empty.count(), 0);

    wrapper->setLineHeightModifier(3.0);
    wrapper->setTopAligned(false);
    wrapper->setAvailableHeight(11.0);
    setTexts({"ab"});
    CStringArray lines;
    wrapper->dumpLayout(lines);
    std::vector<std::string> texts;
    for (const CString* text : lines) texts.push_back(utf8(*text));
    const std::vector<std::string> expected = {
        "FontAscent 8.00",
        "FontDescent 2.00",
        "FontHeight 9.00",
        "LineHeightModifier 4.00 (original 3.00, winscale 1.00)",
        "TextSize 15.00 x 14.00",
        "AvailableHeight 11.00",
        "AlignOffsetY -1.50",
        "Paragraph[0].StartY -1.50",
        "Paragraph[0].Line[0].StartY -1.50",  // -1.5 + 0.0008
        "Paragraph[0].Line[0].Height 14.00",
        "Paragraph[0].Line[0].Char[0].ShiftY 10.00",
        "Paragraph[0].Line[0].Char[1].ShiftY 10.00",
    };
    EXPECT_EQ(texts, expected);
}

// Changing one paragraph of a long text wraps that paragraph alone: the
// others keep what they were laid out with (here, the advance of 'p' before
// the font is changed under them), and those after it move by the change of
// its height.
TEST_F(CTextWrapperTest, IncrementalLayout) {
    wrapper->setWrapped(true);
    wrapper->setWidth(40.0);
    std::vector<std::string> texts;
    for (int i = 0; i < 50; ++i) texts.push_back("p" + std::to_string(i));
    setTexts(texts);
    wrapper->ensureLayout();
    std::vector<double> y;
    for (int i = 0; i < 50; ++i) y.push_back(line(i, 0).y);
    fonts->getFont(CFontObject::kRegular)->images.at('p')->layers.at(0)->advance = 20.0;  // 10 units

    ASSERT_TRUE(wrapper->updateParagraphText(10, CString("pb cd ef")));  // two lines
    EXPECT_EQ(lineCount(10), 2);
    EXPECT_EQ(line(10, 0).chars[0].advance, 10.0);
    for (int i = 0; i < 50; ++i) {
        if (i == 10) continue;
        SCOPED_TRACE(i);
        EXPECT_EQ(line(i, 0).chars[0].advance, 7.0);
        EXPECT_EQ(line(i, 0).y, y[i] + (i > 10 ? 10.0 : 0.0));
    }
    EXPECT_EQ(line(9, 0).next, &line(10, 0));
    EXPECT_EQ(line(10, 1).next, &line(11, 0));
    EXPECT_EQ(line(11, 0).previous, &line(10, 1));

    wrapper->invalidateLayout();
    EXPECT_EQ(line(0, 0).chars[0].advance, 10.0);
}

// Paragraphs queued for wrapping and then moved by an insert or a removal
// are still wrapped at their new index.
TEST_F(CTextWrapperTest, QueuedParagraphsFollowInsertAndRemove) {
    setTexts({"a", "b"});
    wrapper->ensureLayout();
    wrapper->addParagraph(CString("z"));           // queued as 2
    wrapper->insertParagraph(0, CString("new"));   // now 3
    wrapper->setParagraphText(2, CString("bb"));   // queued as 2
    wrapper->removeParagraph(1);                   // 'a' goes: 'bb' is 1, 'z' is 2
    EXPECT_EQ(displayTexts(), (std::vector<std::string>{"new", "bb", "z"}));
    EXPECT_EQ(describe(0), "new");
    EXPECT_EQ(describe(1), "bb");
    EXPECT_EQ(describe(2), "z");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(line(i, 0).paragraph, std::uint32_t(i));
}

// Settings that change nothing leave the layout alone; fonts: a missing
// style takes the regular font, and no font object is an error.
TEST_F(CTextWrapperTest, FontObject) {
    CObject* object = addOnly(shared, "test:res-font", "regular-only");
    ASSERT_EQ(takeErrorText(object->init()), "");
    ASSERT_EQ(takeErrorText(object->initAttrs()), "");
    CObject* child = makeChild(object, "core:object", "regular");
    ASSERT_EQ(takeErrorText(child->setAttribute(CString("is-font-style"), CString("true"), true)), "");
    ASSERT_EQ(takeErrorText(child->setAttribute(CString("file"), CString("test/text-regular.fnt"), true)), "");
    ASSERT_EQ(takeErrorText(object->initChilds()), "");
    auto* regularOnly = static_cast<CFontObject*>(object);

    ASSERT_EQ(takeErrorText(wrapper->setFontObject(regularOnly)), "");
    for (int style = 0; style < CFontObject::kStyleCount; ++style)
        EXPECT_EQ(wrapper->getFont(style), regularOnly->getFont(CFontObject::kRegular));
    const std::string error = takeErrorText(wrapper->setFontObject(nullptr));
    EXPECT_EQ(error.substr(0, error.find('\n')), "Font object is empty.");
    EXPECT_EQ(wrapper->getFont(CFontObject::kBold), regularOnly->getFont(CFontObject::kRegular));

    // Without a regular font nothing is measured, but queued text is wrapped.
    CTextWrapper fontless(&owner);
    fontless.addParagraph(CString("ab"));
    fontless.ensureLayout();
    EXPECT_EQ(fontless.getParagraph(0).lines.count(), 1);
    EXPECT_EQ(fontless.getParagraph(0).lines.at(0)->chars.count(), 0);
}

// The active paragraph shows the prefix in front of its text and asks the
// view for a geometry update.
TEST_F(CTextWrapperTest, ActiveParagraph) {
    wrapper->setActivePrefix(CString("*"));
    setTexts({"a", "b"});
    wrapper->ensureLayout();
    owner.calls.clear();
    wrapper->setActiveParagraph(1);
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"geometry"}));
    EXPECT_EQ(describe(0), "a");
    EXPECT_EQ(describe(1), "*b");
    wrapper->setActiveParagraph(0);
    EXPECT_EQ(describe(0), "*a");
    EXPECT_EQ(describe(1), "b");
}

// End to end with the product's baked regular font: 'Ondalis chorus' at
// scale 2 in a width that holds only the first word. Each glyph's advance is
// its layer's advance in units times 2, cut, and rounded for the last glyph
// of each line; the first line is 1.0 wider than its last glyph's end.
TEST_F(CTextWrapperTest, BakedFont) {
    CResourceTable::registerAll(gUITestResources);
    ASSERT_EQ(takeErrorText(shared->loadXMLData(CString("ResourceObjects.xml"), false)), "");
    const auto* baked = dynamic_cast<CFontObject*>(shared->findObject(CString("text")));
    ASSERT_NE(baked, nullptr);
    const CFont& font = *baked->getFont(CFontObject::kRegular);
    ASSERT_EQ(takeErrorText(wrapper->setFontObject(baked)), "");

    const std::string first = "Ondalis", second = "chorus";
    const auto advance = [&](char c, bool last) {
        const CImageLayer& layer = *font.images.at(int(c))->layers.at(0);
        const double exact = layer.advance * 2.0 * layer.invScale;
        return last ? roundHalfAway(exact) : std::floor(exact);
    };
    double firstWidth = 0, secondWidth = 0;
    for (std::size_t i = 0; i < first.size(); ++i) firstWidth += advance(first[i], false);
    for (std::size_t i = 0; i < second.size(); ++i) secondWidth += advance(second[i], i + 1 == second.size());

    owner.scale = 2.0;
    wrapper->setWrapped(true);
    wrapper->setAlignment(CTextWrapper::kAlignLeft);
    wrapper->setWidth(firstWidth + 10.0);
    setTexts({first + " " + second});
    ASSERT_EQ(lineCount(0), 2);
    const CString& display = wrapper->getParagraph(0).displayText;
    for (int j = 0; j < 2; ++j) {
        std::string chars;
        for (const CTextChar& ch : line(0, j).chars) {
            const char32_t c = display.charAt(int(ch.charIndex));
            chars += char(c);
            EXPECT_EQ(ch.image, font.images.at(int(c)));
        }
        EXPECT_EQ(chars, j == 0 ? first : second);
    }
    EXPECT_EQ(line(0, 0).width, firstWidth + 1.0);
    EXPECT_EQ(line(0, 1).width, secondWidth);
    const double fontLine = font.ascent * 2.0 * 0.9998 + font.descent * 2.0;
    EXPECT_EQ(line(0, 0).placedHeight, std::ceil(fontLine));
    EXPECT_EQ(line(0, 1).y, std::ceil(fontLine) + (std::ceil(fontLine) - fontLine) * 0.5);
    EXPECT_EQ(line(0, 0).chars[0].yShift, std::ceil(fontLine) - std::ceil(font.descent * 2.0));
    // The table stays registered: other fixtures of this program register
    // it once for the whole run.
}
