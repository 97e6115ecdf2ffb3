/*
 * Implements the drag tracker. startDrag records the view, the start position and the settings
 * target and registers with the input state; update turns pointer movement, or a master's steps,
 * into per-value steps and applies them through applyStep; endDrag unregisters, restores the
 * cursor and resets the values. Every position comes from getMousePosition, so stored coordinates
 * are in window pixels. The values array always holds at least one entry, which update and
 * setLimitAtCurrent read as index 0. One set of limits applies to every value of a tracker.
 */
#include "UI/CDragInfo.h"

#include <cmath>

#include "Core/CError.h"
#include "UI/CGlobalSettings.h"
#include "UI/CHIDInfo.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"

// Resetting here makes value 0 exist before any drag starts.
CDragInfo::CDragInfo() { resetValues(); }

CDragInfo::~CDragInfo() { endDrag(); }

CHIDInfo* CDragInfo::hidInfo() const {
    CWindowSharedData* shared = mView ? mView->getWindowSharedData() : nullptr;
    return shared ? &shared->getHIDInfo() : nullptr;
}

double CDragInfo::pixelRatio() const {
    const CViewArea* area = mView ? mView->getArea() : nullptr;
    const CViewScaleRecord* record = area && area->root() ? area->root()->scaleRecord() : nullptr;
    // A missing record or a ratio of zero or below counts as 1.0.
    return record && record->pixelRatio > 0.0 ? record->pixelRatio : 1.0;
}

bool CDragInfo::isTabletMode() {
    const CGlobalSettings* settings = mSettings.resolve();
    return settings && settings->tabletMode;
}

void CDragInfo::clearLimits() {
    mHasMinX = mHasMinY = mHasMaxX = mHasMaxY = 0;
    mMinX = mMinY = mMaxX = mMaxY = 0.0;
}

// Leaves exactly one fresh value, so extra values added by an owner are dropped at each start and
// end.
void CDragInfo::resetValues() {
    mValues.clear();
    mValues.addNew();
}

// Example: event at (300, 200), window at (100, 50), ratio 2 gives (400, 300).
void CDragInfo::getMousePosition(double& x, double& y) {
    const CHIDInfo* hid = hidInfo();
    if (!mView || !hid) {
        x = 0.0;
        y = 0.0;
        return;
    }
    double windowX = 0.0;
    double windowY = 0.0;
    mView->getWindowScreenPos(windowX, windowY);
    const double ratio = pixelRatio();
    x = (hid->eventX - windowX) * ratio;
    y = (hid->eventY - windowY) * ratio;
}

CError* CDragInfo::startDrag(CView* view, CDragInfo* master, bool vertical, bool hideCursor, bool returnCursor) {
    // A restart of a running drag gives back the hide request it holds, so
    // that no request outlives its drag.
    if (mCursorHidden) {
        if (mView) mView->setCursorVisible(true);
        mCursorHidden = 0;
    }
    clearLimits();
    mView = view;
    sensitivity = 1.0;
    mRawLimitMode = 0;
    mCursorHidden = 0;
    mReturnCursor = returnCursor ? 1 : 0;
    mAxis = vertical ? 1 : 0;
    mMaster = master;
    mHideCursor = hideCursor ? 1 : 0;
    resetValues();
    // The settings are resolved later, by update and isTabletMode.
    mSettings.init(view, CString("ui.global-settings"), CString::emptyString, nullptr, CString::emptyString);
    mSettings.isRequired = true;
    // A follower takes the master's start position, so both return the cursor to the same point.
    if (master) {
        mStartX = master->mStartX;
        mStartY = master->mStartY;
    } else {
        getMousePosition(mStartX, mStartY);
    }
    // The registration lets programmatic cursor moves re-base the last position through
    // handleHIDInfoUpdate; endDrag removes it.
    if (CHIDInfo* hid = hidInfo()) hid->addHandler(this);
    mLastX = mStartX;
    mLastY = mStartY;
    mActive = 1;
    return nullptr;
}

// Raw-limit example with maximum 10, value 8: step 5 makes raw 13, so the value becomes 10 and the
// step 2; a following step of -2 leaves raw at 11, still above 10, so the value stays 10 and the
// step becomes 0.
void CDragInfo::applyStep(CDragValue& value) {
    value.rawX += value.stepX;
    value.rawY += value.stepY;
    value.totalX += value.stepX;
    value.totalY += value.stepY;
    const double previousX = value.valueX;
    const double previousY = value.valueY;
    bool onLimitX = false;
    bool onLimitY = false;
    if (mRawLimitMode) {
        if (mHasMaxX && value.rawX > mMaxX) {
            value.valueX = mMaxX;
            value.stepX = std::fmax(0.0, mMaxX - previousX);
            onLimitX = true;
        }
        if (mHasMaxY && value.rawY > mMaxY) {
            value.valueY = mMaxY;
            value.stepY = std::fmax(0.0, mMaxY - previousY);
            onLimitY = true;
        }
        if (mHasMinX && value.rawX < mMinX) {
            value.valueX = mMinX;
            value.stepX = std::fmin(0.0, mMinX - previousX);
            onLimitX = true;
        }
        if (mHasMinY && value.rawY < mMinY) {
            value.valueY = mMinY;
            value.stepY = std::fmin(0.0, mMinY - previousY);
            onLimitY = true;
        }
    }
    // An axis clamped above already has its value set, so its step is not added again.
    if (!onLimitX) value.valueX += value.stepX;
    if (!onLimitY) value.valueY += value.stepY;
    if (!mRawLimitMode) {
        if (mHasMinX && value.valueX < mMinX) value.valueX = mMinX;
        if (mHasMinY && value.valueY < mMinY) value.valueY = mMinY;
        if (mHasMaxX && value.valueX > mMaxX) value.valueX = mMaxX;
        if (mHasMaxY && value.valueY > mMaxY) value.valueY = mMaxY;
    }
}

void CDragInfo::update(bool useShiftPrecision, bool useCursorScale) {
    if (!mActive) return;
    if (mMaster) {
        // The master's movement, its clamped steps included; further values
        // take their weighted share of it.
        const CDragValue& lead = mMaster->mValues[0];
        for (int i = 0; i < mValues.count(); ++i) {
            CDragValue& value = mValues[i];
            value.stepX = i == 0 ? lead.stepX : value.weightX * lead.stepX;
            value.stepY = i == 0 ? lead.stepY : value.weightY * lead.stepY;
        }
        mLastX = mMaster->mLastX;
        mLastY = mMaster->mLastY;
    } else {
        double factor = 1.0;
        if (useShiftPrecision) {
            const CGlobalSettings* settings = mSettings.resolve();
            // Without resolved settings the factor comes from shiftKeyPrecisionFactor(0.0).
            factor = settings ? settings->shiftKeyPrecision : CGlobalSettings::shiftKeyPrecisionFactor(0.0);
        }
        if (useCursorScale && mView) factor *= mView->getCursorScale();
        double x = 0.0;
        double y = 0.0;
        getMousePosition(x, y);
        // Example: last x 100, current x 110, factor 0.5 give deltaX 5; a value with weightX 2
        // gets stepX 10.
        const double deltaX = (x - mLastX) * factor;
        const double deltaY = (y - mLastY) * factor;
        for (int i = 0; i < mValues.count(); ++i) {
            CDragValue& value = mValues[i];
            value.stepX = value.weightX * deltaX;
            value.stepY = value.weightY * deltaY;
        }
        // The unscaled position is kept, so each factor acts only on its own movement.
        mLastX = x;
        mLastY = y;
    }
    for (int i = 0; i < mValues.count(); ++i) applyStep(mValues[i]);
    // Hiding waits for the first update, after the steps are applied.
    if (mHideCursor && !mCursorHidden && !isTabletMode()) hideCursorOnce();
}

void CDragInfo::hideCursorOnce() {
    if (mCursorHidden || !mView || !mView->getWindowSharedData()) return;
    mView->setCursorVisible(false);
    mCursorHidden = 1;
}

void CDragInfo::endDrag() {
    if (!mActive) return;
    if (CHIDInfo* hid = hidInfo()) hid->removeHandler(this);
    mMaster = nullptr;
    resetValues();
    // The cursor is hidden before the warp and shown again below, so exactly one hide request is
    // released.
    if (mReturnCursor && !isTabletMode()) {
        if (mHideCursor) hideCursorOnce();
        if (mView) mView->moveMouseCursorToRootPos(mStartX, mStartY);
    }
    if (mCursorHidden) {
        if (mView) mView->setCursorVisible(true);
        mCursorHidden = 0;
    }
    mActive = 0;
}

void CDragInfo::warpCursorBack() {
    if (!mActive || !mView || isTabletMode()) return;
    if (mHideCursor) hideCursorOnce();
    mView->moveMouseCursorToRootPos(mStartX, mStartY);
}

void CDragInfo::wrapAroundCursor() {
    if (!mActive || !mView || isTabletMode()) return;
    CObject* window = CView::findWindowOf(mView);
    if (!window) return;
    CError::logAndDestroy(window->runEvent(CString("wrap-around-mouse-cursor")));
    // Re-reading the position after the window's move keeps the jump out of the next step.
    getMousePosition(mLastX, mLastY);
}

void CDragInfo::moveCursorToRectCenter(double x, double y, double width, double height) {
    if (!mView || isTabletMode()) return;
    mView->moveMouseCursorToLocalPos(x + width * 0.5, y + height * 0.5);
    // The start position is re-read in window pixels after the warp.
    getMousePosition(mStartX, mStartY);
}

void CDragInfo::handleHIDInfoUpdate() { getMousePosition(mLastX, mLastY); }

void CDragInfo::setLimits(double low, double high) {
    mRawLimitMode = 1;
    // Clearing after setting the mode is fine, since clearLimits resets only the limit fields.
    clearLimits();
    if (mAxis) {
        mMinY = low;
        mMaxY = high;
        mHasMinY = mHasMaxY = 1;
    } else {
        mMinX = low;
        mMaxX = high;
        mHasMinX = mHasMaxX = 1;
    }
}

void CDragInfo::setLimitAtCurrent() {
    const CDragValue& first = mValues[0];
    const double v = mAxis ? first.valueY : first.valueX;
    mRawLimitMode = 0;
    clearLimits();
    // Example: a value of 3 on x sets maximum 3; a value of 0 or below sets a minimum.
    if (v > 0.0) {
        (mAxis ? mMaxY : mMaxX) = v;
        (mAxis ? mHasMaxY : mHasMaxX) = 1;
    } else {
        (mAxis ? mMinY : mMinX) = v;
        (mAxis ? mHasMinY : mHasMinX) = 1;
    }
}

void CDragInfo::setLimitsFromRects(double ax, double ay, double aw, double ah, double bx, double by, double bw,
                                   double bh) {
    mRawLimitMode = 0;
    mHasMinX = mHasMinY = mHasMaxX = mHasMaxY = 1;
    // Example: a at x 0, width 100, and b at x 20, width 30 give minX -50 and maxX 80; b moved by
    // -50 spans -30 to 0, moved by 80 it spans 100 to 130, touching a's edges.
    mMinX = ax - bx - bw;
    mMinY = ay - by - bh;
    mMaxX = ax + aw - bx;
    mMaxY = ay + ah - by;
}

double CDragInfo::getDistance() {
    if (!mView) return 0.0;
    double x = 0.0;
    double y = 0.0;
    getMousePosition(x, y);
    // Uses the current pointer, not the last updated position.
    return std::hypot(x - mStartX, y - mStartY);
}
