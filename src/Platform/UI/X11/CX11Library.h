#pragma once

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <cstddef>

// Every X function the back-end calls, with the library that provides it:
// F(library, name).
#define ONDALIS_X11_FUNCTIONS(F)        \
    F(kX11, XAllocSizeHints)            \
    F(kX11, XAllocWMHints)              \
    F(kX11, XChangeProperty)            \
    F(kX11, XCheckIfEvent)              \
    F(kX11, XCloseDisplay)              \
    F(kX11, XCloseIM)                   \
    F(kX11, XConvertSelection)          \
    F(kX11, XCreateGC)                  \
    F(kX11, XCreateIC)                  \
    F(kX11, XCreateImage)               \
    F(kX11, XCreateWindow)              \
    F(kX11, XDeleteProperty)            \
    F(kX11, XDestroyIC)                 \
    F(kX11, XDestroyWindow)             \
    F(kX11, XEventsQueued)              \
    F(kX11, XExtendedMaxRequestSize)    \
    F(kX11, XFilterEvent)               \
    F(kX11, XFlush)                     \
    F(kX11, XFree)                      \
    F(kX11, XFreeGC)                    \
    F(kX11, XGetGeometry)               \
    F(kX11, XGetICValues)               \
    F(kX11, XGetInputFocus)             \
    F(kX11, XGetSelectionOwner)         \
    F(kX11, XGetWindowAttributes)       \
    F(kX11, XGetWindowProperty)         \
    F(kX11, XGrabKeyboard)              \
    F(kX11, XGrabPointer)               \
    F(kX11, XIconifyWindow)             \
    F(kX11, XInternAtoms)               \
    F(kX11, XLookupString)              \
    F(kX11, XMapRaised)                 \
    F(kX11, XMapWindow)                 \
    F(kX11, XMaxRequestSize)            \
    F(kX11, XMoveResizeWindow)          \
    F(kX11, XNextEvent)                 \
    F(kX11, XOpenDisplay)               \
    F(kX11, XOpenIM)                    \
    F(kX11, XPeekEvent)                 \
    F(kX11, XPending)                   \
    F(kX11, XPutImage)                  \
    F(kX11, XQueryPointer)              \
    F(kX11, XQueryTree)                 \
    F(kX11, XRaiseWindow)               \
    F(kX11, XRefreshKeyboardMapping)    \
    F(kX11, XSelectInput)               \
    F(kX11, XSendEvent)                 \
    F(kX11, XSetClassHint)              \
    F(kX11, XSetErrorHandler)           \
    F(kX11, XSetICFocus)                \
    F(kX11, XSetIOErrorExitHandler)     \
    F(kX11, XSetIOErrorHandler)         \
    F(kX11, XSetInputFocus)             \
    F(kX11, XSetLocaleModifiers)        \
    F(kX11, XSetSelectionOwner)         \
    F(kX11, XSetTransientForHint)       \
    F(kX11, XSetWMHints)                \
    F(kX11, XSetWMNormalHints)          \
    F(kX11, XSetWMProtocols)            \
    F(kX11, XSync)                      \
    F(kX11, XTranslateCoordinates)      \
    F(kX11, XUngrabKeyboard)            \
    F(kX11, XUngrabPointer)             \
    F(kX11, XUnmapWindow)               \
    F(kX11, XUnsetICFocus)              \
    F(kX11, XWarpPointer)               \
    F(kX11, XWithdrawWindow)            \
    F(kX11, XrmDestroyDatabase)         \
    F(kX11, XrmGetResource)             \
    F(kX11, XrmGetStringDatabase)       \
    F(kX11, XrmInitialize)              \
    F(kX11, Xutf8LookupString)          \
    F(kXext, XShmAttach)                \
    F(kXext, XShmCreateImage)           \
    F(kXext, XShmDetach)                \
    F(kXext, XShmPutImage)              \
    F(kXext, XShmQueryVersion)          \
    F(kXfixes, XFixesHideCursor)        \
    F(kXfixes, XFixesQueryExtension)    \
    F(kXfixes, XFixesQueryVersion)      \
    F(kXfixes, XFixesShowCursor)        \
    F(kXrandr, XRRFreeMonitors)         \
    F(kXrandr, XRRGetMonitors)          \
    F(kXrandr, XRRQueryExtension)       \
    F(kXrandr, XRRQueryVersion)         \
    F(kXrandr, XRRSelectInput)          \
    F(kXrandr, XRRUpdateConfiguration)

// The X libraries of the back-end, loaded at run time: loading the plug-in
// loads none of them, only the first use of X does (the editor opening its
// display). A table of their functions, bound by name; the X headers give
// the types. The back-end's sources call through the process's table
// (X11Functions.h), so that their calls read as plain Xlib calls.
//
// A library the process has loaded already (a host, a test or a tool that
// links Xlib itself) is that same instance: connections and the handlers
// of the process are shared with it, as when the plug-in linked Xlib.
class CX11Library {
public:
    enum Library { kX11, kXext, kXfixes, kXrandr, kLibraryCount };
    // The run-time names of the libraries, fixed by their ABI versions.
    static constexpr const char* kLibraryNames[kLibraryCount] = {"libX11.so.6", "libXext.so.6", "libXfixes.so.3",
                                                                 "libXrandr.so.2"};

#define ONDALIS_X11_MEMBER(library, name) decltype(&::name) name = nullptr;
    ONDALIS_X11_FUNCTIONS(ONDALIS_X11_MEMBER)
#undef ONDALIS_X11_MEMBER

    // Loads the libraries of libraryNames (in Library order; RTLD_NOW |
    // RTLD_LOCAL) and binds every function. When a library or a function is
    // missing: false, every entry null, and error (size bytes, NUL
    // terminated) says which. Libraries that loaded stay loaded.
    bool bind(const char* const (&libraryNames)[kLibraryCount], char* error, std::size_t size);

    // The process's table, loaded at the first call from any thread, once,
    // and never unloaded. False when it could not be loaded (logged once,
    // see loadError); every way into X goes through here first.
    static bool load();
    // Why load failed; empty when it did not.
    static const char* loadError();
    // The process's table: its entries are null until load has succeeded.
    static const CX11Library& process() { return sProcess; }

private:
    static CX11Library sProcess;
};
