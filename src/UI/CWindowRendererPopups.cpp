// Popups and own windows of the window renderer beyond their opening: a
// list opened from a popup is a popup on screen too, whatever flag its
// request carries; presses outside close the popups they fall outside of;
// a popup closes when the window that shows its opener leaves the screen,
// and stays on the screen of that window; own windows that are no popups
// carry a title and stay with the window of their opener.

#include <cmath>
#include <cstring>
#include <string>

#include "Core/CAttrMap.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Platform/UI/CNativeSurface.h"
#include "UI/CView.h"
#include "UI/CViewAreaSolver.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace {

// What a window is for, from the template that made it ("ui:win-message"
// gives "Message"); empty when it says nothing.
CString purposeOfTag(const CString& tag) {
    CByteBuffer bytes;
    tag.toUtf8(bytes);
    std::string words(reinterpret_cast<const char*>(bytes.data()));
    const std::size_t colon = words.rfind(':');
    if (colon != std::string::npos) words.erase(0, colon + 1);
    for (const char* prefix : {"win-", "window-"})
        if (words.rfind(prefix, 0) == 0 && words.size() > std::strlen(prefix)) words.erase(0, std::strlen(prefix));
    for (char& c : words)
        if (c == '-') c = ' ';
    if (!words.empty() && words[0] >= 'a' && words[0] <= 'z') words[0] = char(words[0] - 'a' + 'A');
    return CString::fromUtf8(words.c_str());
}

}  // namespace

bool CWindowRenderer::isNestedPopup() {
    // A local window of a view in a popup (a sub-list beside a list's row):
    // it belongs to that popup and goes with it.
    if (mIsPopupWindow || mIsHelperWindow || mIsMainWindow || !mRootView) return false;
    if (!mRootView->getAttrBool("is-local-popup") || mRootView->getAttrBool("is-modal-window")) return false;
    CWindowRenderer* opener = getOpenerWindow();
    CNativeSurface* surface = opener && opener != this ? opener->mSurface : nullptr;
    return surface && surface->getParams().isPopup && !surface->getParams().isHelper;
}

bool CWindowRenderer::isPopupOnScreen() const {
    return mSurface && !mEmbedded && mSurface->getParams().isPopup && !mSurface->getParams().isHelper;
}

CString CWindowRenderer::getWindowTitle() {
    if (!mRootView) return CString();
    for (const char* name : {"title", "message-title"}) {
        const CString& title = mRootView->getAttrStr(name);
        if (title.length() > 0) return title;
    }
    // The product's name and what the window is for.
    CObject* project = findObject(CString("shared::project"));
    CString title = project ? project->getAttrStr("app-name") : CString();
    const CString purpose = mIsMainWindow ? CString() : purposeOfTag(mRootView->getAttrStr("window-tag"));
    if (title.length() > 0 && purpose.length() > 0) title.append(CString(" - "));
    title.append(purpose);
    return title;
}

void CWindowRenderer::describeOwnWindow(CNativeSurface::Params& params) {
    if (params.isPopup) return;
    params.title = getWindowTitle();
    // A window dragged by a title bar of its own needs no second one.
    params.hasOwnTitleBar = !mIsMainWindow && mRootView && mRootView->getAttrBool("is-window-draggable");
    // A window of the editor stays in front of the window that shows its
    // opener (the host's window for an editor in a host).
    if (mIsMainWindow || params.opener) return;
    CWindowRenderer* opener = getOpenerWindow();
    if (opener && opener != this && opener->mSurface) params.opener = opener->mSurface;
}

CError* CWindowRenderer::keepPopupOnOwnerScreen() {
    CWindowRenderer* owner = getOpenerWindow();
    if (!owner || owner == this || !owner->mSurface) return nullptr;
    CPlatformRect screen, ownerContent, ownScreen, content;
    if (!owner->getScreenAndContentRects(screen, ownerContent) || !getScreenAndContentRects(ownScreen, content))
        return nullptr;
    if (screen.width < 1.0 || screen.height < 1.0) return nullptr;
    // Wholly inside; one larger than the screen keeps its left or top edge
    // on it.
    const double x = std::fmax(std::fmin(screen.right() - content.width, content.x), screen.x);
    const double y = std::fmax(std::fmin(screen.bottom() - content.height, content.y), screen.y);
    if (!CViewAreaSolver::differs(x, content.x) && !CViewAreaSolver::differs(y, content.y)) return nullptr;
    TRV_CHECK_CTX(setAttrDouble("x", x, false), getFullName());
    TRV_CHECK_CTX(setAttrDouble("y", y, true), getFullName());
    return nullptr;
}

CError* CWindowRenderer::closeIfOwnerOffScreen(bool& closed) {
    closed = false;
    CWindowSharedData* shared = mSharedData.resolve();
    if (!mIsPopupWindow || !mOpen || mClosePending || !shared) return nullptr;
    const CString openerName = shared->getPopupOpenerNameOf(this);
    auto* opener = dynamic_cast<CView*>(openerName.isEmpty() ? nullptr : findObject(openerName));
    CWindowRenderer* owner = opener ? opener->getWindow() : nullptr;
    if (!owner || owner == this || !owner->isOpen() || !owner->mSurface || owner->mSurface->isOnScreen())
        return nullptr;
    closed = true;
    TRV_CHECK_CTX(runEvent(CString("close-window")), getFullName());
    return nullptr;
}

void CWindowRenderer::followOwnerOnScreen() {
    if (mIsPopupWindow || mIsHelperWindow || mIsMainWindow || !mOpen || mClosePending || !mSurface) return;
    CWindowRenderer* owner = getOpenerWindow();
    if (!owner || owner == this || !owner->isOpen() || !owner->mSurface) return;
    const bool ownerShown = owner->mSurface->isOnScreen();
    if (!ownerShown && !mHiddenWithOwner && mSurface->isVisible()) {
        mHiddenWithOwner = true;
        mSurface->hide();
    } else if (ownerShown && mHiddenWithOwner) {
        mHiddenWithOwner = false;
        mSurface->show();
    }
}

void CWindowRenderer::updateOwnedWindowsShown() {
    CWindowSharedData* shared = mSharedData.resolve();
    if (!shared) return;
    // A copy: showing or hiding a window must not change the list under it.
    CStringArray names;
    for (int i = 0; i < shared->getOpenWindows().count(); ++i) names.addCopy(shared->getOpenWindows()[i]);
    for (int i = 0; i < names.count(); ++i) {
        auto* window = dynamic_cast<CWindowRenderer*>(findObject(names[i]));
        if (window && window != this && window->getOpenerWindow() == this) window->followOwnerOnScreen();
    }
}

CError* CWindowRenderer::closePopupsOutside(CView* target) {
    CWindowSharedData* shared = mSharedData.resolve();
    if (!shared) return nullptr;
    // From the outermost popup in: the first one that the press falls
    // outside of closes, and the popups opened from it with it.
    for (int i = 0; i < shared->getPopupChainLength(); ++i) {
        CWindowRenderer* popup = shared->getPopupChainWindow(i);
        CView* root = popup ? popup->getRootView() : nullptr;
        if (!root) continue;
        if (target && isSelfOrInside(target, root)) continue;
        TRV_CHECK_CTX(root->runEvent(CString("close-window")), getFullName());
        return nullptr;
    }
    return nullptr;
}
