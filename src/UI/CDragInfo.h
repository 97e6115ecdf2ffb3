#pragma once

#include <cstdint>

#include "Core/CMemPool.h"
#include "Core/COwnedArray.h"
#include "Core/CTarget.h"
#include "UI/CHIDInfoUpdateHandler.h"

class CGlobalSettings;
class CHIDInfo;
class CView;

// One value that a drag moves, on both axes. A fresh value has zero steps,
// weights 1.0 and zero sums.
struct CDragValue {
    double stepX = 0.0;  // the movement applied by the current update
    double stepY = 0.0;
    double weightX = 1.0;  // the share of the pointer movement it takes
    double weightY = 1.0;
    double valueX = 0.0;  // the tracked value, kept inside the limits
    double valueY = 0.0;
    double rawX = 0.0;  // the same sum without any limit
    double rawY = 0.0;
    double totalX = 0.0;  // the sum of all steps
    double totalY = 0.0;

    static void* operator new(std::size_t size) { return memAlloc(size); }
    static void operator delete(void* block) noexcept { memFree(block); }
};

// The pointer tracker of a dragged control: started on the press, updated
// on every move, ended on the release. It works in window pixels (the input
// state's event position less the window's screen position, times the pixel
// ratio), adds each update's movement to its tracked values, finer while
// Shift is held ("shift-key-precision" of "ui.global-settings"), keeps the
// values inside its limits, can hide the cursor and bring it back to where
// the drag began, and can follow a master tracker so that several controls
// move as one. The cursor is hidden and moved through the dragged view
// (its window's "move-mouse-cursor"); programmatic cursor moves
// (wrap-around, warps) re-base the tracker through the input state, so they
// never count as movement. In tablet mode the cursor is never hidden,
// warped or wrapped.
//
// Limits: setLimits clamps the sum on its way (raw-limit mode: a value
// pushed past a limit comes back only once the pointer has come back over
// the excess); setLimitAtCurrent and setLimitsFromRects clamp the value
// after each step, so a reversed movement acts at once.
//
// Each drag holds at most one hide request of the shared data's cursor
// counter and releases it at the end. UI thread only.
class CDragInfo : public CHIDInfoUpdateHandler {
public:
    CDragInfo();
    // endDrag.
    ~CDragInfo() override;
    CDragInfo(const CDragInfo&) = delete;
    CDragInfo& operator=(const CDragInfo&) = delete;

    // Starts tracking for view along y (vertical) or x, following master
    // when given; resets limits, values and sensitivity (1.0). Never fails.
    CError* startDrag(CView* view, CDragInfo* master, bool vertical, bool hideCursor, bool returnCursor);
    // Adds the pointer movement since the last update (or the master's
    // last steps) to the values; hides the cursor at the first update when
    // asked to. Only while active.
    void update(bool useShiftPrecision, bool useCursorScale);
    // Stops tracking: the values are reset, the cursor goes back to the
    // start (with return-cursor) and is shown again. Only while active.
    void endDrag();

    // Hides the cursor (when asked to) and warps it to the start position.
    void warpCursorBack();
    // Asks the view's window ("wrap-around-mouse-cursor") to bring the
    // cursor back into it; the move counts as no movement.
    void wrapAroundCursor();
    // Warps the cursor to the centre of a rectangle in view coordinates,
    // which becomes the start position.
    void moveCursorToRectCenter(double x, double y, double width, double height);
    // After a programmatic cursor move: the last position is the current
    // one.
    void handleHIDInfoUpdate() override;

    // The current drag position in window pixels.
    void getMousePosition(double& x, double& y);
    // Raw-limit mode, limits low and high on the drag axis.
    void setLimits(double low, double high);
    // A one-sided limit on the drag axis at the first value's current
    // value: a maximum when it is positive, else a minimum.
    void setLimitAtCurrent();
    // Limits that keep rectangle b, moved by the value, touching a.
    void setLimitsFromRects(double ax, double ay, double aw, double ah, double bx, double by, double bw, double bh);
    // Distance from the start position to the current drag position (0.0
    // without a view).
    double getDistance();

    // ---- Values and state ----
    int getValueCount() const { return mValues.count(); }
    CDragValue& getValue(int index) { return mValues[index]; }
    // Appends a fresh value (owners that track more than one).
    CDragValue* addValue() { return mValues.addNew(); }
    bool isActive() const { return mActive != 0; }
    bool isVertical() const { return mAxis != 0; }
    bool isCursorHidden() const { return mCursorHidden != 0; }
    bool isRawLimitMode() const { return mRawLimitMode != 0; }
    CDragInfo* getMaster() const { return mMaster; }
    CView* getView() const { return mView; }
    void getStartPosition(double& x, double& y) const {
        x = mStartX;
        y = mStartY;
    }
    // Shifts the start position (the point the cursor returns to), for a
    // dragged view that the layout moved during the drag.
    void moveStartPosition(double dx, double dy) {
        mStartX += dx;
        mStartY += dy;
    }
    void getLastPosition(double& x, double& y) const {
        x = mLastX;
        y = mLastY;
    }

    // Set to 1.0 by every start; its owner converts the tracked value with
    // it. The tracker does not use it.
    double sensitivity = 1.0;

private:
    // The input state of the view's tree, or null.
    CHIDInfo* hidInfo() const;
    // The window pixels per point of the view's tree (1.0 without one).
    double pixelRatio() const;
    bool isTabletMode();
    void clearLimits();
    void resetValues();
    void applyStep(CDragValue& value);
    // One hide request of the cursor counter, when none is held.
    void hideCursorOnce();

    std::uint8_t mHasMinX = 0;
    std::uint8_t mHasMinY = 0;
    std::uint8_t mHasMaxX = 0;
    std::uint8_t mHasMaxY = 0;
    double mMinX = 0.0;
    double mMinY = 0.0;
    double mMaxX = 0.0;
    double mMaxY = 0.0;
    COwnedArray<CDragValue> mValues;
    CTarget<CGlobalSettings> mSettings;
    std::uint8_t mRawLimitMode = 0;
    std::uint8_t mCursorHidden = 0;
    std::uint8_t mReturnCursor = 0;
    std::uint8_t mActive = 0;
    std::uint8_t mAxis = 0;  // 0 x, 1 y
    double mLastX = 0.0;
    double mLastY = 0.0;
    CDragInfo* mMaster = nullptr;
    std::uint8_t mHideCursor = 0;
    double mStartX = 0.0;
    double mStartY = 0.0;
    CView* mView = nullptr;
};
