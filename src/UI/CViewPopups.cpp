// The window and popup events of a view, the popup bookkeeping behind them,
// the tree dump, and the small mouse, cursor and scroller operations of
// controls.

#include <cstdio>

#include "Core/CAttrMap.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/CStringArray.h"
#include "UI/CHIDInfo.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowCloser.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace {

// The popup whose owner is the top window's root view, whichever view
// opens it.
const char* const kSpectrumEditorTag = "ui:spectrum-editor";
// What a passed-on popup result carries besides "source": the view that
// passed it on first and how often it was passed on.
const char* const kResultOrigin = "popup-result-origin";
const char* const kResultHops = "popup-result-hops";

// Arguments as the handlers read them: a missing value or one that does
// not convert counts as false, 0, 0.0 or empty text.
bool popupBoolArg(const CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value && value->getBool();
}

std::int32_t intArg(const CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value ? value->getInt() : 0;
}

double popupRealArg(const CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value ? value->getReal() : 0.0;
}

CString textArg(const CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value ? value->getText() : CString();
}

void logPopupError(CError* error) {
    if (!error) return;
    CError::log(error);
    CError::destroy(error);
}

// The text as UTF-8 for a log line (valid while the buffer lives).
const char* popupLogText(const CString& text, CByteBuffer& buffer) {
    text.toUtf8(buffer);
    return reinterpret_cast<const char*>(buffer.data());
}

}  // namespace

// ---- Window events ----

CError* CView::onCloseWindow() {
    if (CWindowRenderer* window = getWindow())
        TRV_CHECK_CTX(window->runEvent(CString("close-window")), getFullName());
    return nullptr;
}

CError* CView::onMinimizeWindow() {
    if (CWindowRenderer* window = getWindow())
        TRV_CHECK_CTX(window->runEvent(CString("minimize-window")), getFullName());
    return nullptr;
}

CError* CView::onPreCloseWindow(CAttrMap& args) {
    TRV_CHECK_CTX(answerWindowCloser(args, true), getFullName());
    return nullptr;
}

CError* CView::answerWindowCloser(CAttrMap& args, bool consent) {
    const std::int32_t queueId = intArg(args, "queue-id");
    CWindowCloser* closer = nullptr;
    TRV_CHECK_CTX(findObjectChecked(&closer, textArg(args, "window-closer")), getFullName());
    CAttrMap answer;
    answer.getOrCreate("queue-id")->value.setInt(queueId);
    answer.getOrCreate("window")->value.setText(getFullName());
    TRV_CHECK_CTX(closer->runEvent(CString(consent ? "confirm-close-window" : "deny-close-window"), answer),
                  getFullName());
    return nullptr;
}

CError* CView::onDropFiles(CAttrMap&) { return nullptr; }

CError* CView::onPopupClosed() { return nullptr; }

// ---- Popups ----

void CView::forgetLocalPopup() {
    delete mLocalPopupName;
    mLocalPopupName = nullptr;
    mPopupOpen = 0;
}

CError* CView::onPopupCreated(CAttrMap& args) {
    const CString window = textArg(args, "window");
    if (popupBoolArg(args, "is-local-popup")) {
        if (window.isEmpty()) {
            delete mLocalPopupName;
            mLocalPopupName = nullptr;
        } else if (mLocalPopupName) {
            *mLocalPopupName = window;
        } else {
            mLocalPopupName = new CString(window);
        }
        mPopupOpen = 1;
        return nullptr;
    }
    if (!getWindow()) return nullptr;
    if (CView* top = getTopRootView()) top->mPopupWindows[textArg(args, "window-tag")] = window;
    return nullptr;
}

CError* CView::onPopupToggle(CAttrMap& args) {
    const CString tag = textArg(args, "popup-tag");
    const bool alwaysClose = popupBoolArg(args, "is-popup-toggle-always-close");
    const bool alwaysCreate = popupBoolArg(args, "is-popup-toggle-always-create");
    // The window this toggle closes; a new popup opens once it has gone.
    CString closedName;

    // A local popup closes; it is replaced only when asked to.
    if (mLocalPopupName) {
        CObject* popup = findObject(*mLocalPopupName);
        if (!popup) {
            forgetLocalPopup();
            if (alwaysClose) return nullptr;
        } else {
            closedName = popup->getFullName();
            TRV_CHECK_CTX(popup->runEvent(CString("close-window")), getFullName());
            if (!alwaysCreate || alwaysClose) {
                forgetLocalPopup();
                return nullptr;
            }
        }
    }

    // A global popup of the tag, remembered by the top window's root view.
    CWindowRenderer* window = getWindow();
    if (CView* top = window ? getTopRootView() : nullptr) {
        if (const CString* name = top->mPopupWindows.findValue(tag)) {
            if (auto* popup = dynamic_cast<CWindowRenderer*>(findObject(*name))) {
                closedName = popup->getFullName();
                TRV_CHECK_CTX(popup->runEvent(CString("close-window")), getFullName());
                if (!alwaysCreate) return nullptr;
                // Closing may have taken the window along.
                window = getWindow();
            }
        }
    }

    if (tag.isEmpty() || !window) return nullptr;
    const bool showErrors = popupBoolArg(args, "do-showerror");
    CAttrMap popupArgs(args);
    for (const char* name : {"do-showerror", "is-manual-coords", "is-same-width", "shift-x", "shift-y", "tag",
                             "width-modif"})
        popupArgs.erase(CString(name));
    popupArgs.getOrCreate("opener")->value.setText(getFullName());

    // Below the view, or where the arguments say, in root-view pixels.
    const double s = window->getLayoutScale();
    const double ratio = window->getPixelRatio();
    const CViewRect total = getArea() ? getArea()->totalRect() : CViewRect();
    double x = popupRealArg(args, "shift-x") * s;
    double y = popupRealArg(args, "shift-y") * s;
    if (popupBoolArg(args, "is-manual-coords")) {
        popupArgs.getOrCreate("is-manual-coords")->value.setInt(1);
    } else {
        x += total.x;
        y += total.y + total.height;
    }
    // The published origin is refreshed first: nothing else keeps it up to
    // date while the window moves.
    logPopupError(window->runEvent(CString("update-window-origin")));
    popupArgs.getOrCreate("window-x")->value.setReal(x / ratio + window->getAttrDouble("actual-x"));
    popupArgs.getOrCreate("window-y")->value.setReal(y / ratio + window->getAttrDouble("actual-y"));
    if (popupBoolArg(args, "is-same-width"))
        popupArgs.getOrCreate("popup-width")->value.setReal((popupRealArg(args, "width-modif") * s + total.width) / s);
    else
        popupArgs.getOrCreate("popup-width")->value.setText(CString("compact"));
    popupArgs.getOrCreate("window-tag")->value.setText(tag);

    CWindowSharedData* shared = getWindowSharedData();
    if (!shared) return nullptr;
    CString popupName("popup-");
    popupName.append(CString::fromInt64(shared->takePopupNumber()));
    CView* owner = this;
    if (tag.equals(kSpectrumEditorTag))
        if (CView* top = getTopRootView()) owner = top;
    TRV_CHECK_CTX(shared->openWindow(owner->getFullName(), tag, popupName, &popupArgs, closedName, showErrors),
                  getFullName());
    return nullptr;
}

CError* CView::onPopupResult(CAttrMap& args) {
    // A result passed round a cycle of "popup-result-target" comes back to
    // the view that passed it on first (or to a view that targets itself);
    // a chain that grows too long is taken for a cycle too.
    const CString self = getFullName();
    if (textArg(args, "source") == self || textArg(args, kResultOrigin) == self ||
        intArg(args, kResultHops) >= kMaxPopupResultHops) {
        logFormat(self, "Infinite loop caused by popup-result-target");
        return nullptr;
    }
    // A command may take the view along (closing its popup, say).
    bool gone = false;
    if (CError* error = runCommandUntilGone(CString("popup-result"), &args, gone))
        return gone ? TRV_FRAME(error) : TRV_FRAME_CTX(error, self);
    if (gone) return nullptr;

    CObject* target = nullptr;
    const CString& targetPath = getAttrStr("popup-result-target");
    if (!targetPath.isEmpty()) target = findObject(targetPath);
    if (target) {
        CAttrMap forwarded(args);
        forwarded.getOrCreate("source")->value.setText(self);
        if (textArg(args, kResultOrigin).isEmpty()) forwarded.getOrCreate(kResultOrigin)->value.setText(self);
        forwarded.getOrCreate(kResultHops)->value.setInt(intArg(args, kResultHops) + 1);
        TRV_CHECK_CTX(target->runEvent(CString("popup-result"), forwarded), self);
    }
    if (CWindowRenderer* window = getWindow()) TRV_CHECK_CTX(window->runEvent(CString("popup-close")), self);
    return nullptr;
}

// ---- Tree dump ----

CError* CView::dumpTree(CObject* object, std::int32_t level, const CStringArray* extraLines) {
    if (!object) object = this;
    CByteBuffer a, b;
    if (level == 0) logFormat(object->getFullName(), "<%s>", popupLogText(object->getTag(), a));
    CString indent;
    for (std::int32_t i = 0; i < 4 * (level + 1); ++i) indent.appendChar(' ');
    const char* pad = popupLogText(indent, b);
    if (extraLines)
        for (const CString* line : *extraLines) logFormat(CString::emptyString, "%s%s", pad, popupLogText(*line, a));
    if (auto* view = dynamic_cast<CView*>(object))
        if (const CViewArea* area = view->getArea()) area->dump(indent);
    for (const auto& node : object->attributes()) {
        CByteBuffer value;
        logFormat(CString::emptyString, "%s%s=\"%s\"", pad, popupLogText(node.key, a),
                  popupLogText(node.value.getText(), value));
    }
    for (CObject* child : object->getChildren()) {
        logFormat(CString::emptyString, "%s<%s>    ", pad, popupLogText(child->getTag(), a));
        if (auto* childView = dynamic_cast<CView*>(child))
            TRV_CHECK_CTX(childView->dumpTree(nullptr, level + 1, nullptr), getFullName());
        else
            TRV_CHECK_CTX(dumpTree(child, level + 1, nullptr), getFullName());
        logFormat(CString::emptyString, "%s</%s>    ", pad, popupLogText(child->getTag(), a));
    }
    if (level == 0) logFormat(CString::emptyString, "</%s>", popupLogText(object->getTag(), a));
    return nullptr;
}

// ---- Mouse and cursor ----

bool CView::getMousePos(double& x, double& y, bool relativeToClip, bool checkInside) {
    CWindowRenderer* window = getWindow();
    const CHIDInfo* hid = getHIDInfo();
    if (!window || !window->isOpen() || !hid) {
        x = y = -1.0;
        return false;
    }
    double actualX = 0.0, actualY = 0.0;
    window->getActualPos(actualX, actualY);
    const double ratio = window->getPixelRatio();
    x = ratio * (hid->mouseX - actualX);
    y = ratio * (hid->mouseY - actualY);
    if (!checkInside) return window->isMouseInside();
    const CViewRect rect = getArea() ? (relativeToClip ? getArea()->clipRect() : getArea()->totalRect()) : CViewRect();
    x -= rect.x;
    y -= rect.y;
    return -0.01 < x && x < rect.width + 0.01 && -0.01 < y && y < rect.height + 0.01;
}

void CView::moveMouseCursorToRootPos(double x, double y) {
    CWindowRenderer* window = getWindow();
    if (!window) return;
    logPopupError(window->runEvent(CString("update-window-origin")));
    const double ratio = window->getPixelRatio();
    CAttrMap args;
    args.getOrCreate("x")->value.setReal(x / ratio + window->getAttrDouble("actual-x"));
    args.getOrCreate("y")->value.setReal(y / ratio + window->getAttrDouble("actual-y"));
    logPopupError(window->runEvent(CString("move-mouse-cursor"), args));
}

void CView::moveMouseCursorToLocalPos(double x, double y) {
    const CViewRect total = getArea() ? getArea()->totalRect() : CViewRect();
    moveMouseCursorToRootPos(x + total.x, y + total.y);
}

void CView::setCursorVisible(bool show) {
    if (CWindowSharedData* shared = getWindowSharedData()) shared->setCursorVisible(show);
}

// ---- Scrollers ----

CView* CView::getVScrollerBar() {
    return isScrollable() ? dynamic_cast<CView*>(findObject(CString(".scroller-v.bar"))) : nullptr;
}

CError* CView::forwardMouseWheel(CAttrMap& args) {
    if (CView* bar = getVScrollerBar()) TRV_CHECK_CTX(bar->runEvent(CString("mouse-wheel"), args), getFullName());
    return nullptr;
}

CError* CView::requestScrollerUpdate() {
    TRV_CHECK_CTX(fireEvent(CString("update-scroller"), false), getFullName());
    return nullptr;
}
