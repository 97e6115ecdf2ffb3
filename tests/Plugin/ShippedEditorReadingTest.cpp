// The shipped editor read as a user reads it, off screen (tools/EditorSnapshot):
// the lamp meters' scale sits between their lamp columns, each knob's range
// captions stand under its ring's ends apart from its neighbours' at every
// scale and size, the panels of the high-contrast scheme stand out from the
// window, and a name that loses the unavailable prefix is shown again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Core/AppDataTestSupport.h"
#include "Core/CAttrMap.h"
#include "EditorSnapshot.h"
#include "Plugin/WrapperTestSupport.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CCaption.h"

namespace {

using editorsnapshot::EditorSnapshot;

using wrappertest::errorLines;

// Converts a CString to std::string through wrappertest::toStd, so titles and attributes can be
// compared with literals and streamed into failure messages.
std::string shippedEditorReadingUtf8(const CString& text) { return wrappertest::toStd(text); }

// Looks a view up by its dotted path from the snapshot's root; it returns null both when nothing
// has that path and when the object found is not a CView, so each caller's null check covers
// either case.
CView* viewAt(const EditorSnapshot& shot, const std::string& path) {
    return dynamic_cast<CView*>(shot.root()->findObject(CString(path.c_str())));
}

// Fixture holding only the temporary app data; SetUp stops the test before any snapshot opens if
// that data could not be prepared.
class ShippedEditorReadingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(appData.ok()); }
    apptest::CTempAppData appData;
};

// ---------------------------------------------------------------------------
// The lamp meters' scale
// ---------------------------------------------------------------------------

TEST_F(ShippedEditorReadingTest, EachMeterLabelIsPaintedInTheGapBetweenTheLampColumns) {
    // The lamp artwork is 12 x 8 units, rows 1.5 lamps apart, and the scale
    // column 16 units wide between the two lamp columns.
    const double lampWidth = 12.0, rowStep = 1.5 * 8.0, gap = 16.0;
    // The titles from top to bottom; index k also picks the row, so the k-th caption child of a
    // meter must be the k-th row's label.
    const char* const titles[] = {"OL", "0", "-6", "-12", "-24", "-48"};
    // Both scales run because the lamp width, row step and gap are layout units multiplied by
    // scale to reach pixels: at scale 2 the gap runs from m.x + 24 to m.x + 56.
    for (const double scale : {1.0, 2.0}) {
        EditorSnapshot shot;
        ASSERT_EQ(shot.open(scale), "");
        for (const char* meterPath : {"ui.main-window.body.meter-in-cell.meter-in",
                                      "ui.main-window.body.meter-out-cell.meter-out"}) {
            SCOPED_TRACE(testing::Message() << meterPath << " at scale " << scale);
            CView* meter = viewAt(shot, meterPath);
            ASSERT_NE(meter, nullptr);
            // Captions are collected in child order, and children of any other type are skipped by
            // the cast.
            std::vector<CCaption*> labels;
            for (CObject* child : meter->getChildren())
                if (auto* label = dynamic_cast<CCaption*>(child)) labels.push_back(label);
            ASSERT_EQ(labels.size(), std::size(titles));
            const CViewRect& m = meter->getArea()->totalRect();
            const double gapLeft = m.x + lampWidth * scale, gapRight = gapLeft + gap * scale;
            // The baseline is rendered once per meter, with every title set.
            shot.render();
            const std::vector<std::uint8_t> shown = shot.pixels();
            for (std::size_t k = 0; k < labels.size(); ++k) {
                SCOPED_TRACE(titles[k]);
                EXPECT_EQ(shippedEditorReadingUtf8(labels[k]->getAttrStr("title")), titles[k]);
                // The label's own pixels: what changes when its text goes.
                ASSERT_EQ(errorLines(labels[k]->setAttribute(CString("title"), CString(), true)), "");
                // Rendering with this title cleared means the pixels that differ from the baseline
                // are exactly the ones this label contributes.
                shot.render();
                const std::vector<std::uint8_t> without = shot.pixels();
                // The title is restored before the next label is measured; otherwise this label's
                // pixels would also differ from the baseline and be counted outside the next row.
                ASSERT_EQ(errorLines(labels[k]->setAttribute(CString("title"), CString(titles[k]), true)), "");
                // Row k spans k to k + 1 row steps of 12 units below the meter's top; for example,
                // "-6" (k = 2) at scale 2 covers m.y + 48 to m.y + 72.
                const double rowTop = m.y + double(k) * rowStep * scale, rowBottom = rowTop + rowStep * scale;
                int inside = 0, outside = 0;
                for (int y = 0; y < shot.height(); ++y)
                    for (int x = 0; x < shot.width(); ++x) {
                        // The pixels are packed RGB, three bytes each, row after row, so the
                        // offset is (y × width + x) × 3.
                        const std::size_t i = (std::size_t(y) * std::size_t(shot.width()) + std::size_t(x)) * 3;
                        if (std::equal(&shown[i], &shown[i] + 3, &without[i])) continue;
                        // Half a pixel of slack at the sides and one pixel above and below let a
                        // pixel straddling the gap's or the row's edge still count as inside.
                        const bool inGap = x >= gapLeft - 0.5 && x + 1 <= gapRight + 0.5 && y >= rowTop - 1.0 &&
                                           y + 1 <= rowBottom + 1.0;
                        ++(inGap ? inside : outside);
                    }
                // A non-zero inside count proves the label is drawn at all, and a zero outside
                // count proves none of it lands in another row or over a lamp column.
                EXPECT_GT(inside, 0) << "the label is not seen";
                EXPECT_EQ(outside, 0) << "the label is painted outside its row of the gap";
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The knobs' range captions
// ---------------------------------------------------------------------------

// The horizontal extent of a caption's text in window pixels, as its
// alignment places it in its rectangle.
struct Span {
    double left = 0.0, right = 0.0;
};

// Measures the caption's text into the caller's width and places it by text-alignment: "left" and
// "right" hug those edges, and any other value, an empty one included, centres it. For example,
// width 20 in a 60-wide rectangle at x 100 gives 120 to 140 when centred.
Span textSpan(CCaption* caption, double& width) {
    double height = 0.0;
    caption->measureText(width, height, true);
    const CViewRect& r = caption->getArea()->totalRect();
    const std::string alignment = shippedEditorReadingUtf8(caption->getAttrStr("text-alignment"));
    if (alignment == "left") return {r.x, r.x + width};
    if (alignment == "right") return {r.x + r.width - width, r.x + r.width};
    return {r.x + (r.width - width) / 2.0, r.x + (r.width + width) / 2.0};
}

TEST_F(ShippedEditorReadingTest, EachKnobsRangeCaptionsStandUnderItsRingsEndsApartFromItsNeighbours) {
    // The knob's scale ends at -135 and +135 degrees, its outer ticks at a
    // radius of 22.5 units from the knob's centre (the knob artwork).
    const double endOffset = 22.5 * std::sin(M_PI / 4.0);
    const char* const cells[] = {"modulation.freq", "modulation.depth", "modulation.delay", "modulation.feedback",
                                 "tone.wetcut",     "tone.drymix",      "tone.outgain"};
    struct Size {
        double width, height;
    };
    // Every scale is tried at both window sizes, which makes fourteen openings, each with a fresh
    // snapshot.
    for (const double scale : {0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75}) {
        for (const Size size : {Size{748.0, 192.0}, Size{560.0, 144.0}}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", " << size.width << " x " << size.height);
            EditorSnapshot shot;
            ASSERT_EQ(shot.open(scale), "");
            CView* main = viewAt(shot, "ui.main-window");
            ASSERT_NE(main, nullptr);
            ASSERT_EQ(errorLines(main->setAttrDouble(CString("width"), size.width, true)), "");
            ASSERT_EQ(errorLines(main->setAttrDouble(CString("height"), size.height, true)), "");
            shot.render();
            shot.render();
            // mins and maxes keep each cell's spans in the order of cells, so index i + 1 is the
            // next cell listed after i.
            std::vector<Span> mins, maxes;
            // digit ends as the widest per-character width over all captions and serves as the
            // spacing unit below; for example, a 4-character title measuring 28 pixels gives 7.
            double digit = 0.0;
            for (const char* cell : cells) {
                SCOPED_TRACE(cell);
                const std::string base = std::string("ui.main-window.body.knobs.") + cell;
                CView* knob = viewAt(shot, base + ".knob-base");
                auto* low = dynamic_cast<CCaption*>(viewAt(shot, base + ".labels.label-min"));
                auto* high = dynamic_cast<CCaption*>(viewAt(shot, base + ".labels.label-max"));
                ASSERT_TRUE(knob && low && high);
                const CViewRect& k = knob->getArea()->totalRect();
                const double centre = k.x + k.width / 2.0;
                double lowWidth = 0.0, highWidth = 0.0;
                const Span lowSpan = textSpan(low, lowWidth), highSpan = textSpan(high, highWidth);
                // One character of the captions' fixed-width face.
                digit = std::max({digit, lowWidth / double(low->getAttrStr("title").length()),
                                  highWidth / double(high->getAttrStr("title").length())});
                // endOffset is 22.5 × sin 45° ≈ 15.91 units, so at scale 1.5 the ends sit about
                // 23.9 pixels on either side of the centre, and each must fall within its
                // caption's text span.
                const double leftEnd = centre - endOffset * scale, rightEnd = centre + endOffset * scale;
                EXPECT_TRUE(lowSpan.left <= leftEnd && leftEnd <= lowSpan.right)
                    << "\"" << shippedEditorReadingUtf8(low->getAttrStr("title")) << "\" " << lowSpan.left << " to " << lowSpan.right
                    << " is not under the scale's start at " << leftEnd;
                EXPECT_TRUE(highSpan.left <= rightEnd && rightEnd <= highSpan.right)
                    << "\"" << shippedEditorReadingUtf8(high->getAttrStr("title")) << "\" " << highSpan.left << " to " << highSpan.right
                    << " is not under the scale's end at " << rightEnd;
                // Whole and inside its caption's visible part.
                for (CCaption* caption : {low, high}) {
                    // The visible part is the caption's clip rectangle; a 0.01-pixel tolerance
                    // keeps a text that exactly fills it from failing on rounding.
                    const CViewRect& clip = caption->getArea()->clipRect();
                    double width = 0.0;
                    const Span span = textSpan(caption, width);
                    EXPECT_TRUE(span.left >= clip.x - 0.01 && span.right <= clip.x + clip.width + 0.01)
                        << "\"" << shippedEditorReadingUtf8(caption->getAttrStr("title")) << "\" is cut";
                }
                mins.push_back(lowSpan);
                maxes.push_back(highSpan);
            }
            // A zero digit would let both spacing checks below pass trivially, so it must have
            // been measured.
            ASSERT_GT(digit, 0.0);
            for (std::size_t i = 0; i < mins.size(); ++i) {
                SCOPED_TRACE(cells[i]);
                // Its own two ends sit at the ring's two sides: apart, if
                // by less than between knobs.
                EXPECT_GE(maxes[i].left - mins[i].right, digit / 2.0) << "its own two ends run together";
                if (i + 1 < mins.size()) {
                    // Between neighbours a full character must separate knob i's maximum from knob
                    // i + 1's minimum, twice the half character required within one knob.
                    EXPECT_GE(mins[i + 1].left - maxes[i].right, digit)
                        << "its maximum runs into " << cells[i + 1] << "'s minimum";
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The high-contrast scheme
// ---------------------------------------------------------------------------

// WCAG relative luminance of an sRGB pixel, and the contrast ratio of two.
double luminance(const std::uint8_t* rgb) {
    // Each channel is linearised by the sRGB transfer curve and then weighted, so white gives 1.0
    // and black gives 0.
    double sum = 0.0;
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    for (int c = 0; c < 3; ++c) {
        const double v = rgb[c] / 255.0;
        sum += weights[c] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return sum;
}

double contrastRatio(const std::uint8_t* a, const std::uint8_t* b) {
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 added to both luminances bounds the ratio; white on black gives (1 + 0.05) / (0 +
    // 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(ShippedEditorReadingTest, HighContrastPanelsStandOutFromTheWindowAndKeepTheirTextReadable) {
    const double scale = 2.0;
    EditorSnapshot shot;
    ASSERT_EQ(shot.open(scale), "");
    ASSERT_EQ(shot.chooseScheme(2), "");
    shot.render();
    shot.render();
    const std::vector<std::uint8_t> rgb = shot.pixels();
    // pixel truncates its coordinates to whole pixels and returns a pointer to that pixel's three
    // bytes in rgb.
    auto pixel = [&](double x, double y) { return &rgb[(std::size_t(y) * std::size_t(shot.width()) + std::size_t(x)) * 3]; };
    for (const char* panelPath : {"ui.main-window.body.knobs.modulation", "ui.main-window.body.knobs.tone"}) {
        SCOPED_TRACE(panelPath);
        CView* panel = viewAt(shot, panelPath);
        ASSERT_NE(panel, nullptr);
        const CViewRect& r = panel->getArea()->totalRect();
        // Inside the panel's edge, and the window just outside it.
        const std::uint8_t* inside = pixel(r.x + 2.0 * scale, r.y + r.height / 2.0);
        // The outside sample lies 4 pixels left of the panel at scale 2, so the panel must start
        // at least that far from the window's left edge.
        const std::uint8_t* outside = pixel(r.x - 2.0 * scale, r.y + r.height / 2.0);
        int difference = 0;
        // The largest single-channel difference must reach 32 of 255; a panel that differs only
        // slightly in every channel still fails.
        for (int c = 0; c < 3; ++c) difference = std::max(difference, std::abs(int(inside[c]) - int(outside[c])));
        EXPECT_GE(difference, 32) << "panel (" << int(inside[0]) << "," << int(inside[1]) << "," << int(inside[2])
                                  << ") on window (" << int(outside[0]) << "," << int(outside[1]) << ","
                                  << int(outside[2]) << ")";
        // The brightest pixel of the panel's caption, its text, against the
        // panel: within a third of the largest contrast (21:1) a display has.
        CView* caption = viewAt(shot, std::string(panelPath) + ".caption");
        ASSERT_NE(caption, nullptr);
        const CViewRect& c = caption->getArea()->totalRect();
        // The search starts from the panel's own pixel, so if no caption pixel is brighter the
        // ratio is 1 and the check fails.
        const std::uint8_t* text = inside;
        for (int y = int(c.y); y < int(c.y + c.height); ++y)
            for (int x = int(c.x); x < int(c.x + c.width); ++x)
                if (luminance(pixel(x, y)) > luminance(text)) text = pixel(x, y);
        // 14 is two thirds of 21:1, which is the "within a third" of the comment above.
        EXPECT_GE(contrastRatio(text, inside), 14.0);
    }
}

// ---------------------------------------------------------------------------
// The unavailable prefix
// ---------------------------------------------------------------------------

TEST_F(ShippedEditorReadingTest, AProgramNameThatLosesTheUnavailablePrefixIsShownAgain) {
    const std::string path = "ui.main-window.header.controls.instance-preset-selector.preset-name.readout";
    // The name field after the user renamed the program to each name in
    // turn, in its edit box.
    auto renamed = [&](std::initializer_list<const char*> names, bool& disabled) {
        // Each call opens its own snapshot, so the two runs share no state and their pixels can be
        // compared byte for byte.
        EditorSnapshot shot;
        EXPECT_EQ(shot.open(1.0), "");
        auto* readout = dynamic_cast<CTextView*>(viewAt(shot, path));
        EXPECT_NE(readout, nullptr);
        if (!readout) return std::vector<std::uint8_t>();
        for (const char* name : names) {
            CAttrMap args;
            args.getOrCreate("text")->value.setText(CString(name));
            // Each name is delivered as an editbox-text-changed event, with the name in the "text"
            // argument.
            EXPECT_EQ(errorLines(readout->runEvent(CString("editbox-text-changed"), args)), "") << name;
            shot.render();
            shot.render();
        }
        // The readout's title must follow the last name given.
        EXPECT_EQ(shippedEditorReadingUtf8(readout->getAttrStr("title")), *(names.end() - 1));
        // The check reads the disabled flag of paragraph 0, the first paragraph of the readout's
        // text.
        disabled = readout->getTextWrapper()->getParagraph(0).disabled;
        const CViewRect& r = readout->getArea()->totalRect();
        std::vector<std::uint8_t> field;
        const std::vector<std::uint8_t> rgb = shot.pixels();
        // Copies the readout's rectangle out row by row as RGB, so two runs compare equal only if
        // both the field's size and its pixels match.
        for (int y = int(r.y); y < int(r.y + r.height); ++y)
            for (int x = int(r.x); x < int(r.x + r.width); ++x)
                for (int c = 0; c < 3; ++c)
                    field.push_back(rgb[(std::size_t(y) * std::size_t(shot.width()) + std::size_t(x)) * 3 + std::size_t(c)]);
        return field;
    };
    // Starts true so that the first check fails if the lambda returned early without setting it.
    bool disabled = true;
    const std::vector<std::uint8_t> plain = renamed({"Pa", "Pad"}, disabled);
    EXPECT_FALSE(disabled);
    // This run passes through "[N/A]Pad" before "Pad"; it must end neither disabled nor looking
    // different from the first run, which typed "Pa" and then "Pad".
    const std::vector<std::uint8_t> unprefixed = renamed({"[N/A]Pad", "Pad"}, disabled);
    EXPECT_FALSE(disabled) << "the name stays disabled";
    EXPECT_TRUE(unprefixed == plain) << "\"Pad\" after \"[N/A]Pad\" does not look like \"Pad\"";
}

}  // namespace
