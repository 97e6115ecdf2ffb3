// The shipped editor rendered off screen (tools/EditorSnapshot, the library
// of ondalis_snapshot): picture sizes at two scales, pixels that follow a
// knob's value, the meters' lamps and positions that scale with the UI.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Core/AppDataTestSupport.h"
#include "Core/FileTestSupport.h"
#include "EditorSnapshot.h"
#include "UI/CView.h"

namespace {

using editorsnapshot::EditorSnapshot;

const char* const kDepthCell = "ui.main-window.body.knobs.modulation.depth";

struct Region {
    int x = 0, y = 0, w = 0, h = 0;
};

Region regionOf(const EditorSnapshot& shot, const char* path) {
    double x = 0, y = 0, w = 0, h = 0;
    EXPECT_TRUE(shot.rectOf(path, x, y, w, h)) << path;
    return {int(std::lround(x)), int(std::lround(y)), int(std::lround(w)), int(std::lround(h))};
}

std::vector<std::uint8_t> crop(const std::vector<std::uint8_t>& rgb, int width, const Region& r) {
    std::vector<std::uint8_t> out;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            for (int c = 0; c < 3; ++c) out.push_back(rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3 + std::size_t(c)]);
    return out;
}

std::size_t colourCount(const std::vector<std::uint8_t>& rgb) {
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        colours.insert(std::uint32_t(rgb[i]) | std::uint32_t(rgb[i + 1]) << 8 | std::uint32_t(rgb[i + 2]) << 16);
    return colours.size();
}

class EditorSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(appData.ok()); }
    apptest::CTempAppData appData;
};

TEST_F(EditorSnapshotTest, TheToolWritesTheEditorAtTheScaleAsked) {
    filetest::TempFolder folder;
    struct Case {
        const char* scale;
        int width, height;
    };
    for (const Case& c : {Case{"1", 748, 192}, Case{"2", 1496, 384}}) {
        SCOPED_TRACE(c.scale);
        const std::string png = folder.path() + "/editor-" + c.scale + ".png";
        const std::string command = std::string(ONDALIS_SNAPSHOT) + " --scale " + c.scale + " '" + png + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::vector<std::uint8_t> rgb;
        int width = 0, height = 0;
        ASSERT_EQ(editorsnapshot::readPng(png, rgb, width, height), "");
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        // Not blank: the panel, its frames and the text of the captions.
        EXPECT_GE(colourCount(rgb), 16u);
    }
    // A scheme chosen for one picture is not kept: the next picture without
    // one shows the factory look again, as the first did.
    std::vector<std::uint8_t> pictures[3];
    const char* const options[] = {"", " --scheme 1", ""};
    for (int k = 0; k < 3; ++k) {
        const std::string png = folder.path() + "/scheme-" + std::to_string(k) + ".png";
        const std::string command = std::string(ONDALIS_SNAPSHOT) + options[k] + " '" + png + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        int width = 0, height = 0;
        ASSERT_EQ(editorsnapshot::readPng(png, pictures[k], width, height), "");
    }
    EXPECT_TRUE(pictures[1] != pictures[0]) << "the scheme was not chosen";
    EXPECT_TRUE(pictures[2] == pictures[0]) << "the chosen scheme stayed for the next picture";
    // A bad argument is refused with a message and no picture.
    const std::string bad = folder.path() + "/bad.png";
    EXPECT_NE(std::system((std::string(ONDALIS_SNAPSHOT) + " --scale 0 '" + bad + "' 2>/dev/null").c_str()), 0);
    std::vector<std::uint8_t> rgb;
    int width = 0, height = 0;
    EXPECT_NE(editorsnapshot::readPng(bad, rgb, width, height), "");
}

// The tool's output and messages for one command line: exit status, the
// picture (empty when none was written) and standard error.
struct EditorSnapshotToolRun {
    int status = -1;
    std::vector<std::uint8_t> picture;
    std::string errors;
};

EditorSnapshotToolRun runSnapshotTool(const filetest::TempFolder& folder, const std::string& options) {
    const std::string png = folder.path() + "/tool.png", log = folder.path() + "/tool.log";
    std::remove(png.c_str());
    const std::string command = std::string(ONDALIS_SNAPSHOT) + " " + options + " '" + png + "' 2>'" + log + "'";
    EditorSnapshotToolRun run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    int width = 0, height = 0;
    if (editorsnapshot::readPng(png, run.picture, width, height) != "") run.picture.clear();
    std::ifstream file(log);
    std::stringstream text;
    text << file.rdbuf();
    run.errors = text.str();
    return run;
}

// A scheme the factory list does not have, a value outside 0 to 1 and a
// bridge the editor does not have are refused with a message that says what
// there is, and no picture.
// A picture is written into a target that is no plain file (a pipe here;
// /dev/null, a device, alike) and never replaces it; a folder is refused.
TEST(EditorSnapshotFile, ATargetThatIsNoPlainFileIsWrittenIntoNotReplaced) {
    filetest::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::vector<std::uint8_t> pixel = {10, 20, 30};
    const std::string pipe = folder.file("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The reading end opened first, so that the writer does not wait; the
    // picture fits the pipe's buffer.
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(editorsnapshot::writePng(pipe, pixel, 1, 1), "");
    struct stat after {};
    ASSERT_EQ(stat(pipe.c_str(), &after), 0);
    EXPECT_TRUE(S_ISFIFO(after.st_mode)) << "the pipe was replaced";
    unsigned char head[8] = {};
    EXPECT_EQ(read(reader, head, sizeof head), 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head + 1), 3), "PNG");
    close(reader);

    const std::string inner = folder.file("folder");
    ASSERT_EQ(mkdir(inner.c_str(), 0700), 0);
    EXPECT_NE(editorsnapshot::writePng(inner, pixel, 1, 1), "");
    ASSERT_EQ(stat(inner.c_str(), &after), 0);
    EXPECT_TRUE(S_ISDIR(after.st_mode));
    EXPECT_FALSE(std::ifstream(inner + ".part").good()) << "a temporary was left";
}

TEST_F(EditorSnapshotTest, TheToolRefusesWhatTheEditorDoesNotHave) {
    filetest::TempFolder folder;
    struct Case {
        const char* options;
        const char* said;  // a part of the message
    };
    const Case cases[] = {
        {"--scheme 3", "0 Default, 1 Light, 2 High Contrast"},
        {"--scheme 7", "no colour scheme 7"},
        {"--value ui.depth-bridge=1.5", "from 0 to 1"},
        {"--value ui.depth-bridge=-0.1", "from 0 to 1"},
        {"--value ui.no-such-bridge=0.5", "ui.depth-bridge"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const EditorSnapshotToolRun run = runSnapshotTool(folder, c.options);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
        EXPECT_TRUE(run.picture.empty());
    }
}

// The picture shows the editor as a user opening it sees it: choosing the
// factory scheme that is already in use changes nothing, and a value set for
// the picture leaves Undo as it is on a fresh editor (nothing to undo).
TEST_F(EditorSnapshotTest, TheToolsPictureHasNothingToUndo) {
    filetest::TempFolder folder;
    const EditorSnapshotToolRun plain = runSnapshotTool(folder, "");
    const EditorSnapshotToolRun scheme = runSnapshotTool(folder, "--scheme 0");
    const EditorSnapshotToolRun value = runSnapshotTool(folder, "--value ui.depth-bridge=0.9");
    ASSERT_EQ(plain.status, 0) << plain.errors;
    ASSERT_EQ(scheme.status, 0) << scheme.errors;
    ASSERT_EQ(value.status, 0) << value.errors;
    EXPECT_TRUE(scheme.picture == plain.picture);
    EditorSnapshot shot;
    ASSERT_EQ(shot.open(1.0), "");
    for (const char* path : {"ui.main-window.header.controls.history.button-undo", kDepthCell}) {
        const Region region = regionOf(shot, path);
        ASSERT_GT(region.w * region.h, 0) << path;
        const bool same = crop(value.picture, shot.width(), region) == crop(plain.picture, shot.width(), region);
        // The knob shows its value; Undo stays as it was.
        EXPECT_EQ(same, path != kDepthCell) << path;
    }
}

TEST_F(EditorSnapshotTest, AKnobsRegionFollowsItsValue) {
    EditorSnapshot shot;
    ASSERT_EQ(shot.open(1.0), "");
    const Region cell = regionOf(shot, kDepthCell);
    ASSERT_GT(cell.w, 0);
    ASSERT_EQ(shot.setValue("ui.depth-bridge", 0.0), "");
    shot.render();
    const std::vector<std::uint8_t> atZero = crop(shot.pixels(), shot.width(), cell);
    ASSERT_EQ(shot.setValue("ui.depth-bridge", 1.0), "");
    shot.render();
    const std::vector<std::uint8_t> atOne = crop(shot.pixels(), shot.width(), cell);
    EXPECT_NE(atZero, atOne);
    // The other knobs did not move.
    const Region other = regionOf(shot, "ui.main-window.body.knobs.modulation.freq");
    ASSERT_EQ(shot.setValue("ui.depth-bridge", 0.0), "");
    shot.render();
    const std::vector<std::uint8_t> freqBefore = crop(shot.pixels(), shot.width(), other);
    ASSERT_EQ(shot.setValue("ui.depth-bridge", 1.0), "");
    shot.render();
    EXPECT_EQ(crop(shot.pixels(), shot.width(), other), freqBefore);
    EXPECT_NE(shot.setValue("ui.no-such-bridge", 0.5), "");
}

TEST_F(EditorSnapshotTest, KnobCentresAtScaleTwoSitAtTwiceTheirPlaces) {
    const char* const cells[] = {"freq", "depth", "delay", "feedback", "wetcut", "drymix", "outgain"};
    std::vector<std::pair<double, double>> centres[2];
    for (int k = 0; k < 2; ++k) {
        EditorSnapshot shot;
        ASSERT_EQ(shot.open(k == 0 ? 1.0 : 2.0), "");
        EXPECT_EQ(shot.width(), 748 * (k + 1));
        for (const char* name : cells) {
            const std::string panel = std::string(name) == "wetcut" || std::string(name) == "drymix" ||
                                              std::string(name) == "outgain"
                                          ? "tone"
                                          : "modulation";
            double x = 0, y = 0, w = 0, h = 0;
            ASSERT_TRUE(shot.rectOf("ui.main-window.body.knobs." + panel + "." + name + ".knob-base", x, y, w, h))
                << name;
            centres[k].push_back({x + w / 2.0, y + h / 2.0});
        }
    }
    for (std::size_t i = 0; i < centres[0].size(); ++i) {
        SCOPED_TRACE(cells[i]);
        EXPECT_NEAR(centres[1][i].first, 2.0 * centres[0][i].first, 1.0);
        EXPECT_NEAR(centres[1][i].second, 2.0 * centres[0][i].second, 1.0);
    }
}

TEST_F(EditorSnapshotTest, BothMetersLightForASineAndGoDarkInSilence) {
    EditorSnapshot shot;
    ASSERT_EQ(shot.open(1.0), "");
    auto* meter = dynamic_cast<CView*>(shot.root()->findObject(CString("ui.main-window.body.meter-in-cell.meter-in")));
    ASSERT_NE(meter, nullptr);
    ASSERT_NE(meter->getImageSet(), nullptr);
    const Region in = regionOf(shot, "ui.main-window.body.meter-in-cell.meter-in");
    const Region out = regionOf(shot, "ui.main-window.body.meter-out-cell.meter-out");
    shot.feedSine(-std::numeric_limits<double>::infinity(), 1.0);
    shot.render();
    const std::vector<std::uint8_t> darkIn = crop(shot.pixels(), shot.width(), in);
    const std::vector<std::uint8_t> darkOut = crop(shot.pixels(), shot.width(), out);
    shot.feedSine(-6.0, 1.0);
    shot.render();
    EXPECT_NE(crop(shot.pixels(), shot.width(), in), darkIn);
    EXPECT_NE(crop(shot.pixels(), shot.width(), out), darkOut);
    // Silence again, as an open editor sees it: a frame every 1/30 s.
    for (int frame = 0; frame < 90; ++frame) {
        shot.feedSine(-std::numeric_limits<double>::infinity(), 1.0 / 30.0);
        shot.render(false);
    }
    shot.render();
    EXPECT_EQ(crop(shot.pixels(), shot.width(), in), darkIn);
    EXPECT_EQ(crop(shot.pixels(), shot.width(), out), darkOut);
}

}  // namespace

namespace {

TEST_F(EditorSnapshotTest, AColourSchemeRecoloursThePanels) {
    EditorSnapshot shot;
    ASSERT_EQ(shot.open(1.0), "");
    const Region status = regionOf(shot, "ui.main-window.status");
    const Region panel = regionOf(shot, "ui.main-window.body.knobs.modulation");
    // Settled: the answers that opening asked for have arrived.
    shot.render();
    shot.render();
    const std::vector<std::uint8_t> before = shot.pixels();
    // "Light" (second of the factory list), then "Default" again.
    ASSERT_EQ(shot.chooseScheme(1), "");
    shot.render();
    shot.render();
    const std::vector<std::uint8_t> light = shot.pixels();
    EXPECT_NE(crop(light, shot.width(), status), crop(before, shot.width(), status));
    EXPECT_NE(crop(light, shot.width(), panel), crop(before, shot.width(), panel));
    ASSERT_EQ(shot.chooseScheme(0), "");
    shot.render();
    shot.render();
    const std::vector<std::uint8_t> after = shot.pixels();
    EXPECT_EQ(crop(after, shot.width(), status), crop(before, shot.width(), status));
    EXPECT_EQ(crop(after, shot.width(), panel), crop(before, shot.width(), panel));
}

}  // namespace

namespace {

TEST_F(EditorSnapshotTest, AToggleButtonLooksDifferentWhileItIsOn) {
    EditorSnapshot shot;
    ASSERT_EQ(shot.open(1.0), "");
    const Region bypass = regionOf(shot, "ui.main-window.header.controls.bypass");
    shot.render();
    const std::vector<std::uint8_t> off = crop(shot.pixels(), shot.width(), bypass);
    ASSERT_EQ(shot.setValue("ui.bypass-bridge", 1.0), "");
    shot.render();
    shot.render();
    EXPECT_TRUE(crop(shot.pixels(), shot.width(), bypass) != off) << "the bypass button looks the same when on";
    ASSERT_EQ(shot.setValue("ui.bypass-bridge", 0.0), "");
    shot.render();
    shot.render();
    EXPECT_TRUE(crop(shot.pixels(), shot.width(), bypass) == off) << "the bypass button still looks on";
}

}  // namespace

namespace {

// The largest brightness difference (Rec. 709 luma, 0 to 255) between a
// pixel of the region and the region's most frequent colour, its
// background.
double textContrast(const std::vector<std::uint8_t>& rgb) {
    std::map<std::uint32_t, int> counts;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        ++counts[std::uint32_t(rgb[i]) | std::uint32_t(rgb[i + 1]) << 8 | std::uint32_t(rgb[i + 2]) << 16];
    std::uint32_t background = 0;
    int most = 0;
    for (const auto& [colour, count] : counts)
        if (count > most) {
            most = count;
            background = colour;
        }
    auto luma = [](std::uint32_t c) {
        return 0.2126 * double(c & 0xFF) + 0.7152 * double((c >> 8) & 0xFF) + 0.0722 * double((c >> 16) & 0xFF);
    };
    double largest = 0.0;
    for (const auto& entry : counts) largest = std::fmax(largest, std::fabs(luma(entry.first) - luma(background)));
    return largest;
}

TEST_F(EditorSnapshotTest, TextStandsOutFromItsBackgroundInEveryScheme) {
    // Enabled and disabled buttons (nothing to redo yet), panel captions and
    // range captions. Readable: at least a fifth of the brightness range
    // between the text and what it sits on.
    const char* const captions[] = {
        "ui.main-window.header.controls.history.button-redo.title",
        "ui.main-window.header.controls.presets.title",
        "ui.main-window.body.knobs.modulation.caption",
        "ui.main-window.body.knobs.modulation.depth.name",
        "ui.main-window.body.knobs.modulation.depth.labels.label-max",
    };
    for (int scheme = 0; scheme < 3; ++scheme) {
        SCOPED_TRACE(testing::Message() << "scheme " << scheme);
        EditorSnapshot shot;
        ASSERT_EQ(shot.open(1.0), "");
        ASSERT_EQ(shot.chooseScheme(scheme), "");
        shot.render();
        shot.render();
        const std::vector<std::uint8_t> rgb = shot.pixels();
        for (const char* caption : captions) {
            EXPECT_GE(textContrast(crop(rgb, shot.width(), regionOf(shot, caption))), 255.0 / 5.0) << caption;
        }
    }
}

}  // namespace

namespace {

TEST_F(EditorSnapshotTest, TheABButtonShowsWhichStateIsActive) {
    EditorSnapshot shot;
    ASSERT_EQ(shot.open(1.0), "");
    const Region ab = regionOf(shot, "ui.main-window.header.controls.ab");
    shot.render();
    const std::vector<std::uint8_t> a = crop(shot.pixels(), shot.width(), ab);
    ASSERT_EQ(shot.setValue("ui.ab-state-bridge", 1.0), "");
    shot.render();
    shot.render();
    EXPECT_TRUE(crop(shot.pixels(), shot.width(), ab) != a) << "state B looks like state A";
    ASSERT_EQ(shot.setValue("ui.ab-state-bridge", 0.0), "");
    shot.render();
    shot.render();
    EXPECT_TRUE(crop(shot.pixels(), shot.width(), ab) == a) << "back in state A, the button still shows B";
}

// The relative luminance of a colour (0xBBGGRR) by the WCAG 2 formula.
double relativeLuminance(std::uint32_t c) {
    auto linear = [](std::uint32_t byte) {
        const double s = double(byte & 0xFF) / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c) + 0.7152 * linear(c >> 8) + 0.0722 * linear(c >> 16);
}

// The contrast ratio of two colours by the WCAG 2 formula: the lighter
// luminance plus 0.05 over the darker plus 0.05, from 1 (the same) to 21
// (black and white).
double contrastRatio(std::uint32_t a, std::uint32_t b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::fmax(la, lb) + 0.05) / (std::fmin(la, lb) + 0.05);
}

// The colours of a region's pixels (0xBBGGRR), darkest first.
std::vector<std::uint32_t> byLuminance(const std::vector<std::uint8_t>& rgb) {
    std::vector<std::uint32_t> colours;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        colours.push_back(std::uint32_t(rgb[i]) | std::uint32_t(rgb[i + 1]) << 8 | std::uint32_t(rgb[i + 2]) << 16);
    std::stable_sort(colours.begin(), colours.end(), [](std::uint32_t a, std::uint32_t b) {
        return relativeLuminance(a) < relativeLuminance(b);
    });
    return colours;
}

// In High Contrast the badge under the active state's letter stands out from
// the panel the other letter sits on (at least 3 : 1, as for the parts of a
// control) and the letter on it reads (at least 4.5 : 1, as for text), in
// both states: the active state is seen at a glance.
TEST_F(EditorSnapshotTest, InHighContrastTheActiveABBadgeStandsOutAndItsLetterReads) {
    const char* const active = "ui.main-window.header.controls.ab.labels.a";
    const char* const other = "ui.main-window.header.controls.ab.labels.b";
    for (const double scale : {1.0, 2.0}) {
        for (const double state : {0.0, 1.0}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", state " << (state == 0.0 ? "A" : "B"));
            EditorSnapshot shot;
            ASSERT_EQ(shot.open(scale), "");
            ASSERT_EQ(shot.chooseScheme(2), "");
            ASSERT_EQ(shot.setValue("ui.ab-state-bridge", state), "");
            shot.render();
            shot.render();
            const std::vector<std::uint8_t> rgb = shot.pixels();
            // The picture is a 14-unit square at the top of the button, as
            // wide as the active letter's place; the badge fills most of it,
            // so its middle pixel by luminance (neither the letter nor the
            // badge's soft rim) shows the badge's colour. The panel is what
            // the other letter sits on.
            Region picture = regionOf(shot, active);
            picture.h = picture.w;
            const std::vector<std::uint32_t> square = byLuminance(crop(rgb, shot.width(), picture));
            const std::vector<std::uint32_t> ground = byLuminance(crop(rgb, shot.width(), regionOf(shot, other)));
            ASSERT_FALSE(square.empty());
            ASSERT_FALSE(ground.empty());
            const std::uint32_t badge = square[square.size() / 2];
            const std::uint32_t panel = ground[ground.size() / 2];
            EXPECT_GE(contrastRatio(badge, panel), 3.0) << std::hex << "badge " << badge << " on panel " << panel;
            // The letter: the pixel that differs most from the badge. At
            // scale 1 the small font's strokes are thinner than a pixel and
            // never show their full colour, so the letter is judged at 2.
            if (scale < 2.0) continue;
            double letter = 1.0;
            for (const std::uint32_t pixel : square) letter = std::fmax(letter, contrastRatio(pixel, badge));
            EXPECT_GE(letter, 4.5) << std::hex << "the letter on badge " << badge;
        }
    }
}

}  // namespace
