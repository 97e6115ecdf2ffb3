/*
 * Turns each X function name into the matching entry of the process's table, so that a call such
 * as XFlush(display) becomes (CX11Library::process().XFlush)(display): a call through a function
 * pointer that needs no X symbol at link time. Since the whole name expands to one parenthesised
 * expression, the arguments stay where they were written, variadic lists included. The check at
 * the end ties the table to this list: every function the table names must have its macro here,
 * else the build stops.
 */
#pragma once

// The back-end's sources call X through the process's table of X functions
// (CX11Library): each name below stands for its entry, so that the calls
// read as plain Xlib calls (the variadic ones too) and none binds to a
// library when the plug-in is linked. Included after every X header (whose
// declarations these names would otherwise replace) and after every header
// of the framework, as the last include of a source. The table is loaded
// before the first of these calls: CX11Connection::open and
// CX11Platform::isDisplayAvailable, the only ways into X, load it first.

#include "Platform/UI/X11/CX11Library.h"

// Every expansion begins with "(", the mark that the check below looks for.
#define XAllocSizeHints         (CX11Library::process().XAllocSizeHints)
#define XAllocWMHints           (CX11Library::process().XAllocWMHints)
#define XChangeProperty         (CX11Library::process().XChangeProperty)
#define XCheckIfEvent           (CX11Library::process().XCheckIfEvent)
#define XCloseDisplay           (CX11Library::process().XCloseDisplay)
#define XCloseIM                (CX11Library::process().XCloseIM)
#define XConvertSelection       (CX11Library::process().XConvertSelection)
#define XCreateGC               (CX11Library::process().XCreateGC)
// XCreateIC and XGetICValues take variadic argument lists ending in a null; through the pointer
// they are passed exactly as written.
#define XCreateIC               (CX11Library::process().XCreateIC)
#define XCreateImage            (CX11Library::process().XCreateImage)
#define XCreateWindow           (CX11Library::process().XCreateWindow)
#define XDeleteProperty         (CX11Library::process().XDeleteProperty)
#define XDestroyIC              (CX11Library::process().XDestroyIC)
#define XDestroyWindow          (CX11Library::process().XDestroyWindow)
#define XEventsQueued           (CX11Library::process().XEventsQueued)
#define XExtendedMaxRequestSize (CX11Library::process().XExtendedMaxRequestSize)
#define XFilterEvent            (CX11Library::process().XFilterEvent)
#define XFlush                  (CX11Library::process().XFlush)
#define XFree                   (CX11Library::process().XFree)
#define XFreeGC                 (CX11Library::process().XFreeGC)
#define XGetGeometry            (CX11Library::process().XGetGeometry)
#define XGetICValues            (CX11Library::process().XGetICValues)
#define XGetInputFocus          (CX11Library::process().XGetInputFocus)
#define XGetSelectionOwner      (CX11Library::process().XGetSelectionOwner)
#define XGetWindowAttributes    (CX11Library::process().XGetWindowAttributes)
#define XGetWindowProperty      (CX11Library::process().XGetWindowProperty)
#define XGrabKeyboard           (CX11Library::process().XGrabKeyboard)
#define XGrabPointer            (CX11Library::process().XGrabPointer)
#define XIconifyWindow          (CX11Library::process().XIconifyWindow)
#define XInternAtoms            (CX11Library::process().XInternAtoms)
#define XLookupString           (CX11Library::process().XLookupString)
#define XMapRaised              (CX11Library::process().XMapRaised)
#define XMapWindow              (CX11Library::process().XMapWindow)
#define XMaxRequestSize         (CX11Library::process().XMaxRequestSize)
#define XMoveResizeWindow       (CX11Library::process().XMoveResizeWindow)
#define XNextEvent              (CX11Library::process().XNextEvent)
#define XOpenDisplay            (CX11Library::process().XOpenDisplay)
#define XOpenIM                 (CX11Library::process().XOpenIM)
#define XPeekEvent              (CX11Library::process().XPeekEvent)
#define XPending                (CX11Library::process().XPending)
#define XPutImage               (CX11Library::process().XPutImage)
#define XQueryPointer           (CX11Library::process().XQueryPointer)
#define XQueryTree              (CX11Library::process().XQueryTree)
#define XRaiseWindow            (CX11Library::process().XRaiseWindow)
#define XRefreshKeyboardMapping (CX11Library::process().XRefreshKeyboardMapping)
#define XSelectInput            (CX11Library::process().XSelectInput)
#define XSendEvent              (CX11Library::process().XSendEvent)
#define XSetClassHint           (CX11Library::process().XSetClassHint)
#define XSetErrorHandler        (CX11Library::process().XSetErrorHandler)
#define XSetICFocus             (CX11Library::process().XSetICFocus)
#define XSetIOErrorExitHandler  (CX11Library::process().XSetIOErrorExitHandler)
#define XSetIOErrorHandler      (CX11Library::process().XSetIOErrorHandler)
#define XSetInputFocus          (CX11Library::process().XSetInputFocus)
#define XSetLocaleModifiers     (CX11Library::process().XSetLocaleModifiers)
#define XSetSelectionOwner      (CX11Library::process().XSetSelectionOwner)
#define XSetTransientForHint    (CX11Library::process().XSetTransientForHint)
#define XSetWMHints             (CX11Library::process().XSetWMHints)
#define XSetWMNormalHints       (CX11Library::process().XSetWMNormalHints)
#define XSetWMProtocols         (CX11Library::process().XSetWMProtocols)
#define XSync                   (CX11Library::process().XSync)
#define XTranslateCoordinates   (CX11Library::process().XTranslateCoordinates)
#define XUngrabKeyboard         (CX11Library::process().XUngrabKeyboard)
#define XUngrabPointer          (CX11Library::process().XUngrabPointer)
#define XUnmapWindow            (CX11Library::process().XUnmapWindow)
#define XUnsetICFocus           (CX11Library::process().XUnsetICFocus)
#define XWarpPointer            (CX11Library::process().XWarpPointer)
#define XWithdrawWindow         (CX11Library::process().XWithdrawWindow)
#define XrmDestroyDatabase      (CX11Library::process().XrmDestroyDatabase)
#define XrmGetResource          (CX11Library::process().XrmGetResource)
#define XrmGetStringDatabase    (CX11Library::process().XrmGetStringDatabase)
#define XrmInitialize           (CX11Library::process().XrmInitialize)
#define Xutf8LookupString       (CX11Library::process().Xutf8LookupString)
// The shared-memory, XFixes and RandR calls go through the same table as the core ones.
#define XShmAttach              (CX11Library::process().XShmAttach)
#define XShmCreateImage         (CX11Library::process().XShmCreateImage)
#define XShmDetach              (CX11Library::process().XShmDetach)
#define XShmPutImage            (CX11Library::process().XShmPutImage)
#define XShmQueryVersion        (CX11Library::process().XShmQueryVersion)
#define XFixesHideCursor        (CX11Library::process().XFixesHideCursor)
#define XFixesQueryExtension    (CX11Library::process().XFixesQueryExtension)
#define XFixesQueryVersion      (CX11Library::process().XFixesQueryVersion)
#define XFixesShowCursor        (CX11Library::process().XFixesShowCursor)
#define XRRFreeMonitors         (CX11Library::process().XRRFreeMonitors)
#define XRRGetMonitors          (CX11Library::process().XRRGetMonitors)
#define XRRQueryExtension       (CX11Library::process().XRRQueryExtension)
#define XRRQueryVersion         (CX11Library::process().XRRQueryVersion)
#define XRRSelectInput          (CX11Library::process().XRRSelectInput)
#define XRRUpdateConfiguration  (CX11Library::process().XRRUpdateConfiguration)

// Each function of the table has its name above: one without it would bind
// to the library at link time, where the plug-in has none.
#define ONDALIS_X11_TEXT(text) #text
// In ONDALIS_X11_TEXT(name) the argument is macro-expanded before it is stringized, so a name with
// a macro above turns into text that starts with "(", while a name without one stays bare and
// fails the assertion; #name stringizes the argument unexpanded, so the message names the plain
// function.
#define ONDALIS_X11_EXPECT_ENTRY(library, name) \
    static_assert(ONDALIS_X11_TEXT(name)[0] == '(', #name " is called without the table");
// Applies the check to each entry that ONDALIS_X11_FUNCTIONS lists.
ONDALIS_X11_FUNCTIONS(ONDALIS_X11_EXPECT_ENTRY)
#undef ONDALIS_X11_EXPECT_ENTRY
#undef ONDALIS_X11_TEXT
