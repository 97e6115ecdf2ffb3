// The scroller bar's input: hover, drags of the thumb and its handles
// (left, right and pan), the wheel, press-and-hold scrolling on the track,
// the arrow buttons' "scroll-start"/"scroll-stop", "change-ratio-by" and
// the two snapshots. Everything ends in setOffset and setRatio with
// write-back.

#include <cmath>

#include "Core/CApplication.h"
#include "Core/CError.h"
#include "Other/GraphicsRound.h"
#include "UI/CHIDInfo.h"
#include "UI/CUIParam.h"
#include "UI/CUpdateTimer.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CScrollerBar.h"

namespace {

// 'L' and 'R' are matched against the integer "button" argument of a mouse move, to tell a left
// drag from a right drag.
constexpr std::int32_t kScrollerButtonLeft = 'L';
constexpr std::int32_t kScrollerButtonRight = 'R';

// An absent, unparsable or non-finite argument reads as 0, so a broken "x", "y" or "delta" acts as
// zero rather than carrying NaN into the offset.
double scrollerRealArg(CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    if (!value) return 0.0;
    bool ok = false;
    const double v = value->getReal(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

bool scrollerBoolArg(CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value && value->getBool();
}

std::int32_t scrollerIntArg(CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value ? value->getInt() : 0;
}

// Half-open test: a point on a zone's right or bottom edge lies outside it.
bool inZone(const CViewRect& zone, double x, double y) {
    return x >= zone.x && y >= zone.y && x < zone.x + zone.width && y < zone.y + zone.height;
}

// Application time: seconds since the program started.
double now() { return CApplication::getSecondsSinceStart(); }

}  // namespace

void CScrollerBar::setHover(std::int32_t part) {
    mHoverPart = part;
    invalidate();
}

// Parts are tried as middle, end, start, and a later hit overrides an earlier one, so where a
// handle's zone overlaps the middle the handle is dragged. The part already being dragged is
// skipped, so a second press does not restart its drag. With pan only the middle counts, wherever
// the pointer is.
CError* CScrollerBar::beginPress(double x, double y, bool right, bool pan, bool allowTrack) {
    const double L = length();
    for (std::int32_t part = kPartMiddle; part <= kPartStart; ++part) {
        const bool hit = pan ? part == kPartMiddle : inZone(mZones[part], x, y);
        if (!hit || part == mDragPart) continue;
        mDragPart = part;
        // A handle, the right button and a pan always hold the cursor; the
        // middle only when the enlarged thumb cannot follow the pointer.
        const bool hold = part != kPartMiddle || right || pan || mThumbLength > mRatio;
        mCursorHeld = hold && !mPopupDrag;
        TRV_CHECK_CTX(mDragInfo.startDrag(this, nullptr, mVertical, hold && !mPopupDrag, false), getFullName());
        // Keeps the thumb inside the bar: with L = 200, offset 0.25 and ratio 0.5 the drag may
        // move from -50 to +50 px.
        if (!mResizeable) mDragInfo.setLimits(-mOffset * L, (1.0 - mRatio - mOffset) * L);
    }
    // A left press that hit no part scrolls by pages toward the pointer: backwards when the
    // pointer lies before the thumb's start. The target is the pointer as a fraction of the
    // length. The 0.1 floor keeps c / L from dividing by a zero length.
    if (allowTrack && mDragPart < 0 && !right && L >= 0.1) {
        const double c = mVertical ? y : x;
        const double middleStart = mVertical ? mZones[kPartMiddle].y : mZones[kPartMiddle].x;
        TRV_CHECK_CTX(startScrolling(true, c < middleStart ? -1.0 : 1.0, c / L), getFullName());
    }
    return nullptr;
}

CError* CScrollerBar::endPopupDrag() {
    mDragInfo.endDrag();
    mDragPart = kPartNone;
    if (CView* view = mScrolledView.resolve()) view->invalidate();
    mPopupDrag = false;
    return nullptr;
}

// mPressed is set before the scrolled-view check, so a later move of this press is never taken for
// a popup drag. A left double click without pan switches snapshots instead of starting a drag.
CError* CScrollerBar::onMousePress(CAttrMap& args) {
    TRV_CHECK_CTX(runCommand(CString("mouse-press"), &args), getFullName());
    if (mPopupDrag) TRV_CHECK_CTX(endPopupDrag(), getFullName());
    mPressed = true;
    if (!mScrolledView.resolve()) return nullptr;
    const bool pan = scrollerBoolArg(args, "is-pan");
    if (scrollerBoolArg(args, "is-double-click") && !pan && mSnapshotsEnabled) {
        TRV_CHECK_CTX(switchSnapshot(), getFullName());
        return nullptr;
    }
    TRV_CHECK_CTX(beginPress(scrollerRealArg(args, "x"), scrollerRealArg(args, "y"), false, pan, true), getFullName());
    if (pan) setHover(kPartMiddle);
    return nullptr;
}

CError* CScrollerBar::onMousePressR(CAttrMap& args) {
    TRV_CHECK_CTX(runCommand(CString("mouse-press-r"), &args), getFullName());
    const bool pan = scrollerBoolArg(args, "is-pan");
    // right = true holds the cursor and never starts track scrolling.
    TRV_CHECK_CTX(beginPress(scrollerRealArg(args, "x"), scrollerRealArg(args, "y"), true, pan, true), getFullName());
    if (pan) setHover(kPartMiddle);
    return nullptr;
}

CError* CScrollerBar::onMouseMove(CAttrMap& args) {
    TRV_CHECK_CTX(runCommand(CString("mouse-move"), &args), getFullName());
    const double L = length();
    // Every step below divides by L, so a bar without length ignores moves.
    if (L < 0.1) return nullptr;
    const double x = scrollerRealArg(args, "x"), y = scrollerRealArg(args, "y");
    const double c = mVertical ? y : x;
    const bool pan = scrollerBoolArg(args, "is-pan");
    const std::int32_t button = scrollerIntArg(args, "button");

    // A drag that began in a popup window before this bar saw a press.
    CView* root = getRootView();
    // A left-button move with no press seen here, inside a popup window, starts a drag. Track
    // scrolling is not allowed for it.
    if (button == kScrollerButtonLeft && root && root->getAttrBool("is-popup-window") && !mPressed) {
        mPopupDrag = true;
        TRV_CHECK_CTX(beginPress(x, y, false, pan, false), getFullName());
    }

    bool repaint = false;
    // Without a drag only the hover changes: the last zone hit wins. With pan no zone counts, so
    // the hover is cleared.
    if (mDragPart < 0) {
        bool hit = false;
        for (std::int32_t part = kPartMiddle; part <= kPartStart; ++part) {
            if (pan || !inZone(mZones[part], x, y)) continue;
            hit = true;
            if (mHoverPart != part) {
                mHoverPart = part;
                repaint = true;
            }
        }
        if (!hit) {
            mHoverPart = kPartNone;
            repaint = true;
        }
    } else {
        mDragInfo.update(scrollerBoolArg(args, "is-shift"), false);
        if (mCursorHeld) {
            if (pan) {
                // With pan the cursor is warped back on every tenth move. Otherwise it is warped
                // back only when it leaves the bar along its axis.
                if (++mPanMoves % 10 == 0) mDragInfo.warpCursorBack();
            } else if (c < 0.0 || c > L) {
                mDragInfo.warpCursorBack();
            }
        }
        double d = 0.0;
        if (mDragInfo.getValueCount() > 0) {
            const CDragValue& value = mDragInfo.getValue(0);
            // The drag step as a fraction of the bar: a 20 px step on L = 200 gives d = 0.1.
            d = (mVertical ? value.stepY : value.stepX) / L;
        }
        // Dragging the start handle forward shrinks the ratio and keeps the end fixed. Dragging
        // the end handle forward grows it and keeps the start fixed.
        if (mDragPart == kPartStart) {
            TRV_CHECK_CTX(setRatio(mRatio - d, kModeStart, true), getFullName());
        } else if (mDragPart == kPartEnd) {
            TRV_CHECK_CTX(setRatio(mRatio + d, kModeEnd, true), getFullName());
        } else if (mResizeable && button == kScrollerButtonRight) {
            // Right-dragging zooms: rightwards, or upwards on a vertical bar.
            TRV_CHECK_CTX(setRatio(mRatio + (mVertical ? -d : d), kModeCentre, true), getFullName());
        } else {
            TRV_CHECK_CTX(setOffset(mOffset + d, true, true), getFullName());
        }
    }

    // During press-and-hold scrolling the pointer moves the target. The step keeps its size but
    // flips to whichever side of the thumb the pointer is on.
    if (mRepeatActive) {
        const double middleStart = mVertical ? mZones[kPartMiddle].y : mZones[kPartMiddle].x;
        const double size = std::fabs(mRepeatStep);
        mRepeatStep = c < middleStart ? -size : size;
        mRepeatTarget = c / L;
    }
    if (repaint) invalidate();
    return nullptr;
}

// If the cursor was hidden for a drag, it reappears at the centre of the dragged part's zone. Any
// timed scrolling also stops here.
CError* CScrollerBar::finishRelease(bool pan) {
    mPressed = false;
    CHIDInfo* hid = getHIDInfo();
    if (hid && hid->cursorHidden && mDragPart >= 0) {
        const CViewRect& zone = mZones[mDragPart];
        mDragInfo.moveCursorToRectCenter(zone.x, zone.y, zone.width, zone.height);
    }
    mDragPart = kPartNone;
    if (pan) setHover(kPartNone);
    mDragInfo.endDrag();
    mRepeatActive = false;
    return nullptr;
}

// Unlike the left release, this leaves mPressed and timed scrolling untouched. It places the
// cursor back only for a non-pan drag.
CError* CScrollerBar::finishReleaseR(bool pan) {
    if (mDragPart >= 0) {
        if (pan) {
            setHover(kPartNone);
        } else {
            const CViewRect& zone = mZones[mDragPart];
            mDragInfo.moveCursorToRectCenter(zone.x, zone.y, zone.width, zone.height);
        }
        mDragPart = kPartNone;
    }
    mDragInfo.endDrag();
    return nullptr;
}

CError* CScrollerBar::onMouseRelease(CAttrMap& args) {
    TRV_CHECK_CTX(runCommand(CString("mouse-release"), &args), getFullName());
    return finishRelease(scrollerBoolArg(args, "is-pan"));
}

CError* CScrollerBar::onMouseReleaseR(CAttrMap& args) {
    TRV_CHECK_CTX(runCommand(CString("mouse-release-r"), &args), getFullName());
    return finishReleaseR(scrollerBoolArg(args, "is-pan"));
}

// A cancelled press ends the drag and the timed scrolling as a release
// would, so that no hidden cursor or running repeat is left behind.
CError* CScrollerBar::onMouseCancel() {
    TRV_CHECK_CTX(CView::onMouseCancel(), getFullName());
    return finishRelease(false);
}

CError* CScrollerBar::onMouseCancelR() {
    TRV_CHECK_CTX(CView::onMouseCancelR(), getFullName());
    return finishReleaseR(false);
}

CError* CScrollerBar::onMouseExit() {
    if (mHoverPart >= 0) setHover(kPartNone);
    // Leaving the bar ends a popup drag, since its release may never arrive here.
    if (mPopupDrag) TRV_CHECK_CTX(endPopupDrag(), getFullName());
    return nullptr;
}

CError* CScrollerBar::onMouseWheel(CAttrMap& args) {
    // The wheel is ignored during a drag.
    if (mDragPart >= 0) return nullptr;
    if (mHoverPart >= 0) setHover(kPartNone);
    const double delta = scrollerRealArg(args, "delta");
    if (mResizeable) {
        // Each wheel unit changes the ratio by 0.1, spread over both ends.
        TRV_CHECK_CTX(setRatio(mRatio + 0.1 * delta, kModeCentre, true), getFullName());
    } else if (CView* view = mScrolledView.resolve()) {
        // The visible share of the scrolled view along the bar's axis.
        const CViewRect& clip = view->getLastClipRect();
        const CViewRect& total = view->getLastTotalRect();
        const double h = mVertical ? clip.height : clip.width;
        const double H = mVertical ? total.height : total.width;
        // One wheel unit moves half the visible share: clip 300 and total 1200 with delta 1 give
        // an offset change of -0.125. H > 0 guards the division.
        if (H > 0.0) TRV_CHECK_CTX(setOffset(mOffset - 0.5 * delta * h / H, true, true), getFullName());
    }
    // Re-runs the move handler so the hover matches the pointer's new place over the moved thumb.
    TRV_CHECK_CTX(onMouseMove(args), getFullName());
    return nullptr;
}

CError* CScrollerBar::onChangeRatioBy(CAttrMap& args) {
    if (mResizeable) TRV_CHECK_CTX(setRatio(mRatio + scrollerRealArg(args, "delta"), kModeCentre, true), getFullName());
    return nullptr;
}

// ---- Timed scrolling (distances in pages: p moves the offset by p x ratio) ----

CError* CScrollerBar::startScrolling(bool fromPress, double direction, double target) {
    CUpdateTimer* timer = mScrollTimer.resolve();
    if (!timer) return nullptr;
    // A track press moves mFrameSize pages per repeat. An arrow button moves interval × 0.001 ×
    // screens per second: a 50 ms interval at 2 screens/s gives 0.1 page.
    const double perRepeat = fromPress ? mFrameSize : timer->getInterval() * 0.001 * mScreensPerSecond;
    const double first = fromPress ? mFrameSize : mStepSize;
    double firstMove = first;
    double repeat = perRepeat;
    // Without a step size the distances stay unquantised.
    if (mStepSize > 0.0) {
        // Rounded to whole step sizes: first = 0.25 with step 0.1 gives 0.3, since 2.5 rounds away
        // to 3.
        firstMove = roundHalfAway(first / mStepSize) * mStepSize;
        repeat = roundHalfAway(perRepeat / mStepSize) * mStepSize;
    }
    TRV_CHECK_CTX(setOffset(mOffset + firstMove * mRatio * direction, true, true), getFullName());
    // Arrow buttons repeat at 9999 per second, which in practice means on each timer tick once the
    // hold time is over.
    mRepeatRate = fromPress ? mFastRate : 9999.0;
    mRepeatStep = repeat * direction * mRatio;
    // The first repeat waits mHoldTime after the initial move.
    mNextRepeatTime = now() + mHoldTime;
    mRepeatTarget = target;
    mRepeatActive = true;
    return nullptr;
}

CError* CScrollerBar::onScrollTimer() {
    const double t = now();
    if (!mRepeatActive || t <= mNextRepeatTime) return nullptr;
    // The thumb has reached the pointer.
    if (mRepeatTarget >= mOffset && mRepeatTarget <= mOffset + mRatio) return nullptr;
    TRV_CHECK_CTX(setOffset(mOffset + mRepeatStep, true, true), getFullName());
    // A rate of 0 repeats on every tick after this one.
    mNextRepeatTime = mRepeatRate > 0.0 ? t + 1.0 / mRepeatRate : t;
    return nullptr;
}

CError* CScrollerBar::onScrollStart(CAttrMap& args) {
    // A positive delta scrolls forward; zero or a negative delta scrolls backwards.
    TRV_CHECK_CTX(startScrolling(false, scrollerRealArg(args, "delta") > 0.0 ? 1.0 : -1.0, -1.0), getFullName());
    return nullptr;
}

CError* CScrollerBar::onScrollStop() {
    mRepeatActive = false;
    return nullptr;
}

// ---- Snapshots ----

CError* CScrollerBar::switchSnapshot() {
    CView* view = mScrolledView.resolve();
    // Saves the view's current offset and ratio in the current slot, switches slots and applies
    // the other slot. On the first call that is (0, 1), the whole content.
    if (!mSnapshotsEnabled || !view) return nullptr;
    double offset = 0.0, ratio = 1.0;
    readScrolledView(view, offset, ratio);
    mSnapshots[mSnapshotIndex][0] = offset;
    mSnapshots[mSnapshotIndex][1] = ratio;
    mSnapshotIndex = 1 - mSnapshotIndex;
    const double o = mSnapshots[mSnapshotIndex][0], r = mSnapshots[mSnapshotIndex][1];
    TRV_CHECK_CTX(view->setAttrDouble(axisAttr("offset"), o, true), getFullName());
    TRV_CHECK_CTX(view->setAttrDouble(axisAttr("ratio"), r, true), getFullName());
    // The bar's own values are not set here; they are re-read when the scrolled view's
    // "update-scroller" arrives.
    TRV_CHECK_CTX(view->requestScrollerUpdate(), getFullName());
    pushToParam(mOffsetReg, o);
    pushToParam(mRatioReg, r);
    setHover(kPartNone);
    return nullptr;
}

CError* CScrollerBar::onSwitchSnapshot() {
    TRV_CHECK_CTX(switchSnapshot(), getFullName());
    return nullptr;
}
