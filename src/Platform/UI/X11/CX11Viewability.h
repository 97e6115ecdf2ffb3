#pragma once

#include <X11/Xlib.h>

#include "Core/CArray.h"

class CX11Connection;

// Whether a window of ours can be seen: the server says it is viewable (it
// and every window that holds it are mapped), it is not wholly covered
// (VisibilityNotify) and the top-level window that holds it is not
// minimised (_NET_WM_STATE_HIDDEN, or WM_STATE iconic).
//
// A host hides a plug-in's window by unmapping its own window above ours,
// which tells our window nothing: the windows between ours and the root
// (its ancestors) are watched for their structure events (map, unmap,
// reparent) and the top-level one also for its properties. Those events and
// the window's own reach handleEvent; a reparenting anywhere walks the chain
// again. The ancestors' masks belong to this connection only (the host's own
// selection on its windows is its own).
class CX11Viewability {
public:
    // Asks whether another follower still watches an ancestor (so that it
    // keeps its selection when this one lets it go).
    using SharedTest = bool (*)(void* context, Window ancestor, const CX11Viewability* except);

    CX11Viewability() = default;
    CX11Viewability(const CX11Viewability&) = delete;
    CX11Viewability& operator=(const CX11Viewability&) = delete;

    // Starts following window (not viewable until read).
    void follow(CX11Connection& connection, Window window, SharedTest shared, void* context);
    // Stops: ancestors no other follower watches lose their selection.
    void stop(CX11Connection* connection);
    // An ancestor this follower watches.
    bool watches(Window window) const;
    // An event of the window or of an ancestor; true when isViewable changed.
    bool handleEvent(CX11Connection& connection, const XEvent& event);
    // Reads the state again (after a map or unmap of ours); true when
    // isViewable changed.
    bool refresh(CX11Connection& connection);
    // Not viewable from now on (the window was hidden or went); true when
    // that is a change.
    bool clear();

    bool isViewable() const { return mViewable; }
    Window getTopLevel() const { return mTopLevel; }
    int getAncestorCount() const { return mAncestors.count(); }

private:
    // Walks the chain from the window up to the root, selecting what is new
    // and releasing what is no longer in it; finds the top-level window.
    void watchChain(CX11Connection& connection);
    void release(CX11Connection& connection, Window ancestor);
    void readTopLevelState(CX11Connection& connection);

    Window mWindow = 0;
    Window mTopLevel = 0;
    CArray<Window> mAncestors;  // parent first, the root's child last
    SharedTest mShared = nullptr;
    void* mSharedContext = nullptr;
    bool mMapped = false;     // the server's map state is IsViewable
    bool mCovered = false;    // VisibilityFullyObscured
    bool mMinimised = false;  // the top-level's state
    bool mViewable = false;
};
