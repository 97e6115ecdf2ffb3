/*
 * Builds the host side of each window test: a host Xlib connection with its own error handler, the
 * host's top-level and container windows, and a CX11Platform for the back-end. tearDownHost undoes
 * these in reverse order. sync and waitFor flush both connections and hand queued events to the
 * back-end. The query helpers read server state through the host connection, and input goes
 * through XTest. X11Test adds a RecordingWindow that receives the surfaces' events, and all
 * helpers rely on setUpHost having run.
 */
#include "Platform/UI/X11/X11TestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <time.h>

#include <cstdlib>

#include "Platform/CRunLoop.h"

// Static because the Xlib error handler is a plain function with no fixture to reach. setUpHost
// resets both counters for each test.
int X11Host::hostErrors = 0;
int X11Host::otherErrors = 0;

namespace {

// Set while the host connection is open, so onHostError can tell the host's errors from those of
// other connections.
Display* gHost = nullptr;

// The handler the host installs before the back-end opens its connection.
int onHostError(Display* display, XErrorEvent*) {
    // XSetErrorHandler's handler serves every connection in the process, so any connection's
    // errors that get here are sorted by display. Returning 0 keeps the process going.
    if (display == gHost)
        ++X11Host::hostErrors;
    else
        ++X11Host::otherErrors;
    return 0;
}

std::int64_t nowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Monotonic milliseconds, unaffected by clock changes; for example 1 s and 500000000 ns give
    // 1500.
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

void X11Host::setUpHost() {
    const char* name = std::getenv("ONDALIS_TEST_DISPLAY");
    // GTEST_SKIP returns from this function, leaving host null, so tearDownHost does nothing for a
    // skipped test.
    if (!name || !*name)
        GTEST_SKIP() << "No X server for the X11 window tests: scripts/test.sh runs them under Xvfb "
                        "(install xvfb and xauth)";
    // Set before XOpenDisplay so that Xlib reads this authority file; the 1 overwrites any
    // existing value.
    if (const char* authority = std::getenv("ONDALIS_TEST_XAUTHORITY")) setenv("XAUTHORITY", authority, 1);
    host = XOpenDisplay(name);
    ASSERT_NE(host, nullptr) << "cannot open " << name;
    gHost = host;
    hostErrors = otherErrors = 0;
    // The previous handler is kept so tearDownHost can restore it.
    mPreviousHandler = XSetErrorHandler(&onHostError);

    // The fixture's offsets must match HostParentWindow's layout, or the sums like kTopX +
    // kParentX that tests expect would be wrong.
    static_assert(kParentX == vst3host::HostParentWindow::kContainerX &&
                  kParentY == vst3host::HostParentWindow::kContainerY &&
                  kTopWidth == kParentWidth + vst3host::HostParentWindow::kMarginWidth &&
                  kTopHeight == kParentHeight + vst3host::HostParentWindow::kMarginHeight);
    hostWindow = std::make_unique<vst3host::HostParentWindow>(host, kTopX, kTopY, kParentWidth, kParentHeight);
    top = hostWindow->topLevel();
    parent = hostWindow->container();
    // Each test starts with the keys following the pointer and the pointer
    // away from every window.
    XSetInputFocus(host, PointerRoot, RevertToPointerRoot, CurrentTime);
    // 1270, 1010 lies outside the top-level, which spans 40..680 by 30..510 root pixels.
    XTestFakeMotionEvent(host, DefaultScreen(host), 1270, 1010, CurrentTime);
    XSync(host, False);

    platform = std::make_unique<CX11Platform>(name);
    // Counted before any surface exists; the tests compare against these to show that closing
    // leaves nothing behind.
    baselineWatches = platform->getUILoop()->watchCount();
    baselineTimers = platform->getUILoop()->timerCount();
}

void X11Host::tearDownHost() {
    // The back-end goes first, closing its surfaces and connection while the host's windows still
    // exist.
    platform.reset();
    // When top is 0 the test destroyed the windows itself, and forget keeps HostParentWindow from
    // touching them again.
    if (hostWindow && !top) hostWindow->forget();
    hostWindow.reset();
    if (host) {
        // Syncing first makes errors from requests still in flight reach onHostError before the
        // old handler returns.
        XSync(host, False);
        XSetErrorHandler(mPreviousHandler);
        XCloseDisplay(host);
        host = nullptr;
        gHost = nullptr;
    }
}

void X11Test::SetUp() {
    ObjectTestFixture::SetUp();
    setUpHost();
    // With no host or platform there is nothing to attach a recording window to.
    if (IsSkipped() || HasFatalFailure()) return;
    RecordingWindow::registerClass();
    window = static_cast<RecordingWindow*>(makeChild(root, "test:recording-window", "window"));
}

void X11Test::TearDown() {
    tearDownHost();
    ObjectTestFixture::TearDown();
}

std::unique_ptr<CX11Surface> X11Test::open(const CNativeSurface::Params& params, RecordingWindow* target) {
    auto* surface = static_cast<CX11Surface*>(platform->createSurface(params));
    // A failed creation is returned as an empty pointer; the event target defaults to the
    // fixture's window.
    if (surface) surface->setEventTarget(target ? target : window);
    return std::unique_ptr<CX11Surface>(surface);
}

CNativeSurface::Params X11Test::embedded(const CPlatformRect& frame) const {
    CNativeSurface::Params params;
    params.parent = parent;
    params.frame = frame;
    return params;
}

CNativeSurface::Params X11Test::ownWindow(const CPlatformRect& frame) {
    CNativeSurface::Params params;
    params.kind = CNativeSurface::Kind::kWindow;
    params.frame = frame;
    return params;
}

void X11Host::sync() {
    // The second round catches what the back-end sent while handling the first round's events.
    for (int round = 0; round < 2; ++round) {
        XSync(host, False);
        if (CX11Connection* ours = platform->getConnection()) {
            XSync(ours->display(), False);
            // Only when a connection is open, since the back-end opens it only while something
            // needs it.
            platform->processEvents();
        }
        platform->getUILoop()->pump();
    }
}

bool X11Host::waitFor(const std::function<bool()>& done, int timeoutMs) {
    const std::int64_t deadline = nowMs() + timeoutMs;
    for (;;) {
        sync();
        if (done()) return true;
        if (nowMs() >= deadline) return false;
        // The deadline is checked after each round, so the condition is always checked at least
        // once, and the loop waits between rounds.
        platform->getUILoop()->waitAndPump(5000000);
    }
}

std::vector<Window> X11Host::childrenOf(Window window) const {
    Window root = 0, parentWindow = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    // A failed query leaves the result empty. Children come bottom to top in stacking order.
    if (XQueryTree(host, window, &root, &parentWindow, &children, &count)) result.assign(children, children + count);
    if (children) XFree(children);
    return result;
}

void X11Host::rootFrame(Window window, int& x, int& y, int& width, int& height) const {
    XWindowAttributes attributes{};
    XGetWindowAttributes(host, window, &attributes);
    Window child = 0;
    // Translates the window's origin into root coordinates. The size comes from the attributes.
    XTranslateCoordinates(host, window, DefaultRootWindow(host), 0, 0, &x, &y, &child);
    width = attributes.width;
    height = attributes.height;
}

// False creates the atom when it does not exist yet.
Atom X11Host::atom(const char* name) const { return XInternAtom(host, name, False); }

std::vector<long> X11Host::property32(Window window, const char* name) const {
    return vst3host::windowProperty32(host, window, name);
}

bool X11Host::hostReceived(Window window, int type, XEvent* event) {
    XSync(host, False);
    XEvent found;
    bool any = false;
    // Drains every queued event of that type, so a later call sees only newer ones; event receives
    // the last one.
    while (XCheckTypedWindowEvent(host, window, type, &found)) {
        any = true;
        if (event) *event = found;
    }
    return any;
}

void X11Host::moveTo(int x, int y) { XTestFakeMotionEvent(host, DefaultScreen(host), x, y, CurrentTime); }

void X11Host::button(unsigned int which, bool down) { hostWindow->button(which, down); }

void X11Host::click(unsigned int which) { hostWindow->click(which); }

void X11Host::keys(const std::vector<unsigned long>& keysyms) { hostWindow->keys(keysyms); }

namespace {

// Counts the mask's trailing zero bits; for example 0xFF0000 gives 16, and 0 gives 0.
int shiftOf(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

}  // namespace

int windowMismatches(Display* display, Window window, int width, int height,
                     const std::function<const std::uint8_t*(int, int)>& expectedAt) {
    XImage* image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    // -1 tells a failed read apart from a count of 0 mismatches.
    if (!image) return -1;
    const unsigned long masks = image->red_mask | image->green_mask | image->blue_mask;
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = expectedAt(x, y);
            // Each byte is shifted to its channel's place; with masks 0xFF0000, 0xFF00 and 0xFF,
            // the bytes (0x12, 0x34, 0x56) give 0x123456.
            const unsigned long expected = (unsigned long)p[0] << shiftOf(image->red_mask) |
                                           (unsigned long)p[1] << shiftOf(image->green_mask) |
                                           (unsigned long)p[2] << shiftOf(image->blue_mask);
            // The mask drops pixel bits outside the three colour channels before comparing.
            if ((XGetPixel(image, x, y) & masks) != expected) ++wrong;
        }
    XDestroyImage(image);
    return wrong;
}
