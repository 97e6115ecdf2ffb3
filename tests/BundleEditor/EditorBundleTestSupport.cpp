#include "BundleEditor/EditorBundleTestSupport.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace editorbundletest {

namespace {

int entryCount(const char* folder) {
    DIR* dir = opendir(folder);
    if (!dir) return -1;
    int count = 0;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count;
}

}  // namespace

std::set<unsigned long> topLevels(_XDisplay* display) {
    const std::vector<unsigned long> windows = vst3host::topLevelWindows(display);
    return std::set<unsigned long>(windows.begin(), windows.end());
}

int64 paramIdOf(IEditController* controller, const std::u16string& title) {
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) != kResultOk) continue;
        if (std::u16string(reinterpret_cast<const char16_t*>(info.title)) == title) return info.id;
    }
    return -1;
}

void EditorBundleTest::SetUp() {
    const char* name = std::getenv("ONDALIS_TEST_DISPLAY");
    if (!name || !*name)
        GTEST_SKIP() << "No X server for the X11 window tests: scripts/test.sh runs them under Xvfb "
                        "(install xvfb and xauth)";
    if (const char* authority = std::getenv("ONDALIS_TEST_XAUTHORITY")) setenv("XAUTHORITY", authority, 1);
    // The plug-in opens its own connection to the display a host runs on.
    setenv("DISPLAY", name, 1);
    display = vst3host::openHostDisplay(name);
    ASSERT_NE(display, nullptr) << "cannot open " << name;
    vst3host::takeHostErrors();

    std::string error;
    module = vst3host::VST3Module::load(ONDALIS_BUNDLE_PATH, error);
    ASSERT_TRUE(module) << error;
    const vst3host::ClassInfo* effect = module->findClass(kVstAudioEffectClass);
    ASSERT_NE(effect, nullptr);
    loop = new vst3host::HostRunLoop;
    context = new vst3host::HostApplication;
    handler = new vst3host::HostComponentHandler;
    plugin = vst3host::VST3Plugin::create(*module, effect->info2.cid, error, context, handler);
    ASSERT_TRUE(plugin) << error;
}

void EditorBundleTest::TearDown() {
    if (plugin) {
        EXPECT_EQ(plugin->release(), 0u);
    }
    plugin.reset();
    if (handler) handler->release();
    if (context) context->release();
    if (loop) {
        EXPECT_TRUE(loop->descriptors().empty() && loop->timers().empty());
        loop->release();
    }
    if (module) module->unload();
    module.reset();
    if (display) {
        XSync(display, False);
        EXPECT_EQ(vst3host::takeHostErrors(), 0);
        XCloseDisplay(display);
    }
}

std::unique_ptr<vst3host::EditorHost> EditorBundleTest::editorHost() {
    return std::make_unique<vst3host::EditorHost>(display, plugin->controller(), loop);
}

std::unique_ptr<vst3host::EditorHost> EditorBundleTest::openEditor(const vst3host::EditorOpenOptions& options) {
    auto host = editorHost();
    std::string error;
    EXPECT_EQ(host->open(options, error), kResultOk) << error;
    return host;
}

bool EditorBundleTest::waitForPanel(vst3host::EditorHost& host, int width, int height) {
    // Only what lies on the screen can be read back.
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, host.window()->container(), DefaultRootWindow(display), 0, 0, &rootX, &rootY,
                          &child);
    width = std::min(width, DisplayWidth(display, DefaultScreen(display)) - rootX);
    height = std::min(height, DisplayHeight(display, DefaultScreen(display)) - rootY);
    return loop->runUntil(
        [&] {
            const std::vector<uint32> pixels = host.window()->grab(0, 0, width, height);
            if (pixels.empty()) return false;
            for (uint32 pixel : pixels)
                if (pixel == 0) return false;
            return true;
        },
        3000);
}

int EditorBundleTest::openDescriptorCount() { return entryCount("/proc/self/fd"); }

int EditorBundleTest::threadCount() { return entryCount("/proc/self/task"); }

std::string EditorBundleTest::descriptorKind(int fd) {
    char path[64];
    char target[256];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(path, target, sizeof target - 1);
    if (n <= 0) return "";
    target[n] = 0;
    return target;
}

// ---- The editor as a user drives it ----

bool walkIsViewable(_XDisplay* display, unsigned long window) {
    // Only a window that is still there is asked (a gone one is an error).
    if (!topLevels(display).count(window)) return false;
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

bool walkHostCanGrabPointer(_XDisplay* display, unsigned long hostTopLevel) {
    const int result =
        XGrabPointer(display, hostTopLevel, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime);
    if (result == GrabSuccess) XUngrabPointer(display, CurrentTime);
    XSync(display, False);
    return result == GrabSuccess;
}

void walkPointIn(_XDisplay* display, unsigned long container, unsigned long w, int dx, int dy, int& cx, int& cy) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, w, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XTranslateCoordinates(display, DefaultRootWindow(display), container, x + (dx < 0 ? attributes.width / 2 : dx),
                          y + dy, &cx, &cy, &child);
}

std::vector<uint32> walkScreenGrab(_XDisplay* display, int x, int y, int width, int height) {
    std::vector<uint32> pixels;
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, unsigned(width), unsigned(height), AllPlanes,
                              ZPixmap);
    if (!image) return pixels;
    pixels.reserve(std::size_t(width) * std::size_t(height));
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) pixels.push_back(uint32(XGetPixel(image, i, j)) & 0xffffffu);
    XDestroyImage(image);
    return pixels;
}

int walkChangedPixels(const std::vector<uint32>& before, const std::vector<uint32>& after) {
    if (before.empty() || before.size() != after.size()) return -1;
    int changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i] ? 1 : 0;
    return changed;
}

void walkClickAt(vst3host::HostParentWindow& window, vst3host::HostRunLoop& loop, int x, int y, unsigned int button) {
    window.moveTo(x, y);
    window.sync();
    loop.runFor(50);
    window.click(button);
    window.sync();
}

unsigned long walkClickForWindow(_XDisplay* display, vst3host::HostParentWindow& window, vst3host::HostRunLoop& loop,
                                 int x, int y) {
    const std::set<unsigned long> known = topLevels(display);
    walkClickAt(window, loop, x, y);
    unsigned long found = 0;
    loop.runUntil(
        [&] {
            for (unsigned long w : topLevels(display))
                if (!known.count(w) && walkIsViewable(display, w)) found = w;
            return found != 0;
        },
        3000);
    loop.runFor(50);
    return found;
}

}  // namespace editorbundletest
