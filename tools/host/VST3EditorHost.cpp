/*
 * Hosts a VST3 plug-in editor in an X11 window. HostRunLoop gives the plug-in the Linux IRunLoop:
 * it polls the registered descriptors plus one descriptor of the host's own and fires timers,
 * holding a reference to each handler while it is registered and while it is called.
 * HostParentWindow makes a top-level window with a container child that the editor embeds in, and
 * drives it with XTest input and pixel grabs. HostPlugFrame answers the view's resize requests and
 * hands out the run loop, and EditorHost creates the view through the controller, attaches it to
 * the container and takes it down in close. The free functions read X state, /proc counters and
 * the X error count kept by the handler that openHostDisplay installs.
 */
#include "VST3EditorHost.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vst3host {

using namespace Steinberg;

namespace {

// CLOCK_MONOTONIC, so timer due times do not move when the wall clock is changed.
int64 monotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Count of X errors seen by onHostError since the last takeHostErrors; geometry compares it before
// and after one request to tell whether that request failed.
int gHostErrors = 0;

// Installed by openHostDisplay in place of Xlib's default handler, which ends the process;
// returning 0 lets the program go on after an error such as a request on a destroyed window.
int onHostError(Display*, XErrorEvent*) {
    ++gHostErrors;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// HostRunLoop
// ---------------------------------------------------------------------------

HostRunLoop::~HostRunLoop() {
    // The loop holds one reference per registered handler, taken at registration; handlers still
    // registered when the loop dies give theirs back here.
    for (const Descriptor& descriptor : mDescriptors) descriptor.handler->release();
    for (const Timer& timer : mTimers) timer.handler->release();
}

// Refused for a null handler, a negative descriptor, or a descriptor or handler already
// registered. Every call appends a tag to mLog ("E", or "E!" when refused; lower case for
// unregistering) so the order of calls can be read back.
tresult HostRunLoop::registerEventHandler(IEventHandler* handler, int fd) {
    bool refused = !handler || fd < 0;
    for (const Descriptor& descriptor : mDescriptors)
        refused = refused || descriptor.fd == fd || descriptor.handler == handler;
    mLog.push_back(refused ? "E!" : "E");
    if (refused) return kInvalidArgument;
    handler->addRef();
    mDescriptors.push_back({handler, fd});
    return kResultOk;
}

// Removes the entry for the handler and drops the loop's reference; a handler that is not
// registered logs "e!" and gives kResultFalse.
tresult HostRunLoop::unregisterEventHandler(IEventHandler* handler) {
    for (std::size_t i = 0; i < mDescriptors.size(); ++i) {
        if (mDescriptors[i].handler != handler) continue;
        mDescriptors.erase(mDescriptors.begin() + long(i));
        mLog.push_back("e");
        handler->release();
        return kResultOk;
    }
    mLog.push_back("e!");
    return kResultFalse;
}

tresult HostRunLoop::registerTimer(ITimerHandler* handler, uint64 milliseconds) {
    // A zero interval is refused, as are a null handler and one already registered.
    bool refused = !handler || milliseconds == 0;
    for (const Timer& timer : mTimers) refused = refused || timer.handler == handler;
    mLog.push_back(refused ? "T!" : "T");
    if (refused) return kInvalidArgument;
    handler->addRef();
    // The first due time is one interval from now: a 50 ms timer registered at time T first fires
    // at T + 50 ms or later.
    mTimers.push_back({handler, milliseconds, monotonicNs() + int64(milliseconds) * 1000000});
    return kResultOk;
}

tresult HostRunLoop::unregisterTimer(ITimerHandler* handler) {
    for (std::size_t i = 0; i < mTimers.size(); ++i) {
        if (mTimers[i].handler != handler) continue;
        mTimers.erase(mTimers.begin() + long(i));
        mLog.push_back("t");
        handler->release();
        return kResultOk;
    }
    mLog.push_back("t!");
    return kResultFalse;
}

// The host's own descriptor, polled after the plug-in's. pending reports input already buffered on
// the host side, which poll on the descriptor cannot see.
void HostRunLoop::watchHostDescriptor(int fd, std::function<void()> onReadable, std::function<bool()> pending) {
    mHostFd = fd;
    mHostReadable = std::move(onReadable);
    mHostPending = std::move(pending);
}

int HostRunLoop::runOnce(int timeoutMs) {
    // The wait ends at the first due timer at the latest.
    const int64 now = monotonicNs();
    // A negative timeout counts as 0, a poll that returns at once.
    int64 waitNs = int64(timeoutMs < 0 ? 0 : timeoutMs) * 1000000;
    for (const Timer& timer : mTimers) waitNs = std::min(waitNs, std::max<int64>(timer.dueNs - now, 0));
    // Input already buffered for the host is handled this turn, without waiting.
    const bool hostPending = mHostPending && mHostPending();
    if (hostPending) waitNs = 0;

    std::vector<pollfd> polls;
    for (const Descriptor& descriptor : mDescriptors) polls.push_back({descriptor.fd, POLLIN, 0});
    if (mHostFd >= 0) polls.push_back({mHostFd, POLLIN, 0});
    // Rounded up to whole milliseconds so the poll does not wake just before a timer is due and
    // spin: a timer due in 2.3 ms gives a wait of 3 ms.
    const int waitMs = int((waitNs + 999999) / 1000000);
    // When poll fails, no descriptor counts as ready, but due timers still fire below.
    if (poll(polls.data(), polls.size(), waitMs) < 0) polls.clear();

    int calls = 0;
    // The ready handlers, held while they run: an earlier call-back may
    // unregister a later one.
    std::vector<Descriptor> ready;
    // polls follows mDescriptors in order, so index i names the same entry in both. Hang-up and
    // error also count as ready, so the handler gets to see the closed descriptor.
    for (std::size_t i = 0; i < mDescriptors.size() && i < polls.size(); ++i)
        if (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) ready.push_back(mDescriptors[i]);
    for (const Descriptor& descriptor : ready) descriptor.handler->addRef();
    for (const Descriptor& descriptor : ready) {
        descriptor.handler->onFDIsSet(descriptor.fd);
        ++calls;
    }
    for (const Descriptor& descriptor : ready) descriptor.handler->release();

    // polls.back() is the host descriptor whenever mHostFd >= 0, since it was pushed last.
    if (mHostFd >= 0 && mHostReadable &&
        (hostPending || (!polls.empty() && (polls.back().revents & (POLLIN | POLLHUP | POLLERR))))) {
        mHostReadable();
        ++calls;
    }

    // Due times are checked against the clock after the handlers ran, so a timer that fell due
    // while they ran fires this turn.
    const int64 after = monotonicNs();
    std::vector<Timer> due;
    for (Timer& timer : mTimers) {
        if (timer.dueNs > after) continue;
        due.push_back(timer);
        // The next time from now: a slow turn does not make a burst.
        timer.dueNs = after + int64(timer.ms) * 1000000;
    }
    // References held for the same reason as for descriptors: onTimer may unregister another due
    // timer.
    for (const Timer& timer : due) timer.handler->addRef();
    for (const Timer& timer : due) {
        timer.handler->onTimer();
        ++calls;
    }
    for (const Timer& timer : due) timer.handler->release();
    // The number of call-backs made, 0 when nothing was ready or due.
    return calls;
}

// True once done() holds, checked before each turn; false when timeoutMs passes first. Each turn
// waits at most 10 ms, so done() is checked often: 3.5 ms left gives a turn of at most 4 ms.
bool HostRunLoop::runUntil(const std::function<bool()>& done, int timeoutMs) {
    const int64 deadline = monotonicNs() + int64(timeoutMs) * 1000000;
    for (;;) {
        if (done()) return true;
        const int64 left = deadline - monotonicNs();
        if (left <= 0) return false;
        runOnce(int(std::min<int64>(left / 1000000 + 1, 10)));
    }
}

// Runs turns until ms have passed, whatever happens in them.
void HostRunLoop::runFor(int ms) {
    // Each turn sleeps until a descriptor wakes it or a timer falls due.
    const int64 deadline = monotonicNs() + int64(ms) * 1000000;
    for (int64 left = deadline - monotonicNs(); left > 0; left = deadline - monotonicNs())
        runOnce(int((left + 999999) / 1000000));
}

// ---------------------------------------------------------------------------
// HostParentWindow
// ---------------------------------------------------------------------------

HostParentWindow::HostParentWindow(Display* display, int x, int y, int width, int height, const char* title)
    : mDisplay(display), mWidth(width > 0 ? width : 1), mHeight(height > 0 ? height : 1) {
    // The top window is larger than the editor by the margins, and the container at kContainerX,
    // kContainerY has exactly the editor's size. Sizes below 1 became 1 above, since X takes no
    // zero-size window.
    const Window root = DefaultRootWindow(display);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    attributes.event_mask = KeyPressMask | ButtonPressMask | StructureNotifyMask;
    mTop = XCreateWindow(display, root, x, y, unsigned(mWidth + kMarginWidth), unsigned(mHeight + kMarginHeight), 0,
                         CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    attributes.event_mask = KeyPressMask | ButtonPressMask;
    mContainer = XCreateWindow(display, mTop, kContainerX, kContainerY, unsigned(mWidth), unsigned(mHeight), 0,
                               CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    if (title) XStoreName(display, mTop, title);
    // With WM_DELETE_WINDOW listed, the window manager's close button sends a ClientMessage, which
    // processEvents turns into mCloseRequested, instead of the connection being closed.
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, mTop, &deleteWindow, 1);
    mDeleteAtom = deleteWindow;
    XMapWindow(display, mContainer);
    XMapWindow(display, mTop);
    // The sync makes the windows exist on the server before the view is attached to the container.
    XSync(display, False);
}

HostParentWindow::~HostParentWindow() {
    // Destroying the top window also destroys the container and any editor window embedded in it.
    if (mTop) XDestroyWindow(mDisplay, mTop);
    XSync(mDisplay, False);
}

// The container's X window id, passed as the pointer-sized handle that the X11 embed platform type
// takes.
void* HostParentWindow::parentHandle() const { return reinterpret_cast<void*>(uintptr_t(mContainer)); }

void HostParentWindow::resize(int width, int height) {
    mWidth = width > 0 ? width : 1;
    mHeight = height > 0 ? height : 1;
    // Same margins as at construction; the container keeps the editor's exact size.
    XResizeWindow(mDisplay, mTop, unsigned(mWidth + kMarginWidth), unsigned(mHeight + kMarginHeight));
    XResizeWindow(mDisplay, mContainer, unsigned(mWidth), unsigned(mHeight));
    XSync(mDisplay, False);
}

std::vector<unsigned long> HostParentWindow::children() const {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<unsigned long> result;
    // XQueryTree's list is copied and then freed; the result is empty when the query fails.
    if (XQueryTree(mDisplay, mContainer, &root, &parent, &children, &count) && children)
        result.assign(children, children + count);
    if (children) XFree(children);
    return result;
}

// False when the window does not exist; mapped is written only when a pointer is given, and
// IsViewable also needs every ancestor mapped.
bool HostParentWindow::geometry(unsigned long window, int& x, int& y, int& width, int& height, bool* mapped) const {
    XWindowAttributes attributes{};
    const int before = gHostErrors;
    const bool ok = XGetWindowAttributes(mDisplay, window, &attributes) != 0;
    // X errors arrive asynchronously; the sync makes an error from this request reach onHostError
    // before the counter is compared.
    XSync(mDisplay, False);
    if (!ok || gHostErrors != before) return false;
    x = attributes.x;
    y = attributes.y;
    width = attributes.width;
    height = attributes.height;
    if (mapped) *mapped = attributes.map_state == IsViewable;
    return true;
}

// A rectangle of the container in container coordinates, width × height values row by row; empty
// for a zero or negative size or when XGetImage fails.
std::vector<uint32> HostParentWindow::grab(int x, int y, int width, int height) const {
    std::vector<uint32> pixels;
    if (width <= 0 || height <= 0) return pixels;
    XImage* image = XGetImage(mDisplay, mContainer, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return pixels;
    pixels.resize(std::size_t(width) * std::size_t(height));
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels[std::size_t(row) * std::size_t(width) + std::size_t(column)] =
                uint32(XGetPixel(image, column, row) & 0xFFFFFFu);
    XDestroyImage(image);
    return pixels;
}

void HostParentWindow::processEvents() {
    while (XPending(mDisplay) > 0) {
        XEvent event;
        XNextEvent(mDisplay, &event);
        if (event.type == ClientMessage && event.xclient.window == mTop &&
            Atom(event.xclient.data.l[0]) == Atom(mDeleteAtom))
            mCloseRequested = true;
    }
}

// Converts the container point to root coordinates and moves the real pointer there, so the event
// goes to whatever window lies under it.
void HostParentWindow::moveTo(int x, int y) {
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(mDisplay, mContainer, DefaultRootWindow(mDisplay), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(mDisplay, DefaultScreen(mDisplay), rootX, rootY, CurrentTime);
    XFlush(mDisplay);
}

void HostParentWindow::button(unsigned int which, bool down) {
    XTestFakeButtonEvent(mDisplay, which, down, CurrentTime);
    XFlush(mDisplay);
}

void HostParentWindow::click(unsigned int which) {
    button(which, true);
    button(which, false);
}

// Pressed in order and released in reverse, as a chord: {Control_L, a} presses Control, presses a,
// releases a, then releases Control.
void HostParentWindow::keys(const std::vector<unsigned long>& keysyms) {
    for (unsigned long keysym : keysyms) XTestFakeKeyEvent(mDisplay, XKeysymToKeycode(mDisplay, keysym), True, CurrentTime);
    for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it)
        XTestFakeKeyEvent(mDisplay, XKeysymToKeycode(mDisplay, *it), False, CurrentTime);
    XFlush(mDisplay);
}

void HostParentWindow::sync() { XSync(mDisplay, False); }

// ---------------------------------------------------------------------------
// HostPlugFrame
// ---------------------------------------------------------------------------

HostPlugFrame::HostPlugFrame(HostParentWindow* window, HostRunLoop* loop) : mWindow(window), mLoop(loop) {
    // The frame keeps the loop alive with a reference of its own.
    if (mLoop) mLoop->addRef();
}

HostPlugFrame::~HostPlugFrame() {
    if (mLoop) mLoop->release();
}

tresult HostPlugFrame::queryInterface(const TUID iid, void** obj) {
    // Answers IRunLoop only when a loop was given, handing the caller a reference to release;
    // everything else goes to CountedObject.
    if (obj && mLoop && uidEqual(iid, Linux::IRunLoop::iid)) {
        mLoop->addRef();
        *obj = static_cast<Linux::IRunLoop*>(mLoop);
        return kResultOk;
    }
    return CountedObject::queryInterface(iid, obj);
}

tresult HostPlugFrame::resizeView(IPlugView* view, ViewRect* newSize) {
    if (!view || !newSize) return kInvalidArgument;
    // Every request is recorded, refused and zero-size ones included; only null arguments go
    // unrecorded.
    mRequests.push_back(*newSize);
    if (refuse) return kResultFalse;
    const int width = newSize->getWidth();
    const int height = newSize->getHeight();
    if (width <= 0 || height <= 0) return kResultFalse;
    ViewRect current{};
    view->getSize(&current);
    // The window follows first; onSize is sent only when the view's current size differs, so a
    // view already at that size is not told again.
    if (mWindow) mWindow->resize(width, height);
    if (current.getWidth() != width || current.getHeight() != height) {
        ViewRect rect{0, 0, width, height};
        view->onSize(&rect);
    }
    return kResultTrue;
}

// ---------------------------------------------------------------------------
// EditorHost
// ---------------------------------------------------------------------------

EditorHost::EditorHost(Display* display, Vst::IEditController* controller, HostRunLoop* loop)
    : mDisplay(display), mController(controller), mLoop(loop) {
    if (mLoop) mLoop->addRef();
}

EditorHost::~EditorHost() {
    close();
    if (mLoop) mLoop->release();
}

// Order of steps: create the view, set the content scale, check X11 support, read the size, fit
// any asked size, make the window and frame, attach, then send onSize if the size changed.
tresult EditorHost::open(const EditorOpenOptions& options, std::string& error) {
    if (mView) {
        error = "already open";
        return kResultFalse;
    }
    mView = mController->createView(Vst::ViewType::kEditor);
    if (!mView) {
        error = "createView(\"editor\") gave no view";
        return kResultFalse;
    }
    // Set before getSize, so the size read below is already at that scale.
    if (options.contentScale > 0.0f) {
        if (IPlugViewContentScaleSupport* scale = scaleSupport()) {
            scale->setContentScaleFactor(options.contentScale);
            scale->release();
        }
    }
    if (mView->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue) {
        error = "the view does not take an X11 window";
        // Each early failure releases the view again through close.
        close();
        return kResultFalse;
    }
    ViewRect rect{};
    if (mView->getSize(&rect) != kResultTrue || rect.getWidth() <= 0 || rect.getHeight() <= 0) {
        error = "getSize gave no size";
        close();
        return kResultFalse;
    }
    ViewRect wanted = rect;
    // An asked size is used only when both sides are given; a view that cannot resize keeps its
    // own size, and checkSizeConstraint may change the asked one.
    const bool resize = options.width > 0 && options.height > 0;
    if (resize) {
        wanted = ViewRect{0, 0, options.width, options.height};
        if (mView->canResize() == kResultTrue) mView->checkSizeConstraint(&wanted);
        else wanted = rect;
    }
    mWindow = std::make_unique<HostParentWindow>(mDisplay, 40, 30, wanted.getWidth(), wanted.getHeight(),
                                                 "Ondalis editor host");
    // Without frameOffersRunLoop, the frame answers no IRunLoop query.
    mFrame = new HostPlugFrame(mWindow.get(), options.frameOffersRunLoop ? mLoop : nullptr);
    mView->setFrame(mFrame);
    const tresult result = mView->attached(mWindow->parentHandle(), kPlatformTypeX11EmbedWindowID);
    if (result != kResultOk) {
        error = "attached answered " + std::to_string(result);
        return result;
    }
    if (resize && (wanted.getWidth() != rect.getWidth() || wanted.getHeight() != rect.getHeight()))
        mView->onSize(&wanted);
    return result;
}

// clearFrameFirst chooses whether setFrame(nullptr) comes before or after removed(). Returns the
// view's reference count after this release, 0 when none was open.
uint32 EditorHost::close(bool clearFrameFirst) {
    uint32 count = 0;
    if (mView) {
        if (clearFrameFirst) mView->setFrame(nullptr);
        mView->removed();
        if (!clearFrameFirst) mView->setFrame(nullptr);
        count = mView->release();
        mView = nullptr;
    }
    if (mFrame) mFrame->release();
    mFrame = nullptr;
    // The window goes last, after the view was removed and the frame released.
    mWindow.reset();
    return count;
}

// The returned interface carries a reference the caller must release.
IPlugViewContentScaleSupport* EditorHost::scaleSupport() const {
    if (!mView) return nullptr;
    void* face = nullptr;
    if (mView->queryInterface(IPlugViewContentScaleSupport::iid, &face) != kResultOk) return nullptr;
    return static_cast<IPlugViewContentScaleSupport*>(face);
}

// Sends the key down then up and gives back only the key-down answer.
tresult EditorHost::sendKey(char16 key, int16 keyCode, int16 modifiers) {
    if (!mView) return kResultFalse;
    const tresult down = mView->onKeyDown(key, keyCode, modifiers);
    mView->onKeyUp(key, keyCode, modifiers);
    return down;
}

// The editor's window, when the container has exactly one child; 0 with none or several.
unsigned long EditorHost::embeddedWindow() const {
    if (!mWindow) return 0;
    const std::vector<unsigned long> children = mWindow->children();
    return children.size() == 1 ? children.front() : 0;
}

// ---------------------------------------------------------------------------
// The display
// ---------------------------------------------------------------------------

Display* openHostDisplay(const char* name) {
    Display* display = XOpenDisplay(name);
    if (display) XSetErrorHandler(&onHostError);
    return display;
}

// Sums voluntary and non-voluntary context switches over every thread of this process; 0 when
// /proc/self/task cannot be opened.
long long processContextSwitches() {
    long long total = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return 0;
    while (dirent* entry = readdir(tasks)) {
        // Skips the "." and ".." entries.
        if (entry->d_name[0] == '.') continue;
        const std::string path = std::string("/proc/self/task/") + entry->d_name + "/status";
        FILE* file = std::fopen(path.c_str(), "r");
        if (!file) continue;
        char line[256];
        long long value = 0;
        while (std::fgets(line, sizeof line, file))
            if (std::sscanf(line, "voluntary_ctxt_switches: %lld", &value) == 1 ||
                std::sscanf(line, "nonvoluntary_ctxt_switches: %lld", &value) == 1)
                total += value;
        std::fclose(file);
    }
    closedir(tasks);
    return total;
}

// Gives the errors counted since the last call and resets the count.
int takeHostErrors() {
    const int errors = gHostErrors;
    gHostErrors = 0;
    return errors;
}

// The root window's direct children, in stacking order from bottom to top.
std::vector<unsigned long> topLevelWindows(_XDisplay* display) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<unsigned long> windows;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        windows.assign(children, children + count);
    if (children) XFree(children);
    return windows;
}

namespace {

// A whole property of the format (null data when it is not there).
struct Property {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;

    Property(_XDisplay* display, unsigned long window, const char* name, int wantedFormat) {
        unsigned long after = 0;
        // Reads up to 1 << 16 32-bit units from the start, of any type, without deleting the
        // property.
        if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 16, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) != Success) {
            data = nullptr;
            type = None;
        }
        // Data in another format is freed, so a caller sees the property as absent.
        if (data && format != wantedFormat) {
            XFree(data);
            data = nullptr;
        }
    }
    ~Property() {
        if (data) XFree(data);
    }
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
};

}  // namespace

std::vector<long> windowProperty32(_XDisplay* display, unsigned long window, const char* name) {
    const Property property(display, window, name, 32);
    if (!property.data) return {};
    // Xlib returns format-32 items as C long values, so count longs are read.
    const long* items = reinterpret_cast<const long*>(property.data);
    return std::vector<long>(items, items + property.count);
}

std::string windowPropertyText(_XDisplay* display, unsigned long window, const char* name, std::string* type) {
    const Property property(display, window, name, 8);
    if (type) {
        char* typeName = property.type != None ? XGetAtomName(display, property.type) : nullptr;
        *type = typeName ? typeName : "";
        if (typeName) XFree(typeName);
    }
    // The bytes as stored, exactly count of them; empty when the property is absent or not of
    // 8-bit format.
    return property.data ? std::string(reinterpret_cast<const char*>(property.data), property.count) : std::string();
}

}  // namespace vst3host
