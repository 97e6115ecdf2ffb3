#pragma once

#include <cstdint>

#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/COwnedArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CHIDInfo.h"
#include "UI/CImagePreparer.h"

class CUpdateTimer;
class CUpdateTimerGroup;
class CView;
class CWindowCloser;
class CWindowOpener;
class CWindowRenderer;

// "ui:window-shared-data", the object "ui.window-shared-data" that all
// windows and popups of one editor share. It keeps what belongs to no single
// window: the open windows and the modal blocking derived from them, the key
// focus and the process-wide key target, the chain of views under the mouse
// (hover), the hint shown in a window's status object, the cursor hide
// counter, the mouse and keyboard state, the main window and the active
// popup, the frame time, the update-timer groups (its children) and the
// links to its children "window-closer" and "window-opener".
//
// Windows and views are kept by full name only and looked up when used, so
// a destroyed object simply stops being found. The modal blocking is
// written as "is-blocked" (0 or 1) on each open window's root view; the
// windows read it from there (CWindowRenderer::isBlocked).
//
// UI thread only. View handlers run by the focus and hover changes may call
// back: a hover change asked for during a hover run is replayed once after
// it, with the view asked for last.
class CWindowSharedData : public CObject {
    TRV_OBJECT_CLASS(CWindowSharedData, CObject)
public:
    // Asked for when the main window of a stand-alone editor closes. The
    // plug-in installs none: a host's process is never ended.
    using ExitRequest = void (*)();
    static void setExitRequest(ExitRequest request) { sExitRequest = request; }
    static ExitRequest getExitRequest() { return sExitRequest; }

    // The press code of the mouse dispatch before any press.
    static constexpr std::int32_t kNoPressedButton = 63;

    CWindowSharedData() = default;

    // CObject::initChilds, then the closer and opener targets
    // (".window-closer", ".window-opener") and the frame time.
    CError* initChilds() override;
    // Forgets the groups (its children, destroyed next), then
    // CObject::releaseLinks.
    void releaseLinks() override;

    // Seconds since the program started (raw monotonic clock), taken by
    // updateFrameTime.
    double getFrameTime() const { return mFrameTime; }
    void updateFrameTime();

    // ---- Update-timer groups ----
    // Adds the timer to the group of the interval it ticks at
    // (getGroupInterval), creating the group (from the run-time template
    // "ui:update-timer-group", named "group-timer", with "interval") when
    // there is none.
    CError* getUpdateTimerGroup(CUpdateTimer* timer);
    // Removes the timer from the group of the interval it joined; a group
    // left empty is destroyed with its system timer (after its tick run,
    // when one is in progress). Nothing without a group.
    void unregisterTimer(CUpdateTimer* timer, std::int32_t interval);
    // The group of an interval, or null.
    CUpdateTimerGroup* findUpdateTimerGroup(std::int32_t interval) const;
    int getUpdateTimerGroupCount() const { return mTimerGroups.count(); }

    // ---- Windows ----
    // Appends the window to the open windows, then updateWindowBlocking.
    CError* addWindow(CWindowRenderer* window);
    // Removes the window's first entry, then updateWindowBlocking; while
    // windows wait to open, has the opener process its queue again once
    // this one has gone (an event posted to it); when it was the main window, the main window is cleared and, unless the
    // window is embedded, the exit request (when installed) is made.
    CError* onWindowClosed(CWindowRenderer* window);
    // Writes "is-blocked" on every open window's root view: with no modal
    // window ("is-modal-window" on the root view) every window is free;
    // otherwise only the last modal window and the windows whose root views
    // lie inside its root view are, and then the hint and the hover are
    // cleared. A name that does not resolve to a window is an error.
    CError* updateWindowBlocking();
    // Asks the window closer to close the window with every open window
    // inside its root view: a request lists their root views, the modal
    // ones most recent first, then the others most recent first.
    CError* closeWindow(CWindowRenderer* window);
    // Forwards to the window opener (CWindowOpener::open).
    CError* openWindow(const CString& openerName, const CString& windowTag, const CString& windowName,
                       CAttrMap* initialAttrs, const CString& blockingName, bool showErrors);
    void setMainWindow(CWindowRenderer* window);
    // Opener and popup, or null for none. A popup whose root view lies in
    // the active popup's is nested in it: the active popup is kept below
    // it in the popup chain. Any other popup, and none, clears the chain.
    void setActivePopup(CObject* opener, CWindowRenderer* popup);
    // A popup closes: when it is the active popup, the innermost popup of
    // the chain below it that is still open becomes active again (with its
    // opener); otherwise it leaves the chain.
    void onPopupClosed(CWindowRenderer* popup);
    // The open popups, outermost first; the last one is the active popup.
    int getPopupChainLength();
    CWindowRenderer* getPopupChainWindow(int index);
    // The opener of a popup of the chain (empty when it is not in it).
    CString getPopupOpenerNameOf(CWindowRenderer* popup);
    void setPressWindow(CWindowRenderer* window);
    // The window named by the field when it exists and is a window.
    CWindowRenderer* getMainWindow();
    CWindowRenderer* getActivePopupWindow();
    CWindowRenderer* getPressWindow();
    // The active popup's root view, or null.
    CView* getActivePopupRootView();
    // The first open window whose unique name is name, or null.
    CWindowRenderer* findWindowByUniqueName(const CString& name);
    const COwnedArray<CString>& getOpenWindows() const { return mOpenWindows; }
    bool isWindowOpen(const CString& fullName) const { return indexOfName(mOpenWindows, fullName) >= 0; }

    // ---- What the user can see (CWindowSharedDataLink.cpp) ----
    // A window's surface became viewable or stopped being so. While no open
    // window of the editor can be seen (the host hid its window, and no
    // window of our own shows), the link to the audio side idles: the timers
    // of the client connector and of the visualisation exchange are paused,
    // and resumed (fetching what waited at once) when a window shows again.
    void setWindowViewable(CWindowRenderer* window, bool viewable);
    bool isWindowHidden(const CString& fullName) const { return indexOfName(mHiddenWindows, fullName) >= 0; }
    bool isLinkIdle() const { return mLinkIdle; }

    // The view under the mouse (the input state's position): in the active
    // popup when the mouse lies in its content rectangle, else in the given
    // window unless that is blocked; null on the outer border of the
    // candidate's root view. hintMode and skipClickThrough go to the sector
    // map's hit test.
    CView* findViewUnderMouse(CWindowRenderer* window, int hintMode, bool skipClickThrough);

    // ---- Focus, hint, hover and cursor ----
    // Moves the key focus: the old view gets "blur" when its window is
    // still open and it is not disabled; the new view gets "focus" with
    // "is-tab" when it is focusable and not disabled, and its window becomes
    // the key target.
    CError* setKeyFocusView(CView* view, bool isTab);
    // The view whose hint is shown and the window whose status object shows
    // it (the view's window when none is given, else the last one); then
    // setHintView.
    CError* setHintSource(CView* view, CWindowRenderer* window);
    // The status object (root view's "." + "window-status-path") gets as
    // "title" the first non-empty "hint" from the hint view up its parent
    // views. A window whose root view names no status path uses the main
    // window's status object when the main window's root view names one;
    // while such a window lies over that status object on the screen, the
    // status object gets an empty title (the hint would be hidden there).
    CError* setHintView();
    // Makes the view (null: none) the top of the hover chain, sending
    // "mouse-exit", "mouse-enter", "mouse-top-exit", "mouse-exit-top" and
    // "mouse-enter-top" as the chain changes.
    CError* setMouseTopView(CView* view);
    // Counts hide (false) and show (true) requests; the cursor is hidden
    // while the count is above 0. A show without a hide is logged.
    void setCursorVisible(bool show);
    // Shows a cursor hidden by the count and resets the count (logged).
    void showCursorForced();

    // ---- Fields ----
    CHIDInfo& getHIDInfo() { return mHIDInfo; }
    const CString& getKeyFocusViewName() const { return mKeyFocusView; }
    const CString& getKeyFocusWindowName() const { return mKeyFocusWindow; }
    const CString& getHintViewName() const { return mHintView; }
    const CString& getHintWindowName() const { return mHintWindow; }
    const COwnedArray<CString>& getHoverChain() const { return mHoverChain; }
    const CString& getMainWindowName() const { return mMainWindow; }
    const CString& getPopupOpenerName() const { return mPopupOpener; }
    const CString& getActivePopupName() const { return mActivePopup; }
    const CString& getPressWindowName() const { return mPressWindow; }
    // Kept by the mouse dispatch.
    const CString& getPressedViewName() const { return mPressedView; }
    void setPressedViewName(const CString& name) { mPressedView = name; }
    const CString& getInterceptingViewName() const { return mInterceptingView; }
    void setInterceptingViewName(const CString& name) { mInterceptingView = name; }
    bool isRightClickSimulated() const { return mRightClickSimulated != 0; }
    void setRightClickSimulated(bool value) { mRightClickSimulated = value ? 1 : 0; }
    std::int32_t getPressedButton() const { return mPressedButton; }
    void setPressedButton(std::int32_t code) { mPressedButton = code; }
    // Set while an event is handed to the system's event loop from inside a
    // handler; a window closed meanwhile defers its close. This platform
    // runs no nested event loop, so only a loop that hands events on sets it.
    bool isPumpingEvents() const { return mEventPump != 0; }
    void setPumpingEvents(bool pumping) { mEventPump = pumping ? 1 : 0; }
    // The number of the next popup window of the tree ("popup-" and the
    // number names it): the counter incremented, so the first is 1. It
    // only grows.
    std::uint32_t takePopupNumber() { return ++mPopupCounter; }
    std::uint32_t getPopupCounter() const { return mPopupCounter; }

    // ---- Image layer preparation (CImagePreparer) ----
    // The drawing records of the views' image frames and the layers scaled
    // for each display scale of the window tree.
    CImagePreparer& getImagePreparer() { return mImagePreparer; }
    // Fills the record now or queues it for the frame's batch.
    void prepareImageLayer(CImageDrawInfo* record, CImageLayer* layer, const CColor* ramp, std::uint8_t flags,
                           double opacity, double displayScale) {
        mImagePreparer.prepareImageLayer(record, layer, ramp, flags, opacity, displayScale);
    }
    // Once per frame, after the prepares and before the sectors are
    // painted: scales the requested layers with at most maxWorkers extra
    // threads and fills the waiting records.
    void runPrepareJobs(std::int32_t maxWorkers) { mImagePreparer.runPrepareJobs(maxWorkers); }

private:
    static int indexOfName(const COwnedArray<CString>& names, const CString& name);
    // The object of a full name; null for an empty name.
    CObject* findNamed(const CString& name);
    CWindowRenderer* findWindowNamed(const CString& name);
    CView* findViewNamed(const CString& name);
    // The view or one of its placement parents is disabled.
    static bool isDisabledInChain(CView* view);
    // The hover run (setMouseTopView) while no other runs.
    CError* runMouseTopView(CView* view);
    // Pauses or resumes the link's timers as the windows ask.
    void updateLinkIdle();

    // Fields in record order.
    CString mPressedView;
    CString mKeyFocusView;
    CString mKeyFocusWindow;
    CMap<std::int32_t, CUpdateTimerGroup*> mTimerGroups;
    COwnedArray<CString> mHiddenWindows;  // open windows that cannot be seen
    bool mLinkIdle = false;
    CHIDInfo mHIDInfo;
    CString mHintView;
    CString mHintWindow;
    COwnedArray<CString> mHoverChain;  // top view first
    CString mInterceptingView;
    std::uint8_t mHoverBusy = 0;
    std::uint8_t mHoverPending = 0;
    std::uint8_t mEventPump = 0;
    std::uint8_t mRightClickSimulated = 0;
    std::int32_t mPressedButton = kNoPressedButton;
    CString mMainWindow;
    CString mPopupOpener;
    CString mActivePopup;
    CString mPendingHoverView;
    CString mPressWindow;
    double mFrameTime = 0.0;
    CTarget<CWindowCloser> mWindowCloser;
    CTarget<CWindowOpener> mWindowOpener;
    COwnedArray<CString> mOpenWindows;  // in the order they were added
    CImagePreparer mImagePreparer;
    std::uint32_t mPopupCounter = 0;
    // The popups below the active one (full names) and their openers,
    // outermost first.
    COwnedArray<CString> mOuterPopups;
    COwnedArray<CString> mOuterPopupOpeners;

    static ExitRequest sExitRequest;
};
