#pragma once

// The window tests of the X11 back-end. They run against the virtual X
// server that scripts/test.sh starts (ONDALIS_TEST_DISPLAY and
// ONDALIS_TEST_XAUTHORITY; never the desktop's DISPLAY) and skip with a
// message without one. A connection of the test plays the host: it makes a
// top-level window with a container child (the parent the editor is
// embedded in), drives input through XTest and looks at the server's state.
//
// Waiting is always bounded: sync() makes the server handle everything the
// host and the back-end sent and hands the resulting events to the
// back-end; waitFor() repeats that until a condition holds (2 s at most).

// gtest first: Xlib's macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/RecordingWindow.h"
#include "Platform/UI/X11/CX11Connection.h"
#include "Platform/UI/X11/CX11Platform.h"
#include "Platform/UI/X11/CX11Surface.h"
#include "VST3EditorHost.h"

// The host's side of a window test: its connection, windows and input, and
// the back-end under test. Shared by the back-end's own tests and the
// editor's tests in real windows.
class X11Host {
public:
    // Errors that reached the host's handler, by connection.
    static int hostErrors;
    static int otherErrors;

protected:
    // The host's top-level window and the container in it, root pixels.
    static constexpr int kTopX = 40, kTopY = 30, kTopWidth = 640, kTopHeight = 480;
    static constexpr int kParentX = 20, kParentY = 10, kParentWidth = 600, kParentHeight = 440;

    // Opens the host's side and the back-end (not current); skips the test
    // without an X server.
    void setUpHost();
    // The back-end first, then the host's windows and connection.
    void tearDownHost();

    void sync();
    bool waitFor(const std::function<bool()>& done, int timeoutMs = 2000);
    CX11Connection* connection() const { return platform->getConnection(); }

    // ---- The host's view of the server ----
    std::vector<Window> childrenOf(Window window) const;
    // The frame of a window in root pixels.
    void rootFrame(Window window, int& x, int& y, int& width, int& height) const;
    // The items of a 32-bit property (empty when it is not there).
    std::vector<long> property32(Window window, const char* name) const;
    Atom atom(const char* name) const;
    // A host event of that type on that window since the last call.
    bool hostReceived(Window window, int type, XEvent* event = nullptr);

    // ---- Input through XTest (root pixels) ----
    void moveTo(int x, int y);
    void button(unsigned int button, bool down);
    void click(unsigned int which);
    // Presses the keysyms in order and releases them in reverse order.
    void keys(const std::vector<unsigned long>& keysyms);

    Display* host = nullptr;
    // The host's window of the editor host (tools/host): the top-level
    // window and the container in it. A test that destroys them itself sets
    // both to 0.
    std::unique_ptr<vst3host::HostParentWindow> hostWindow;
    Window top = 0;
    Window parent = 0;
    std::unique_ptr<CX11Platform> platform;
    int baselineWatches = 0;
    int baselineTimers = 0;

private:
    XErrorHandler mPreviousHandler = nullptr;
};

class X11Test : public ObjectTestFixture, protected X11Host {
protected:
    void SetUp() override;
    void TearDown() override;

    // A surface of the back-end whose events the recording window gets.
    std::unique_ptr<CX11Surface> open(const CNativeSurface::Params& params, RecordingWindow* target = nullptr);
    // Embedded in the host's container at frame (points).
    CNativeSurface::Params embedded(const CPlatformRect& frame) const;
    static CNativeSurface::Params ownWindow(const CPlatformRect& frame);

    RecordingWindow* window = nullptr;
};

// The pixels of a window that differ from the bitmap's pixels converted to
// the image's pixel format; expectedAt(x, y) gives the bitmap's bytes (R, G,
// B) for each window pixel. -1 when the image cannot be read.
int windowMismatches(Display* display, Window window, int width, int height,
                     const std::function<const std::uint8_t*(int, int)>& expectedAt);
