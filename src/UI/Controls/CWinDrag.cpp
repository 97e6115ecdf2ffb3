#include "UI/Controls/CWinDrag.h"

#include "Core/CError.h"
#include "UI/CHIDInfo.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

TRV_CLASS_INFO_BEGIN(CWinDrag)
TRV_CLASS_INFO_END

CWinDrag::~CWinDrag() = default;

CError* CWinDrag::init() {
    TRV_CHECK_CTX(CFrame::init(), getFullName());
    // Named by the root view's "window" and looked up from there.
    CView* root = getRootView();
    mWindow.init(root, CString::emptyString, CString::emptyString, nullptr, CString("window"));
    mWindow.isRequired = true;
    mWindowDraggable = root && root->isWindowDraggable() ? 1 : 0;
    return nullptr;
}

void CWinDrag::releaseLinks() {
    mWindow.reset();
    CFrame::releaseLinks();
}

CError* CWinDrag::runCommands(const char* eventName, CAttrMap* args, bool& gone) {
    if (CError* error = runCommandUntilGone(CString(eventName), args, gone))
        return gone ? TRV_FRAME(error) : TRV_FRAME_CTX(error, getFullName());
    return nullptr;
}

CError* CWinDrag::onMousePress(CAttrMap& args) {
    bool gone = false;
    if (CError* error = runCommands("mouse-press", &args, gone)) return error;
    if (gone || !mWindowDraggable) return nullptr;
    CObject* window = mWindow.resolve();
    const CHIDInfo* hid = getHIDInfo();
    if (!window || !hid) return nullptr;
    // The published position lags behind moves the window made itself:
    // it is brought up to date first.
    if (auto* renderer = dynamic_cast<CWindowRenderer*>(window))
        TRV_CHECK_CTX(renderer->updateActualPos(false), getFullName());
    mDragging = 1;
    mDragStartWindow[0] = window->getAttrDouble("actual-x");
    mDragStartWindow[1] = window->getAttrDouble("actual-y");
    mDragStartPointer[0] = hid->mouseX;
    mDragStartPointer[1] = hid->mouseY;
    // The moves of the drag come here until the release, wherever the
    // pointer is: over a child that covers the view (the title's caption)
    // or off the view, they would reach that view instead.
    if (CWindowSharedData* shared = getWindowSharedData()) shared->setInterceptingViewName(getFullName());
    return nullptr;
}

CError* CWinDrag::onMouseMove(CAttrMap& args) {
    if (!mDragging || !mWindowDraggable) return nullptr;
    bool gone = false;
    if (CError* error = runCommands("mouse-move", &args, gone)) return error;
    if (gone) return nullptr;
    CObject* window = mWindow.resolve();
    const CHIDInfo* hid = getHIDInfo();
    if (!window || !hid) return nullptr;
    const double dx = hid->mouseX - mDragStartPointer[0];
    const double dy = hid->mouseY - mDragStartPointer[1];
    // Put where the user wants it: the window no longer follows its opener.
    if (dx != 0.0 || dy != 0.0)
        if (auto* renderer = dynamic_cast<CWindowRenderer*>(window)) renderer->noteMovedByUser();
    // One move of the window: its handler runs once, with both set.
    TRV_CHECK_CTX(window->setAttrDouble(CString("x"), mDragStartWindow[0] + dx, false), getFullName());
    TRV_CHECK_CTX(window->setAttrDouble(CString("y"), mDragStartWindow[1] + dy, true), getFullName());
    return nullptr;
}

CError* CWinDrag::endDrag() {
    if (!mWindowDraggable) return nullptr;
    mDragging = 0;
    if (CObject* window = mWindow.resolve())
        TRV_CHECK_CTX(window->runEvent(CString("constrain-window")), getFullName());
    return nullptr;
}

CError* CWinDrag::onMouseRelease(CAttrMap& args) {
    bool gone = false;
    if (CError* error = runCommands("mouse-release", &args, gone)) return error;
    if (gone) return nullptr;
    return endDrag();
}

// The window renderer cancels a press whose release it gives to another
// view: the drag ends there as it would on the release, so that a later
// move never drags the window by itself.
CError* CWinDrag::onMouseCancel() {
    bool gone = false;
    if (CError* error = runCommands("mouse-cancel", nullptr, gone)) return error;
    if (gone) return nullptr;
    return endDrag();
}
