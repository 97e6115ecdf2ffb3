// Walks the README's "Using it in a host" (the header, the knobs, the
// preset manager, renames there while another program changes the shared
// banks) on the built bundle's editor in a real window: the shipped data
// set, a scratch settings folder, XTest pointer and keys. Each
// step is checked where a user sees it: the value the host receives, the
// host's program list, the file on disk, or the count of pixels of a region
// that changed against the picture before.

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <zlib.h>

#include "BundleEditor/EditorBundleTestSupport.h"
#include "Core/CAppData.h"
#include "Core/FileTestSupport.h"
#include "Plugin/OtherProcessSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace editorbundletest;

namespace {

// ---- Places of the shipped layout at scale 1 ----

// The header row (container pixels): the program steppers and name, the
// preset list, "Presets...", A/B and its copy button, Undo, the history
// list, Redo and Bypass.
constexpr int kWalkPrevX = 270, kWalkNextX = 396, kWalkNameX = 333, kWalkPresetsX = 448, kWalkABX = 485,
              kWalkCopyX = 518, kWalkUndoX = 549, kWalkHistoryX = 575, kWalkRedoX = 600, kWalkBypassX = 700;
// The program name's field.
constexpr int kWalkNameLeft = 280, kWalkNameTop = 3, kWalkNameWidth = 108, kWalkNameHeight = 18;
// The Depth knob: a point inside its ring, the ring's centre (38 % down
// the knob's cell) and the readout.
constexpr int kWalkDepthX = 240, kWalkDepthY = 107, kWalkDepthReadoutY = 131;
// In the settings popup: the "Radial knobs" switch and "Colours...". In the
// colours window: its list's first colour ("Panel") and the Tone field.
constexpr int kWalkRadialX = 147, kWalkRadialY = 42, kWalkColoursX = 172, kWalkColoursY = 61;
constexpr int kWalkPanelColourX = 60, kWalkPanelColourY = 39, kWalkToneX = 455, kWalkToneY = 44;
// In the colours window: a point of its saturation/value field and of its
// list's scroller bar.
constexpr int kWalkFieldX = 300, kWalkFieldY = 100, kWalkColourScrollerX = 121, kWalkColourScrollerY = 60;

// In the preset manager's window (its pixels): the middle of the bank and
// preset lists' first rows, the row pitch, and the buttons' row.
constexpr int kWalkBankRowX = 105, kWalkPresetRowX = 343, kWalkFirstRowY = 29, kWalkRowPitch = 18;
constexpr int kWalkButtonsY = 216;
// Both lists' rows.
constexpr int kWalkListsLeft = 10, kWalkListsTop = 22, kWalkListsWidth = 460, kWalkListsHeight = 180;
// Its close button.
constexpr int kWalkCloseX = 472, kWalkCloseY = 8;
// A popup list's first row (its pixels); rows have the lists' pitch.
constexpr int kWalkPopupRowY = 11;
enum WalkButton {
    kWalkBankAdd,
    kWalkBankDelete,
    kWalkBankLoad,
    kWalkBankSave,
    kWalkBankSort,
    kWalkPresetAdd,
    kWalkPresetDelete,
    kWalkPresetUpdate,
    kWalkPresetLoad,
    kWalkPresetSave,
    kWalkPresetActivate,
    kWalkPresetDefault
};
constexpr int kWalkButtonX[] = {26, 67, 110, 151, 193, 240, 274, 310, 344, 375, 412, 452};
// The confirmation window's confirm button (its pixels).
constexpr int kWalkConfirmX = 115, kWalkConfirmY = 84;

const char* const kWalkFactoryRom[] = {"Default",     "Subtle Doubler",  "Wide Stereo",    "Slow Lush",
                                       "Fast Vibrato", "Resonant Sweep", "Hollow Feedback", "Dark Ensemble",
                                       "Twelve String", "Deep Space"};
constexpr int kWalkFactoryCount = 10;
constexpr Vst::ParamID kWalkProgramList = 999;

// ---- The shared banks as stored ----

struct WalkPreset {
    std::string name;  // as shown, without its identifier
    std::vector<std::uint8_t> record;
};
struct WalkBank {
    std::string name;
    std::vector<WalkPreset> presets;
};

// The stored item: a small header, then one zlib stream of the bank list
// (a count, then per bank its name and presets; per preset its
// "identifier:name" and its entries; texts and buffers are a 32-bit length
// and the bytes).
class WalkReader {
public:
    explicit WalkReader(std::vector<std::uint8_t> bytes) : mBytes(std::move(bytes)) {}
    bool u32(std::uint32_t& value) {
        if (mAt + 4 > mBytes.size()) return false;
        std::memcpy(&value, &mBytes[mAt], 4);
        mAt += 4;
        return true;
    }
    bool bytes(std::string& out) {
        std::uint32_t length = 0;
        if (!u32(length) || mAt + length > mBytes.size()) return false;
        out.assign(reinterpret_cast<const char*>(&mBytes[mAt]), length);
        mAt += length;
        return true;
    }
    std::size_t at() const { return mAt; }
    const std::vector<std::uint8_t>& data() const { return mBytes; }

private:
    std::vector<std::uint8_t> mBytes;
    std::size_t mAt = 0;
};

std::vector<std::uint8_t> walkInflate(const std::vector<std::uint8_t>& stored) {
    for (std::size_t start = 0; start + 2 < stored.size(); ++start) {
        if (stored[start] != 0x78) continue;
        std::vector<std::uint8_t> out(1 << 20);
        uLongf size = out.size();
        if (uncompress(out.data(), &size, &stored[start], uLong(stored.size() - start)) == Z_OK) {
            out.resize(size);
            return out;
        }
    }
    return {};
}

// Nothing (and a failure) when the file is missing or does not read.
std::vector<WalkBank> walkReadBanks(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<WalkBank> banks;
    if (!file) return banks;
    WalkReader reader(walkInflate({std::istreambuf_iterator<char>(file), {}}));
    std::uint32_t count = 0;
    EXPECT_TRUE(reader.u32(count)) << path;
    for (std::uint32_t b = 0; b < count; ++b) {
        WalkBank bank;
        std::uint32_t presets = 0;
        if (!reader.bytes(bank.name) || !reader.u32(presets)) break;
        for (std::uint32_t p = 0; p < presets; ++p) {
            WalkPreset preset;
            std::uint32_t entries = 0;
            const std::size_t begin = reader.at();
            if (!reader.bytes(preset.name) || !reader.u32(entries)) break;
            for (std::uint32_t e = 0; e < entries; ++e) {
                std::string key, value;
                reader.bytes(key);
                reader.bytes(value);
            }
            const std::size_t colon = preset.name.find(':');
            if (colon != std::string::npos) preset.name.erase(0, colon + 1);
            preset.record.assign(reader.data().begin() + std::ptrdiff_t(begin),
                                 reader.data().begin() + std::ptrdiff_t(reader.at()));
            bank.presets.push_back(std::move(preset));
        }
        banks.push_back(std::move(bank));
    }
    EXPECT_EQ(banks.size(), count) << "damaged " << path;
    return banks;
}

std::vector<std::string> walkBankNames(const std::vector<WalkBank>& banks) {
    std::vector<std::string> names;
    for (const WalkBank& bank : banks) names.push_back(bank.name);
    return names;
}

std::vector<std::string> walkPresetNames(const WalkBank& bank) {
    std::vector<std::string> names;
    for (const WalkPreset& preset : bank.presets) names.push_back(preset.name);
    return names;
}

// The stored list's bytes (as the store takes them, before compression)
// of banks read by walkReadBanks: a preset's record keeps its stored name.
std::string walkListBytes(const std::vector<WalkBank>& banks) {
    std::string out;
    auto u32 = [&out](std::size_t value) {
        const std::uint32_t v = std::uint32_t(value);
        out.append(reinterpret_cast<const char*>(&v), 4);
    };
    u32(banks.size());
    for (const WalkBank& bank : banks) {
        u32(bank.name.size());
        out += bank.name;
        u32(bank.presets.size());
        for (const WalkPreset& preset : bank.presets) out.append(preset.record.begin(), preset.record.end());
    }
    return out;
}

// A preset's record under another shown name (its identifier kept).
WalkPreset walkRenamed(const WalkPreset& preset, const std::string& name) {
    std::uint32_t length = 0;
    std::memcpy(&length, preset.record.data(), 4);
    const std::string stored(preset.record.begin() + 4, preset.record.begin() + 4 + length);
    const std::string full = stored.substr(0, stored.find(':') + 1) + name;
    WalkPreset renamed{name, {}};
    const std::uint32_t newLength = std::uint32_t(full.size());
    renamed.record.resize(4);
    std::memcpy(renamed.record.data(), &newLength, 4);
    renamed.record.insert(renamed.record.end(), full.begin(), full.end());
    renamed.record.insert(renamed.record.end(), preset.record.begin() + 4 + length, preset.record.end());
    return renamed;
}

// "b1(p1 p2), b2()": the banks and their presets in order.
std::string walkDescribe(const std::vector<WalkBank>& banks) {
    std::string text;
    for (const WalkBank& bank : banks) {
        if (!text.empty()) text += ", ";
        text += bank.name + "(";
        for (std::size_t p = 0; p < bank.presets.size(); ++p) text += (p ? " " : "") + bank.presets[p].name;
        text += ")";
    }
    return text;
}

int walkChangedPixels(const std::vector<uint32>& before, const std::vector<uint32>& after) {
    if (before.size() != after.size()) return -1;
    int changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
    return changed;
}

// The ink of a picture (width columns, rows top first) in the rows
// [top, top + height): the first and the last column holding a pixel
// whose channels differ from the band's most common colour by more than
// 48 (text and marks on a plain panel); -1, -1 when there is none.
struct WalkInk {
    int first = -1;
    int last = -1;
    int top = -1;
    int bottom = -1;
    int width() const { return first < 0 ? 0 : last - first + 1; }
    int height() const { return top < 0 ? 0 : bottom - top + 1; }
};
bool walkIsInk(uint32 pixel, uint32 background) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((pixel >> shift) & 0xffu) - int((background >> shift) & 0xffu)) > 48) return true;
    return false;
}
uint32 walkCommonColour(const std::vector<uint32>& pixels, int width, int top, int height) {
    std::map<uint32, int> counts;
    for (int y = top; y < top + height; ++y)
        for (int x = 0; x < width; ++x) ++counts[pixels[std::size_t(y * width + x)]];
    uint32 best = 0;
    int most = 0;
    for (const auto& [colour, count] : counts)
        if (count > most) best = colour, most = count;
    return best;
}
WalkInk walkInk(const std::vector<uint32>& pixels, int width, int top, int height) {
    WalkInk ink;
    if (width <= 0 || pixels.size() < std::size_t(width * (top + height))) return ink;
    const uint32 background = walkCommonColour(pixels, width, top, height);
    for (int y = top; y < top + height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!walkIsInk(pixels[std::size_t(y * width + x)], background)) continue;
            if (ink.first < 0 || x < ink.first) ink.first = x;
            if (x > ink.last) ink.last = x;
            if (ink.top < 0) ink.top = y;
            ink.bottom = y;
        }
    return ink;
}
// The ink of the leftmost mark of a picture (its first glyph): the columns
// from the first with ink to the one before the next without, and the rows
// with ink in them.
WalkInk walkFirstMark(const std::vector<uint32>& pixels, int width, int height) {
    WalkInk ink;
    if (width <= 0 || pixels.size() < std::size_t(width * height)) return ink;
    const uint32 background = walkCommonColour(pixels, width, 0, height);
    const auto columnInk = [&](int x) {
        for (int y = 0; y < height; ++y)
            if (walkIsInk(pixels[std::size_t(y * width + x)], background)) return true;
        return false;
    };
    int x = 0;
    while (x < width && !columnInk(x)) ++x;
    if (x == width) return ink;
    ink.first = x;
    while (x < width && columnInk(x)) ++x;
    ink.last = x - 1;
    for (int y = 0; y < height; ++y)
        for (int column = ink.first; column <= ink.last; ++column)
            if (walkIsInk(pixels[std::size_t(y * width + column)], background)) {
                if (ink.top < 0) ink.top = y;
                ink.bottom = y;
            }
    return ink;
}

// ---- The walk ----

class UserGuideWalkTest : public EditorBundleTest {
protected:
    void SetUp() override {
        // A settings folder of the test's own, and a file dialog stand-in
        // ("zenity" on the PATH) that answers with the path in its answer
        // file.
        ASSERT_TRUE(scratchFolder.ok());
        scratch = scratchFolder.path();
        std::filesystem::create_directories(scratch + "/config");
        std::filesystem::create_directories(scratch + "/bin");
        {
            std::ofstream script(scratch + "/bin/zenity");
            script << "#!/bin/sh\necho \"$*\" >> \"" << scratch << "/dialog-calls\"\ncat \"" << scratch
                   << "/dialog-answer\"\n";
        }
        chmod((scratch + "/bin/zenity").c_str(), 0755);
        const char* path = getenv("PATH");
        environment.set("PATH", scratch + "/bin:" + (path ? path : ""));
        environment.set("XDG_CONFIG_HOME", scratch + "/config");

        EditorBundleTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        host = openEditor();
        ASSERT_TRUE(waitForPanel(*host, 748, 192));
        window = host->window();
        depth = paramIdOf(plugin->controller(), u"Depth");
        ASSERT_GE(depth, 0);
    }

    void TearDown() override {
        if (host) host->close();
        host.reset();
        EditorBundleTest::TearDown();
    }

    // ---- Pointer and keys ----

    void pointAtRoot(int x, int y) {
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
        XSync(display, False);
        settle(30);
    }
    void rootOf(Window w, int x, int y, int& rootX, int& rootY) const {
        Window child = 0;
        XTranslateCoordinates(display, w, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    }
    // Clicks (count times, as quickly as a double click) at a point of
    // window w (0: the editor's container).
    void clickIn(Window w, int x, int y, int count = 1, unsigned button = 1) {
        int rootX = 0, rootY = 0;
        rootOf(w ? w : window->container(), x, y, rootX, rootY);
        pointAtRoot(rootX, rootY);
        for (int i = 0; i < count; ++i) {
            window->click(button);
            window->sync();
            settle(30);
        }
        settle(60);
    }
    // Clicks at a point of the shipped layout at scale 1 (scaled to the
    // editor's scale).
    void clickAt(int x, int y, int count = 1) { clickIn(0, s * x, s * y, count); }
    void key(unsigned long keysym) {
        window->keys({keysym});
        window->sync();
        settle(20);
    }
    // Types lower-case letters and digits, then Return, after a pause in
    // which an edit box asked for opens (at the editor's next frame).
    void typeLine(const std::string& text) {
        settle(100);
        for (char c : text) key(static_cast<unsigned long>(c));
        key(XK_Return);
        settle(100);
    }
    // A left-button drag from (x, y) of the container, dy pixels per move
    // (the knob brings the pointer back after each move), with another
    // button or a modifier held as well.
    void dragKnob(int x, int y, int dy, int moves, unsigned extraButton = 0, unsigned long modifier = 0) {
        window->moveTo(x, y);
        window->sync();
        settle(50);
        if (modifier) XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), True, CurrentTime);
        window->button(1, true);
        if (extraButton) window->button(extraButton, true);
        for (int step = 1; step <= moves; ++step) {
            window->moveTo(x, y + dy - (step % 2));
            window->sync();
            settle(30);
        }
        if (extraButton) window->button(extraButton, false);
        window->button(1, false);
        if (modifier) XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), False, CurrentTime);
        window->sync();
        settle(50);
    }
    void wheel(int x, int y, bool up, unsigned long modifier = 0) {
        window->moveTo(x, y);
        window->sync();
        settle(50);
        if (modifier) XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), True, CurrentTime);
        window->click(up ? 4 : 5);
        if (modifier) XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), False, CurrentTime);
        window->sync();
        settle(50);
    }

    // ---- Windows ----

    // Clicks and waits for a new top-level window of ours to show.
    Window clickForWindow(Window w, int x, int y) {
        const std::set<Window> known = topLevels(display);
        clickIn(w, x, y);
        Window found = 0;
        loop->runUntil(
            [&] {
                for (Window candidate : topLevels(display)) {
                    XWindowAttributes attributes{};
                    if (!known.count(candidate) && XGetWindowAttributes(display, candidate, &attributes) &&
                        attributes.map_state == IsViewable)
                        found = candidate;
                }
                return found != 0;
            },
            3000);
        settle(40);
        return found;
    }

    // Opens the colours window from the settings popup (0 when either does
    // not show) with the panel colour chosen in its list.
    Window openColoursOnPanelColour() {
        const Window settings = clickForWindow(0, kSettingsX, kHeaderY);
        if (!settings) return 0;
        const Window colours = clickForWindow(settings, kWalkColoursX, kWalkColoursY);
        if (!colours) return 0;
        clickIn(colours, kWalkPanelColourX, kWalkPanelColourY);
        settle(200);
        return colours;
    }
    bool waitGone(Window w) {
        return loop->runUntil([&] { return topLevels(display).count(w) == 0; }, 3000);
    }
    std::vector<uint32> nameField() const {
        return window->grab(s * kWalkNameLeft, s * kWalkNameTop, s * kWalkNameWidth, s * kWalkNameHeight);
    }
    // A region of a window of ours, as HostParentWindow::grab reads the
    // container.
    std::vector<uint32> grabIn(Window w, int x, int y, int width, int height) const {
        std::vector<uint32> pixels;
        XImage* image = XGetImage(display, w, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!image) return pixels;
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) pixels.push_back(uint32(XGetPixel(image, column, row)));
        XDestroyImage(image);
        return pixels;
    }
    // Runs the loop until at least that many pixels of a picture differ
    // from before; the count.
    int waitForPicture(const std::function<std::vector<uint32>()>& picture, const std::vector<uint32>& before,
                       int atLeast) {
        int changed = 0;
        loop->runUntil(
            [&] {
                changed = walkChangedPixels(before, picture());
                return changed >= atLeast;
            },
            2000);
        return changed;
    }
    // Opens the editor again at the host's scale; at scale 2 the host's
    // window lies partly left of the screen, so that the header from the
    // program's name to the settings button is on it.
    void reopenAt(int scale) {
        host->close();
        host.reset();
        vst3host::EditorOpenOptions options;
        options.contentScale = float(scale);
        host = openEditor(options);
        ASSERT_TRUE(waitForPanel(*host, 748 * scale, 192 * scale));
        window = host->window();
        s = scale;
        if (scale == 1) return;
        XMoveWindow(display, window->topLevel(), -240, 30);
        XSync(display, False);
        settle(200);
    }
    // Runs the loop until at least that many pixels of the region of the
    // container differ from before; the count.
    int waitForChange(const std::vector<uint32>& before, int x, int y, int width, int height, int atLeast = 1) {
        int changed = 0;
        loop->runUntil(
            [&] {
                changed = walkChangedPixels(before, window->grab(x, y, width, height));
                return changed >= atLeast;
            },
            2000);
        return changed;
    }

    // ---- What the host receives ----

    // The last value the host received for the parameter (-1: none since
    // the handler's calls were cleared).
    double lastEdit(int64 id) const {
        double value = -1.0;
        for (const auto& call : handler->calls())
            if (call.id == id && call.kind == 'p') value = call.value;
        return value;
    }
    // Runs the loop until a gesture on the parameter has ended; the last
    // value the host received (-1: none).
    double waitForGesture(int64 id) {
        loop->runUntil(
            [&] {
                bool performed = false;
                for (const auto& call : handler->calls())
                    if (call.id == id && call.kind == 'p')
                        performed = true;
                    else if (call.id == id && call.kind == 'e' && performed)
                        return true;
                return false;
            },
            2000);
        return lastEdit(id);
    }
    // Runs the loop until the host has received that value; the last one
    // it received.
    double waitForValue(int64 id, double expected) {
        double value = -1.0;
        loop->runUntil(
            [&] {
                value = lastEdit(id);
                return std::fabs(value - expected) < 1e-6;
            },
            2000);
        return value;
    }
    double hostValue(int64 id) const { return plugin->controller()->getParamNormalized(Vst::ParamID(id)); }
    // The host's program list as the plug-in's unit information gives it.
    std::vector<std::string> programNames() const {
        std::vector<std::string> names;
        Vst::IUnitInfo* units = nullptr;
        if (plugin->controller()->queryInterface(Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units)) !=
                kResultOk ||
            !units)
            return names;
        Vst::ProgramListInfo info{};
        if (units->getProgramListInfo(0, info) == kResultOk)
            for (int32 i = 0; i < info.programCount; ++i) {
                String128 name{};
                units->getProgramName(info.id, i, name);
                names.push_back(vst3host::utf8Of(reinterpret_cast<const char16_t*>(name)));
            }
        units->release();
        return names;
    }
    // Runs the loop until program i of the host's list has that name; the
    // whole list.
    std::vector<std::string> waitForProgramName(int i, const std::string& name) {
        std::vector<std::string> names;
        loop->runUntil(
            [&] {
                names = programNames();
                return int(names.size()) > i && names[std::size_t(i)] == name;
            },
            2000);
        return names;
    }
    // The program list parameter's normalised value for program i.
    double programValue(int i) const {
        const std::size_t count = programNames().size();
        return count > 1 ? double(i) / double(count - 1) : 0.0;
    }
    // Types a Depth value (ms) into its readout.
    void typeDepth(const std::string& ms) {
        clickAt(kWalkDepthX, kWalkDepthReadoutY);
        typeLine(ms);
    }

    // ---- The preset manager ----

    Window openManager() {
        const Window manager = clickForWindow(0, s * kWalkPresetsX, s * kHeaderY);
        EXPECT_NE(manager, 0u) << "no preset manager";
        return manager;
    }
    void press(Window manager, WalkButton button) {
        clickIn(manager, s * kWalkButtonX[button], s * kWalkButtonsY);
    }
    // Adds presets to the chosen bank with the add button, each named as the
    // box opens.
    void addPresets(Window manager, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            press(manager, kWalkPresetAdd);
            typeLine(name);
        }
    }
    // Adds a bank the same way, then its presets.
    void addBank(Window manager, const char* name, std::initializer_list<const char*> presets = {}) {
        press(manager, kWalkBankAdd);
        typeLine(name);
        addPresets(manager, presets);
    }
    void bankRow(Window manager, int row, int clicks = 1) {
        clickIn(manager, s * kWalkBankRowX, s * (kWalkFirstRowY + row * kWalkRowPitch), clicks);
    }
    void presetRow(Window manager, int row, int clicks = 1) {
        clickIn(manager, s * kWalkPresetRowX, s * (kWalkFirstRowY + row * kWalkRowPitch), clicks);
    }
    // Presses a button that asks first, and confirms.
    void pressAndConfirm(Window manager, WalkButton button) {
        const Window confirm = clickForWindow(manager, kWalkButtonX[button], kWalkButtonsY);
        ASSERT_NE(confirm, 0u) << "no confirmation";
        clickIn(confirm, kWalkConfirmX, kWalkConfirmY);
        EXPECT_TRUE(waitGone(confirm));
        settle(200);
    }
    std::string sharedBanksPath() const { return scratch + "/config/Tarvelo/Audio Plug-Ins/Ondalis/shared-banks"; }
    // Runs the loop until the stored banks satisfy the check.
    std::vector<WalkBank> waitForBanks(const std::function<bool(const std::vector<WalkBank>&)>& check) {
        std::vector<WalkBank> banks;
        loop->runUntil(
            [&] {
                banks = walkReadBanks(sharedBanksPath());
                return check(banks);
            },
            3000);
        return banks;
    }
    void answerDialog(const std::string& path) { std::ofstream(scratch + "/dialog-answer") << path << "\n"; }

    // Removed, and the environment put back, after TearDown.
    filetest::TempFolder scratchFolder;
    filetest::EnvOverride environment;
    std::string scratch;
    std::unique_ptr<vst3host::EditorHost> host;
    vst3host::HostParentWindow* window = nullptr;
    int64 depth = -1;
    // The editor's scale (the host's content scale).
    int s = 1;
};

// ---- The header ----

TEST_F(UserGuideWalkTest, TheStepButtonsStepThroughTheHostsPrograms) {
    ASSERT_EQ(programNames().size(), size_t(kWalkFactoryCount));
    std::vector<uint32> before = nameField();
    handler->clear();
    clickAt(kWalkNextX, kHeaderY);
    EXPECT_NEAR(waitForValue(kWalkProgramList, programValue(1)), programValue(1), 1e-6);
    EXPECT_GT(waitForChange(before, kWalkNameLeft, kWalkNameTop, kWalkNameWidth, kWalkNameHeight), 0);

    before = nameField();
    handler->clear();
    clickAt(kWalkPrevX, kHeaderY);
    clickAt(kWalkPrevX, kHeaderY);
    const double last = programValue(kWalkFactoryCount - 1);
    EXPECT_NEAR(waitForValue(kWalkProgramList, last), last, 1e-6) << "wraps round";
    EXPECT_GT(waitForChange(before, kWalkNameLeft, kWalkNameTop, kWalkNameWidth, kWalkNameHeight), 0);
}

TEST_F(UserGuideWalkTest, ADoubleClickOnTheNameRenamesTheCurrentProgram) {
    clickAt(kWalkNextX, kHeaderY);  // program 1
    settle(200);
    const std::vector<uint32> before = nameField();
    clickAt(kWalkNameX, kHeaderY, 2);
    typeLine("myname");
    const std::vector<std::string> names = waitForProgramName(1, "myname");
    ASSERT_EQ(names.size(), size_t(kWalkFactoryCount));
    EXPECT_EQ(names[1], "myname");
    EXPECT_EQ(names[0], "Default");
    EXPECT_EQ(names[2], "Wide Stereo");
    EXPECT_GT(waitForChange(before, kWalkNameLeft, kWalkNameTop, kWalkNameWidth, kWalkNameHeight), 0);
}

// While a name is typed, before Return, the user sees it: the edit box
// shows over the field or row it opened on, and what is typed shows in it,
// at scales 1 and 2, wherever a rename opens.
TEST_F(UserGuideWalkTest, TheEditBoxShowsWhatIsTypedBeforeReturn) {
    for (const int scale : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        if (scale != s) reopenAt(scale);
        if (HasFatalFailure()) return;
        // The field's picture before the box opens, with the box open, and
        // with the text typed; then Return ends the edit.
        auto typeInto = [&](const char* where, const std::function<std::vector<uint32>()>& field,
                            const std::function<void()>& open, const std::string& text) {
            SCOPED_TRACE(where);
            const std::vector<uint32> before = field();
            ASSERT_FALSE(before.empty());
            open();
            // A few glyphs' worth of pixels.
            const int glyphs = 40 * s * s;
            EXPECT_GE(waitForPicture(field, before, glyphs), glyphs) << "no edit box shows";
            const std::vector<uint32> opened = field();
            for (char c : text) key(static_cast<unsigned long>(c));
            EXPECT_GE(waitForPicture(field, opened, glyphs), glyphs) << "what is typed does not show";
            key(XK_Return);
            settle(100);
        };

        clickAt(kWalkNextX, kHeaderY);
        settle(200);
        typeInto(
            "the header's program name", [&] { return nameField(); }, [&] { clickAt(kWalkNameX, kHeaderY, 2); },
            "visible");
        EXPECT_EQ(waitForProgramName(1, "visible")[1], "visible");

        // The preset manager: its lists' rows (the banks added at scale 1
        // are there at scale 2).
        const Window manager = openManager();
        ASSERT_NE(manager, 0u);
        const int bank = 2 + (scale - 1);
        auto lists = [&] {
            return grabIn(manager, s * kWalkListsLeft, s * kWalkListsTop, s * kWalkListsWidth, s * kWalkListsHeight);
        };
        typeInto("the bank added", lists, [&] { press(manager, kWalkBankAdd); }, "added");
        typeInto("a bank's row", lists, [&] { bankRow(manager, bank, 2); }, "renamed");
        typeInto("the preset added", lists, [&] { press(manager, kWalkPresetAdd); }, "first");
        typeInto("a preset's row", lists, [&] { presetRow(manager, 0, 2); }, "second");
        auto banks = waitForBanks([&](const auto& b) {
            return int(b.size()) == bank - 1 && b.back().name == "renamed" && b.back().presets.size() == 1 &&
                   b.back().presets[0].name == "second";
        });
        ASSERT_EQ(int(banks.size()), bank - 1);
        EXPECT_EQ(banks.back().name, "renamed");
        EXPECT_EQ(walkPresetNames(banks.back()), std::vector<std::string>{"second"});
        clickIn(manager, s * kWalkCloseX, s * kWalkCloseY);
        ASSERT_TRUE(waitGone(manager));

        // The colours window's Tone field.
        const Window settings = clickForWindow(0, s * kSettingsX, s * kHeaderY);
        ASSERT_NE(settings, 0u) << "no settings popup";
        const Window colours = clickForWindow(settings, s * kWalkColoursX, s * kWalkColoursY);
        ASSERT_NE(colours, 0u) << "no colours window";
        clickIn(colours, s * kWalkPanelColourX, s * kWalkPanelColourY);
        settle(200);
        auto tone = [&] { return grabIn(colours, s * (kWalkToneX - 32), s * (kWalkToneY - 8), s * 64, s * 16); };
        typeInto(
            "the colours window's Tone field", tone, [&] { clickIn(colours, s * kWalkToneX, s * kWalkToneY, 2); },
            "416181");
    }
}

// The status line at the bottom shows a hint for what the pointer is over.
TEST_F(UserGuideWalkTest, TheStatusLineShowsAHintForWhatThePointerIsOver) {
    auto statusLine = [&] { return window->grab(0, 178, 748, 14); };
    const std::vector<uint32> empty = statusLine();
    ASSERT_FALSE(empty.empty());
    int rootX = 0, rootY = 0;
    rootOf(window->container(), kPresetListX, kHeaderY, rootX, rootY);
    pointAtRoot(rootX, rootY);
    EXPECT_GT(waitForPicture(statusLine, empty, 1), 0) << "no hint over the preset list button";
    const std::vector<uint32> presetList = statusLine();
    rootOf(window->container(), kWalkABX, kHeaderY, rootX, rootY);
    pointAtRoot(rootX, rootY);
    EXPECT_GT(waitForPicture(statusLine, presetList, 1), 0) << "the hint stays over the A/B button";

    // In the settings popup: its UI scale row.
    const Window settings = clickForWindow(0, kSettingsX, kHeaderY);
    ASSERT_NE(settings, 0u) << "no settings popup";
    const std::vector<uint32> settingsButton = statusLine();
    rootOf(settings, 30, 12, rootX, rootY);
    pointAtRoot(rootX, rootY);
    EXPECT_GT(waitForPicture(statusLine, settingsButton, 1), 0) << "no hint over the popup's UI scale row";
}

// A window of the editor that lies over the main window's status line
// (the colours window, moved there) draws no hint text into the part of
// the line still seen; below the line, its hints show there.
TEST_F(UserGuideWalkTest, AWindowOverTheStatusLineShowsNoHintThere) {
    const Window settings = clickForWindow(0, kSettingsX, kHeaderY);
    ASSERT_NE(settings, 0u) << "no settings popup";
    const Window colours = clickForWindow(settings, kWalkColoursX, kWalkColoursY);
    ASSERT_NE(colours, 0u) << "no colours window";
    // The status line from its left end to the window's left edge.
    constexpr int kSeenWidth = 200;
    auto seenLine = [&] { return window->grab(0, 178, kSeenWidth, 14); };
    auto placeColours = [&](int x, int y) {
        int rootX = 0, rootY = 0;
        rootOf(window->container(), x, y, rootX, rootY);
        XMoveWindow(display, colours, rootX, rootY);
        XSync(display, False);
        settle(300);
    };
    // Over the pointer's way: the colour field (no hint), then the list's
    // scroller bar (a hint).
    auto hoverScroller = [&] {
        int rootX = 0, rootY = 0;
        rootOf(colours, kWalkFieldX, kWalkFieldY, rootX, rootY);
        pointAtRoot(rootX, rootY);
        settle(200);
        const std::vector<uint32> before = seenLine();
        rootOf(colours, kWalkColourScrollerX, kWalkColourScrollerY, rootX, rootY);
        pointAtRoot(rootX, rootY);
        return before;
    };

    placeColours(kSeenWidth, 100);
    const std::vector<uint32> covered = hoverScroller();
    ASSERT_FALSE(covered.empty());
    settle(500);
    EXPECT_EQ(walkChangedPixels(covered, seenLine()), 0) << "a hint is drawn under the colours window";

    placeColours(kSeenWidth, 200);
    const std::vector<uint32> away = hoverScroller();
    EXPECT_GT(waitForPicture(seenLine, away, 1), 0) << "no hint of the colours window away from the status line";
}

TEST_F(UserGuideWalkTest, ThePresetListLoadsEveryFactoryRomEntry) {
    for (int entry = kWalkFactoryCount - 1; entry >= 0; --entry) {
        SCOPED_TRACE(kWalkFactoryRom[entry]);
        const Window list = clickForWindow(0, kPresetListX, kHeaderY);
        ASSERT_NE(list, 0u) << "no preset list";
        const Window factory = clickForWindow(list, 40, kWalkPopupRowY + kWalkRowPitch);  // its second row
        ASSERT_NE(factory, 0u) << "no Factory ROM list";
        handler->clear();
        const std::vector<uint32> before = nameField();
        clickIn(factory, 40, kWalkPopupRowY + kWalkRowPitch * entry);
        EXPECT_TRUE(waitGone(factory));
        EXPECT_NEAR(waitForValue(kWalkProgramList, programValue(entry)), programValue(entry), 1e-6);
        if (entry != kWalkFactoryCount - 1) {
            EXPECT_GT(waitForChange(before, kWalkNameLeft, kWalkNameTop, kWalkNameWidth, kWalkNameHeight), 0);
        }
    }
}

TEST_F(UserGuideWalkTest, ABSwapsTheStatesAndItsCopyButtonCopiesTheCurrentOne) {
    const double twelve = std::sqrt(12.0 / 30.0), twenty = std::sqrt(20.0 / 30.0);
    typeDepth("12");
    clickAt(kWalkABX, kHeaderY);  // to B
    typeDepth("20");
    ASSERT_NEAR(hostValue(depth), twenty, 1e-6);
    const std::vector<uint32> badge = window->grab(kWalkABX - 8, 4, 20, 16);
    handler->clear();
    clickAt(kWalkABX, kHeaderY);  // back to A
    EXPECT_NEAR(waitForValue(depth, twelve), twelve, 1e-6);
    EXPECT_GT(waitForChange(badge, kWalkABX - 8, 4, 20, 16), 0) << "the badge shows A";
    handler->clear();
    clickAt(kWalkABX, kHeaderY);  // B again
    EXPECT_NEAR(waitForValue(depth, twenty), twenty, 1e-6);

    // In B, the copy button copies B over A.
    clickAt(kWalkCopyX, kHeaderY);
    handler->clear();
    clickAt(kWalkABX, kHeaderY);
    settle(200);
    EXPECT_NEAR(hostValue(depth), twenty, 1e-6) << "A holds the copy";
}

TEST_F(UserGuideWalkTest, UndoTheHistoryListAndRedoStepThroughTheEdits) {
    const double start = hostValue(depth);
    typeDepth("12");
    typeDepth("20");
    handler->clear();
    clickAt(kWalkUndoX, kHeaderY);
    EXPECT_NEAR(waitForValue(depth, std::sqrt(12.0 / 30.0)), std::sqrt(12.0 / 30.0), 1e-6);
    handler->clear();
    clickAt(kWalkRedoX, kHeaderY);
    EXPECT_NEAR(waitForValue(depth, std::sqrt(20.0 / 30.0)), std::sqrt(20.0 / 30.0), 1e-6);

    // The list's first row: the state before every edit.
    const Window history = clickForWindow(0, kWalkHistoryX, kHeaderY);
    ASSERT_NE(history, 0u) << "no history list";
    handler->clear();
    clickIn(history, 40, kWalkPopupRowY);
    EXPECT_NEAR(waitForValue(depth, start), start, 1e-6);
}

// The history list marks the current step with a sign in front of its
// row and shows that row whole: its text is as wide as the same text
// unmarked, plus the sign, with panel on both sides.
TEST_F(UserGuideWalkTest, TheHistoryListShowsTheMarkedRowWhole) {
    typeDepth("12");
    typeDepth("20");
    typeDepth("25");
    const Window history = clickForWindow(0, kWalkHistoryX, kHeaderY);
    ASSERT_NE(history, 0u) << "no history list";
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, history, &attributes));
    const int width = attributes.width;
    const std::vector<uint32> list = grabIn(history, 0, 0, width, attributes.height);
    // Rows 1 to 3 read alike ("Chorus depth change (1)"); row 3, the
    // current step, is marked.
    auto row = [&](int i) { return walkInk(list, width, kWalkPopupRowY + kWalkRowPitch * i - 6, 12); };
    const WalkInk plain = row(1), marked = row(3);
    ASSERT_GT(plain.width(), 40) << "no text in the second row";
    EXPECT_GE(marked.width(), plain.width() + 5) << "the marked row's text is cut";
    EXPECT_GE(marked.first, 3);
    EXPECT_LE(marked.last, width - 4);
    window->keys({XK_Escape});
    window->sync();
    settle(100);
}

// The colours window's Tone field keeps its font while it is edited: its
// first digit is as high and as wide in the edit box as in the field.
TEST_F(UserGuideWalkTest, TheToneFieldsEditBoxWritesInTheFieldsFont) {
    const Window colours = openColoursOnPanelColour();
    ASSERT_NE(colours, 0u) << "no colours window";
    constexpr int kLeft = kWalkToneX - 31, kTop = kWalkToneY - 7, kWidth = 62, kHeight = 14;
    const WalkInk shown = walkFirstMark(grabIn(colours, kLeft, kTop, kWidth, kHeight), kWidth, kHeight);
    ASSERT_GT(shown.height(), 3) << "no text in the Tone field";
    clickIn(colours, kWalkToneX, kWalkToneY, 2);
    settle(200);
    // The text is no longer selected: the digits on the box's panel.
    key(XK_End);
    settle(100);
    const WalkInk edited = walkFirstMark(grabIn(colours, kLeft, kTop, kWidth, kHeight), kWidth, kHeight);
    EXPECT_NEAR(edited.height(), shown.height(), 1) << "the edit box writes in another font";
    EXPECT_NEAR(edited.width(), shown.width(), 1) << "the edit box writes in another font";
    key(XK_Escape);
}

TEST_F(UserGuideWalkTest, BypassSwitchesTheHostsBypassParameter) {
    const int64 bypass = paramIdOf(plugin->controller(), u"Bypass");
    ASSERT_GE(bypass, 0);
    for (const double expected : {1.0, 0.0}) {
        handler->clear();
        const std::vector<uint32> before = window->grab(kWalkBypassX - 20, 4, 40, 16);
        clickAt(kWalkBypassX, kHeaderY);
        EXPECT_NEAR(waitForValue(bypass, expected), expected, 1e-6);
        EXPECT_GT(waitForChange(before, kWalkBypassX - 20, 4, 40, 16), 0);
    }
}

// The colours window's Tone field opens its edit box on a double click as
// the header's name does: a typed tone recolours the editor.
TEST_F(UserGuideWalkTest, ADoubleClickOnTheColourWindowsToneFieldTakesATypedTone) {
    const Window colours = openColoursOnPanelColour();
    ASSERT_NE(colours, 0u) << "no colours window";
    const std::vector<uint32> before = window->grab(0, 0, 748, 192);
    clickIn(colours, kWalkToneX, kWalkToneY, 2);
    typeLine("ff0000");
    // The panel colour is most of the editor's background.
    EXPECT_GE(waitForChange(before, 0, 0, 748, 192, 748 * 192 / 4), 748 * 192 / 4);
}

// ---- Knobs ----

TEST_F(UserGuideWalkTest, KnobGesturesChangeTheValueTheHostReceives) {
    // Each gesture from the same start (10 ms): its change of the value.
    // Each move jumps out of the knob (up over the group's title, down over
    // the readout): the knob keeps the pointer while the drag lasts.
    auto change = [&](const char* what, const std::function<void()>& run) {
        SCOPED_TRACE(what);
        typeDepth("10");
        const double ten = std::sqrt(10.0 / 30.0);
        loop->runUntil([&] { return std::fabs(hostValue(depth) - ten) < 1e-6; }, 2000);
        const double from = hostValue(depth);
        handler->clear();
        run();
        const double to = waitForGesture(depth);
        EXPECT_GE(to, 0.0) << "no gesture";
        return to - from;
    };
    const double drag = change("drag", [&] { dragKnob(kWalkDepthX, kWalkDepthY, -40, 4); });
    const double fine = change("fine", [&] { dragKnob(kWalkDepthX, kWalkDepthY, -40, 4, 0, XK_Shift_L); });
    const double down = change("down", [&] { dragKnob(kWalkDepthX, kWalkDepthY, 25, 4); });
    const double other = change("other", [&] { dragKnob(kWalkDepthX, kWalkDepthY, -40, 4, 3); });
    const double step = change("step", [&] { wheel(kWalkDepthX, kWalkDepthY, true); });
    const double fineStep = change("fineStep", [&] { wheel(kWalkDepthX, kWalkDepthY, true, XK_Shift_L); });
    const double stepDown = change("stepDown", [&] { wheel(kWalkDepthX, kWalkDepthY, false); });
    EXPECT_GT(drag, 0.0);
    EXPECT_LT(down, 0.0);
    EXPECT_GT(fine, 0.0);
    EXPECT_LT(fine, drag) << "Shift: finer";
    EXPECT_GT(other, 0.0);
    EXPECT_LT(other, drag) << "the other button: finer";
    EXPECT_GT(step, 0.0);
    EXPECT_LT(stepDown, 0.0);
    EXPECT_GT(fineStep, 0.0);
    EXPECT_LT(fineStep, step) << "Shift: finer";

    // A double click resets it to the default the host was told.
    Vst::ParameterInfo info{};
    for (int32 i = 0; i < plugin->controller()->getParameterCount(); ++i)
        if (plugin->controller()->getParameterInfo(i, info) == kResultOk && info.id == Vst::ParamID(depth)) break;
    typeDepth("25");
    handler->clear();
    clickAt(kWalkDepthX, kWalkDepthY, 2);
    EXPECT_NEAR(waitForValue(depth, info.defaultNormalizedValue), info.defaultNormalizedValue, 1e-6);
}

TEST_F(UserGuideWalkTest, TypedValuesReachTheHost) {
    const struct {
        const char* typed;
        double expected;
    } cases[] = {{"12", std::sqrt(12.0 / 30.0)}, {"30", 1.0}, {"0", 0.0}, {"99", 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        handler->clear();
        typeDepth(c.typed);
        EXPECT_NEAR(waitForValue(depth, c.expected), c.expected, 1e-6);
    }
}

TEST_F(UserGuideWalkTest, WithRadialKnobsAPressOnTheRingTurnsTheKnobThere) {
    const Window settings = clickForWindow(0, kSettingsX, kHeaderY);
    ASSERT_NE(settings, 0u) << "no settings popup";
    clickIn(settings, kWalkRadialX, kWalkRadialY);
    key(XK_Escape);
    EXPECT_TRUE(waitGone(settings));
    // The ring (between 0.2 and 0.36 of the knob's width from the centre
    // of the knob as drawn): its lower left is the start of the range, its
    // lower right the end.
    handler->clear();
    clickAt(kWalkDepthX - 13, kWalkDepthY + 13);
    EXPECT_NEAR(waitForGesture(depth), 0.0, 0.05);
    settle(600);  // no double click
    handler->clear();
    clickAt(kWalkDepthX + 13, kWalkDepthY + 13);
    EXPECT_NEAR(waitForGesture(depth), 1.0, 0.05);
}

// ---- The preset manager ----

TEST_F(UserGuideWalkTest, BankButtonsAddRenameSortAndDeleteOnDisk) {
    const Window manager = openManager();
    ASSERT_NE(manager, 0u);
    // Add: a new bank, named at once.
    for (const char* name : {"zeta", "alpha", "mid"}) addBank(manager, name);
    auto banks = waitForBanks([](const auto& b) { return b.size() == 3 && b[2].name == "mid"; });
    EXPECT_EQ(walkBankNames(banks), (std::vector<std::string>{"zeta", "alpha", "mid"}));

    // A double click renames the row clicked (rows: Session Bank, Factory
    // ROM, then the shared banks).
    bankRow(manager, 3, 2);
    typeLine("beta");
    banks = waitForBanks([](const auto& b) { return b.size() == 3 && b[1].name == "beta"; });
    EXPECT_EQ(walkBankNames(banks), (std::vector<std::string>{"zeta", "beta", "mid"}));

    // Sort orders the chosen bank's presets, after its confirmation.
    addPresets(manager, {"c", "a", "b"});
    banks = waitForBanks([](const auto& b) { return b.size() == 3 && b[1].presets.size() == 3; });
    ASSERT_EQ(banks.size(), 3u);
    EXPECT_EQ(walkPresetNames(banks[1]), (std::vector<std::string>{"c", "a", "b"}));
    pressAndConfirm(manager, kWalkBankSort);
    banks = waitForBanks(
        [](const auto& b) { return b.size() == 3 && b[1].presets.size() == 3 && b[1].presets[0].name == "a"; });
    ASSERT_EQ(banks.size(), 3u);
    EXPECT_EQ(walkPresetNames(banks[1]), (std::vector<std::string>{"a", "b", "c"}));

    // Delete, after its confirmation.
    pressAndConfirm(manager, kWalkBankDelete);
    banks = waitForBanks([](const auto& b) { return b.size() == 2; });
    EXPECT_EQ(walkBankNames(banks), (std::vector<std::string>{"zeta", "mid"}));
}

TEST_F(UserGuideWalkTest, PresetButtonsAddRenameUpdateAndDeleteTheRightRowOnDisk) {
    const Window manager = openManager();
    ASSERT_NE(manager, 0u);
    addBank(manager, "mine", {"p1", "p2", "p3"});
    auto banks = waitForBanks([](const auto& b) { return b.size() == 1 && b[0].presets.size() == 3; });
    ASSERT_EQ(banks.size(), 1u);
    EXPECT_EQ(walkPresetNames(banks[0]), (std::vector<std::string>{"p1", "p2", "p3"}));

    presetRow(manager, 1, 2);
    typeLine("q2");
    banks = waitForBanks(
        [](const auto& b) { return b.size() == 1 && b[0].presets.size() == 3 && b[0].presets[1].name == "q2"; });
    ASSERT_EQ(banks.size(), 1u);
    EXPECT_EQ(walkPresetNames(banks[0]), (std::vector<std::string>{"p1", "q2", "p3"}));

    // Update: the selected preset takes the current state. The window lies
    // over the knobs: it is closed for the edit and opened again (on the
    // bank it showed).
    const std::vector<std::uint8_t> record = banks[0].presets[0].record;
    clickIn(manager, kWalkCloseX, kWalkCloseY);
    ASSERT_TRUE(waitGone(manager));
    typeDepth("3");
    const Window again = openManager();
    ASSERT_NE(again, 0u);
    presetRow(again, 0);
    pressAndConfirm(again, kWalkPresetUpdate);
    banks = waitForBanks(
        [&](const auto& b) { return b.size() == 1 && b[0].presets.size() == 3 && b[0].presets[0].record != record; });
    ASSERT_EQ(banks.size(), 1u);
    EXPECT_NE(banks[0].presets[0].record, record);
    EXPECT_EQ(walkPresetNames(banks[0]), (std::vector<std::string>{"p1", "q2", "p3"}));

    presetRow(again, 2);
    pressAndConfirm(again, kWalkPresetDelete);
    banks = waitForBanks([](const auto& b) { return b.size() == 1 && b[0].presets.size() == 2; });
    ASSERT_EQ(banks.size(), 1u);
    EXPECT_EQ(walkPresetNames(banks[0]), (std::vector<std::string>{"p1", "q2"}));
}

TEST_F(UserGuideWalkTest, LoadAndSaveGoThroughTheFileDialog) {
    const Window manager = openManager();
    ASSERT_NE(manager, 0u);
    addBank(manager, "kept", {"one"});
    waitForBanks([](const auto& b) { return b.size() == 1 && b[0].presets.size() == 1; });

    const std::string bankFile = scratch + "/kept.cbf", presetFile = scratch + "/one.cpf";
    auto waitForFile = [&](const std::string& path) {
        return loop->runUntil([&] { return std::filesystem::exists(path) && std::filesystem::file_size(path) > 0; },
                              3000);
    };
    answerDialog(bankFile);
    press(manager, kWalkBankSave);
    EXPECT_TRUE(waitForFile(bankFile)) << "no bank file";
    presetRow(manager, 0);
    answerDialog(presetFile);
    press(manager, kWalkPresetSave);
    EXPECT_TRUE(waitForFile(presetFile)) << "no preset file";

    // Loading them back: a second bank, a second preset in the chosen bank.
    answerDialog(bankFile);
    press(manager, kWalkBankLoad);
    auto banks = waitForBanks([](const auto& b) { return b.size() == 2; });
    ASSERT_EQ(banks.size(), 2u);
    EXPECT_EQ(banks[1].name, "kept");
    EXPECT_EQ(walkPresetNames(banks[1]), std::vector<std::string>{"one"});
    bankRow(manager, 2);
    answerDialog(presetFile);
    press(manager, kWalkPresetLoad);
    banks = waitForBanks([](const auto& b) { return b.size() == 2 && b[0].presets.size() == 2; });
    ASSERT_EQ(banks.size(), 2u);
    EXPECT_EQ(walkPresetNames(banks[0]), (std::vector<std::string>{"one", "one"}));

    // The dialog was asked to save, then to open, each kind of file.
    std::ifstream calls(scratch + "/dialog-calls");
    std::vector<std::string> lines;
    for (std::string line; std::getline(calls, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    const char* const kinds[] = {"cbf", "cpf", "cbf", "cpf"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].find(std::string("*.") + kinds[i]), std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].find("--save") != std::string::npos, i < 2) << lines[i];
    }
}

TEST_F(UserGuideWalkTest, ActivateLoadsThePresetAndDefaultMakesItProgramZeroOfANewInstance) {
    const Window manager = openManager();
    ASSERT_NE(manager, 0u);
    bankRow(manager, 1);  // Factory ROM
    presetRow(manager, 2);
    handler->clear();
    press(manager, kWalkPresetActivate);
    EXPECT_NEAR(waitForValue(kWalkProgramList, programValue(2)), programValue(2), 1e-6);

    pressAndConfirm(manager, kWalkPresetDefault);
    std::string error;
    const vst3host::ClassInfo* effect = module->findClass(kVstAudioEffectClass);
    ASSERT_NE(effect, nullptr);
    auto second = vst3host::VST3Plugin::create(*module, effect->info2.cid, error);
    ASSERT_TRUE(second) << error;
    Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ(second->controller()->queryInterface(Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units)),
              kResultOk);
    String128 name{};
    units->getProgramName(kWalkProgramList, 0, name);
    units->release();
    EXPECT_EQ(vst3host::utf8Of(reinterpret_cast<const char16_t*>(name)), "Wide Stereo");
    EXPECT_EQ(second->release(), 0u);
}

TEST_F(UserGuideWalkTest, ADoubleClickInTheSessionBankRenamesThatProgramOfTheHost) {
    const Window manager = openManager();
    ASSERT_NE(manager, 0u);
    presetRow(manager, 3, 2);
    typeLine("mine");
    const std::vector<std::string> names = waitForProgramName(3, "mine");
    ASSERT_EQ(names.size(), size_t(kWalkFactoryCount));
    EXPECT_EQ(names[3], "mine");
    EXPECT_EQ(names[0], "Default");
}

// A default preset made from a program of another name (program 6,
// "Hollow Feedback", with Depth set to 25 ms, added to a shared bank as
// "mydef"): a new instance on the same settings folder starts with program
// 0 holding the preset's values under the preset's name, in the host's
// program list and in the editor's header (as "Activate" on the preset
// shows the name there).
TEST_F(UserGuideWalkTest, ADefaultPresetMadeFromAnotherProgramGivesProgramZeroThePresetsName) {
    plugin->controller()->setParamNormalized(kWalkProgramList, programValue(6));
    ASSERT_EQ(waitForProgramName(6, "Hollow Feedback").size(), size_t(kWalkFactoryCount));
    settle(200);
    handler->clear();
    typeDepth("25");
    const double depth25 = waitForGesture(depth);
    ASSERT_GT(depth25, 0.0);

    Window manager = openManager();
    ASSERT_NE(manager, 0u);
    addBank(manager, "mine", {"mydef"});
    const auto banks = waitForBanks([](const auto& b) { return walkDescribe(b) == "mine(mydef)"; });
    ASSERT_EQ(walkDescribe(banks), "mine(mydef)");
    presetRow(manager, 0);
    pressAndConfirm(manager, kWalkPresetDefault);
    // The header with the preset's name: "Activate" names the program so.
    press(manager, kWalkPresetActivate);
    ASSERT_EQ(waitForProgramName(6, "mydef").size(), size_t(kWalkFactoryCount));
    clickIn(manager, kWalkCloseX, kWalkCloseY);
    ASSERT_TRUE(waitGone(manager));
    pointAtRoot(0, 0);
    settle(300);
    const std::vector<uint32> named = nameField();

    // The new instance, its editor open.
    host->close();
    host.reset();
    EXPECT_EQ(plugin->release(), 0u);
    std::string error;
    const vst3host::ClassInfo* effect = module->findClass(kVstAudioEffectClass);
    ASSERT_NE(effect, nullptr);
    plugin = vst3host::VST3Plugin::create(*module, effect->info2.cid, error, context, handler);
    ASSERT_TRUE(plugin) << error;
    const std::vector<std::string> names = programNames();
    ASSERT_EQ(names.size(), size_t(kWalkFactoryCount));
    EXPECT_EQ(names[0], "mydef");
    EXPECT_EQ(names[6], "Hollow Feedback");
    EXPECT_NEAR(hostValue(depth), depth25, 1e-6);
    host = openEditor();
    ASSERT_TRUE(waitForPanel(*host, 748, 192));
    window = host->window();
    pointAtRoot(0, 0);
    settle(300);
    EXPECT_EQ(walkChangedPixels(named, nameField()), 0) << "the header does not show \"mydef\"";
}

// A name that is empty or only spaces is refused wherever a name is typed:
// the header's program name, a shared bank, a shared preset, a Session Bank
// program, and the name a new bank or preset is given when added. A message
// says so, the old name stays on screen, and nothing of it is stored.
TEST_F(UserGuideWalkTest, ABlankNameIsRefusedWithAMessageAndNothingIsStored) {
    // Waits for a new message window of that title, then closes it with
    // its button; whether one showed.
    auto messageShows = [&](const std::set<Window>& known, const std::string& title) {
        Window found = 0;
        loop->runUntil(
            [&] {
                for (Window w : topLevels(display))
                    if (!known.count(w) && walkIsViewable(display, w)) found = w;
                return found != 0;
            },
            3000);
        if (!found) return false;
        EXPECT_EQ(vst3host::windowPropertyText(display, found, "WM_NAME"), title);
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, found, &attributes);
        clickIn(found, attributes.width / 2, attributes.height - 12);
        EXPECT_TRUE(waitGone(found)) << "the message stays";
        settle(100);
        return true;
    };
    // Types over the text of the edit box that opens (its end, then
    // Backspace over whatever it holds), then Return.
    auto typeOver = [&](const std::string& text) {
        settle(100);
        key(XK_End);
        for (int i = 0; i < 20; ++i) key(XK_BackSpace);
        for (char c : text) key(static_cast<unsigned long>(c));
        key(XK_Return);
    };
    const char* const blanks[] = {"", "   "};

    const std::vector<std::string> programs = programNames();
    ASSERT_EQ(programs.size(), size_t(kWalkFactoryCount));
    for (const char* blank : blanks) {
        SCOPED_TRACE(std::string("the header, \"") + blank + "\"");
        const std::vector<uint32> before = nameField();
        const std::set<Window> known = topLevels(display);
        clickAt(kWalkNameX, kHeaderY, 2);
        typeOver(blank);
        EXPECT_TRUE(messageShows(known, "Program name")) << "refused without a word";
        EXPECT_EQ(programNames(), programs);
        pointAtRoot(0, 0);
        settle(200);
        EXPECT_EQ(walkChangedPixels(before, nameField()), 0) << "the old name is not shown";
    }

    const Window manager = openManager();
    ASSERT_NE(manager, 0u);
    addBank(manager, "mine", {"p1"});
    auto banks = waitForBanks([](const auto& b) { return walkDescribe(b) == "mine(p1)"; });
    ASSERT_EQ(walkDescribe(banks), "mine(p1)");
    enum Target { kBank, kPreset, kSessionProgram, kNewBank, kNewPreset };
    const struct {
        const char* what;
        Target target;
        const char* blank;
        const char* stored;  // the banks after the refusal
    } cases[] = {
        {"a bank", kBank, "   ", "mine(p1)"},
        {"a preset", kPreset, "", "mine(p1)"},
        {"a Session Bank program", kSessionProgram, "   ", "mine(p1)"},
        // A bank or preset added keeps the name it was added with (a
        // preset, the current program's).
        {"a bank added", kNewBank, "", "mine(p1), Bank()"},
        {"a preset added", kNewPreset, "   ", "mine(p1 Default)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", \"" + c.blank + "\"");
        // The bank shown (the Session Bank or "mine") and the row
        // renamed chosen, as the lists are to show them again.
        bankRow(manager, c.target == kSessionProgram ? 0 : 2);
        if (c.target == kPreset) presetRow(manager, 0);
        if (c.target == kSessionProgram) presetRow(manager, 2);
        settle(700);
        const std::vector<uint32> lists =
            grabIn(manager, kWalkListsLeft, kWalkListsTop, kWalkListsWidth, kWalkListsHeight);
        const std::set<Window> known = topLevels(display);
        switch (c.target) {
            case kBank: bankRow(manager, 2, 2); break;
            case kPreset: presetRow(manager, 0, 2); break;
            case kSessionProgram: presetRow(manager, 2, 2); break;
            case kNewBank: press(manager, kWalkBankAdd); break;
            case kNewPreset: press(manager, kWalkPresetAdd); break;
        }
        typeOver(c.blank);
        EXPECT_TRUE(messageShows(known, "Name")) << "refused without a word";
        EXPECT_EQ(walkDescribe(waitForBanks([&](const auto& b) { return walkDescribe(b) == c.stored; })),
                  c.stored);
        EXPECT_EQ(programNames(), programs);
        if (c.target < kNewBank) {
            EXPECT_EQ(walkChangedPixels(lists, grabIn(manager, kWalkListsLeft, kWalkListsTop, kWalkListsWidth,
                                                       kWalkListsHeight)),
                      0)
                << "the old name is not shown";
        } else {
            // The added row goes again, for the next case.
            if (c.target == kNewBank) pressAndConfirm(manager, kWalkBankDelete);
            else pressAndConfirm(manager, kWalkPresetDelete);
            EXPECT_EQ(walkDescribe(waitForBanks([](const auto& b) { return walkDescribe(b) == "mine(p1)"; })),
                      "mine(p1)");
        }
    }
}

// ---- The preset manager while another program changes the shared banks ----

class WalkOtherProgramTest : public UserGuideWalkTest {
protected:
    // Another process (this test program run again, whose own settings
    // store on the same folder writes, as another host with its own copy
    // of the plug-in does) writes these banks over the shared banks.
    void otherProgramWrites(const std::vector<WalkBank>& banks) {
        const std::string settings = scratch + "/config/Tarvelo/Audio Plug-Ins/Ondalis/";
        CAppData folder{CString(), CString(), CString("WalkOther_")};
        folder.setFolderBases(CString(), CString::fromUtf8(settings.c_str()));
        ASSERT_TRUE(folder.resolveFolders());
        const std::string bytes = walkListBytes(banks);
        std::string output;
        EXPECT_TRUE(otherprocess::writeItem(&folder, "shared-banks",
                                            CByteBuffer(bytes.data(), std::uint32_t(bytes.size())),
                                            CAppData::kChunkList, &output))
            << output;
        EXPECT_EQ(walkBankNames(walkReadBanks(sharedBanksPath())), walkBankNames(banks)) << "not written";
    }
    // Runs the loop until a new top-level window titled title shows; 0 when
    // none does.
    Window waitForWindowTitled(const std::set<Window>& known, const std::string& title) {
        Window found = 0;
        loop->runUntil(
            [&] {
                for (Window candidate : topLevels(display))
                    if (!known.count(candidate) &&
                        vst3host::windowPropertyText(display, candidate, "WM_NAME") == title)
                        found = candidate;
                return found != 0;
            },
            3000);
        return found;
    }
};

// The user renames bank b2 or preset p2 of b1 in the real window (a double
// click on its row, the name typed, Return) while another program changes
// the shared banks: after the box opened (the window shows the change at
// Return, or at once when the host recalls a program meanwhile, which
// refreshes its lists: the rows move under the box), or before the double
// click (its first click shows the change: the rows move under the
// pointer). The name lands on the bank or preset double-clicked, as it is
// now on disk, or the window says why not (a name that the other program
// gave it is not replaced).
TEST_F(WalkOtherProgramTest, ARenameLandsOnTheRowDoubleClickedOrIsRefused) {
    Window manager = openManager();
    ASSERT_NE(manager, 0u);
    addBank(manager, "b1", {"p1", "p2", "p3"});
    addBank(manager, "b2");
    const std::vector<WalkBank> start =
        waitForBanks([](const auto& b) { return walkDescribe(b) == "b1(p1 p2 p3), b2()"; });
    ASSERT_EQ(walkDescribe(start), "b1(p1 p2 p3), b2()");
    const WalkBank theirs{"Theirs", {}};
    const WalkPreset& p1 = start[0].presets[0];
    using Change = std::function<void(std::vector<WalkBank>&)>;
    const Change bankAbove = [&](auto& b) { b.insert(b.begin(), theirs); };
    const Change bankAndPresetAbove = [&](auto& b) {
        b[0].presets.insert(b[0].presets.begin() + 1, walkRenamed(p1, "q"));
        bankAbove(b);
    };
    const Change bankDeleted = [](auto& b) { b.pop_back(); };
    const Change presetDeleted = [](auto& b) { b[0].presets.erase(b[0].presets.begin() + 1); };

    enum Target { kWalkTargetBank, kWalkTargetPreset };
    enum When { kWalkWhileOpen, kWalkWhileOpenShown, kWalkBeforeTheDoubleClick };
    const struct {
        const char* what;
        Target target;
        When when;
        Change change;
        const char* expected;  // nothing: refused
    } cases[] = {
        {"a bank inserted above", kWalkTargetBank, kWalkWhileOpen, bankAbove, "Theirs(), b1(p1 p2 p3), mine()"},
        {"a bank inserted above, shown while the box is open", kWalkTargetBank, kWalkWhileOpenShown, bankAbove,
         "Theirs(), b1(p1 p2 p3), mine()"},
        {"a bank inserted above, before the double click", kWalkTargetBank, kWalkBeforeTheDoubleClick, bankAbove,
         "Theirs(), b1(p1 p2 p3), mine()"},
        {"the bank renamed", kWalkTargetBank, kWalkWhileOpen, [](auto& b) { b[1].name = "theirs"; }, nullptr},
        {"the bank deleted", kWalkTargetBank, kWalkWhileOpen, bankDeleted, nullptr},
        {"the bank deleted, shown while the box is open", kWalkTargetBank, kWalkWhileOpenShown, bankDeleted, nullptr},
        {"a bank and a preset inserted above", kWalkTargetPreset, kWalkWhileOpen, bankAndPresetAbove,
         "Theirs(), b1(p1 q mine p3), b2()"},
        {"a bank and a preset inserted above, shown while the box is open", kWalkTargetPreset, kWalkWhileOpenShown,
         bankAndPresetAbove, "Theirs(), b1(p1 q mine p3), b2()"},
        {"a bank and a preset inserted above, before the double click", kWalkTargetPreset,
         kWalkBeforeTheDoubleClick, bankAndPresetAbove, "Theirs(), b1(p1 q mine p3), b2()"},
        {"its bank renamed", kWalkTargetPreset, kWalkWhileOpen, [](auto& b) { b[0].name = "theirs"; },
         "theirs(p1 mine p3), b2()"},
        {"the preset renamed", kWalkTargetPreset, kWalkWhileOpen,
         [](auto& b) { b[0].presets[1] = walkRenamed(b[0].presets[1], "theirs"); }, nullptr},
        {"the preset deleted", kWalkTargetPreset, kWalkWhileOpen, presetDeleted, nullptr},
        {"the preset deleted, shown while the box is open", kWalkTargetPreset, kWalkWhileOpenShown, presetDeleted,
         nullptr},
    };
    int recalled = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The window opens on the banks as they were, b1 and its first
        // preset chosen.
        clickIn(manager, kWalkCloseX, kWalkCloseY);
        ASSERT_TRUE(waitGone(manager));
        otherProgramWrites(start);
        manager = openManager();
        ASSERT_NE(manager, 0u);
        // (Clicks on other rows make no double click with these.)
        bankRow(manager, 2);
        if (c.target == kWalkTargetPreset) presetRow(manager, 0);
        std::vector<WalkBank> changed = start;
        c.change(changed);
        if (c.when == kWalkBeforeTheDoubleClick) otherProgramWrites(changed);
        if (c.target == kWalkTargetBank)
            bankRow(manager, 3, 2);
        else
            presetRow(manager, 1, 2);
        if (c.when != kWalkBeforeTheDoubleClick) otherProgramWrites(changed);
        if (c.when == kWalkWhileOpenShown) {
            // The lists show the change before the name is typed.
            const std::vector<uint32> lists = grabIn(manager, kWalkListsLeft, kWalkListsTop, kWalkListsWidth,
                                                     kWalkListsHeight);
            plugin->controller()->setParamNormalized(kWalkProgramList, programValue(++recalled));
            EXPECT_TRUE(loop->runUntil(
                [&] {
                    return walkChangedPixels(lists, grabIn(manager, kWalkListsLeft, kWalkListsTop, kWalkListsWidth,
                                                           kWalkListsHeight)) > 0;
                },
                3000))
                << "not shown";
        }
        const std::set<Window> known = topLevels(display);
        typeLine("mine");
        if (c.expected) {
            const auto banks = waitForBanks([&](const auto& b) { return walkDescribe(b) == c.expected; });
            EXPECT_EQ(walkDescribe(banks), c.expected);
        } else {
            const Window message = waitForWindowTitled(known, "Shared banks");
            EXPECT_NE(message, 0u) << "no message";
            EXPECT_EQ(walkDescribe(walkReadBanks(sharedBanksPath())), walkDescribe(changed)) << "changed on disk";
            // It goes with the preset manager.
        }
    }
}

// Two presets that look alike, made in the window ("default" twice, the
// second's name box opened by a double click). Another program that keeps
// no identities (plain lists, as the previous version writes) renames the
// first and sorts the bank, in two writes, before the window looks again;
// the user types a name and Return. Which of the two is the user's can no
// longer be told: the window says so and nothing changes on disk ("theirs"
// stays, nothing is named "mine").
TEST_F(WalkOtherProgramTest, ARenameAfterAPlainWriterSortedPresetsThatLookAlikeIsRefused) {
    const Window manager = openManager();
    ASSERT_NE(manager, 0u);
    addBank(manager, "b1", {"p1", "p2", "default", "default"});
    const std::vector<WalkBank> start =
        waitForBanks([](const auto& b) { return walkDescribe(b) == "b1(p1 p2 default default)"; });
    ASSERT_EQ(walkDescribe(start), "b1(p1 p2 default default)");
    ASSERT_EQ(start[0].presets[2].record, start[0].presets[3].record) << "not alike";
    bankRow(manager, 2);
    presetRow(manager, 2);
    presetRow(manager, 3, 2);
    std::vector<WalkBank> theirs = start;
    theirs[0].presets[2] = walkRenamed(theirs[0].presets[2], "theirs");
    otherProgramWrites(theirs);
    std::stable_sort(theirs[0].presets.begin(), theirs[0].presets.end(), [](const auto& a, const auto& b) {
        return a.name < b.name;  // lower-case names
    });
    otherProgramWrites(theirs);
    ASSERT_EQ(walkDescribe(theirs), "b1(default p1 p2 theirs)");
    const std::set<Window> known = topLevels(display);
    typeLine("mine");
    EXPECT_NE(waitForWindowTitled(known, "Shared banks"), 0u) << "no message";
    EXPECT_EQ(walkDescribe(walkReadBanks(sharedBanksPath())), "b1(default p1 p2 theirs)");
}

// ---- Every failure shows its message ----

// Changes the settings store cannot take (its item cannot be replaced) three
// times in a row, then a bank file and a preset
// file that cannot be written, each without closing the message before: every
// failure shows its own message, which takes the place of the one open.
TEST_F(WalkOtherProgramTest, EachFailureOfASequenceShowsItsMessage) {
    const Window manager = openManager();
    ASSERT_NE(manager, 0u);
    // The stored item cannot be replaced: a folder that is not empty stands
    // in its place.
    std::filesystem::remove_all(sharedBanksPath());
    std::filesystem::create_directories(sharedBanksPath() + "/in-the-way");
    const char* const titles[] = {"Shared banks", "Bank file save", "Preset file save"};
    // The messages on screen.
    auto shown = [&] {
        std::vector<std::pair<Window, std::string>> windows;
        for (Window w : topLevels(display)) {
            XWindowAttributes attributes{};
            const std::string title = vst3host::windowPropertyText(display, w, "WM_NAME");
            if (XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable &&
                std::find(std::begin(titles), std::end(titles), title) != std::end(titles))
                windows.emplace_back(w, title);
        }
        return windows;
    };
    auto failureShows = [&](const std::string& title, const std::function<void()>& gesture) {
        const std::set<Window> known = topLevels(display);
        gesture();
        std::vector<std::pair<Window, std::string>> windows;
        loop->runUntil(
            [&] {
                windows = shown();
                return windows.size() == 1 && !known.count(windows[0].first);
            },
            3000);
        ASSERT_EQ(windows.size(), 1u) << "not one message on screen";
        EXPECT_EQ(known.count(windows[0].first), 0u) << "no new message";
        EXPECT_EQ(windows[0].second, title);
    };
    for (const char* name : {"one", "two", "three"}) {
        SCOPED_TRACE(name);
        failureShows("Shared banks", [&] {
            press(manager, kWalkBankAdd);
            typeLine(name);
        });
    }
    answerDialog(scratch + "/missing/kept.cbf");
    failureShows("Bank file save", [&] { press(manager, kWalkBankSave); });
    answerDialog(scratch + "/missing/one.cpf");
    failureShows("Preset file save", [&] { press(manager, kWalkPresetSave); });
}
}  // namespace
