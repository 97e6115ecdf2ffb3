// Closing a window, activation and the active popup: a close asked for by
// name goes through the shared data's negotiation and comes back as
// "perform-close-window"; a popup closes when it stays deactivated until
// its deactivate timer ticks, when its opener's window moves or leaves the
// screen, or when asked to as the active popup; the popup it was opened
// from becomes the active popup again.

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Platform/UI/CNativeSurface.h"
#include "UI/CView.h"
#include "UI/CViewAreaSolver.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace {

const char* const kPopupDeactivated = "popup-deactivated";

}  // namespace

CError* CWindowRenderer::onCloseWindow() {
    CWindowSharedData* shared = mSharedData.resolve();
    if (!shared) return nullptr;
    TRV_CHECK_CTX(shared->closeWindow(this), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onPerformCloseWindow() {
    // Read by those that must leave a closing window alone.
    mClosePending = true;
    if (mOpen && mSurface && !mSurface->isEmbedded()) mSurface->hide();

    CWindowSharedData* shared = mSharedData.resolve();
    if (shared && shared->isPumpingEvents()) {
        // Not beneath the handler that is dispatching: the close comes back
        // through the event loop.
        CAttrMap args;
        postBridgedEvent(getFullName(), CString("perform-close-window"), args);
        return nullptr;
    }

    if (mIsPopupWindow && shared) {
        const CString openerName = shared->getPopupOpenerNameOf(this);
        if (CObject* opener = openerName.isEmpty() ? nullptr : findObject(openerName)) {
            if (CError* error = opener->runEvent(CString("popup-closed"))) {
                // The close stops here; the window stays.
                mClosePending = false;
                return TRV_FRAME_CTX(error, getFullName());
            }
        }
        shared->onPopupClosed(this);
    }

    closeNativeWindow(true);
    if (mRootView) mRootView->releaseBridged();
    return nullptr;
}

CError* CWindowRenderer::onCloseApp() {
    CWindowSharedData* shared = mSharedData.resolve();
    CWindowRenderer* main = shared ? shared->getMainWindow() : nullptr;
    // An editor in a host's window never closes the application.
    if (!main || main->isEmbedded() || !main->getRootView()) return nullptr;
    TRV_CHECK_CTX(main->getRootView()->runEvent(CString("close-window")), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onActivateWindow() {
    CWindowSharedData* shared = mSharedData.resolve();
    CWindowRenderer* popup = shared ? shared->getActivePopupWindow() : nullptr;
    CView* popupRoot = popup ? popup->getRootView() : nullptr;
    if (!popupRoot || !mRootView || !mRootView->isSelfOrDescendantOf(popupRoot->getFullName())) return nullptr;
    TRV_CHECK_CTX(popup->setAttrInt(CString(kPopupDeactivated), 0, true), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onDeactivateWindow() {
    CWindowSharedData* shared = mSharedData.resolve();
    if (!shared || shared->getActivePopupWindow() != this) return nullptr;
    TRV_CHECK_CTX(setAttrInt(CString(kPopupDeactivated), 1, true), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onDeactivateTimer() {
    if (getAttrBool(kPopupDeactivated)) TRV_CHECK_CTX(runEvent(CString("close-window")), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onPopupChanged(CAttrMap& args) {
    CWindowSharedData* shared = mSharedData.resolve();
    if (!shared) return nullptr;
    const CAttrValue* openerArg = args.findAttr("opener");
    const CAttrValue* popupArg = args.findAttr("popup");
    const CString openerPath = openerArg ? openerArg->getText() : CString();
    const CString popupPath = popupArg ? popupArg->getText() : CString();
    CObject* opener = openerPath.isEmpty() ? nullptr : findObject(openerPath);
    CWindowRenderer* window = nullptr;
    if (!popupPath.isEmpty())
        if (CObject* popup = findObject(popupPath))
            window = dynamic_cast<CWindowRenderer*>(popup->findObject(popup->getAttrStr("window")));
    shared->setActivePopup(opener, window);
    return nullptr;
}

CError* CWindowRenderer::onPopupClose() {
    CWindowSharedData* shared = mSharedData.resolve();
    if (CWindowRenderer* popup = shared ? shared->getActivePopupWindow() : nullptr)
        TRV_CHECK_CTX(popup->runEvent(CString("close-window")), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onPopupPositionTimer() {
    // The view whose window this one follows: a popup's recorded opener, or
    // the view that holds a helper window's root view.
    CObject* openerObject = nullptr;
    if (mIsPopupWindow) {
        CWindowSharedData* shared = mSharedData.resolve();
        const CString openerName = shared ? shared->getPopupOpenerNameOf(this) : CString();
        if (!openerName.isEmpty()) openerObject = findObject(openerName);
    } else if (mIsHelperWindow && mRootView && mRootView->getRootView()) {
        openerObject = mRootView->getRootView()->getParent();
    }
    auto* openerView = dynamic_cast<CView*>(openerObject);
    CWindowRenderer* window = openerView ? openerView->getWindow() : nullptr;
    bool closed = false;
    TRV_CHECK_CTX(closeIfOwnerOffScreen(closed), getFullName());
    if (closed) return nullptr;
    if (!window || !window->isOpen() || !window->mSurface) return nullptr;

    // Where the top-level window that shows the opener stands.
    CNativeSurface* surface = window->mSurface;
    const CPlatformRect frame = surface->isEmbedded() ? surface->getOpenerTopLevelFrame() : surface->getFrame();
    if (mOpenerX == 0.0 && mOpenerY == 0.0) {
        mOpenerX = frame.x;
        mOpenerY = frame.y;
    }
    if (!CViewAreaSolver::differs(mOpenerX, frame.x) && !CViewAreaSolver::differs(mOpenerY, frame.y))
        return nullptr;

    // It moved. The stored position stays, so a helper window tells its
    // opener's window at every tick until it is closed.
    if (mIsHelperWindow)
        TRV_CHECK_CTX(window->runEvent(CString("focus-lost")), getFullName());
    else
        TRV_CHECK_CTX(runEvent(CString("close-window")), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onMinimizeWindow() {
    if (mSurface && !mSurface->isEmbedded()) mSurface->iconify();
    return nullptr;
}
