/*
 * Keeps the state that all windows of one editor share, holding windows and views only as full
 * names and resolving them with findObject at each use. addWindow and onWindowClosed maintain the
 * ordered open-window list, after which every root view's "is-blocked" attribute is rewritten;
 * actual closing and opening go through the closer and opener children linked in initChilds.
 * Popups form a chain of names with parallel opener names, the active popup at its end. Focus,
 * hint and hover changes first update the stored names and then run view events, and a busy flag
 * defers a hover request made during a hover run until that run ends. Update timers share one
 * child group per interval, and a hide counter drives the platform cursor.
 */
#include "UI/CWindowSharedData.h"

#include <utility>

#include "Core/CApplication.h"
#include "Core/CAttrMap.h"
#include "Core/CLog.h"
#include "Platform/UI/CPlatformPointer.h"
#include "Platform/UI/CUIPlatform.h"
#include "UI/CKeyTargetWindow.h"
#include "UI/CSectorMap.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowCloser.h"
#include "UI/CWindowOpener.h"
#include "UI/CWindowRenderer.h"

// Null until setExitRequest installs a function; onWindowClosed checks it before calling.
CWindowSharedData::ExitRequest CWindowSharedData::sExitRequest = nullptr;

// The class information of plain CObject.
TRV_CLASS_INFO_BEGIN(CWindowSharedData)
TRV_CLASS_INFO_END

namespace {

// Null when there is no current UI platform; the cursor methods then skip the platform call but
// still update their counters and flags.
CPlatformPointer* sharedPlatformPointer() {
    CUIPlatform* platform = CUIPlatform::getCurrent();
    return platform ? platform->getPointer() : nullptr;
}

// A window without a root view is never modal; otherwise the root view's boolean "is-modal-window"
// decides.
bool isModal(CWindowRenderer* window) {
    CView* root = window->getRootView();
    return root && root->getAttrBool("is-modal-window");
}

}  // namespace

// The closer and opener targets are relative names resolved against this object. The frame time is
// taken here so getFrameTime already holds a value before the first frame updates it.
CError* CWindowSharedData::initChilds() {
    TRV_CHECK_CTX(CObject::initChilds(), getFullName());
    mWindowCloser.init(this, CString(".window-closer"), CString::emptyString, nullptr, CString::emptyString);
    mWindowCloser.isRequired = true;
    mWindowOpener.init(this, CString(".window-opener"), CString::emptyString, nullptr, CString::emptyString);
    mWindowOpener.isRequired = true;
    updateFrameTime();
    return nullptr;
}

// The map holds raw pointers to child groups; it is emptied before the links and the base class
// are released, so no later lookup can return a group.
void CWindowSharedData::releaseLinks() {
    mTimerGroups.clear();
    mWindowCloser.reset();
    mWindowOpener.reset();
    CObject::releaseLinks();
}

// The only writer of mFrameTime, so the value stays fixed between calls.
void CWindowSharedData::updateFrameTime() { mFrameTime = CApplication::getSecondsSinceStart(); }

// ---- Update-timer groups ----

CUpdateTimerGroup* CWindowSharedData::findUpdateTimerGroup(std::int32_t interval) const {
    // findValue yields a pointer to the stored value, or null when the interval has no entry.
    CUpdateTimerGroup* const* group = mTimerGroups.findValue(interval);
    return group ? *group : nullptr;
}

// Timers are grouped by the interval they report: two timers at 50 share one group, and a timer at
// 100 gets a second one. A new group becomes a child carrying its interval as an attribute, and it
// is entered in the map only after its creation succeeded.
CError* CWindowSharedData::getUpdateTimerGroup(CUpdateTimer* timer) {
    const std::int32_t interval = timer->getGroupInterval();
    CUpdateTimerGroup* group = findUpdateTimerGroup(interval);
    if (!group) {
        CAttrMap attrs;
        attrs.getOrCreate("interval")->value.setInt(interval);
        CError* error =
            createChild(&group, CString("ui:update-timer-group"), CString("group-timer"), true, nullptr, &attrs);
        if (error) {
            // A group whose pass failed stays in the tree: take it out.
            if (group) CObject::destroy(group);
            return TRV_FRAME_CTX(error, getFullName());
        }
        // The lookup above found no group, so this inserts a fresh entry for the interval.
        mTimerGroups.findOrInsert(interval)->value = group;
    }
    group->addTimer(timer);
    return nullptr;
}

// The group is found by the interval passed in, not by the timer, so the caller must pass the
// interval the timer joined with; an interval with no group does nothing.
void CWindowSharedData::unregisterTimer(CUpdateTimer* timer, std::int32_t interval) {
    auto* node = mTimerGroups.find(interval);
    if (!node) return;
    CUpdateTimerGroup* group = node->value;
    group->removeTimer(timer);
    if (!group->isEmpty()) return;
    // The entry is erased before the group goes, so a timer registering at this interval
    // afterwards gets a new group instead of the departing one.
    mTimerGroups.eraseNode(node);
    // A group in its own tick run goes once the run is over.
    if (group->isRunning())
        group->releaseBridged();
    else
        CObject::destroy(group);
}

// ---- Names ----

int CWindowSharedData::indexOfName(const COwnedArray<CString>& names, const CString& name) {
    // Linear scan with string equality; the first match wins, so a duplicated name resolves to its
    // earliest entry.
    for (int i = 0; i < names.count(); ++i)
        if (names[i] == name) return i;
    return -1;
}

// An empty string means "none" in every name field here, so it never reaches findObject.
CObject* CWindowSharedData::findNamed(const CString& name) { return name.isEmpty() ? nullptr : findObject(name); }

// dynamic_cast yields null when the name resolves to an object that is not a window.
CWindowRenderer* CWindowSharedData::findWindowNamed(const CString& name) {
    return dynamic_cast<CWindowRenderer*>(findNamed(name));
}

CView* CWindowSharedData::findViewNamed(const CString& name) { return dynamic_cast<CView*>(findNamed(name)); }

// Starts at the view itself and follows placement parents to the top; a null view gives false.
bool CWindowSharedData::isDisabledInChain(CView* view) {
    for (CViewBasePlacement* v = view; v; v = v->getParentView())
        if (v->isDisabled()) return true;
    return false;
}

// ---- Windows ----

CError* CWindowSharedData::addWindow(CWindowRenderer* window) {
    // No duplicate check is made; onWindowClosed removes only the first entry of a name.
    mOpenWindows.addCopy(window->getFullName());
    TRV_CHECK_CTX(updateWindowBlocking(), getFullName());
    return nullptr;
}

CError* CWindowSharedData::onWindowClosed(CWindowRenderer* window) {
    // The window leaves both the open and the hidden lists before updateLinkIdle recomputes the
    // link's idle state, then blocking is recomputed without it.
    const int index = indexOfName(mOpenWindows, window->getFullName());
    if (index >= 0) mOpenWindows.remove(index);
    const int hidden = indexOfName(mHiddenWindows, window->getFullName());
    if (hidden >= 0) mHiddenWindows.remove(hidden);
    updateLinkIdle();
    TRV_CHECK_CTX(updateWindowBlocking(), getFullName());
    // A window waiting to open may wait for this one (a message replacing
    // the one on screen): the opener looks at its queue again once this
    // window has left the tree, through the event loop.
    if (CWindowOpener* opener = mWindowOpener.resolve(); opener && opener->getRequestCount() > 0) {
        CAttrMap args;
        opener->postBridgedEvent(getFullName(), CString("update-timer"), args);
    }
    // Requiring a non-empty main name means closing any window while no main window is set never
    // clears the main window or requests an exit.
    if (!mMainWindow.isEmpty() && mMainWindow == window->getFullName()) {
        mMainWindow = CString();
        // Only a stand-alone editor may end its process; an editor inside a
        // host never does, whatever window it has.
        if (!window->isEmbedded() && sExitRequest) sExitRequest();
    }
    return nullptr;
}

// Every open name must resolve to a window; the first that does not returns an error before any
// attribute is written.
CError* CWindowSharedData::updateWindowBlocking() {
    CArray<CWindowRenderer*> windows;
    for (const CString* name : mOpenWindows) {
        CWindowRenderer* window = nullptr;
        TRV_CHECK_CTX(findObjectChecked(&window, *name), getFullName());
        windows.add(window);
    }
    // The last modal window in opening order wins: with A, modal B and modal C open, C is the
    // modal window, and B is blocked unless its root view lies inside C's.
    int modal = -1;
    for (int i = 0; i < windows.count(); ++i)
        if (isModal(windows[i])) modal = i;

    const CString blocked("is-blocked");
    if (modal < 0) {
        for (CWindowRenderer* window : windows)
            if (CView* root = window->getRootView()) TRV_CHECK_CTX(root->setAttrInt(blocked, 0, true), getFullName());
        return nullptr;
    }
    const CString modalRoot = windows[modal]->getRootView()->getFullName();
    for (int i = 0; i < windows.count(); ++i) {
        CView* root = windows[i]->getRootView();
        if (!root) continue;
        // A window stays free when it is the modal window itself or its root view is nested inside
        // the modal window's root view.
        const bool free = i == modal || root->isDescendantOf(modalRoot);
        TRV_CHECK_CTX(root->setAttrInt(blocked, free ? 0 : 1, true), getFullName());
    }
    // Only the modal branch clears the hint source and the hover chain; with no modal window both
    // are left as they are.
    TRV_CHECK_CTX(setHintSource(nullptr, nullptr), getFullName());
    TRV_CHECK_CTX(setMouseTopView(nullptr), getFullName());
    return nullptr;
}

// Without a closer this returns with no error. The request id is taken first so that matching
// windows can be attached to it; if a lookup fails, the request is withdrawn before the error is
// returned.
CError* CWindowSharedData::closeWindow(CWindowRenderer* window) {
    CWindowCloser* closer = mWindowCloser.get();
    if (!closer) return nullptr;
    const std::uint32_t id = closer->newRequest(window->getFullName());
    CView* closingRoot = window->getRootView();
    // Modal windows first, then the others; each pass from the most
    // recently opened.
    for (int pass = 0; pass < 2 && closingRoot; ++pass) {
        const bool wantModal = pass == 0;
        for (int i = mOpenWindows.count() - 1; i >= 0; --i) {
            CWindowRenderer* listed = nullptr;
            if (CError* error = findObjectChecked(&listed, mOpenWindows[i])) {
                closer->removeRequest(id);
                return TRV_FRAME_CTX(error, getFullName());
            }
            CView* root = listed->getRootView();
            // The closing window matches by root identity, and any other window matches only when
            // its root view is nested inside the closing root.
            if (!root || (root != closingRoot && !root->isDescendantOf(closingRoot->getFullName()))) continue;
            if (isModal(listed) == wantModal) closer->addWindow(id, root->getFullName());
        }
    }
    TRV_CHECK_CTX(closer->requestClose(id), getFullName());
    return nullptr;
}

CError* CWindowSharedData::openWindow(const CString& openerName, const CString& windowTag,
                                      const CString& windowName, CAttrMap* initialAttrs,
                                      const CString& blockingName, bool showErrors) {
    CWindowOpener* opener = mWindowOpener.get();
    // With no opener the request is dropped without error.
    if (!opener) return nullptr;
    TRV_CHECK_CTX(opener->open(openerName, windowTag, windowName, initialAttrs, blockingName, showErrors),
                  getFullName());
    return nullptr;
}

void CWindowSharedData::setMainWindow(CWindowRenderer* window) {
    mMainWindow = window ? window->getFullName() : CString();
}

// The chain is changed only when the popup actually changes; setting the same popup again
// refreshes only its opener. Example: with P1 active and a new P2 whose root lies inside P1's
// root, P1 and its opener are pushed onto the outer lists; an unrelated P3 or a null popup clears
// both lists.
void CWindowSharedData::setActivePopup(CObject* opener, CWindowRenderer* popup) {
    const CString name = popup ? popup->getFullName() : CString();
    if (name != mActivePopup) {
        CView* activeRoot = getActivePopupRootView();
        CView* root = popup ? popup->getRootView() : nullptr;
        if (activeRoot && root && root->isDescendantOf(activeRoot->getFullName())) {
            mOuterPopups.addCopy(mActivePopup);
            mOuterPopupOpeners.addCopy(mPopupOpener);
        } else {
            mOuterPopups.clear();
            mOuterPopupOpeners.clear();
        }
    }
    mPopupOpener = opener ? opener->getFullName() : CString();
    mActivePopup = name;
}

void CWindowSharedData::onPopupClosed(CWindowRenderer* popup) {
    const CString name = popup->getFullName();
    // A popup that is not the active one is only dropped from the outer lists, at the same index
    // in both so that names and openers stay paired.
    if (name != mActivePopup) {
        const int index = indexOfName(mOuterPopups, name);
        if (index >= 0) {
            mOuterPopups.remove(index);
            mOuterPopupOpeners.remove(index);
        }
        return;
    }
    mActivePopup = CString();
    mPopupOpener = CString();
    // Entries are popped from the innermost end until one names a window that is open and not
    // pending close. Skipped entries are discarded, and if none qualifies, the chain ends empty
    // with no active popup.
    while (!mOuterPopups.isEmpty()) {
        const int last = mOuterPopups.count() - 1;
        const CString outer = mOuterPopups[last];
        const CString opener = mOuterPopupOpeners[last];
        mOuterPopups.remove(last);
        mOuterPopupOpeners.remove(last);
        CWindowRenderer* window = findWindowNamed(outer);
        if (window && window->isOpen() && !window->isClosePending()) {
            mActivePopup = outer;
            mPopupOpener = opener;
            return;
        }
    }
}

int CWindowSharedData::getPopupChainLength() {
    // The active popup counts only while its name still resolves to a window.
    return mOuterPopups.count() + (getActivePopupWindow() ? 1 : 0);
}

CWindowRenderer* CWindowSharedData::getPopupChainWindow(int index) {
    // Indices below the outer count address outer popups and the index equal to it addresses the
    // active popup. Example: with two outer popups, index 2 gives the active popup and index 3
    // gives null.
    if (index >= 0 && index < mOuterPopups.count()) return findWindowNamed(mOuterPopups[index]);
    return index == mOuterPopups.count() ? getActivePopupWindow() : nullptr;
}

CString CWindowSharedData::getPopupOpenerNameOf(CWindowRenderer* popup) {
    const CString name = popup->getFullName();
    // The active popup is checked first; an outer popup's opener sits at the same index in the
    // parallel list.
    if (name == mActivePopup) return mPopupOpener;
    const int index = indexOfName(mOuterPopups, name);
    return index >= 0 ? mOuterPopupOpeners[index] : CString();
}

void CWindowSharedData::setPressWindow(CWindowRenderer* window) {
    mPressWindow = window ? window->getFullName() : CString();
}

CWindowRenderer* CWindowSharedData::getMainWindow() { return findWindowNamed(mMainWindow); }

CWindowRenderer* CWindowSharedData::getActivePopupWindow() { return findWindowNamed(mActivePopup); }

CWindowRenderer* CWindowSharedData::getPressWindow() { return findWindowNamed(mPressWindow); }

CView* CWindowSharedData::getActivePopupRootView() {
    CWindowRenderer* popup = getActivePopupWindow();
    return popup ? popup->getRootView() : nullptr;
}

CWindowRenderer* CWindowSharedData::findWindowByUniqueName(const CString& name) {
    // Only listed open windows are searched, in opening order, so the earliest-opened match wins.
    for (const CString* windowName : mOpenWindows) {
        CWindowRenderer* window = findWindowNamed(*windowName);
        if (window && window->getUniqueName() == name) return window;
    }
    return nullptr;
}

CView* CWindowSharedData::findViewUnderMouse(CWindowRenderer* window, int hintMode, bool skipClickThrough) {
    // The mouse position and content rectangles are in screen points, while the root view's border
    // widths and the sector map use pixels, so the border test divides by the pixel ratio and the
    // hit test multiplies by it.
    const double mouseX = mHIDInfo.mouseX;
    const double mouseY = mHIDInfo.mouseY;
    CWindowRenderer* candidate = nullptr;
    if (CWindowRenderer* popup = getActivePopupWindow()) {
        const CPlatformRect rect = popup->getContentRect();
        // Half-open test: a point on the right or bottom edge is outside. A popup under the mouse
        // takes precedence even when the given window is blocked.
        if (rect.x <= mouseX && mouseX < rect.x + rect.width && rect.y <= mouseY && mouseY < rect.y + rect.height)
            candidate = popup;
    }
    if (!candidate) {
        if (!window || window->isBlocked()) return nullptr;
        candidate = window;
    }
    CView* root = candidate->getRootView();
    CSectorMap* map = candidate->getSectorMap();
    if (!root || !root->getArea() || !map) return nullptr;

    const CPlatformRect rect = candidate->getContentRect();
    const double ratio = candidate->getPixelRatio();
    const CViewArea* area = root->getArea();
    const double left = area->property(CViewArea::kOuterBorderLeft) / ratio;
    const double top = area->property(CViewArea::kOuterBorderTop) / ratio;
    const double right = area->property(CViewArea::kOuterBorderRight) / ratio;
    const double bottom = area->property(CViewArea::kOuterBorderBottom) / ratio;
    // Strict comparisons put points lying exactly on the inner border edge outside. Example: a
    // ratio of 2 and a left border of 8 pixels give 4 points, so with content x at 100 the mouse
    // must be beyond 104.
    if (!(mouseX > rect.x + left && mouseY > rect.y + top && mouseX < rect.x + rect.width - right &&
          mouseY < rect.y + rect.height - bottom))
        return nullptr;
    // Example: mouse x 150, content x 100 and ratio 2 give a pixel x of 100 for the hit test.
    return map->findViewAt(hintMode, skipClickThrough, (mouseX - rect.x) * ratio, (mouseY - rect.y) * ratio);
}

// ---- Key focus ----

CError* CWindowSharedData::setKeyFocusView(CView* view, bool isTab) {
    CView* old = findViewNamed(mKeyFocusView);
    // Both views are looked up by name, so an unchanged view, or null on both sides, returns
    // without any event.
    if (old == view) return nullptr;
    CWindowRenderer* oldWindow = old ? old->getWindow() : nullptr;
    CWindowRenderer* newWindow = view ? view->getWindow() : nullptr;

    bool blur = false;
    // The old view is blurred, and its window loses the key target, only when the recorded focus
    // window is still open; blur is also skipped while the old view is disabled in its chain.
    if (old && !mKeyFocusWindow.isEmpty() && isWindowOpen(mKeyFocusWindow)) {
        blur = !isDisabledInChain(old);
        if (oldWindow) CKeyTargetWindow::clearTarget(oldWindow);
    }

    bool focus = false;
    // A view that cannot take focus leaves the focus view empty but still records its window as
    // the focus window.
    if (view && view->isFocusable() && !isDisabledInChain(view)) {
        mKeyFocusView = view->getFullName();
        if (newWindow) {
            CKeyTargetWindow::setTarget(newWindow);
            mKeyFocusWindow = newWindow->getFullName();
        } else {
            mKeyFocusWindow = CString();
        }
        focus = true;
    } else {
        mKeyFocusView = CString();
        mKeyFocusWindow = newWindow ? newWindow->getFullName() : CString();
    }

    // Events run only after all fields are updated, so handlers read the new focus state; blur
    // runs before focus.
    if (blur) TRV_CHECK_CTX(old->runEvent(CString("blur")), getFullName());
    if (focus) {
        CAttrMap args;
        args.getOrCreate("is-tab")->value.setInt(isTab ? 1 : 0);
        TRV_CHECK_CTX(view->runEvent(CString("focus"), args), getFullName());
    }
    return nullptr;
}

// ---- Hint ----

namespace {

// Whether window lies over any part of the status view of main, on the
// screen (both in screen points).
bool coversStatusLine(CWindowRenderer* window, CWindowRenderer* main, CView* status) {
    // The status view's rectangle is in the main window's pixels; the inverse pixel ratio converts
    // it to screen points before the overlap test.
    if (!window || !main || !status || !status->getArea()) return false;
    const CPlatformRect over = window->getContentRect();
    const CPlatformRect content = main->getContentRect();
    const double inverse = main->getInvPixelRatio();
    const CViewRect& line = status->getArea()->totalRect();
    const double left = content.x + line.x * inverse, top = content.y + line.y * inverse;
    const double right = left + line.width * inverse, bottom = top + line.height * inverse;
    // An empty window rectangle or a status area with no positive size never counts as covering.
    if (over.isEmpty() || !(right > left) || !(bottom > top)) return false;
    // Open-interval overlap: rectangles that only touch at an edge do not cover each other.
    return over.x < right && left < over.right() && over.y < bottom && top < over.bottom();
}

}  // namespace

CError* CWindowSharedData::setHintSource(CView* view, CWindowRenderer* window) {
    // Returns early when the hint view is unchanged, including when both are null.
    CObject* current = findNamed(mHintView);
    if (current && current == view) return nullptr;
    if (!current && !view) return nullptr;
    mHintView = view ? view->getFullName() : CString();

    // The target window is the given window, else the view's window, else the previous hint
    // window; when none exists, only the view name has changed.
    CWindowRenderer* target = window ? window : (view ? view->getWindow() : nullptr);
    if (!target) target = findWindowNamed(mHintWindow);
    if (!target) return nullptr;
    mHintWindow = target->getFullName();
    TRV_CHECK_CTX(setHintView(), getFullName());
    return nullptr;
}

CError* CWindowSharedData::setHintView() {
    CWindowRenderer* window = findWindowNamed(mHintWindow);
    CView* root = window ? window->getRootView() : nullptr;
    if (!root) return nullptr;
    // A window without a status line of its own (a popup, the preset
    // manager) shows its hints in the main window's.
    CWindowRenderer* lender = nullptr;
    // The fallback to the main window happens only when this window's root names no status path
    // and the main root does name one.
    if (root->getAttrStr("window-status-path").isEmpty()) {
        CWindowRenderer* main = getMainWindow();
        CView* mainRoot = main ? main->getRootView() : nullptr;
        if (mainRoot && !mainRoot->getAttrStr("window-status-path").isEmpty()) {
            root = mainRoot;
            lender = main;
        }
    }
    // The status object is found relative to the chosen root view by "." followed by the root's
    // status path.
    CString path(".");
    path.append(root->getAttrStr("window-status-path"));
    CObject* status = root->findObject(path);
    if (!status)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CWindowSharedData_setHintView_NoWinStatus Unable to find window status object.");

    // A window that lies over the main window's status line would hide its
    // own hints there: it shows none.
    if (lender && window != lender && coversStatusLine(window, lender, dynamic_cast<CView*>(status))) {
        TRV_CHECK_CTX(status->setAttribute(CString("title"), CString(), true), getFullName());
        return nullptr;
    }

    CString hint;
    // Walks from the hint view up through its parents; when no view has a hint, or the hint view
    // no longer resolves, the title is set empty.
    for (CView* v = findViewNamed(mHintView); v; v = v->getParentView()) {
        const CString& text = v->getAttrStr("hint");
        if (!text.isEmpty()) {
            hint = text;
            break;
        }
    }
    TRV_CHECK_CTX(status->setAttribute(CString("title"), hint, true), getFullName());
    return nullptr;
}

// ---- Hover ----

CError* CWindowSharedData::setMouseTopView(CView* view) {
    // A request made during a run is only recorded, and the latest request overwrites earlier
    // ones. After the run it is replayed through this same method, which can itself defer again.
    if (mHoverBusy) {
        mHoverPending = 1;
        mPendingHoverView = view ? view->getFullName() : CString();
        return nullptr;
    }
    // Nothing happens when clearing an empty chain or when the requested view is already the top.
    if (!view && mHoverChain.isEmpty()) return nullptr;
    if (!mHoverChain.isEmpty() && view && findNamed(mHoverChain[0]) == view) return nullptr;

    mHoverBusy = 1;
    CError* error = runMouseTopView(view);
    mHoverBusy = 0;
    if (error) return TRV_FRAME_CTX(error, getFullName());

    if (mHoverPending) {
        mHoverPending = 0;
        CView* pending = findViewNamed(mPendingHoverView);
        TRV_CHECK_CTX(setMouseTopView(pending), getFullName());
    }
    return nullptr;
}

// Example: with an old chain [B, A], a new top C whose parent is A yields the chain [C, A]. A gets
// no enter or exit, C gets "mouse-enter", B gets "mouse-exit", A gets "mouse-top-exit", and then B
// gets "mouse-exit-top" and C gets "mouse-enter-top".
CError* CWindowSharedData::runMouseTopView(CView* view) {
    CView* oldTop = mHoverChain.isEmpty() ? nullptr : findViewNamed(mHoverChain[0]);
    const bool topChanged = oldTop != view;
    const CString oldTopName = oldTop ? mHoverChain[0] : CString();
    const CString topName = view ? view->getFullName() : CString();

    // The views of the new chain: those already under the mouse get no
    // event, the others enter unless disabled.
    COwnedArray<CString> newChain;
    CArray<CObject*> enter;
    // Each matched name is removed from the old chain, so whatever stays in mHoverChain after this
    // loop is the set of views to exit.
    for (CView* v = view; v; v = v->getParentView()) {
        const CString& name = v->getFullName();
        newChain.addCopy(name);
        const int index = indexOfName(mHoverChain, name);
        if (index >= 0)
            mHoverChain.remove(index);
        else if (!isDisabledInChain(v))
            enter.add(v);
    }
    // What is left of the old chain exits, except a view that is entering
    // under a new name: it stays without an event.
    COwnedArray<CString> exitNames;
    for (const CString* name : mHoverChain) {
        CObject* object = findNamed(*name);
        if (!object) continue;
        const int entering = enter.indexOf(object);
        if (entering >= 0)
            enter.remove(entering);
        else
            exitNames.addCopy(*name);
    }
    // The chain is replaced before any event runs, so handlers read the new chain.
    mHoverChain = std::move(newChain);

    // Every receiver is looked up by name again right before it is told, so
    // that a view destroyed by an earlier handler of this run gets nothing.
    COwnedArray<CString> enterNames;
    for (CObject* object : enter) enterNames.addCopy(object->getFullName());
    const COwnedArray<CString> chain(mHoverChain);
    const CString exitEvent("mouse-exit");
    const CString enterEvent("mouse-enter");
    const CString topExitEvent("mouse-top-exit");

    for (const CString* name : exitNames)
        if (CObject* object = findNamed(*name)) TRV_CHECK_CTX(object->runEvent(exitEvent), getFullName());
    for (const CString* name : enterNames)
        if (CObject* object = findNamed(*name)) TRV_CHECK_CTX(object->runEvent(enterEvent), getFullName());
    for (const CString* name : chain) {
        // Every member of the new chain except the top gets "mouse-top-exit" on each run.
        if (*name == topName) continue;
        if (CObject* object = findNamed(*name)) TRV_CHECK_CTX(object->runEvent(topExitEvent), getFullName());
    }
    if (topChanged) {
        if (CObject* object = findNamed(oldTopName))
            TRV_CHECK_CTX(object->runEvent(CString("mouse-exit-top")), getFullName());
        if (CObject* object = findNamed(topName))
            TRV_CHECK_CTX(object->runEvent(CString("mouse-enter-top")), getFullName());
    }
    return nullptr;
}

// ---- Cursor ----

void CWindowSharedData::setCursorVisible(bool show) {
    std::int32_t& counter = mHIDInfo.cursorHideCounter;
    // Example: hide, hide, show leaves a count of 1 with the cursor still hidden, and a second
    // show reaches 0 and shows it. A show at a count of 0 or less is logged and still decrements.
    if (!show) {
        ++counter;
    } else {
        if (counter <= 0) logFormat(getFullName(), "ERROR: Number of cursor hide/show calls mismatch");
        --counter;
    }
    CPlatformPointer* pointer = sharedPlatformPointer();
    // The hidden flag keeps the platform from being called again while the count stays above 0, or
    // stays at 0.
    if (counter > 0 && !mHIDInfo.cursorHidden) {
        if (pointer) pointer->setCursorHidden(true);
        mHIDInfo.cursorHidden = 1;
    } else if (counter == 0 && mHIDInfo.cursorHidden) {
        if (pointer) pointer->setCursorHidden(false);
        mHIDInfo.cursorHidden = 0;
    }
}

void CWindowSharedData::showCursorForced() {
    // Acts only while the count is above 0; it then shows the cursor directly and zeroes both the
    // count and the flag.
    if (mHIDInfo.cursorHideCounter <= 0) return;
    logFormat(getFullName(), "Cursor is hidden in showCursorForced()");
    if (CPlatformPointer* pointer = sharedPlatformPointer()) pointer->setCursorHidden(false);
    mHIDInfo.cursorHideCounter = 0;
    mHIDInfo.cursorHidden = 0;
}
