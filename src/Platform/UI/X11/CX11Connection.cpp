#include "Platform/UI/X11/CX11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <atomic>

#include "Core/CLog.h"
#include "Core/CString.h"
#include "Platform/UI/X11/X11Functions.h"

namespace {

// The open connections whose errors the process-wide handler keeps for us.
constexpr int kMaxConnections = 4;
std::atomic<CX11Connection*> gConnections[kMaxConnections];
// The handler that was installed before ours; it gets every error of the
// other connections. Guarded by the UI thread: only it installs handlers.
XErrorHandler gPreviousHandler = nullptr;
XIOErrorHandler gPreviousIOHandler = nullptr;
bool gHandlerInstalled = false;

std::int64_t monotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

int CX11Connection::onError(Display* display, XErrorEvent* error) {
    for (std::atomic<CX11Connection*>& slot : gConnections) {
        CX11Connection* connection = slot.load(std::memory_order_acquire);
        if (!connection || connection->mDisplay != display) continue;
        ++connection->mErrorCount;
        connection->mLastErrorCode = error->error_code;
        // No Xlib call on the display from here (Xlib forbids it).
        logFormat(CString::emptyString, "X error %d on request %d.%d (resource 0x%lx)", int(error->error_code),
                  int(error->request_code), int(error->minor_code), static_cast<unsigned long>(error->resourceid));
        return 0;
    }
    return gPreviousHandler ? gPreviousHandler(display, error) : 0;
}

int CX11Connection::onIOError(Display* display) {
    for (std::atomic<CX11Connection*>& slot : gConnections) {
        CX11Connection* connection = slot.load(std::memory_order_acquire);
        if (connection && connection->mDisplay == display) {
            connection->mBroken = true;
            return 0;  // then onIOErrorExit, which returns
        }
    }
    return gPreviousIOHandler ? gPreviousIOHandler(display) : 0;
}

void CX11Connection::onIOErrorExit(Display*, void* context) {
    // The server is gone: the connection stays unusable, the process goes on.
    static_cast<CX11Connection*>(context)->mBroken = true;
}

CX11Connection* CX11Connection::open(const char* displayName) {
    // Without the X libraries there is no display, as without a server (the
    // load logs which library is missing).
    if (!CX11Library::load()) return nullptr;
    Display* display = XOpenDisplay(displayName);
    if (!display) return nullptr;
    CX11Connection* connection = new CX11Connection;
    connection->mDisplay = display;
    int slot = 0;
    while (slot < kMaxConnections && gConnections[slot].load(std::memory_order_acquire)) ++slot;
    if (slot == kMaxConnections) {
        // Errors could not be told apart from the host's: refuse.
        XCloseDisplay(display);
        connection->mDisplay = nullptr;
        delete connection;
        return nullptr;
    }
    gConnections[slot].store(connection, std::memory_order_release);
    if (!gHandlerInstalled) {
        gPreviousHandler = XSetErrorHandler(&CX11Connection::onError);
        gPreviousIOHandler = XSetIOErrorHandler(&CX11Connection::onIOError);
        gHandlerInstalled = true;
    }
    XSetIOErrorExitHandler(display, &CX11Connection::onIOErrorExit, connection);
    if (!connection->setUp()) {
        delete connection;
        return nullptr;
    }
    return connection;
}

bool CX11Connection::setUp() {
    mFd = ConnectionNumber(mDisplay);
    mScreen = DefaultScreen(mDisplay);
    mRoot = RootWindow(mDisplay, mScreen);
    mVisual = DefaultVisual(mDisplay, mScreen);
    mDepth = DefaultDepth(mDisplay, mScreen);
    mColormap = DefaultColormap(mDisplay, mScreen);

    const struct {
        const char* name;
        Atom* atom;
    } kAtoms[] = {
        {"_XEMBED", &mAtoms.xembed},
        {"_XEMBED_INFO", &mAtoms.xembedInfo},
        {"WM_PROTOCOLS", &mAtoms.wmProtocols},
        {"WM_DELETE_WINDOW", &mAtoms.wmDeleteWindow},
        {"WM_STATE", &mAtoms.wmState},
        {"_NET_WM_NAME", &mAtoms.netWmName},
        {"_NET_WM_STATE", &mAtoms.netWmState},
        {"_NET_WM_STATE_MODAL", &mAtoms.netWmStateModal},
        {"_NET_WM_STATE_HIDDEN", &mAtoms.netWmStateHidden},
        {"_NET_WM_WINDOW_TYPE", &mAtoms.netWmWindowType},
        {"_NET_WM_WINDOW_TYPE_DIALOG", &mAtoms.netWmWindowTypeDialog},
        {"_NET_WM_WINDOW_TYPE_NORMAL", &mAtoms.netWmWindowTypeNormal},
        {"_NET_WM_WINDOW_TYPE_POPUP_MENU", &mAtoms.netWmWindowTypePopupMenu},
        {"_NET_FRAME_EXTENTS", &mAtoms.netFrameExtents},
        {"_MOTIF_WM_HINTS", &mAtoms.motifWmHints},
        {"_NET_WORKAREA", &mAtoms.netWorkarea},
        {"_NET_CURRENT_DESKTOP", &mAtoms.netCurrentDesktop},
        {"CLIPBOARD", &mAtoms.clipboard},
        {"TARGETS", &mAtoms.targets},
        {"UTF8_STRING", &mAtoms.utf8String},
        {"INCR", &mAtoms.incr},
        {"ONDALIS_TRANSFER", &mAtoms.transfer},
    };
    constexpr int kCount = int(sizeof kAtoms / sizeof kAtoms[0]);
    char* names[kCount];
    Atom values[kCount];
    for (int i = 0; i < kCount; ++i) names[i] = const_cast<char*>(kAtoms[i].name);
    // One round trip for all of them.
    if (!XInternAtoms(mDisplay, names, kCount, False, values)) return false;
    for (int i = 0; i < kCount; ++i) *kAtoms[i].atom = values[i];

    // Shared memory only where the server can attach a segment of ours (a
    // local server that allows it): tried once with a small segment.
    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (XShmQueryVersion(mDisplay, &major, &minor, &pixmaps)) {
        XShmSegmentInfo info{};
        info.shmid = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
        if (info.shmid >= 0) {
            info.shmaddr = static_cast<char*>(shmat(info.shmid, nullptr, 0));
            if (info.shmaddr != reinterpret_cast<char*>(-1)) {
                info.readOnly = False;
                const std::uint32_t before = mErrorCount;
                XShmAttach(mDisplay, &info);
                mSharedMemory = sync() == 0 && mErrorCount == before;
                XShmDetach(mDisplay, &info);
                sync();
                shmdt(info.shmaddr);
            }
            shmctl(info.shmid, IPC_RMID, nullptr);
        }
    }
    int eventBase = 0, errorBase = 0;
    if (XFixesQueryExtension(mDisplay, &eventBase, &errorBase)) {
        XFixesQueryVersion(mDisplay, &major, &minor);
        mXFixes = major >= 4;
    }
    if (XRRQueryExtension(mDisplay, &mRandrEventBase, &errorBase) && XRRQueryVersion(mDisplay, &major, &minor))
        mMonitors = major > 1 || (major == 1 && minor >= 5);

    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    attributes.override_redirect = True;
    mUtilityWindow = XCreateWindow(mDisplay, mRoot, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                   CWEventMask | CWOverrideRedirect, &attributes);
    // The root's properties carry the resource database (the pixel ratio)
    // and the work area.
    XSelectInput(mDisplay, mRoot, PropertyChangeMask);
    if (mMonitors) XRRSelectInput(mDisplay, mRoot, RRScreenChangeNotifyMask);

    XFlush(mDisplay);
    return true;
}

XIM CX11Connection::inputMethod() {
    // Opened when a window first takes keys: it reads the locale's compose
    // table and may talk to an input method server, which an editor that
    // never gets a key should not wait for when it opens.
    if (mInputMethodTried || !mDisplay || mBroken) return mInputMethod;
    mInputMethodTried = true;
    XSetLocaleModifiers("");
    mInputMethod = XOpenIM(mDisplay, nullptr, nullptr, nullptr);
    return mInputMethod;
}

CX11Connection::~CX11Connection() {
    if (mDisplay) {
        if (mInputMethod) XCloseIM(mInputMethod);
        if (mUtilityWindow) XDestroyWindow(mDisplay, mUtilityWindow);
        XCloseDisplay(mDisplay);
    }
    bool anyLeft = false;
    for (std::atomic<CX11Connection*>& slot : gConnections) {
        CX11Connection* expected = this;
        slot.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
        if (slot.load(std::memory_order_acquire)) anyLeft = true;
    }
    if (!anyLeft && gHandlerInstalled) {
        // Hand the process back to the handler we found, unless someone
        // installed one after ours (it may call ours, which then forwards).
        XErrorHandler current = XSetErrorHandler(gPreviousHandler);
        XIOErrorHandler currentIO = XSetIOErrorHandler(gPreviousIOHandler);
        if (current == &CX11Connection::onError && currentIO == &CX11Connection::onIOError) {
            gHandlerInstalled = false;
        } else {
            XSetErrorHandler(current);
            XSetIOErrorHandler(currentIO);
        }
    }
}

std::uint32_t CX11Connection::sync() {
    if (mBroken) return 0;
    const std::uint32_t before = mErrorCount;
    XSync(mDisplay, False);
    return mErrorCount - before;
}

bool CX11Connection::hasQueuedEvents() const { return !mBroken && XEventsQueued(mDisplay, QueuedAlready) > 0; }

bool CX11Connection::waitForEvent(XEvent& out, Bool (*match)(Display*, XEvent*, XPointer), XPointer argument,
                                  std::int64_t timeoutNs) {
    const std::int64_t deadline = monotonicNs() + timeoutNs;
    XFlush(mDisplay);
    for (;;) {
        if (mBroken) return false;
        if (XCheckIfEvent(mDisplay, &out, match, argument)) return true;
        const std::int64_t left = deadline - monotonicNs();
        if (left <= 0) return false;
        pollfd fd{mFd, POLLIN, 0};
        timespec ts{time_t(left / 1000000000), long(left % 1000000000)};
        if (ppoll(&fd, 1, &ts, nullptr) > 0) XEventsQueued(mDisplay, QueuedAfterReading);
    }
}
