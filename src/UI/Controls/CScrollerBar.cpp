/*
 * Keeps a scroll bar in step with a scrolled view along one axis, using an offset and a visible
 * ratio, both as fractions from 0 to 1. Values are read from the view's area, clamped, and
 * optionally written back to the view's axis attributes and two registered UI params. setOffset
 * and setRatio maintain the offset, the ratio and the thumb, which can be longer than the ratio so
 * it never drops below a minimum pixel length. updateGeometry turns these into region rectangles,
 * grab zones and image positions that prepare and paint then use. View notifications, param
 * updates and the timer arrive through the bound event handlers.
 */
#include "UI/Controls/CScrollerBar.h"

#include <cmath>

#include "Core/CError.h"
#include "Other/GraphicsRound.h"
#include "UI/CUIParam.h"
#include "UI/CUpdateTimer.h"
#include "UI/CViewArea.h"
#include "UI/CViewAreaSolver.h"
#include "UI/CViewColorTable.h"

// Binds the step-size attribute and the bar's event names to their handlers.
TRV_CLASS_INFO_BEGIN(CScrollerBar)
    TRV_BIND_ATTR("scroll-step-size", attrScrollStepSize);
    TRV_BIND_EVENT_ARGS("change-ratio-by", onChangeRatioBy);
    TRV_BIND_EVENT_ARGS("scroll-start", onScrollStart);
    TRV_BIND_EVENT("scroll-stop", onScrollStop);
    TRV_BIND_EVENT("scroll-timer", onScrollTimer);
    TRV_BIND_EVENT("scrolled-view-changed", onScrolledViewChanged);
    TRV_BIND_EVENT("switch-snapshot", onSwitchSnapshot);
    TRV_BIND_EVENT("update-scroller", onUpdateScroller);
TRV_CLASS_INFO_END

namespace {

// Equal under the relative epsilon of value changes.
bool unchanged(double a, double b) { return std::fabs(b - a) <= (std::fabs(a) + std::fabs(b)) * 2.2204461e-16; }

// Rounds to the nearest 1/128: 10.003 gives 1280.384, which rounds to 1280, so the result is 10.0.
double round128(double v) { return roundHalfAway(128.0 * v) / 128.0; }

}  // namespace

CScrollerBar::~CScrollerBar() = default;

// Example: "offset" becomes "offset-y" on a vertical bar.
CString CScrollerBar::axisAttr(const char* stem) const {
    return CString(stem) + (mVertical ? "-y" : "-x");
}

double CScrollerBar::length() const {
    const CViewRect& total = getLastTotalRect();
    return mVertical ? total.height : total.width;
}

double CScrollerBar::thickness() const {
    const CViewRect& total = getLastTotalRect();
    return mVertical ? total.width : total.height;
}

CError* CScrollerBar::init() {
    TRV_CHECK_CTX(CView::init(), getFullName());
    // The bar works without its params; an inactive one still disables it.
    isDisabledWhenAbsent = false;
    mOffsetReg = registerUIParam(CString(".ui-param-offset"), true);
    mRatioReg = registerUIParam(CString(".ui-param-ratio"), true);

    mResizeable = getAttrBool("is-resizeable");
    mShowRealRange = getAttrBool("is-show-real-range");
    mSnapshotsEnabled = getAttrBool("is-snapshots-enabled");
    mVertical = getAttrBool("is-vertical");
    mFastRate = getAttrDouble("scroll-fast-fps");
    mFrameSize = getAttrDouble("scroll-frame-size");
    mHoldTime = getAttrDouble("scroll-hold-time");
    mScreensPerSecond = getAttrDouble("scroll-screens-per-second");
    mStepSize = getAttrDouble("scroll-step-size");
    mInitTime = getTime();

    // One region per entry; the real-range region exists only when it is shown.
    for (std::int32_t& index : mRegionIdx) index = addRegion();
    if (mShowRealRange) mRealRangeRegion = addRegion();

    if (CViewColorTable* table = getColorTable()) {
        table->growSlots(2);
        table->setSlotName(0, CString::emptyString);
        table->setSlotName(1, CString("Edge"));
    }
    TRV_CHECK_CTX(syncFromScrolledView(), getFullName());

    CView* parent = getParentView();
    // A resizeable bar always shows its parent; otherwise setRatio shows or hides the parent with
    // the ratio.
    if (mResizeable && parent) TRV_CHECK_CTX(parent->setState(CString("shown"), true), getFullName());

    CObject* owner = getParent();
    mScrolledView.init(owner ? owner : this, CString::emptyString, CString("scrolled-view-changed"), this,
                       CString("scrolled-view"));
    if (owner) {
        const CString path = owner->resolvePath(owner->getAttrStr("scrolled-view"));
        // The scrolled view's "update-scroller" is relayed here, so changes in the view re-sync
        // the bar.
        if (!path.isEmpty()) listenObject(path, CString("update-scroller"), CString("update-scroller"));
    }
    return nullptr;
}

CError* CScrollerBar::initChilds() {
    TRV_CHECK_CTX(CView::initChilds(), getFullName());
    mScrollTimer.init(this, CString::emptyString, CString::emptyString, nullptr, CString("scroll-timer"));
    mScrollTimer.isRequired = true;
    mScrollTimer.listen(CString("tick"), CString("scroll-timer"));
    return nullptr;
}

CError* CScrollerBar::attrScrollStepSize(const CAttrValue& value) {
    bool ok = false;
    const double step = value.getReal(&ok);
    // A non-numeric or non-finite step becomes 0.
    mStepSize = ok && std::isfinite(step) ? step : 0.0;
    return nullptr;
}

void CScrollerBar::readScrolledView(CView* view, double& offset, double& ratio) const {
    CViewArea* area = view->getArea();
    // A view without an area, or one that cannot scroll, reads as fully visible at offset 0.
    if (!area || !view->isScrollable()) {
        offset = 0.0;
        ratio = 1.0;
        return;
    }
    offset = area->property(mVertical ? CViewArea::kOffsetY : CViewArea::kOffsetX);
    ratio = area->property(mVertical ? CViewArea::kRatioY : CViewArea::kRatioX);
}

CError* CScrollerBar::syncFromScrolledView() {
    CView* view = mScrolledView.resolve();
    if (!view) return nullptr;
    double offset = 0.0, ratio = 1.0;
    readScrolledView(view, offset, ratio);
    // setOffset clamps against the current ratio and setRatio's centre mode moves the offset, so
    // the offset is set again afterwards. Example: ratio 0.5 → 0.2 with offset 0.7: first 0.5,
    // then 0.65, then 0.7. Nothing is written back here.
    TRV_CHECK_CTX(setOffset(offset, false, true), getFullName());
    TRV_CHECK_CTX(setRatio(ratio, kModeCentre, false), getFullName());
    TRV_CHECK_CTX(setOffset(offset, false, true), getFullName());
    updateGeometry();
    return nullptr;
}

void CScrollerBar::pushToParam(std::int32_t registration, double value) {
    // Pushes only in registration mode with an active handler, into element 0 as a normalized
    // value.
    if (!isRegistrationMode || !isHandlerActive) return;
    CUIParamRegistration* entry = registrations.findValue(registration);
    if (!entry || !entry->uiParam) return;
    CUIParamValue v;
    v[0] = value;
    entry->uiParam->setNormalizedValue(0, entry->uiParam->getGroup(), v);
}

CError* CScrollerBar::setOffset(double offset, bool writeBack, bool moveThumb) {
    CView* view = mScrolledView.resolve();
    if (!view || !std::isfinite(offset)) return nullptr;
    // Clamps to [0, 1 − ratio]; non-finite input and a missing view are ignored.
    const double o = offset < 0.0 ? 0.0 : std::fmin(1.0 - mRatio, offset);
    if (unchanged(mOffset, o)) return nullptr;
    const double d = o - mOffset;
    mOffset = o;
    if (moveThumb) {
        mThumbStart += d;
        // Example: ratio 0.02, thumb 0.1 at 0.3, offset 0.32 → 0.42. The thumb goes to 0.4, then
        // back to 0.35, and since 0.44 is not past 0.45 it stays there.
        if (mThumbLength > mRatio) {
            // The enlarged thumb moves at half speed and still covers the
            // visible part.
            mThumbStart -= d / 2.0;
            if (d < 0.0 && mThumbStart > o)
                mThumbStart = o;
            else if (d > 0.0 && o + mRatio > mThumbStart + mThumbLength)
                mThumbStart = o + mRatio - mThumbLength;
        }
        mThumbStart = mThumbStart < 0.0 ? 0.0 : std::fmin(mThumbStart, 1.0 - mThumbLength);
    }
    if (writeBack) {
        TRV_CHECK_CTX(view->setAttrDouble(axisAttr("offset"), mOffset, true), getFullName());
        pushToParam(mOffsetReg, mOffset);
    }
    updateGeometry();
    invalidate();
    view->invalidate();
    return nullptr;
}

CError* CScrollerBar::setRatio(double ratio, std::int32_t mode, bool writeBack) {
    CView* view = mScrolledView.resolve();
    if (!view || !std::isfinite(ratio)) return nullptr;
    const double L = length();
    // A bar shorter than 0.1 cannot size its thumb, so the request is ignored.
    if (L < 0.1) return nullptr;
    CViewArea* area = view->getArea();
    const double lo = area ? (mVertical ? area->minRatioY() : area->minRatioX()) : 0.0;
    // The ratio is clamped between the area's minimum and 1.
    const double r = lo > ratio ? lo : std::fmin(ratio, 1.0);
    const double old = mRatio;
    const double d = r - old;
    if (unchanged(old, r)) return nullptr;

    // Minimum thumb fraction: a 20-unit minimum on a 200-long bar gives 0.1, capped at the whole
    // bar.
    const double m = std::fmin(L, kMinThumb * getDisplayScale()) / L;
    const double s0 = mThumbStart, n0 = mThumbLength;
    double start = s0, len = n0;
    if (mode == kModeStart) {
        // The visible part's end stays.
        const double g = mOffset - d < 0.0 ? mOffset : d;
        const double o = mOffset - g;
        mRatio = old + g;
        if (mRatio > m) {
            len = mRatio;
            start = o < 0.0 ? 0.0 : std::fmin(o, 1.0 - mRatio);
        } else {
            len = m;
            start = (mRatio > old && s0 > mOffset && s0 + n0 > mRatio + mOffset) ? mOffset : s0 + n0 - m;
        }
        TRV_CHECK_CTX(setOffset(o, writeBack, false), getFullName());
    } else if (mode == kModeCentre) {
        mRatio = r;
        // A change is split evenly on both sides, but an offset past the new end is pinned to 1 −
        // ratio.
        if (mOffset > 1.0 - r + 0.01)
            TRV_CHECK_CTX(setOffset(1.0 - r, writeBack, false), getFullName());
        else
            TRV_CHECK_CTX(setOffset(mOffset - d / 2.0, writeBack, false), getFullName());
        if (m > mRatio) {
            len = m;
            start = mOffset + (mRatio - m) / 2.0;
            start = start < 0.0 ? 0.0 : std::fmin(start, 1.0 - m);
        } else {
            start = mOffset;
            len = mRatio;
        }
    } else {
        // The visible part's start stays.
        mRatio = r;
        // Ratio is cut so the visible part does not pass 1.
        if (mOffset > 1.0 - r) mRatio = 1.0 - mOffset;
        if (mRatio > m) {
            start = mOffset;
            len = mRatio;
        } else {
            len = m;
            const double end = mOffset + mRatio - m;
            start = mRatio > old && end > s0 ? end : s0;
        }
    }
    mThumbStart = start;
    mThumbLength = len;

    if (writeBack) {
        TRV_CHECK_CTX(view->setAttrDouble(axisAttr("ratio"), mRatio, true), getFullName());
        pushToParam(mRatioReg, mRatio);
    }
    // Without resizing, the parent is hidden only when everything is visible. During the first
    // second after init, true is passed as the second argument.
    if (!mResizeable) {
        if (CView* parent = getParentView()) {
            const bool immediate = getTime() - mInitTime < 1.0;
            if (unchanged(mRatio, 1.0))
                TRV_CHECK_CTX(parent->unsetState(CString("shown"), immediate), getFullName());
            else
                TRV_CHECK_CTX(parent->setState(CString("shown"), immediate), getFullName());
        }
    }
    updateGeometry();
    invalidate();
    view->invalidate();
    return nullptr;
}

void CScrollerBar::updateGeometry() {
    const double L = length();
    if (L < 0.1) return;
    const double T = thickness();
    const bool v = mVertical;
    auto along = [v](double pos, double size, double acrossPos, double acrossSize) {
        return v ? CViewRect{acrossPos, pos, acrossSize, size} : CViewRect{pos, acrossPos, size, acrossSize};
    };
    auto sizeOf = [this, v](std::int32_t frame) {
        double w = 0.0, h = 0.0;
        getImageSize(frame, true, w, h, true);
        return v ? h : w;
    };
    const double s1 = sizeOf(1), s2 = sizeOf(2);
    const double s3 = mResizeable ? sizeOf(3) : 0.0, s4 = mResizeable ? sizeOf(4) : 0.0;
    // Each grab zone at an end takes 60% of its handle; the middle zone gets the rest.
    const double g3 = roundHalfAway(0.6 * s3), g4 = roundHalfAway(0.6 * s4);
    const double P = mThumbStart * L, N = mThumbLength * L, E = P + N;

    if (mShowRealRange) setRegionRect(mRealRangeRegion, along(mOffset * L, mRatio * L, 0.4 * T, 0.2 * T));
    const double a = roundHalfAway(round128(P));
    setRegionRect(mRegionIdx[2], along(a, s2, 0.0, T));
    const double b = roundHalfAway(round128(E - s1));
    setRegionRect(mRegionIdx[1], along(b, s1, 0.0, T));
    setRegionRect(mRegionIdx[0], along(round128(a + s2), roundHalfAway(b - (a + s2)), 0.0, T));
    setRegionRect(mRegionIdx[4], along(P, s4, 0.0, T));
    setRegionRect(mRegionIdx[3], along(E - s3, s3, 0.0, T));

    mZones[kPartStart] = along(P, g4, 0.0, T);
    mZones[kPartMiddle] = along(P + g4, N - g3 - g4, 0.0, T);
    mZones[kPartEnd] = along(E - g3, g3, 0.0, T);

    for (std::int32_t frame = 0; frame < 5; ++frame) {
        const std::int32_t lead = frame == 3 ? 1 : -1;
        // Frame 3 is aligned with a +1 lead along the axis and every other frame with −1.
        getAlignedImageCoords(frame, true, v ? 0 : lead, v ? lead : 0, mRegionIdx[frame], mImagePos[frame]);
    }
}

CError* CScrollerBar::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    TRV_CHECK_CTX(CView::handleViewAreaUpdate(total, clip), getFullName());
    updateGeometry();
    return nullptr;
}

bool CScrollerBar::prepare() {
    CViewColorTable* table = getColorTable();
    auto state = [table](bool on, const char* name) {
        if (table) table->selectColorState(on ? CString(name) : CString::emptyString);
    };
    // Frames 0 to 2 are prepared in "Hilite" while the middle zone is hovered; each handle uses
    // "Hover" only when it is hovered itself.
    state(mHoverPart == kPartMiddle, "Hilite");
    for (std::int32_t frame = 0; frame < 3; ++frame) prepareImage(mLayers[frame], frame, true, 0, nullptr, 1.0);
    if (mResizeable) {
        state(mHoverPart == kPartEnd, "Hover");
        prepareImage(mLayers[3], 3, true, 0, nullptr, 1.0);
        state(mHoverPart == kPartStart, "Hover");
        prepareImage(mLayers[4], 4, true, 0, nullptr, 1.0);
    }
    return true;
}

void CScrollerBar::paint(CSector* sector) {
    // Only frame 0 gets the axis-dependent flags; the handles are painted only on resizeable bars.
    paintImage(sector, mLayers[0], mImagePos[0][0], mImagePos[0][1], mRegionIdx[0], !mVertical, mVertical);
    for (std::int32_t frame = 1; frame < (mResizeable ? 5 : 3); ++frame)
        paintImage(sector, mLayers[frame], mImagePos[frame][0], mImagePos[frame][1], mRegionIdx[frame], false,
                   false);
    if (mShowRealRange) highlightRegion(sector, mRealRangeRegion);
}

// ---- Binding ----

CError* CScrollerBar::onUpdateScroller() {
    // View updates are ignored while a part is being dragged.
    if (mDragPart >= 0) return nullptr;
    TRV_CHECK_CTX(syncFromScrolledView(), getFullName());
    return nullptr;
}

CError* CScrollerBar::onScrolledViewChanged() {
    if (!mScrolledView.resolve()) return nullptr;
    // When both params exist, their values are applied to the new view before geometry is
    // re-queued with forced notification.
    if (isRegistrationMode && isHandlerActive) {
        CUIParamRegistration* offset = registrations.findValue(mOffsetReg);
        CUIParamRegistration* ratio = registrations.findValue(mRatioReg);
        if (offset && offset->uiParam && ratio && ratio->uiParam) {
            CUIParamUpdateInfo info;
            info.uiParam = offset->uiParam;
            info.id = mOffsetReg;
            TRV_CHECK_CTX(onRegisteredUIParamUpdate(info), getFullName());
        }
    }
    if (CViewArea* area = getArea()) {
        area->setForceNotify(true);
        if (CViewAreaSolver* solver = area->solver()) solver->queueGeometryUpdate(area);
    }
    return nullptr;
}

CError* CScrollerBar::onRegisteredUIParamUpdate(const CUIParamUpdateInfo& info) {
    CView* view = mScrolledView.resolve();
    // Only updates with an element count of 0 are handled.
    if (info.elementCount != 0 || !view) return nullptr;
    CUIParamRegistration* offsetReg = registrations.findValue(mOffsetReg);
    CUIParamRegistration* ratioReg = registrations.findValue(mRatioReg);
    if (!offsetReg || !offsetReg->uiParam || !ratioReg || !ratioReg->uiParam) return nullptr;
    const double offset = offsetReg->uiParam->getNormalizedValue(0, offsetReg->uiParam->getGroup())[0];
    const double ratio = ratioReg->uiParam->getNormalizedValue(0, ratioReg->uiParam->getGroup())[0];
    // A value that is not finite is never written.
    if (std::isfinite(ratio)) TRV_CHECK_CTX(view->setAttrDouble(axisAttr("ratio"), ratio, true), getFullName());
    if (std::isfinite(offset)) TRV_CHECK_CTX(view->setAttrDouble(axisAttr("offset"), offset, true), getFullName());
    TRV_CHECK_CTX(syncFromScrolledView(), getFullName());
    return nullptr;
}
