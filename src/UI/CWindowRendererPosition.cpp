// The window's actual position on screen, and the positions that windows
// store in application data and reopen at.

#include <cmath>

#include "Core/CAppData.h"
#include "Core/CLog.h"
#include "Core/CStringArray.h"
#include "Other/GraphicsRound.h"
#include "Platform/UI/CNativeSurface.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"

namespace {

void logPositionError(CError* error) {
    if (!error) return;
    CError::log(error);
    CError::destroy(error);
}

// A coordinate as the stored decimal integer: rounded half away from zero
// and kept within what reading it back can hold.
std::int32_t storedCoordinate(double value) {
    const double rounded = std::round(value);
    if (rounded <= -2147483648.0) return INT32_MIN;
    if (rounded >= 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(rounded);
}

// The item name of a window's stored position: "winpos-" and the window's
// position id; a child window puts its parent's id and "-" before its own.
CString positionKey(CWindowRenderer* window) {
    CString key("winpos-");
    if (CWindowRenderer* parent = window->getOpenerWindow()) {
        if (CView* parentRoot = parent->getRootView()) key.append(parentRoot->getAttrStr("window-position-id"));
        key.append("-");
    }
    if (CView* root = window->getRootView()) key.append(root->getAttrStr("window-position-id"));
    return key;
}

CAppData* positionStore(const CWindowRenderer* window) {
    return window->isPositionStoredGlobally() ? CAppData::globalStore() : CAppData::localStore();
}

}  // namespace

// ---- Actual position ----

CError* CWindowRenderer::updateActualPos(bool silent) {
    if (mSurface) {
        // The top-left corner of the content on screen: an own window's frame
        // is in screen points; an embedded child's is relative to the host's
        // window that holds it.
        const CPlatformRect frame = mSurface->getFrame();
        double x = frame.x, y = frame.y;
        if (mSurface->isEmbedded()) {
            const CPlatformRect host = mSurface->getParentScreenFrame();
            x += host.x;
            y += host.y;
        }
        mActualX = x;
        mActualY = y;
        if (!silent) {
            mX = x;
            mY = y;
        }
    }
    if (silent) return nullptr;
    TRV_CHECK_CTX(setAttrDouble("actual-x", mActualX, false), getFullName());
    TRV_CHECK_CTX(setAttrDouble("actual-y", mActualY, false), getFullName());
    TRV_CHECK_CTX(setAttrDouble("x", mX, false), getFullName());
    TRV_CHECK_CTX(setAttrDouble("y", mY, false), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onUpdateActualPosTimer() {
    // The one timer that every window runs: a popup also looks whether the
    // window it belongs to is still on the screen (it closes when not), a
    // window of its own hides and shows with it.
    bool closed = false;
    TRV_CHECK_CTX(closeIfOwnerOffScreen(closed), getFullName());
    if (closed) return nullptr;
    followOwnerOnScreen();
    TRV_CHECK_CTX(updateActualPos(true), getFullName());
    // A window held through a change of scale goes by the second tick,
    // whether or not its opener's window told that it stands.
    if (mHeldForOpener && ++mHoldTicks >= 2) TRV_CHECK_CTX(releaseHold(true), getFullName());
    // Where no event tells that the opener's window moved.
    TRV_CHECK_CTX(followOpener(), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onWindowMoved(CAttrMap& args) {
    const CAttrValue* byUser = args.findAttr("is-moved-by-user");
    if (byUser && byUser->getBool() && !mEmbedded && mOpen && mSurface) {
        // The window manager put it there (the user moved it with it): it
        // stays, wherever its opener goes.
        mMovedByUser = true;
        TRV_CHECK_CTX(adoptSurfaceFrame(), getFullName());
    }
    // The windows opened at this one follow it at once (the window manager
    // moves the host's window after a change of scale grew it).
    TRV_CHECK_CTX(updateActualPos(true), getFullName());
    TRV_CHECK_CTX(placeFollowersAgain(), getFullName());
    return nullptr;
}

CError* CWindowRenderer::adoptSurfaceFrame() {
    if (!mSurface || mEmbedded) return nullptr;
    TRV_CHECK_CTX(updateActualPos(false), getFullName());
    const CPlatformRect frame = mSurface->getFrame();
    mContentFrame = CPlatformPixelRect{roundToInt32(mActualX), roundToInt32(mActualY), roundToInt32(frame.width),
                                       roundToInt32(frame.height)};
    return nullptr;
}

CError* CWindowRenderer::onUpdateWindowOrigin() {
    TRV_CHECK_CTX(updateActualPos(false), getFullName());
    return nullptr;
}

// ---- Stored positions ----

void CWindowRenderer::storeWindowPosition() {
    // A window the mouse never moved over keeps the position it had.
    if (!mIsPositionStored || !mMouseSeen || !mRootView) return;
    CAppData* store = positionStore(this);
    if (!store) return;
    const CString key = positionKey(this);

    logPositionError(updateActualPos(true));
    double x = mActualX, y = mActualY;
    if (CWindowRenderer* parent = getOpenerWindow()) {
        // A child keeps its offset from its parent, in the parent's design
        // units.
        logPositionError(parent->updateActualPos(true));
        const double toDesign = parent->getPixelRatio() / parent->getLayoutScale();
        x = (x - parent->getActualX()) * toDesign;
        y = (y - parent->getActualY()) * toDesign;
    } else {
        // In the screen's points, whatever scale a host gives the editor.
        const double toScreen = 1.0 / getPointsPerScreenPoint();
        x *= toScreen;
        y *= toScreen;
    }
    if (!std::isfinite(x) || !std::isfinite(y)) return;

    CString text = CString::fromInt(storedCoordinate(x));
    text.append(" ");
    text.append(CString::fromInt(storedCoordinate(y)));
    store->writeString(key, text, this);
}

CError* CWindowRenderer::restoreWindowPosition() {
    if (!mIsPositionStored || !mRootView || !mRootView->getAttrBool("is-window-position-storing-enabled"))
        return nullptr;
    CWindowRenderer* parent = getOpenerWindow();
    if (parent && (!parent->getRootView() || parent->getRootView()->getAttrStr("window-position-id").isEmpty())) {
        logFormat(getFullName(), "Parent window position ID is empty.");
        return nullptr;
    }
    if (mRootView->getAttrStr("window-position-id").isEmpty())
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CWindowRenderer_restoreWindowPosition_NoWinPosId Window position ID is empty.");

    // The item is outside input: whatever it holds, the window ends up
    // inside the visible area of a screen that exists, or stays where it
    // is.
    CAppData* store = positionStore(this);
    if (!store) return nullptr;
    const CString text = store->readString(positionKey(this), CString::emptyString);
    if (text.isEmpty()) return nullptr;

    CPlatformRect visible;
    if (parent) {
        logPositionError(parent->updateActualPos(true));
        if (!getScreenVisibleRect(parent->getActualX(), parent->getActualY(), visible, false)) return nullptr;
    }

    CStringArray pieces;
    CString::split(text, pieces, U' ', true, true);
    if (pieces.count() != 2) return nullptr;
    double x = pieces[0].toInt(0);
    double y = pieces[1].toInt(0);

    if (parent) {
        const double toPoints = parent->getLayoutScale() / parent->getPixelRatio();
        x = x * toPoints + parent->getActualX();
        y = y * toPoints + parent->getActualY();
        if (!std::isfinite(x) || !std::isfinite(y)) return nullptr;
    } else {
        const double toPoints = getPointsPerScreenPoint();
        x *= toPoints;
        y *= toPoints;
        if (!getScreenVisibleRect(x, y, visible, false)) return nullptr;
    }

    double width = 0.0, height = 0.0;
    getContentSize(width, height);
    x = std::fmax(std::fmin(x, visible.x + visible.width - width), visible.x);
    y = std::fmax(std::fmin(y, visible.y + visible.height - height), visible.y);
    TRV_CHECK_CTX(setAttrDouble("x", x, false), getFullName());
    TRV_CHECK_CTX(setAttrDouble("y", y, true), getFullName());
    return nullptr;
}
