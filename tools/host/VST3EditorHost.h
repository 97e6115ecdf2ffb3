#pragma once

// The editor side of the small VST 3 host (VST3Host.h): a host window on an
// X server that a plug-in view embeds itself in, the frame that answers the
// view's resize requests, the host's UI-thread run loop (Linux::IRunLoop)
// over a poll loop of its own, and the calls with which Linux hosts open and
// close an editor. Used by the editor tests and the command-line editor host
// (ondalis_editorhost).
//
// Everything here runs on the thread that made it (the host's UI thread).
// Waiting is always bounded.

// Xlib defines macros (None, Bool, Status) that break other headers: it is
// included last by users that need it; here only the window id type.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/VST3/VST3View.h"
#include "VST3Host.h"

struct _XDisplay;

namespace vst3host {

using Steinberg::IPlugFrame;
using Steinberg::IPlugView;
using Steinberg::ViewRect;

// ---- The host's run loop ----

// A Linux::IRunLoop over a poll loop: descriptor handlers run when their
// descriptor is readable, timers every interval, both on the loop's thread
// in run(). It keeps a counted reference to each registered handler and
// refuses what hosts refuse: a null handler, a negative descriptor, a second
// handler for a registered descriptor or a handler registered twice, and a
// timer of 0 ms (kInvalidArgument). Handlers are unregistered by pointer.
// A handler unregistered by an earlier call-back of the same turn is still
// called once in that turn (with a reference held), as real hosts do.
class HostRunLoop : public CountedObject<Steinberg::Linux::IRunLoop> {
public:
    using IEventHandler = Steinberg::Linux::IEventHandler;
    using ITimerHandler = Steinberg::Linux::ITimerHandler;

    struct Descriptor {
        IEventHandler* handler;
        int fd;
    };
    struct Timer {
        ITimerHandler* handler;
        uint64 ms;
        int64 dueNs;  // monotonic clock
    };

    ~HostRunLoop() override;

    tresult registerEventHandler(IEventHandler* handler, int fd) override;
    tresult unregisterEventHandler(IEventHandler* handler) override;
    tresult registerTimer(ITimerHandler* handler, uint64 milliseconds) override;
    tresult unregisterTimer(ITimerHandler* handler) override;

    // A descriptor of the host itself (its own X connection), watched with
    // the plug-in's: onReadable runs when it is readable, or when
    // pending() says that events wait already read (null: never).
    void watchHostDescriptor(int fd, std::function<void()> onReadable, std::function<bool()> pending = nullptr);

    // One turn: waits at most timeoutMs (0: not at all) for a descriptor to
    // be readable or a timer to fall due, then runs the ready descriptor
    // handlers and the due timers. Returns how many call-backs ran.
    int runOnce(int timeoutMs);
    // Turns until done() holds (checked before every turn) or timeoutMs
    // passed; true when done() held.
    bool runUntil(const std::function<bool()>& done, int timeoutMs);
    // Turns for a while (timers and descriptors run as they come).
    void runFor(int ms);

    const std::vector<Descriptor>& descriptors() const { return mDescriptors; }
    const std::vector<Timer>& timers() const { return mTimers; }
    // Registrations and refusals so far ("E"/"e" register/unregister a
    // descriptor handler, "T"/"t" a timer; a trailing "!" marks a refusal).
    const std::vector<std::string>& log() const { return mLog; }

private:
    std::vector<Descriptor> mDescriptors;
    std::vector<Timer> mTimers;
    int mHostFd = -1;
    std::function<void()> mHostReadable;
    std::function<bool()> mHostPending;
    std::vector<std::string> mLog;
};

// ---- The host's window ----

// A top-level window with a container child that plug-in views are
// embedded in, on a connection the caller opened (and closes after this
// goes). The container sits at (20, 10) in the top-level window, which is
// 40 pixels wider and higher than the container.
class HostParentWindow {
public:
    static constexpr int kContainerX = 20;
    static constexpr int kContainerY = 10;
    static constexpr int kMarginWidth = 40;
    static constexpr int kMarginHeight = 40;

    // Maps both windows at (x, y) of the root window; a title names the
    // top-level window for window managers (null: none).
    HostParentWindow(_XDisplay* display, int x, int y, int width, int height, const char* title = nullptr);
    // Destroys the windows, unless they were forgotten.
    ~HostParentWindow();
    HostParentWindow(const HostParentWindow&) = delete;
    HostParentWindow& operator=(const HostParentWindow&) = delete;

    _XDisplay* display() const { return mDisplay; }
    unsigned long topLevel() const { return mTop; }
    unsigned long container() const { return mContainer; }
    // The container's id as a view's attached() takes it.
    void* parentHandle() const;

    // The caller destroyed the windows itself (a host that closes its window
    // under an editor): they are left alone from now on.
    void forget() { mTop = mContainer = 0; }

    // Resizes the container (and the top-level around it).
    void resize(int width, int height);
    int width() const { return mWidth; }
    int height() const { return mHeight; }

    // The container's children (the embedded windows), from the server.
    std::vector<unsigned long> children() const;
    // A window's frame relative to its parent, and whether it is mapped;
    // false when it does not exist.
    bool geometry(unsigned long window, int& x, int& y, int& width, int& height, bool* mapped = nullptr) const;
    // The container's pixels in a rectangle of its own coordinates as
    // 0xRRGGBB per pixel, rows top first (empty when the server refuses).
    std::vector<uint32> grab(int x, int y, int width, int height) const;

    // The window manager asked to close the top-level window.
    bool closeRequested() const { return mCloseRequested; }
    // Handles the events of the host's connection (the close request).
    void processEvents();

    // ---- Input through XTest, in the container's coordinates ----
    void moveTo(int x, int y);
    void button(unsigned int which, bool down);
    void click(unsigned int which);
    // Presses the keysyms in order and releases them in reverse order.
    void keys(const std::vector<unsigned long>& keysyms);
    // Waits until the server has handled everything sent.
    void sync();

private:
    _XDisplay* mDisplay;
    unsigned long mTop = 0;
    unsigned long mContainer = 0;
    unsigned long mDeleteAtom = 0;
    int mWidth;
    int mHeight;
    bool mCloseRequested = false;
};

// ---- The frame ----

// The host side of an open view: resizeView resizes the host's window to
// the rectangle and, when the size changed, calls the view's onSize within
// the call, as hosts do; it records every request. It answers
// Linux::IRunLoop with the loop given (null: it offers none).
class HostPlugFrame : public CountedObject<IPlugFrame> {
public:
    HostPlugFrame(HostParentWindow* window, HostRunLoop* loop);
    ~HostPlugFrame() override;

    tresult queryInterface(const TUID iid, void** obj) override;
    tresult resizeView(IPlugView* view, ViewRect* newSize) override;

    // Every resizeView rectangle, in order.
    const std::vector<ViewRect>& requests() const { return mRequests; }
    void clearRequests() { mRequests.clear(); }
    // resizeView answers kResultFalse and changes nothing (a host that
    // refuses).
    bool refuse = false;

private:
    HostParentWindow* mWindow;
    HostRunLoop* mLoop;  // counted; may be null
    std::vector<ViewRect> mRequests;
};

// ---- An editor in the host's window ----

// How the host opens an editor.
struct EditorOpenOptions {
    // setContentScaleFactor before anything else (0: not called).
    float contentScale = 0.0f;
    // A size the user asked for: checkSizeConstraint, then onSize after
    // attached (0 x 0: the view's own size).
    int width = 0;
    int height = 0;
    // The frame answers Linux::IRunLoop.
    bool frameOffersRunLoop = true;
};

// One editor view of a controller, opened in a host window the way Linux
// hosts open one: createView("editor"), setContentScaleFactor (when asked),
// isPlatformTypeSupported("X11EmbedWindowID"), getSize, the host window
// sized to it, setFrame, attached(window id, "X11EmbedWindowID"). Closing
// clears the frame before or after removed (hosts do both), then releases
// the view.
class EditorHost {
public:
    // display: the host's connection (owned by the caller); loop: the
    // host's run loop (counted while the host lives).
    EditorHost(_XDisplay* display, Steinberg::Vst::IEditController* controller, HostRunLoop* loop);
    ~EditorHost();
    EditorHost(const EditorHost&) = delete;
    EditorHost& operator=(const EditorHost&) = delete;

    // Opens the editor; the answer of attached (anything else when an
    // earlier step failed, with the step in error).
    tresult open(const EditorOpenOptions& options, std::string& error);
    // Closes it: removed and setFrame(nullptr) in the order asked, then the
    // view is released. Returns the count of the last release.
    uint32 close(bool clearFrameFirst = true);
    bool isOpen() const { return mView != nullptr; }

    IPlugView* view() const { return mView; }
    HostPlugFrame* frame() const { return mFrame; }
    HostParentWindow* window() const { return mWindow.get(); }
    HostRunLoop* loop() const { return mLoop; }

    // The view's content scale support (null when it has none).
    Steinberg::IPlugViewContentScaleSupport* scaleSupport() const;
    // The key through onKeyDown, then onKeyUp; the answer of onKeyDown.
    tresult sendKey(Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers);
    // The window of ours that the view embedded (0 when none or several).
    unsigned long embeddedWindow() const;

private:
    _XDisplay* mDisplay;
    Steinberg::Vst::IEditController* mController;
    HostRunLoop* mLoop;
    std::unique_ptr<HostParentWindow> mWindow;
    HostPlugFrame* mFrame = nullptr;
    IPlugView* mView = nullptr;
};

// Opens the X display (null: $DISPLAY) for a host: the error handler of
// Xlib counts errors instead of ending the process. Null when no server
// answers.
_XDisplay* openHostDisplay(const char* name);
// Errors that reached the handler since the last call.
int takeHostErrors();
// Context switches of every thread of the process so far (each one a
// wake-up of a thread that slept, or a preemption), from /proc.
long long processContextSwitches();

// ---- What the desktop sees of a window ----

// The top-level windows of the display's screen (the root window's
// children), bottom first.
std::vector<unsigned long> topLevelWindows(_XDisplay* display);
// The items of a window's 32-bit property (empty when it is not there).
std::vector<long> windowProperty32(_XDisplay* display, unsigned long window, const char* name);
// The bytes of a window's 8-bit property (empty when it is not there) and,
// when asked, the name of its type ("" when it is not there).
std::string windowPropertyText(_XDisplay* display, unsigned long window, const char* name,
                               std::string* type = nullptr);

}  // namespace vst3host
