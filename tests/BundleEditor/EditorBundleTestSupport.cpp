/*
 * Support for the editor bundle tests. The fixture loads the bundle against an X display named by
 * ONDALIS_TEST_DISPLAY, creates the plug-in with a host run loop, application context and
 * component handler, and releases them in the reverse order. On the way out it checks that the
 * loop holds no registrations and that no X errors arrived. Editors open through EditorHost over
 * the fixture's display, controller and loop, and each wait runs that loop until a condition holds
 * or a limit of 3000 passes. WindowManagerScreen starts its own Xvfb and openbox, and enter/leave
 * point the tests' display variable at that server and back. The walk helpers read windows, pixels
 * and top-level sets to drive an open editor.
 */
#include "BundleEditor/EditorBundleTestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace editorbundletest {

namespace {

// Counts a directory's entries, skipping every name that starts with a dot (which includes "." and
// ".."), and returns -1 when the directory cannot be opened. With /proc/self/fd the directory's
// own open descriptor is counted too, the same on every call, so before/after counts still
// compare.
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

// Linear search by title that skips entries whose info cannot be read. Returns -1 when no title
// matches. The title is read up to its terminating zero.
int64 paramIdOf(IEditController* controller, const std::u16string& title) {
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) != kResultOk) continue;
        if (std::u16string(reinterpret_cast<const char16_t*>(info.title)) == title) return info.id;
    }
    return -1;
}

// Skips the whole test when no display is named. DISPLAY is set before the module loads so the
// plug-in's own connection reaches the same server. takeHostErrors is called here and again in
// TearDown, after an XSync, where its result must be 0.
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
    // The effect class's 16-byte cid from its info2 record is what the plug-in is created from.
    const vst3host::ClassInfo* effect = module->findClass(kVstAudioEffectClass);
    ASSERT_NE(effect, nullptr);
    loop = new vst3host::HostRunLoop;
    context = new vst3host::HostApplication;
    handler = new vst3host::HostComponentHandler;
    plugin = vst3host::VST3Plugin::create(*module, effect->info2.cid, error, context, handler);
    ASSERT_TRUE(plugin) << error;
}

// Every step is guarded because a failed ASSERT in SetUp returns early and leaves later members
// null. The plug-in's release must reach 0, so the test held the last reference. A non-empty loop
// here means an editor left a timer or descriptor registered.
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

// A failed open is reported but the host is still returned, so callers check isOpen themselves.
std::unique_ptr<vst3host::EditorHost> EditorBundleTest::openEditor(const vst3host::EditorOpenOptions& options) {
    auto host = editorHost();
    std::string error;
    EXPECT_EQ(host->open(options, error), kResultOk) << error;
    return host;
}

void EditorBundleTest::waitForHostMapped(vst3host::EditorHost& host) {
    loop->runUntil(
        [&] {
            XWindowAttributes attributes{};
            return XGetWindowAttributes(display, host.window()->container(), &attributes) &&
                   attributes.map_state == IsViewable;
        },
        3000);
}

// The grab is clipped to the screen. For example, a container at root x 200 on a 1600-pixel-wide
// screen, asked for 1496, reads back 1400 columns. An empty grab or any pixel of 0 (black,
// unpainted) keeps the wait going.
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

// readlink does not terminate its result, hence the one byte kept free and the explicit zero.
// Returns "" when the link cannot be read. The tests compare the first six characters, as in
// "socket" or "anon_i".
std::string EditorBundleTest::descriptorKind(int fd) {
    char path[64];
    char target[256];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(path, target, sizeof target - 1);
    if (n <= 0) return "";
    target[n] = 0;
    return target;
}

// ---- A screen with a window manager ----

void WindowManagerScreen::start() {
    // Without a test display no reason is set and the base fixture's own skip applies.
    sSkipReason.clear();
    const char* tests = std::getenv("ONDALIS_TEST_DISPLAY");
    if (!tests || !*tests) return;  // the base fixture skips
    if (!onPath("Xvfb") || !onPath("openbox")) {
        sSkipReason = "Xvfb or openbox not installed: the window-manager tests are skipped "
                      "(scripts/deps.sh installs them)";
        return;
    }
    // A free display number of its own, as scripts/xvfb.sh picks one.
    for (int n = 151; n < 200 && sServer <= 0; ++n) {
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (access(lock.c_str(), F_OK) == 0 || access(socket.c_str(), F_OK) == 0) continue;
        int ready[2];
        if (pipe(ready) != 0) break;
        const std::string name = ":" + std::to_string(n);
        const std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
        const std::string fd = std::to_string(ready[1]);
        // In the child, stderr goes to /dev/null and Xvfb writes its display number to the pipe's
        // write end. _exit(127) ends the child if the exec fails.
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 2);
            execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
                   "-displayfd", fd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // The parent closes its copy of the write end so that read sees end-of-file (0) if the
        // child dies without writing. That failure kills and reaps the child and moves on to the
        // next number. A failed fork leaves pid -1 and got -1.
        close(ready[1]);
        // -displayfd writes the number once the server takes clients.
        char text[16] = {};
        const ssize_t got = pid > 0 ? read(ready[0], text, sizeof text - 1) : -1;
        close(ready[0]);
        if (got > 0) {
            sServer = pid;
            sDisplayName = name;
        } else if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    if (sServer <= 0) {
        sSkipReason = "Xvfb did not start: the window-manager tests are skipped";
        return;
    }
    // Its environment, made before the fork: DISPLAY names the server.
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "DISPLAY=", 8) != 0) variables.emplace_back(*variable);
    variables.push_back("DISPLAY=" + sDisplayName);
    std::vector<char*> environment;
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    // openbox runs with stdout and stderr discarded and the environment built above.
    sManager = fork();
    if (sManager == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        char program[] = "openbox";
        char* arguments[] = {program, nullptr};
        execvpe(program, arguments, environment.data());
        _exit(127);
    }
    // Running once it names itself on the root window (EWMH).
    Display* display = XOpenDisplay(sDisplayName.c_str());
    bool running = false;
    // Polls up to 100 times with 50 000 µs between tries, so openbox gets about 5 seconds to set
    // _NET_SUPPORTING_WM_CHECK.
    for (int tries = 0; display && tries < 100 && !running; ++tries) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False),
                           0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data);
        running = data && count == 1;
        if (data) XFree(data);
        if (!running) usleep(50000);
    }
    if (display) XCloseDisplay(display);
    if (!running) sSkipReason = "openbox did not start: the window-manager tests are skipped";
}

void WindowManagerScreen::stop() {
    // The manager is stopped before its server, each one terminated and reaped. Zeroing the pid
    // makes a second stop do nothing and lets a later start search again.
    for (pid_t* pid : {&sManager, &sServer}) {
        if (*pid > 0) {
            kill(*pid, SIGTERM);
            waitpid(*pid, nullptr, 0);
        }
        *pid = 0;
    }
}

void WindowManagerScreen::enter() {
    const char* tests = std::getenv("ONDALIS_TEST_DISPLAY");
    // The display is switched only when the tests have one and the own server runs. The remembered
    // name lets leave restore it.
    if (tests && *tests && sServer > 0) {
        sTestsDisplay = tests;
        setenv("ONDALIS_TEST_DISPLAY", sDisplayName.c_str(), 1);
    }
}

void WindowManagerScreen::leave() {
    if (!sTestsDisplay.empty()) setenv("ONDALIS_TEST_DISPLAY", sTestsDisplay.c_str(), 1);
    // Clearing makes a second leave change nothing.
    sTestsDisplay.clear();
}

bool WindowManagerScreen::onPath(const char* program) {
    // Uses the shell's command -v, which exits 0 only when the program is found.
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// ---- The editor as a user drives it ----

bool walkIsViewable(_XDisplay* display, unsigned long window) {
    // Only a window that is still there is asked (a gone one is an error).
    if (!topLevels(display).count(window)) return false;
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

bool walkHostCanGrabPointer(_XDisplay* display, unsigned long hostTopLevel) {
    // Succeeds only when no other client holds a pointer grab. A successful grab is released at
    // once, and XSync sends the ungrab before returning.
    const int result =
        XGrabPointer(display, hostTopLevel, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime);
    if (result == GrabSuccess) XUngrabPointer(display, CurrentTime);
    XSync(display, False);
    return result == GrabSuccess;
}

// Gives a point of window w in the container's coordinates, where a negative dx means w's
// horizontal middle. For example, w at root (400, 300) and 120 wide, with dx -1 and dy 5, maps
// root (460, 305) into the container.
void walkPointIn(_XDisplay* display, unsigned long container, unsigned long w, int dx, int dy, int& cx, int& cy) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, w, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XTranslateCoordinates(display, DefaultRootWindow(display), container, x + (dx < 0 ? attributes.width / 2 : dx),
                          y + dy, &cx, &cy, &child);
}

// Reads the root window row by row, keeping the low 24 colour bits of each pixel. Returns an empty
// vector when XGetImage fails.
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

// Returns -1 when there is no baseline or the sizes differ, otherwise the number of positions that
// differ.
int walkChangedPixels(const std::vector<uint32>& before, const std::vector<uint32>& after) {
    if (before.empty() || before.size() != after.size()) return -1;
    int changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i] ? 1 : 0;
    return changed;
}

void walkClickAt(vst3host::HostParentWindow& window, vst3host::HostRunLoop& loop, int x, int y, unsigned int button) {
    // The loop runs 50 between the move and the click so the motion is handled before the button
    // goes down.
    window.moveTo(x, y);
    window.sync();
    loop.runFor(50);
    window.click(button);
    window.sync();
}

unsigned long walkClickForWindow(_XDisplay* display, vst3host::HostParentWindow& window, vst3host::HostRunLoop& loop,
                                 int x, int y) {
    // New windows are found against this snapshot taken before the click. If several appear, the
    // last one seen wins, and 0 means none became viewable within the limit.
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
