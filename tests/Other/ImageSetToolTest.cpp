// The image-set build tool (ondalis_isbuild) on small SVG fixtures: what it
// draws, what the manifest sets, and how it refuses a bad manifest.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "ContentToolTestSupport.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/FileTestSupport.h"
#include "Other/CImageSet.h"

#ifdef ONDALIS_ISBUILD

namespace {

std::string svg(double width, double height, const std::string& body) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\">" + body + "</svg>\n";
}

class ImageSetTool : public ::testing::Test {
protected:
    // Writes the manifest and runs the tool on it.
    contenttest::ToolRun build(const std::string& manifest) {
        filetest::writeFile(folder.file("set.xml"), manifest);
        return contenttest::runTool(ONDALIS_ISBUILD, {folder.file("set.xml"), output()});
    }
    // Builds and loads the set; fails the test when either fails.
    bool buildAndLoad(const std::string& manifest, CImageSet& set) {
        const contenttest::ToolRun run = build(manifest);
        EXPECT_EQ(run.status, 0) << run.messages;
        if (run.status != 0) return false;
        CError* error = set.load(CString(output().c_str()));
        std::string text;
        if (error) text = CError::getText(error).cText();
        CError::destroy(error);
        EXPECT_EQ(text, "");
        return text.empty();
    }
    std::string output() const { return folder.file("set.is"); }

    filetest::TempFolder folder;
};

const CImageLayer& layerOf(const CImageSet& set, std::int32_t id, int index = 0) {
    return *set.images.at(id)->layers.at(index);
}

std::uint8_t byteAt(const CImageLayer& layer, int x, int y, int channel) {
    return layer.blockData()[(std::size_t(y) * std::size_t(layer.width) + std::size_t(x)) * std::size_t(layer.channels) +
                             std::size_t(channel)];
}

}  // namespace

// 20 x 20 units at 2 pixels per unit: the square from 5 to 15 units covers
// pixels 10 to 29 exactly, a square whose left edge lies a quarter unit (half
// a pixel) off the grid half covers column 10, and a translucent grey keeps
// its own grey level (not the premultiplied one).
TEST_F(ImageSetTool, LayersAtTwoPixelsPerUnit) {
    filetest::writeFile(folder.file("square.svg"),
                        svg(20, 20, "<rect x=\"5\" y=\"5\" width=\"10\" height=\"10\" fill=\"#fff\"/>"));
    filetest::writeFile(folder.file("edge.svg"),
                        svg(20, 20, "<rect x=\"5.25\" y=\"5\" width=\"9.75\" height=\"10\" fill=\"#fff\"/>"));
    filetest::writeFile(folder.file("grey.svg"),
                        svg(4, 4, "<rect width=\"4\" height=\"4\" fill=\"#808080\" fill-opacity=\"0.5\"/>"));
    CImageSet set;
    ASSERT_TRUE(buildAndLoad(R"(<imageset>
  <image id="1"><layer file="square.svg" channels="2"/></image>
  <image id="2"><layer file="edge.svg" channels="1"/></image>
  <image id="3"><layer file="grey.svg" channels="2"/></image>
</imageset>)",
                             set));

    const CImageLayer& square = layerOf(set, 1);
    EXPECT_EQ(square.width, 40);
    EXPECT_EQ(square.height, 40);
    EXPECT_EQ(square.channels, 2);
    EXPECT_EQ(square.scale, 2.0);
    EXPECT_EQ(square.encoded, 0);
    int wrong = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 10 && x <= 29 && y >= 10 && y <= 29;
            if (byteAt(square, x, y, 1) != (inside ? 255 : 0)) ++wrong;
            if (inside && byteAt(square, x, y, 0) != 255) ++wrong;
        }
    EXPECT_EQ(wrong, 0);

    const CImageLayer& edge = layerOf(set, 2);
    ASSERT_EQ(edge.channels, 1);
    for (int y = 10; y <= 29; ++y) {
        EXPECT_EQ(byteAt(edge, 9, y, 0), 0) << y;
        EXPECT_NEAR(byteAt(edge, 10, y, 0), 128, 2) << y;
        EXPECT_EQ(byteAt(edge, 11, y, 0), 255) << y;
    }

    const CImageLayer& grey = layerOf(set, 3);
    ASSERT_EQ(grey.width, 8);
    EXPECT_NEAR(byteAt(grey, 3, 3, 0), 128, 1);
    EXPECT_NEAR(byteAt(grey, 3, 3, 1), 128, 1);
}

// Four channels are stored blue, green, red, alpha; one element of a file can
// be drawn alone, and a rectangle of the canvas picks the part drawn.
TEST_F(ImageSetTool, ColourLayersAndElements) {
    filetest::writeFile(folder.file("art.svg"),
                        svg(10, 10,
                            "<rect id=\"red\" x=\"2\" y=\"2\" width=\"2\" height=\"2\" fill=\"#ff0000\"/>"
                            "<rect id=\"blue\" x=\"6\" y=\"6\" width=\"2\" height=\"2\" fill=\"#0000ff\"/>"));
    CImageSet set;
    ASSERT_TRUE(buildAndLoad(R"(<imageset>
  <image id="1"><layer file="art.svg" channels="4"/></image>
  <image id="2"><layer file="art.svg" element="red" channels="4"/></image>
  <image id="3"><layer file="art.svg" element="blue" channels="4" rect="6 6 2 2"/></image>
</imageset>)",
                             set));
    const CImageLayer& whole = layerOf(set, 1);
    ASSERT_EQ(whole.channels, 4);
    const std::uint8_t red[4] = {0, 0, 255, 255}, blue[4] = {255, 0, 0, 255};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(byteAt(whole, 5, 5, c), red[c]) << c;
        EXPECT_EQ(byteAt(whole, 13, 13, c), blue[c]) << c;
        EXPECT_EQ(byteAt(whole, 9, 9, c), 0) << c;
    }
    // The red element alone: the blue square is not drawn.
    const CImageLayer& redOnly = layerOf(set, 2);
    EXPECT_EQ(byteAt(redOnly, 5, 5, 3), 255);
    EXPECT_EQ(byteAt(redOnly, 13, 13, 3), 0);
    // The blue element inside its 2 x 2-unit rectangle fills all 4 x 4 pixels.
    const CImageLayer& blueOnly = layerOf(set, 3);
    ASSERT_EQ(blueOnly.width, 4);
    ASSERT_EQ(blueOnly.height, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(byteAt(blueOnly, x, y, c), blue[c]);
}

// A bar from the centre upward, turned in 121 frames from -135 to +135
// degrees about the centre: frame i points at -135 + 2.25 i degrees
// (clockwise from straight up), checked through the centroid of its pixels.
TEST_F(ImageSetTool, FrameSeriesTurnsAboutAPoint) {
    filetest::writeFile(folder.file("bar.svg"),
                        svg(40, 40, "<rect id=\"bar\" x=\"19\" y=\"3\" width=\"2\" height=\"15\" fill=\"#fff\"/>"
                                    "<circle cx=\"20\" cy=\"20\" r=\"19\" fill=\"#444\"/>"));
    CImageSet set;
    ASSERT_TRUE(buildAndLoad(R"(<imageset>
  <range name="Indicator" first="6" last="126"/>
  <series first="6" count="121">
    <layer file="bar.svg" element="bar" channels="2" color="1" rotate="-135 135" about="20 20"/>
  </series>
</imageset>)",
                             set));
    ASSERT_EQ(set.images.count(), 127);
    for (std::int32_t id = 0; id < 127; ++id) EXPECT_EQ(set.images.at(id) != nullptr, id >= 6) << id;
    for (int frame : {0, 60, 120}) {
        SCOPED_TRACE(frame);
        const CImageLayer& layer = layerOf(set, 6 + frame);
        ASSERT_EQ(layer.width, 80);
        EXPECT_EQ(layer.colorIndex, 1);
        double sum = 0, sx = 0, sy = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x) {
                const double a = byteAt(layer, x, y, 1);
                sum += a;
                sx += a * (x + 0.5);
                sy += a * (y + 0.5);
            }
        ASSERT_GT(sum, 0.0);
        const double dx = sx / sum - 40.0, dy = sy / sum - 40.0;
        const double angle = std::atan2(dx, -dy) * 180.0 / std::numbers::pi;
        EXPECT_NEAR(angle, -135.0 + 2.25 * frame, 1.0);
    }
}

// Ranges, ids, colour indexes, origins, extra sizes, align flags and fill
// values come from the manifest; lengths are in units (2 pixels each).
TEST_F(ImageSetTool, ManifestFields) {
    filetest::writeFile(folder.file("dot.svg"), svg(2, 3, "<rect width=\"2\" height=\"3\" fill=\"#404040\"/>"));
    CImageSet set;
    ASSERT_TRUE(buildAndLoad(R"(<imageset>
  <range name="" first="3" last="3"/>
  <range name="Active" first="21" last="28"/>
  <image id="3">
    <layer file="dot.svg" channels="2" color="2" origin="-1 -2.5" extra="1.5 -0.5" align="10" fill="77"/>
    <layer file="dot.svg" channels="1"/>
  </image>
  <image id="21"><layer file="dot.svg"/></image>
  <image id="65535"><layer file="dot.svg" fill="auto"/></image>
</imageset>)",
                             set));
    ASSERT_EQ(set.ranges.count(), 2);
    EXPECT_EQ(set.ranges.findValue(CString(""))->first, 3);
    EXPECT_EQ(set.ranges.findValue(CString("Active"))->first, 21);
    EXPECT_EQ(set.ranges.findValue(CString("Active"))->last, 28);
    ASSERT_EQ(set.images.count(), 65536);
    int present = 0;
    for (const CImage* image : set.images) present += image != nullptr;
    EXPECT_EQ(present, 3);

    const CImage& three = *set.images.at(3);
    ASSERT_EQ(three.layers.count(), 2);
    const CImageLayer& first = *three.layers.at(0);
    EXPECT_EQ(first.colorIndex, 2);
    EXPECT_EQ(first.width, 4);
    EXPECT_EQ(first.height, 6);
    EXPECT_EQ(first.originX, -2);
    EXPECT_EQ(first.originY, -5);
    EXPECT_EQ(first.extraWidth, 3);
    EXPECT_EQ(first.extraHeight, -1);
    EXPECT_EQ(first.alignFlags, 10);
    EXPECT_EQ(first.fillValue, 77);
    EXPECT_EQ(first.advance, 0.0);
    const CImageLayer& second = *three.layers.at(1);
    EXPECT_EQ(second.channels, 1);
    EXPECT_EQ(second.colorIndex, 0);
    EXPECT_EQ(second.originX, 0);
    EXPECT_EQ(second.alignFlags, 0);
    // Defaults: two channels; a fill value taken from the pixels (the first
    // byte: the grey level 0x40).
    const CImageLayer& plain = layerOf(set, 21);
    EXPECT_EQ(plain.channels, 2);
    EXPECT_EQ(plain.fillValue, 0x40);
    EXPECT_EQ(layerOf(set, 65535).fillValue, 0x40);
}

// Every manifest error names the manifest's line and what is wrong, the run
// fails, and no output (nor a temporary file) is left.
TEST_F(ImageSetTool, ManifestErrors) {
    filetest::writeFile(folder.file("art.svg"), svg(4, 4, "<rect id=\"a\" width=\"2\" height=\"2\" fill=\"#fff\"/>"));
    struct Case {
        const char* body;  // the lines after <imageset>
        const char* message;
    };
    const Case cases[] = {
        {"<image id=\"1\"><layer file=\"missing.svg\"/></image>",
         ":2: error: cannot read '" "%/missing.svg': No such file or directory"},
        {"<image id=\"1\"><layer file=\"art.svg\" element=\"nope\"/></image>",
         ":2: error: '%/art.svg' has no element with the id 'nope'"},
        {"<image id=\"1\"><layer file=\"art.svg\"/></image>\n<image id=\"1\"><layer file=\"art.svg\"/></image>",
         ":3: error: image id 1 is given twice (first on line 2)"},
        {"<image id=\"65536\"><layer file=\"art.svg\"/></image>", ":2: error: image id 65536 is outside 0 to 65535"},
        {"<series first=\"65530\" count=\"7\"><layer file=\"art.svg\"/></series>",
         ":2: error: image id 65536 is outside 0 to 65535"},
        {"<image id=\"1\"><layer file=\"art.svg\" channels=\"3\"/></image>",
         ":2: error: channels must be 1, 2 or 4, not 3"},
        {"<range name=\"Active\" first=\"28\" last=\"21\"/>\n<image id=\"1\"><layer file=\"art.svg\"/></image>",
         ":2: error: range 'Active' has its first id 28 above its last id 21"},
        {"<image id=\"1\"><layer file=\"art.svg\" origin=\"0.25 0\"/></image>",
         ":2: error: origin 0.25 is not a whole number of pixels"},
        {"<image id=\"1\"><layer file=\"art.svg\" colour=\"1\"/></image>", ":2: error: <layer> has no attribute 'colour'"},
        {"<image id=\"1\"><layer file=\"art.svg\"/><layer file=\"art.svg\"/><layer file=\"art.svg\"/></image>",
         ":2: error: an image has one or two layers, not 3"},
        {"<image id=\"1\">\n<layer file=\"art.svg\"/>\n</imag>", ":4: error:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        std::string expected = c.message;
        const std::size_t folderMark = expected.find('%');
        if (folderMark != std::string::npos) expected.replace(folderMark, 1, folder.path());
        const contenttest::ToolRun run = build(std::string("<imageset>\n") + c.body + "\n</imageset>\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.messages.find(folder.file("set.xml") + expected), std::string::npos) << run.messages;
        EXPECT_EQ(run.messages.find('\n'), run.messages.size() - 1) << "one line: " << run.messages;
        EXPECT_FALSE(filetest::fileExists(output()));
        EXPECT_EQ(contenttest::folderEntries(folder.path()).size(), 2u);  // the manifest and art.svg
    }
}

// The contact sheet of a built set is a PNG file; a set that cannot be read
// gives an error and no sheet.
TEST_F(ImageSetTool, ContactSheet) {
    filetest::writeFile(folder.file("art.svg"), svg(4, 4, "<rect width=\"2\" height=\"2\" fill=\"#fff\"/>"));
    ASSERT_EQ(build("<imageset><image id=\"1\"><layer file=\"art.svg\"/></image></imageset>").status, 0);
    const std::string sheet = folder.file("sheet.png");
    const contenttest::ToolRun run = contenttest::runTool(ONDALIS_ISBUILD, {"--sheet", output(), sheet});
    EXPECT_EQ(run.status, 0) << run.messages;
    const std::string png = filetest::readFile(sheet);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    const std::string none = folder.file("none.png");
    const contenttest::ToolRun missing = contenttest::runTool(ONDALIS_ISBUILD, {"--sheet", folder.file("no.is"), none});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.messages.find("no.is: error:"), std::string::npos) << missing.messages;
    EXPECT_FALSE(filetest::fileExists(none));
}

#endif  // ONDALIS_ISBUILD
