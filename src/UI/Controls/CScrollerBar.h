#pragma once

#include <cstdint>

#include "Core/CTarget.h"
#include "UI/CDragInfo.h"
#include "UI/CImageDrawList.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"
#include "UI/CViewRect.h"

class CUpdateTimer;

// "ui:scroller-bar": the scroll bar of a scrollable view (the scrolled
// view, "scrolled-view" of the bar's parent, resolved from the parent).
// Along its axis ("is-vertical": y, else x) the bar keeps an offset and a
// ratio, fractions of the scrolled view's whole size (offset + ratio <= 1),
// writes them to the scrolled view's "offset-x"/"ratio-x" or
// "offset-y"/"ratio-y" and to the UI params ".ui-param-offset" and
// ".ui-param-ratio" when they are present and active, and re-reads them on
// the scrolled view's "update-scroller" (ignored during a drag; a re-read
// of its own write-back changes nothing, so the loop stops after one
// round). A present but inactive param disables the bar.
//
// The drawn thumb is never shorter than 40 layout units (nor than the bar);
// an enlarged thumb is placed around the visible part and moves at half
// speed. With "is-resizeable" the thumb has two resize handles and a
// right-drag zooms; otherwise the bar clears its parent's state "shown"
// while the whole content is visible (at once during the first second).
//
// Input (CScrollerBarInput.cpp): drags of the thumb and its handles through
// the drag tracker, the wheel, press-and-hold scrolling on the track and
// "scroll-start"/"scroll-stop" of arrow buttons stepped by the scroll timer
// ("scroll-timer"), "change-ratio-by", and two snapshots switched by a
// double click. A cancelled press ends what a release ends. Offsets and
// ratios that are not finite are refused. Editor thread only; prepare and
// paint follow the rendering contract.
class CScrollerBar : public CView, public CUIParamUpdateHandler {
    TRV_OBJECT_CLASS(CScrollerBar, CView)
public:
    // Parts of the thumb (hover and drag part).
    static constexpr std::int32_t kPartNone = -1;
    static constexpr std::int32_t kPartMiddle = 0;
    static constexpr std::int32_t kPartEnd = 1;
    static constexpr std::int32_t kPartStart = 2;
    // Modes of setRatio.
    static constexpr std::int32_t kModeStart = 1;
    static constexpr std::int32_t kModeCentre = 0;
    static constexpr std::int32_t kModeEnd = -1;
    // The shortest drawn thumb, layout units.
    static constexpr double kMinThumb = 40.0;

    CScrollerBar() = default;
    ~CScrollerBar() override;

    // ---- Virtual operations, in slot order ----
    CError* init() override;
    CError* initChilds() override;
    CError* onMouseCancel() override;
    CError* onMouseCancelR() override;
    CError* onMouseExit() override;
    CError* onMouseMove(CAttrMap& args) override;
    CError* onMousePress(CAttrMap& args) override;
    CError* onMousePressR(CAttrMap& args) override;
    CError* onMouseRelease(CAttrMap& args) override;
    CError* onMouseReleaseR(CAttrMap& args) override;
    CError* onMouseWheel(CAttrMap& args) override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void paint(CSector* sector) override;
    bool prepare() override;
    virtual CError* attrScrollStepSize(const CAttrValue& value);
    virtual CError* onChangeRatioBy(CAttrMap& args);
    virtual CError* onScrollStart(CAttrMap& args);
    virtual CError* onScrollStop();
    virtual CError* onScrollTimer();
    virtual CError* onScrolledViewChanged();
    virtual CError* onSwitchSnapshot();
    virtual CError* onUpdateScroller();
    CError* onRegisteredUIParamUpdate(const CUIParamUpdateInfo& info) override;

    // ---- Model ----
    // The offset limited to [0, 1 - ratio]; optionally written to the
    // scrolled view and the offset param, the thumb moved along.
    CError* setOffset(double offset, bool writeBack, bool moveThumb);
    // The ratio limited to [minimum ratio, 1], kept at the start handle's
    // end (kModeStart), spread over both ends (kModeCentre) or at the end
    // handle's start (kModeEnd).
    CError* setRatio(double ratio, std::int32_t mode, bool writeBack);
    // Offset and ratio from the scrolled view ((0, 1) when it cannot
    // scroll).
    CError* syncFromScrolledView();
    // Regions, hit zones and image positions from the thumb.
    void updateGeometry();

    // ---- Input helpers (CScrollerBarInput.cpp) ----
    CError* beginPress(double x, double y, bool right, bool pan, bool allowTrack);
    CError* startScrolling(bool fromPress, double direction, double target);
    CError* switchSnapshot();

    // ---- Readers ----
    double getOffset() const { return mOffset; }
    double getRatio() const { return mRatio; }
    double getThumbStart() const { return mThumbStart; }
    double getThumbLength() const { return mThumbLength; }
    std::int32_t getHoverPart() const { return mHoverPart; }
    std::int32_t getDragPart() const { return mDragPart; }
    bool isRepeatActive() const { return mRepeatActive; }
    double getRepeatStep() const { return mRepeatStep; }
    double getRepeatTarget() const { return mRepeatTarget; }
    double getStepSize() const { return mStepSize; }
    bool isVertical() const { return mVertical; }
    bool isResizeable() const { return mResizeable; }
    // A hit zone (view coordinates) of a part.
    const CViewRect& getZone(std::int32_t part) const { return mZones[part]; }
    CDragInfo& getDragInfo() { return mDragInfo; }
    std::int32_t getRegionIndex(std::int32_t frame) const { return mRegionIdx[frame]; }
    CView* getScrolledView() { return mScrolledView.resolve(); }

private:
    // The bar's length along its axis and thickness, px.
    double length() const;
    double thickness() const;
    // The scrolled view's offset and ratio along the axis ((0, 1) when
    // its area cannot scroll).
    void readScrolledView(CView* view, double& offset, double& ratio) const;
    // Value (v, 0, 0, 0) to the param of a registration while the handler
    // is in registration mode with all params active.
    void pushToParam(std::int32_t registration, double value);
    // The shared end of a release and a cancel.
    CError* finishRelease(bool pan);
    CError* finishReleaseR(bool pan);
    CError* endPopupDrag();
    void setHover(std::int32_t part);
    // The scrolled view's attribute along the axis.
    CString axisAttr(const char* stem) const;

    std::int32_t mRegionIdx[5] = {0, 0, 0, 0, 0};
    double mRepeatRate = 0.0;
    double mRepeatStep = 0.0;
    double mRepeatTarget = -1.0;
    double mNextRepeatTime = 0.0;
    std::int32_t mImagePos[5][2] = {};
    std::int32_t mSnapshotIndex = 0;
    CImageDrawList mLayers[5];
    std::uint32_t mPanMoves = 0;
    std::int32_t mHoverPart = kPartNone;
    CDragInfo mDragInfo;
    bool mRepeatActive = false;
    bool mCursorHeld = false;
    bool mPopupDrag = false;
    bool mPressed = false;
    bool mResizeable = false;
    bool mShowRealRange = false;
    bool mSnapshotsEnabled = false;
    bool mVertical = false;
    std::int32_t mDragPart = kPartNone;
    CViewRect mZones[3];
    std::int32_t mRealRangeRegion = -1;
    CTarget<CView> mScrolledView;
    double mFastRate = 0.0;
    double mFrameSize = 0.0;
    double mHoldTime = 0.0;
    double mOffset = 0.0;
    double mRatio = 1.0;
    double mScreensPerSecond = 0.0;
    double mStepSize = 0.0;
    CTarget<CUpdateTimer> mScrollTimer;
    double mSnapshots[2][2] = {{0.0, 1.0}, {0.0, 1.0}};
    double mInitTime = 0.0;
    std::int32_t mOffsetReg = 0;
    std::int32_t mRatioReg = 0;
    double mThumbStart = 0.0;
    double mThumbLength = 1.0;
};
