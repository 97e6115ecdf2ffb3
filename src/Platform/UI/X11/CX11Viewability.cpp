/*
 * Works out whether a window of ours can be seen from three facts: the server's map state, whether
 * it is wholly covered, and whether its top-level window is minimised. follow resets every flag
 * and walks the chain of ancestors, selecting structure events on each and property events on the
 * top-level one. handleEvent takes those events and the window's own, walks the chain again on a
 * reparenting or a WM_STATE change, and ends in refresh, which reports only a change of the
 * verdict. stop and release give up an ancestor's selection unless the SharedTest says another
 * follower still uses it.
 */
#include "Platform/UI/X11/CX11Viewability.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "Platform/UI/X11/CX11Connection.h"
#include "Platform/UI/X11/X11Functions.h"

namespace {

// What an ancestor is watched for; the top-level one also for its state.
constexpr long kAncestorMask = StructureNotifyMask;
constexpr long kTopLevelMask = StructureNotifyMask | PropertyChangeMask;
// Deeper trees are not walked.
constexpr int kMaxDepth = 64;

// Asks for zero bytes, so only the type comes back; a property that is absent, or a failed request
// on a window that is gone, both count as absent.
bool hasProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format,
                                         &count, &after, &data) == Success;
    if (data) XFree(data);
    return read && type != None;
}

}  // namespace

void CX11Viewability::follow(CX11Connection& connection, Window window, SharedTest shared, void* context) {
    mWindow = window;
    mShared = shared;
    mSharedContext = context;
    mMapped = mCovered = mMinimised = mViewable = false;
    watchChain(connection);
}

void CX11Viewability::stop(CX11Connection* connection) {
    if (connection && !connection->isBroken())
        for (Window ancestor : mAncestors) release(*connection, ancestor);
    mAncestors.clear();
    mWindow = mTopLevel = 0;
    mMapped = mCovered = mMinimised = mViewable = false;
}

bool CX11Viewability::watches(Window window) const { return window != 0 && mAncestors.indexOf(window) >= 0; }

// XSelectInput replaces this connection's whole mask on the ancestor, so clearing it would also
// silence any other follower that still watches the same window.
void CX11Viewability::release(CX11Connection& connection, Window ancestor) {
    if (mShared && mShared(mSharedContext, ancestor, this)) return;
    XSelectInput(connection.display(), ancestor, NoEventMask);
}

void CX11Viewability::watchChain(CX11Connection& connection) {
    Display* display = connection.display();
    CArray<Window> chain;
    Window window = mWindow;
    // The walk stops below the root, when XQueryTree fails (the window went) or after kMaxDepth
    // levels; for our window W inside host H inside frame F on the root, the chain is [H, F].
    for (int depth = 0; window && depth < kMaxDepth; ++depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (!parent || parent == root) break;
        chain.add(parent);
        window = parent;
    }
    // The top-level window: the first with WM_STATE (a window manager's
    // client) from ours up, else the one just below the root.
    Window top = mWindow;
    // With the chain [H, F] and WM_STATE on H, top is H; with WM_STATE nowhere it is F, the root's
    // child; with no ancestors it is our own window.
    if (!hasProperty(display, mWindow, connection.atoms().wmState)) {
        top = chain.isEmpty() ? mWindow : chain[chain.count() - 1];
        for (Window ancestor : chain)
            if (hasProperty(display, ancestor, connection.atoms().wmState)) {
                top = ancestor;
                break;
            }
    }
    // Ancestors still in the chain are selected again, which sets the right mask on one that
    // became or stopped being the top-level; mAncestors is replaced only afterwards, since this
    // loop reads the old list.
    for (Window ancestor : mAncestors)
        if (chain.indexOf(ancestor) < 0) release(connection, ancestor);
    // Our own window's mask stays its surface's; the others get ours.
    for (Window ancestor : chain) XSelectInput(display, ancestor, ancestor == top ? kTopLevelMask : kAncestorMask);
    mAncestors = chain;
    mTopLevel = top;
    readTopLevelState(connection);
}

void CX11Viewability::readTopLevelState(CX11Connection& connection) {
    // Reset first: both properties can only set it, so a window with neither counts as not
    // minimised.
    mMinimised = false;
    if (!mTopLevel) return;
    Display* display = connection.display();
    const CX11Connection::Atoms& atoms = connection.atoms();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Xlib returns 32-bit property items as longs, hence the unsigned long reading; up to 64
    // states are scanned for the hidden one.
    if (XGetWindowProperty(display, mTopLevel, atoms.netWmState, 0, 64, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data && type == XA_ATOM && format == 32) {
        const auto* states = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            if (Atom(states[i]) == atoms.netWmStateHidden) mMinimised = true;
    }
    if (data) XFree(data);
    data = nullptr;
    if (XGetWindowProperty(display, mTopLevel, atoms.wmState, 0, 2, False, atoms.wmState, &type, &format, &count,
                           &after, &data) == Success &&
        data && type == atoms.wmState && format == 32 && count >= 1) {
        if (reinterpret_cast<const unsigned long*>(data)[0] == IconicState) mMinimised = true;
    }
    if (data) XFree(data);
}

bool CX11Viewability::handleEvent(CX11Connection& connection, const XEvent& event) {
    if (!mWindow) return false;
    const CX11Connection::Atoms& atoms = connection.atoms();
    switch (event.type) {
        case VisibilityNotify:
            // Only our own window's covering counts; an ancestor's VisibilityNotify is left to the
            // caller.
            if (event.xvisibility.window != mWindow) return false;
            mCovered = event.xvisibility.state == VisibilityFullyObscured;
            break;
        case MapNotify:
        case UnmapNotify:
            break;
        case ReparentNotify:
            watchChain(connection);
            break;
        case PropertyNotify:
            // A window manager that takes the window on sets WM_STATE: the
            // top-level window may be another one now.
            if (event.xproperty.atom == atoms.wmState)
                watchChain(connection);
            else if (event.xproperty.window == mTopLevel && event.xproperty.atom == atoms.netWmState)
                readTopLevelState(connection);
            else
                return false;
            break;
        default:
            return false;
    }
    return refresh(connection);
}

bool CX11Viewability::refresh(CX11Connection& connection) {
    if (!mWindow) return false;
    XWindowAttributes attributes;
    // A failed request (the window went) counts as unmapped.
    mMapped = XGetWindowAttributes(connection.display(), mWindow, &attributes) && attributes.map_state == IsViewable;
    // An unviewable window gets no VisibilityNotify; the next map sends a
    // fresh one.
    if (!mMapped) mCovered = false;
    const bool viewable = mMapped && !mCovered && !mMinimised;
    if (viewable == mViewable) return false;
    mViewable = viewable;
    return true;
}

// mMinimised is kept: it belongs to the top-level window and is read again on the next walk or
// property change.
bool CX11Viewability::clear() {
    mMapped = mCovered = false;
    if (!mViewable) return false;
    mViewable = false;
    return true;
}
