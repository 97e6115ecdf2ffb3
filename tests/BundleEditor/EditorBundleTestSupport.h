#pragma once

// The editor of the built bundle in real windows: a virtual X server that
// scripts/test.sh starts (ONDALIS_TEST_DISPLAY, ONDALIS_TEST_XAUTHORITY;
// never the desktop's DISPLAY) plays the desktop, the editor host of
// tools/host plays a Linux host (its window, frame and run loop), and XTest
// drives input. Without that server the tests skip with a message.

// gtest first: Xlib's macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VST3EditorHost.h"
#include "VST3Host.h"

namespace editorbundletest {

// Buttons of the shipped header at scale 1 (container pixels): the preset
// list's and the settings button's left-to-right places, on one row.
constexpr int kPresetListX = 413, kSettingsX = 734, kHeaderY = 12;

using namespace Steinberg;
using namespace Steinberg::Vst;

// The Depth knob's square in the shipped layout at scale 1 (container
// pixels).
constexpr int kKnobLeft = 208, kKnobTop = 76, kKnobSize = 62;

// The top-level windows of the screen.
std::set<unsigned long> topLevels(_XDisplay* display);
// The host's id of the exported parameter with that title (-1: none).
int64 paramIdOf(IEditController* controller, const std::u16string& title);

class EditorBundleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A host for one editor of the instance, on the host's loop.
    std::unique_ptr<vst3host::EditorHost> editorHost();
    // Opens an editor; a failure of the test when attached does not answer
    // kResultOk.
    std::unique_ptr<vst3host::EditorHost> openEditor(const vst3host::EditorOpenOptions& options = {});
    // Runs the host's loop for a while (the editor's timers and X events).
    void settle(int ms = 100) { loop->runFor(ms); }

    // Runs the host's loop until the editor's window shows its panel over
    // the whole width x height area at the container's top left (as far as
    // it lies on the screen): no pixel is the host window's black. False
    // when it never does.
    bool waitForPanel(vst3host::EditorHost& host, int width, int height);
    // Runs the host's loop until its window is viewable (a window manager
    // maps it a moment after the host asks), three seconds at most.
    void waitForHostMapped(vst3host::EditorHost& host);

    // The open descriptors (with the one that lists them) and the threads
    // of this process, for counts before and after.
    static int openDescriptorCount();
    static int threadCount();
    // What a descriptor is ("socket:[...]", "anon_inode:[eventfd]", ...).
    static std::string descriptorKind(int fd);

    _XDisplay* display = nullptr;
    std::unique_ptr<vst3host::VST3Module> module;
    vst3host::HostRunLoop* loop = nullptr;
    vst3host::HostApplication* context = nullptr;
    vst3host::HostComponentHandler* handler = nullptr;
    std::unique_ptr<vst3host::VST3Plugin> plugin;
};

// A screen of its own with a window manager on it, in place of the tests'
// server: Xvfb at kWidth x kHeight with openbox, started once for a test
// suite (from its SetUpTestSuite) on a free display number and stopped with
// it. A fixture's SetUp skips with skipReason() when it is not empty (no
// Xvfb or openbox, or either did not start), else points the tests' display
// at it with enter() before its base's SetUp; its TearDown calls leave()
// after its base's.
class WindowManagerScreen {
public:
    static constexpr int kWidth = 1920, kHeight = 1200;
    static void start();
    static void stop();
    static const std::string& skipReason() { return sSkipReason; }
    static void enter();
    static void leave();

private:
    static bool onPath(const char* program);
    static inline pid_t sServer = 0, sManager = 0;
    static inline std::string sDisplayName, sTestsDisplay, sSkipReason;
};

// ---- The editor as a user drives it: windows, pointer and pictures ----
// Free helpers over the host's connection and loop, for tests that walk the
// shipped editor (points are the container's pixels; windows are X ids).

// Whether a top-level window exists and is viewable.
bool walkIsViewable(_XDisplay* display, unsigned long window);
// Whether the host could take the pointer (no popup of ours holds it).
bool walkHostCanGrabPointer(_XDisplay* display, unsigned long hostTopLevel);
// A point of window w, (dx, dy) from its top-left corner (dx < 0: its
// horizontal centre), in the container's coordinates.
void walkPointIn(_XDisplay* display, unsigned long container, unsigned long w, int dx, int dy, int& cx, int& cy);
// The screen's pixels in a rectangle of the root window (0xRRGGBB, rows top
// first; empty when the server refuses).
std::vector<uint32> walkScreenGrab(_XDisplay* display, int x, int y, int width, int height);
// How many pixels differ between two pictures of one rectangle (-1: they do
// not have the same size or one is empty).
int walkChangedPixels(const std::vector<uint32>& before, const std::vector<uint32>& after);
// Clicks a button at a point of the container, then lets the loop run.
void walkClickAt(vst3host::HostParentWindow& window, vst3host::HostRunLoop& loop, int x, int y,
                 unsigned int button = 1);
// Clicks at a point and waits for a new viewable top-level window; 0 when
// none shows within three seconds.
unsigned long walkClickForWindow(_XDisplay* display, vst3host::HostParentWindow& window, vst3host::HostRunLoop& loop,
                                 int x, int y);

}  // namespace editorbundletest
