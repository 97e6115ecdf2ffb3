// Mouse input of the window renderer: which view receives each press,
// release, move, wheel turn and drop of files, under which event name and in
// which coordinates; the press, capture and popup rules; hover and hint; the
// programmatic cursor moves and the auto-click of text views.
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "UI/CHIDInfo.h"
#include "UI/CTextView.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace {

constexpr std::int32_t kButtonL = 'L';
constexpr std::int32_t kButtonR = 'R';
constexpr std::int32_t kNoButton = CWindowSharedData::kNoPressedButton;

// Screen points from an edge within which the wrap-around moves the pointer,
// and how far it moves it back inside from the opposite side.
constexpr double kWrapMargin = 70.0;
constexpr double kWrapJump = 140.0;

// No real list of dropped files is longer; a larger count is not believed.
constexpr std::int32_t kMaxDroppedFiles = 4096;

bool rendererMouseFlagArg(CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value && value->getBool();
}

// The integer of an argument; false when it is missing or no integer.
bool rendererMouseIntArg(CAttrMap& args, const char* name, std::int32_t& out) {
    const CAttrValue* value = args.findAttr(name);
    bool ok = false;
    out = value ? value->getInt(&ok) : 0;
    if (!ok) out = 0;
    return ok;
}

double rendererMouseRealArg(CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value ? value->getReal() : 0.0;
}

void putInt(CAttrMap& args, const char* name, std::int32_t value) { args.getOrCreate(name)->value.setInt(value); }
void putReal(CAttrMap& args, const char* name, double value) { args.getOrCreate(name)->value.setReal(value); }

// A flag of the event passed on as 0 or 1.
void copyFlag(CAttrMap& to, CAttrMap& from, const char* name) {
    putInt(to, name, rendererMouseFlagArg(from, name) ? 1 : 0);
}

void copyModifiers(CAttrMap& to, CAttrMap& from) {
    copyFlag(to, from, "is-alt");
    copyFlag(to, from, "is-ctrl");
    copyFlag(to, from, "is-shift");
}

CObject* objectNamed(CObject* from, const CString& name) { return name.isEmpty() ? nullptr : from->findObject(name); }
CView* viewNamed(CObject* from, const CString& name) { return dynamic_cast<CView*>(objectNamed(from, name)); }

CView* firstNotClickThrough(CView* view) {
    while (view && view->isClickThrough()) view = view->getParentView();
    return view;
}

CView* firstNotDecorative(CView* view) {
    while (view && view->isDecorative()) view = view->getParentView();
    return view;
}

// The "window" text of the view's root view (empty without one).
const CString& windowTextOf(CView* view) {
    CView* root = view->getRootView();
    return root ? root->getAttrStr("window") : CString::emptyString;
}

// "x" and "y" in the view's own coordinates: window pixels relative to its
// total rectangle, from the pointer and the window's actual position. With
// publish the position is refreshed and published first; either refresh
// only logs its error.
void putLocalPoint(CAttrMap& args, CView* view, CWindowRenderer* window, const CHIDInfo& hid, bool publish) {
    double actualX = 0.0, actualY = 0.0;
    if (publish) {
        CError::logAndDestroy(window->updateActualPos(false));
        actualX = window->getActualX();
        actualY = window->getActualY();
    } else {
        window->getActualPos(actualX, actualY);
    }
    const double ratio = window->getPixelRatio();
    const CViewArea* area = view->getArea();
    const double left = area ? area->totalRect().x : 0.0;
    const double top = area ? area->totalRect().y : 0.0;
    putReal(args, "x", (hid.mouseX - actualX) * ratio - left);
    putReal(args, "y", (hid.mouseY - actualY) * ratio - top);
}

}  // namespace

CWindowRenderer::ViewTest CWindowRenderer::sTextViewTest = nullptr;

bool CWindowRenderer::isTextView(const CView* view) {
    if (!view) return false;
    return dynamic_cast<const CTextView*>(view) != nullptr || (sTextViewTest && sTextViewTest(view));
}

// ---- Buttons ----

CError* CWindowRenderer::onMouseXButton(CAttrMap& args) {
    TRV_CHECK_CTX(onMouseButton(args), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onMouseButton(CAttrMap& args) {
    CWindowSharedData* shared = mSharedData.resolve();
    if (!shared) return nullptr;
    CHIDInfo& hid = shared->getHIDInfo();
    hid.setFromEventParams(args, false);
    std::int32_t button = 0;
    rendererMouseIntArg(args, "button", button);
    const bool isPress = rendererMouseFlagArg(args, "is-button-down");

    // One button at a time: a press while another is held and a release of
    // any but the held one are ignored; a press of the held button (its
    // release was missed) starts again.
    if (isPress) {
        shared->setRightClickSimulated(rendererMouseFlagArg(args, "is-right-click-simulated"));
        TRV_CHECK_CTX(updateActualPos(true), getFullName());
        if (shared->getPressedButton() == button) shared->setPressedButton(kNoButton);
        if (shared->getPressedButton() != kNoButton) return nullptr;
        shared->setPressedButton(button);
    } else {
        // The release of a left press that arrived as a right press.
        if (button == kButtonL && shared->isRightClickSimulated()) button = kButtonR;
        TRV_CHECK_CTX(updateActualPos(true), getFullName());
        if (shared->getPressedButton() != button) {
            if (shared->getPressedButton() == kNoButton) shared->setInterceptingViewName(CString());
            return nullptr;
        }
        shared->setPressedButton(kNoButton);
    }

    CView* hit = shared->findViewUnderMouse(this, 0, true);
    CView* intercepting = viewNamed(this, shared->getInterceptingViewName());
    CView* pressed = viewNamed(this, shared->getPressedViewName());
    CObject* opener = objectNamed(this, shared->getPopupOpenerName());
    const bool popupOpen = shared->getActivePopupWindow() != nullptr;
    CView* popupRoot = shared->getActivePopupRootView();

    CView* target = nullptr;
    if (intercepting) {
        // The capturing view takes everything, or only what is not over one
        // of its own children.
        if (!intercepting->isInterceptingAllowChilds())
            target = intercepting;
        else if (hit)
            target = isSelfOrInside(hit, intercepting) ? hit : intercepting;
        if (!isPress) shared->setInterceptingViewName(CString());
    } else {
        if (isPress && rendererMouseFlagArg(args, "is-double-click")) {
            if (CView* under = shared->findViewUnderMouse(this, 0, false)) {
                const CString& path = under->getAttrStr("is-screenshot-on-double-click");
                if (!path.isEmpty())
                    if (CObject* taker = under->findObject(path))
                        TRV_CHECK_CTX(taker->runEvent(CString("take-screenshot")), getFullName());
            }
        }
        target = firstNotClickThrough(hit);
        if (!target && isPress && popupOpen && popupRoot) TRV_CHECK_CTX(closePopupsOutside(nullptr), getFullName());
    }

    if (!isPress) {
        // The pressed view learns that its press ends elsewhere, unless it
        // opened the popup in which the release lands.
        if (pressed && pressed != target) {
            const bool intoItsPopup = opener && pressed == opener && target && isSelfOrInside(target, popupRoot);
            if (!intoItsPopup && !pressed->isDisabledInChain())
                TRV_CHECK_CTX(pressed->runEvent(CString(button == kButtonL ? "mouse-cancel" : "mouse-cancel-r")),
                              getFullName());
        }
        if (pressed) shared->setPressedViewName(CString());
        // Releasing over the opener of a drop-down leaves the popup open.
        if (popupOpen && opener && target == opener && !opener->getAttrBool("is-drop-down-behavior-disabled"))
            return nullptr;
    }
    if (!target) return nullptr;

    // A release over a child of the pressed view in the same window belongs
    // to the pressed view.
    if (!isPress && !popupOpen && pressed && pressed != target && target->isDescendantOf(pressed->getFullName()) &&
        windowTextOf(target) == windowTextOf(pressed))
        target = pressed;

    // A press outside the open popup closes it and goes on to its view.
    if (isPress && popupOpen && opener && !isSelfOrInside(target, popupRoot) && popupRoot)
        TRV_CHECK_CTX(closePopupsOutside(target), getFullName());

    const bool deliver = target == pressed || isPress ||
                         (popupOpen && opener && pressed && isSelfOrInside(pressed, opener) &&
                          isSelfOrInside(target, popupRoot));
    if (!deliver) return nullptr;

    CWindowRenderer* window = target->getWindow();
    if (!window || window->isBlocked()) return nullptr;

    CAttrMap out;
    putLocalPoint(out, target, window, hid, false);
    copyModifiers(out, args);
    const char* name = nullptr;
    if (isPress) {
        shared->setPressedViewName(target->getFullName());
        if (button == kButtonL || (button == kButtonR && !isTextView(target))) {
            if (!mIsHelperWindow) TRV_CHECK_CTX(shared->setKeyFocusView(target, false), getFullName());
            shared->setPressWindow(this);
        }
        if (target->isIntercepting()) shared->setInterceptingViewName(target->getFullName());
        copyFlag(out, args, "is-double-click");
        name = button == kButtonL ? "mouse-press" : "mouse-press-r";
    } else {
        name = button == kButtonL ? "mouse-release" : "mouse-release-r";
    }
    std::int32_t xbutton = 0;
    if (rendererMouseIntArg(args, "xbutton", xbutton) && xbutton > 0) {
        putInt(out, "xbutton", xbutton);
        copyFlag(out, args, "is-xbutton1");
        copyFlag(out, args, "is-xbutton2");
        name = isPress ? "mouse-xbutton-press" : "mouse-xbutton-release";
    }

    // A disabled view still moved the key focus above, but hears nothing.
    if (target->isDisabledInChain()) return nullptr;
    const CString targetName = target->getFullName();
    TRV_CHECK_CTX(target->runEvent(CString(name), out), getFullName());
    // The handler may have taken the view away.
    target = viewNamed(this, targetName);
    if (!target) return nullptr;
    TRV_CHECK_CTX(target->updateLayout(), getFullName());

    CView* under = shared->findViewUnderMouse(this, 0, false);
    if (under != target) TRV_CHECK_CTX(shared->setMouseTopView(under), getFullName());
    CView* hintView = shared->findViewUnderMouse(this, 1, false);
    if (hintView != target) {
        TRV_CHECK_CTX(shared->setHintSource(hintView, nullptr), getFullName());
        if (CWindowRenderer* targetWindow = target->getWindow()) targetWindow->mMouseInside = false;
    }
    return nullptr;
}

// ---- Moves, wheel and exit ----

CError* CWindowRenderer::onMouseWheel(CAttrMap& args) {
    TRV_CHECK_CTX(onMouseMove(args), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onMouseMove(CAttrMap& args) {
    CWindowSharedData* shared = mSharedData.resolve();
    if (!shared) return nullptr;
    CHIDInfo& hid = shared->getHIDInfo();
    hid.setFromEventParams(args, false);
    TRV_CHECK_CTX(updateActualPos(true), getFullName());

    CView* intercepting = viewNamed(this, shared->getInterceptingViewName());
    CView* hit = shared->findViewUnderMouse(this, 0, false);
    CView* hintView = shared->findViewUnderMouse(this, 1, false);
    // The window has seen the mouse once a move found it over one of its
    // views; the move that opening the window makes from wherever the
    // pointer rests does not count unless the pointer rests over it.
    if (hit && hit->getWindow() == this) mMouseSeen = true;
    CView* also = nullptr;  // the view under a capture that hovers others
    CView* target = nullptr;
    if (intercepting) {
        if (intercepting->isInterceptingHoverOther() && hit) also = firstNotDecorative(hit);
        if (intercepting->isInterceptingAllowChilds()) {
            if (!hit) {
                TRV_CHECK_CTX(onMouseExit(), getFullName());
                return nullptr;
            }
            if (isSelfOrInside(hit, intercepting)) target = hit;
        }
        if (!target) {
            target = intercepting;
            // A hidden cursor (a drag in progress) keeps the capture's hint.
            if (hid.cursorHidden) hintView = intercepting;
        }
    } else {
        if (!hit) {
            TRV_CHECK_CTX(onMouseExit(), getFullName());
            return nullptr;
        }
        target = hit;
    }
    target = firstNotDecorative(target);
    if (!target) return nullptr;
    CWindowRenderer* window = target->getWindow();
    if (window && window->isBlocked()) return nullptr;

    // Over a window below an open popup, the hover follows the pointer.
    CObject* opener = objectNamed(this, shared->getPopupOpenerName());
    CWindowRenderer* popup = shared->getActivePopupWindow();
    if (popup && popup != window && !isSelfOrInside(target, opener)) {
        TRV_CHECK_CTX(shared->setMouseTopView(also ? also : target), getFullName());
        TRV_CHECK_CTX(shared->setHintSource(hintView, nullptr), getFullName());
    }
    if (!window) return nullptr;
    window->mMouseInside = true;

    std::int32_t delta = 0;
    const bool wheel = rendererMouseIntArg(args, "delta", delta) && delta != 0;
    // The wheel, like a press, passes through click-through views (a
    // button's caption) to the view under them.
    CView* receiver = wheel ? firstNotClickThrough(target) : target;
    if (receiver && !receiver->isDisabledInChain()) {
        CAttrMap out;
        putLocalPoint(out, receiver, window, hid, true);
        putInt(out, "button", shared->getPressedButton());
        copyFlag(out, args, "is-button-l");
        copyFlag(out, args, "is-button-r");
        copyModifiers(out, args);
        if (wheel) {
            putInt(out, "delta", delta < 0 ? -1 : 1);
            TRV_CHECK_CTX(receiver->runEvent(CString("mouse-wheel"), out), getFullName());
        } else {
            TRV_CHECK_CTX(target->runEvent(CString("mouse-move"), out), getFullName());
            if (also && also != target) TRV_CHECK_CTX(also->runEvent(CString("mouse-move"), out), getFullName());
        }
    }
    if (!intercepting) TRV_CHECK_CTX(shared->setMouseTopView(target), getFullName());
    TRV_CHECK_CTX(shared->setHintSource(hintView, nullptr), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onMouseExit() {
    CWindowSharedData* shared = mSharedData.resolve();
    if (!shared || !mMouseInside || isBlocked()) return nullptr;
    // A capturing view keeps the mouse wherever it goes.
    if (viewNamed(this, shared->getInterceptingViewName())) return nullptr;
    mMouseInside = false;
    TRV_CHECK_CTX(shared->setMouseTopView(nullptr), getFullName());
    TRV_CHECK_CTX(shared->setHintSource(nullptr, this), getFullName());
    return nullptr;
}

bool CWindowRenderer::sendMouseWheel(bool negative) {
    CWindowSharedData* shared = mSharedData.resolve();
    if (!shared) return true;
    CHIDInfo& hid = shared->getHIDInfo();
    hid.updateFromSystem(false, false);
    CAttrMap args;
    putInt(args, "delta", negative ? -1 : 1);
    putReal(args, "x", hid.mouseX);
    putReal(args, "y", hid.mouseY);
    putInt(args, "is-button-l", hid.isButtonL ? 1 : 0);
    putInt(args, "is-button-r", hid.isButtonR ? 1 : 0);
    putInt(args, "is-alt", hid.isAlt ? 1 : 0);
    putInt(args, "is-ctrl", hid.isCtrl ? 1 : 0);
    putInt(args, "is-shift", hid.isShift ? 1 : 0);
    CError::logAndDestroy(runEvent(CString("mouse-wheel"), args));
    return true;
}

// ---- Programmatic cursor moves ----

CError* CWindowRenderer::onMoveMouseCursor(CAttrMap& args) {
    CWindowSharedData* shared = mSharedData.resolve();
    if (!shared) return nullptr;
    // The drags measuring from the last position hear of the move before
    // the pointer jumps.
    shared->getHIDInfo().moveCursorTo(rendererMouseRealArg(args, "x"), rendererMouseRealArg(args, "y"),
                                      1.0 / getPointsPerScreenPoint());
    return nullptr;
}

bool CWindowRenderer::wrapAroundPoint(const CPlatformRect& visible, double& x, double& y) {
    bool horizontal = false;
    double newX = x;
    if (x > visible.x + visible.width - kWrapMargin) {
        newX = x + kWrapJump - visible.width;
        horizontal = true;
    }
    if (newX < visible.x + kWrapMargin) {
        newX = newX + visible.width - kWrapJump;
        horizontal = true;
    }
    double newY = y;
    if (y > visible.y + visible.height - kWrapMargin) {
        newY = y + kWrapJump - visible.height;
        if (newY < visible.y + kWrapMargin) newY = newY + visible.height - kWrapJump;
    } else if (y < visible.y + kWrapMargin) {
        newY = y + visible.height - kWrapJump;
    } else if (!horizontal) {
        return false;
    }
    x = newX;
    y = newY;
    return true;
}

CError* CWindowRenderer::onWrapAroundMouseCursor() {
    CWindowSharedData* shared = mSharedData.resolve();
    if (!shared) return nullptr;
    const CHIDInfo& hid = shared->getHIDInfo();
    CPlatformRect visible;
    if (!getScreenVisibleRect(hid.mouseX, hid.mouseY, visible, false)) return nullptr;
    double x = hid.mouseX, y = hid.mouseY;
    if (!wrapAroundPoint(visible, x, y)) return nullptr;
    CAttrMap args;
    putReal(args, "x", x);
    putReal(args, "y", y);
    putInt(args, "is-skip-update", 1);
    putInt(args, "is-wrap-around", 1);
    TRV_CHECK_CTX(runEvent(CString("move-mouse-cursor"), args), getFullName());
    return nullptr;
}

// ---- Auto-click ----

CError* CWindowRenderer::onAutoClickTimer() {
    CWindowSharedData* shared = mSharedData.resolve();
    if (!shared) return nullptr;
    const double now = shared->getFrameTime();
    const double timeout = mRootView ? mRootView->getAttrDouble("auto-click-timeout") : 0.0;
    if (mAutoClickDeadline < 1.0) {
        mAutoClickDeadline = now + timeout;
        return nullptr;
    }
    if (now < mAutoClickDeadline) return nullptr;
    mAutoClickDeadline = now + timeout;

    CView* view = firstNotClickThrough(shared->findViewUnderMouse(this, 0, false));
    if (!view || !isTextView(view) || view->isDisabledInChain() || view->getWindow() != this || isBlocked())
        return nullptr;
    CAttrMap args;
    putLocalPoint(args, view, this, shared->getHIDInfo(), false);
    TRV_CHECK_CTX(view->runEvent(CString("auto-click"), args), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onResetAutoClick() {
    CWindowSharedData* shared = mSharedData.resolve();
    const double now = shared ? shared->getFrameTime() : 0.0;
    mAutoClickDeadline = now + (mRootView ? mRootView->getAttrDouble("auto-click-timeout") : 0.0);
    return nullptr;
}

// ---- Dropped files ----

CError* CWindowRenderer::onDropFiles(CAttrMap& args) {
    CWindowSharedData* shared = mSharedData.resolve();
    if (!shared) return nullptr;
    shared->getHIDInfo().setFromEventParams(args, true);
    TRV_CHECK_CTX(updateActualPos(true), getFullName());

    // The paths come from outside: only a consistent list goes on, the
    // non-empty texts among "0" .. "count-1" renumbered from "0", with their
    // number in "count". The view that takes them checks each file before
    // it reads it.
    std::int32_t count = 0;
    if (!rendererMouseIntArg(args, "count", count) || count <= 0) return nullptr;
    if (count > kMaxDroppedFiles) count = kMaxDroppedFiles;
    CAttrMap files;
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const CAttrValue* value = args.findAttr(CString::fromInt(i));
        bool ok = false;
        const CString& path = value ? value->getText(&ok) : CString::emptyString;
        if (!ok || path.isEmpty()) continue;
        files.getOrCreate(CString::fromInt(kept++))->value.setText(path);
    }
    if (kept == 0) return nullptr;
    putInt(files, "count", kept);
    putReal(files, "x", rendererMouseRealArg(args, "x"));
    putReal(files, "y", rendererMouseRealArg(args, "y"));

    CView* view = shared->findViewUnderMouse(this, 0, false);
    while (view && !view->getAttrBool("is-drop-files-enabled")) view = view->getParentView();
    if (!view) return nullptr;
    TRV_CHECK_CTX(view->runEvent(CString("drop-files"), files), getFullName());
    return nullptr;
}
