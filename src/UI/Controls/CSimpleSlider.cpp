/*
 * Draws a one-axis slider for element 0 of a UI param and edits it through a controller found in
 * initChilds. handleViewAreaUpdate computes the travel, the handle base and the three pit regions
 * and points. placeHandle turns the cached normalised value into the handle position, from which
 * prepare and then paint draw six image layers. Param reports update the value and the disabled
 * state. Mouse press, move, release and cancel drive the controller's begin, drag and end of an
 * edit.
 */
#include "UI/Controls/CSimpleSlider.h"

#include <cmath>

#include "Audio/CAudioParamInfo.h"
#include "Core/CError.h"
#include "Other/GraphicsRound.h"
#include "UI/CGlobalSettings.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorTable.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CUIParamController.h"

TRV_CLASS_INFO_BEGIN(CSimpleSlider)
    TRV_BIND_ATTR("ui-style-shadow-hidden", attrUiStyleShadowHidden);
TRV_CLASS_INFO_END

namespace {

std::int32_t roundPx(double v) { return static_cast<std::int32_t>(roundHalfAway(v)); }

// A missing, unparsable or non-finite argument reads as 0.
double sliderRealArg(CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    if (!value) return 0.0;
    bool ok = false;
    const double v = value->getReal(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

bool sliderBoolArg(CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value && value->getBool();
}

// Frames in the order of the layer lists.
constexpr std::int32_t kLayerFrames[6] = {2, 3, 4, 5, 0, 1};

}  // namespace

CSimpleSlider::~CSimpleSlider() = default;

// The global settings target is marked required. "is-vertical" is read only here, and one region
// per pit segment is allocated here for handleViewAreaUpdate to size.
CError* CSimpleSlider::init() {
    TRV_CHECK_CTX(CView::init(), getFullName());
    mSettings.init(this, CString("ui.global-settings"), CString::emptyString, nullptr, CString::emptyString);
    mSettings.isRequired = true;
    mHovered = false;
    mVertical = getAttrBool("is-vertical");
    mValue = 0.0;
    for (std::int32_t& region : mPitRegions) region = addRegion();
    return nullptr;
}

CError* CSimpleSlider::initChilds() {
    TRV_CHECK_CTX(CView::initChilds(), getFullName());
    // A missing controller fails initChilds; the multichange display stays optional.
    TRV_CHECK_CTX(findObjectChecked(&mController, CString(".ui-param-controller")), getFullName());
    mDisplay.init(this, CString::emptyString, CString::emptyString, nullptr, CString("multichange-display"));
    return nullptr;
}

CError* CSimpleSlider::attrUiStyleShadowHidden(const CAttrValue& value) {
    bool ok = false;
    const bool hidden = value.getBool(&ok);
    // A value that does not parse as a boolean shows the shadow.
    mShadowHidden = ok && hidden;
    invalidate();
    return nullptr;
}

// ---- UI param reports ----

void CSimpleSlider::onUIParamActivated(CUIParam*) {
    // Activation restores the view's own "is-disabled" state; deactivation below always disables
    // it.
    CError::logAndDestroy(setDisabled(getAttrBool("is-disabled")));
}

void CSimpleSlider::onUIParamDeactivated(CUIParam*) { CError::logAndDestroy(setDisabled(true)); }

CError* CSimpleSlider::onUIParamUpdate(CUIParam* uiParam, std::int32_t, std::int32_t) {
    if (!uiParam) return nullptr;
    const double v = uiParam->getNormalizedValue(0, uiParam->getGroup())[0];
    // Values equal within a relative tolerance are skipped, so an unchanged report causes no
    // repaint.
    if (std::fabs(v - mValue) <= (std::fabs(mValue) + std::fabs(v)) * 2.2204461e-16) return nullptr;
    mValue = v;
    placeHandle();
    invalidate();
    return nullptr;
}

// ---- Geometry ----

CError* CSimpleSlider::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    TRV_CHECK_CTX(CView::handleViewAreaUpdate(total, clip), getFullName());
    getImageSize(0, true, mHandleSize[0], mHandleSize[1], true);
    const std::int32_t a = mVertical ? 1 : 0;  // the axis
    const double lengthAlong = mVertical ? total.height : total.width;
    // The travel is the axis length minus the handle size: a 200-pixel width with a 20-pixel
    // handle gives 180.
    mTravel = lengthAlong - mHandleSize[a];
    getAlignedImageCoords(0, true, -1, -1, kClipRegion, mBase);
    mHandle[0] = mBase[0];
    mHandle[1] = mBase[1];
    if (mVertical)
        mHandle[0] += roundPx(total.width / 2.0);
    else
        mHandle[1] += roundPx(total.height / 2.0);
    placeHandle();

    double w = 0.0, h = 0.0;
    getImageSize(2, true, w, h, true);
    const double s2 = mVertical ? h : w;
    getImageSize(4, true, w, h, true);
    const double s4 = mVertical ? h : w;
    const double L = lengthAlong;
    auto along = [this, &total](double pos, double size) {
        return mVertical ? CViewRect{0.0, pos, total.width, size} : CViewRect{pos, 0.0, size, total.height};
    };
    setRegionRect(mPitRegions[0], along(0.0, s2));
    // The end caps take the sizes of frames 2 and 4, and the middle segment takes the rest. With L
    // 200 and caps of 6, the regions start at 0, 6 and 194 with lengths 6, 188 and 6.
    setRegionRect(mPitRegions[1], along(s2, L - s2 - s4));
    setRegionRect(mPitRegions[2], along(L - s4, s4));
    for (auto& point : mPitPoints) {
        point[0] = mHandle[0];
        point[1] = mHandle[1];
        // Each pit point takes the handle's cross-axis position and the base along the axis. The
        // end points then move to their cap centres, while the middle one stays at the base.
        point[a] = mBase[a];
    }
    mPitPoints[0][a] += roundPx(s2 / 2.0);
    mPitPoints[2][a] += roundPx(L - s4 / 2.0);
    return nullptr;
}

void CSimpleSlider::placeHandle() {
    const std::int32_t a = mVertical ? 1 : 0;
    // Continuing the example, base 0, handle 20, travel 180 and value 0.5 put the handle centre at
    // round(10 + 90) = 100.
    mHandle[a] = mBase[a] + roundPx(mHandleSize[a] / 2.0 + mValue * mTravel);
}

CError* CSimpleSlider::updateCompactSize() {
    double w = 0.0, h = 0.0;
    getImageSize(0, true, w, h, true);
    // Pixel sizes are divided by the display scale to give layout units.
    const double scale = getDisplayScale();
    TRV_CHECK_CTX(setAttrDouble(CString("compact-width"), w / scale, true), getFullName());
    TRV_CHECK_CTX(setAttrDouble(CString("compact-height"), h / scale, true), getFullName());
    return nullptr;
}

bool CSimpleSlider::isOverHandle(double x, double y) const {
    const CViewRect& total = getLastTotalRect();
    // The handle is kept in window pixels, so the view origin is taken off. The hit box reaches
    // 0.4 of the handle size each way, which is 80 percent of the handle.
    const double hx = mHandle[0] - total.x, hy = mHandle[1] - total.y;
    const double rw = 0.4 * mHandleSize[0], rh = 0.4 * mHandleSize[1];
    return hx - rw <= x && x <= hx + rw && hy - rh <= y && y <= hy + rh;
}

bool CSimpleSlider::isEditing() const { return mController && mController->isEditing(); }

// ---- Drawing ----

bool CSimpleSlider::prepare() {
    // The handle is placed again because the value may have changed since the last layout. Each
    // look call selects the colour and state used by the images prepared after it, so the order
    // matters.
    placeHandle();
    CViewColorTable* table = getColorTable();
    auto look = [table](const char* colour, const CString& state) {
        if (!table) return;
        table->setColorName(CString(colour));
        table->selectColorState(state);
    };
    look("CSSliderBarPit", CString::emptyString);
    for (std::int32_t i = 0; i < 3; ++i) prepareImage(mLayers[i], kLayerFrames[i], true, 0, nullptr, 1.0);
    if (!mShadowHidden) {
        look("Shadow", CString::emptyString);
        prepareImage(mLayers[3], kLayerFrames[3], true, 0, nullptr, 1.0);
    }
    look("CSSliderBar", mHovered ? CString("Hover") : CString::emptyString);
    prepareImage(mLayers[4], kLayerFrames[4], true, 0, nullptr, 1.0);
    prepareImage(mLayers[5], kLayerFrames[5], true, 0, nullptr, 1.0);
    return true;
}

void CSimpleSlider::paint(CSector* sector) {
    for (std::int32_t i = 0; i < 3; ++i)
        paintImage(sector, mLayers[i], mPitPoints[i][0], mPitPoints[i][1], mPitRegions[i], false, false);
    const bool editing = isEditing();
    if (!mShadowHidden && !editing)
        paintImage(sector, mLayers[3], mHandle[0], mHandle[1], kClipRegion, false, false);
    paintImage(sector, mLayers[editing ? 5 : 4], mHandle[0], mHandle[1], kClipRegion, false, false);
}

// ---- Input ----

CError* CSimpleSlider::onMouseMove(CAttrMap& args) {
    const bool over = isOverHandle(sliderRealArg(args, "x"), sliderRealArg(args, "y"));
    if (over != mHovered) {
        mHovered = over;
        invalidate();
    }
    // Hover is tracked on every move, and the move is forwarded to the controller's drag whether
    // or not a press started an edit.
    if (mController) mController->drag(sliderBoolArg(args, "is-shift"), false, true);
    if (CMultiChangeDisplay* display = mDisplay.resolve()) TRV_CHECK_CTX(display->rebuildItems(), getFullName());
    return nullptr;
}

CError* CSimpleSlider::onMousePress(CAttrMap& args) {
    if (!mController) return nullptr;
    const double x = sliderRealArg(args, "x"), y = sliderRealArg(args, "y");
    // Presses off the handle are ignored; a double-click resets instead of starting an edit.
    if (!isOverHandle(x, y)) return nullptr;
    if (sliderBoolArg(args, "is-double-click")) {
        mController->resetToDefault(0, 1);
        return nullptr;
    }
    const CViewRect& total = getLastTotalRect();
    // The grab point relative to the handle centre, which finishEdit uses to put the pointer back.
    mPressOffset[0] = x - (mHandle[0] - total.x);
    mPressOffset[1] = y - (mHandle[1] - total.y);
    mController->beginEdit(CUIParamController::kModeShift, 0, 1, nullptr, false, false);
    if (CGlobalSettings* settings = mSettings.resolve()) {
        CViewArea* area = getArea();
        const double ratio = area && area->root() ? area->root()->pixelRatio() : 1.0;
        // With a drag precision of 0.5 and a pixel ratio of 2, the sensitivity is 2 x 0.5 x 0.5 =
        // 0.5. A ratio of 0 or below counts as 1, and without settings the sensitivity is left
        // unchanged.
        mController->getDragInfo().sensitivity = 2.0 * settings->dragPrecision * (ratio > 0.0 ? 1.0 / ratio : 1.0);
    }
    // Alt shows the display, but not for a parameter whose one value serves
    // every group. Asked after beginEdit: the controller finds its UI param
    // only then, so before the first edit it would have none to ask about.
    bool alt = sliderBoolArg(args, "is-alt");
    if (CUIParam* param = mController->getUIParam()) {
        const CParamBridge* bridge = param->getBridge();
        if (param->isActive() && bridge && bridge->getInfo() && bridge->getInfo()->isSingleGroup) alt = false;
    }
    if (CMultiChangeDisplay* display = mDisplay.resolve()) {
        TRV_CHECK_CTX(display->showDisplay(alt), getFullName());
        TRV_CHECK_CTX(display->rebuildItems(), getFullName());
    }
    invalidate();
    return nullptr;
}

CError* CSimpleSlider::finishEdit() {
    // With no edit running, a release or cancel does nothing.
    if (!isEditing()) return nullptr;
    mController->endEdit();
    if (CMultiChangeDisplay* display = mDisplay.resolve()) TRV_CHECK_CTX(display->showDisplay(false), getFullName());
    // The pointer lands on the spot of the handle it grabbed.
    placeHandle();
    const CViewRect& total = getLastTotalRect();
    const double x = mHandle[0] - total.x + mPressOffset[0];
    const double y = mHandle[1] - total.y + mPressOffset[1];
    moveMouseCursorToLocalPos(x, y);
    mHovered = isOverHandle(x, y);
    invalidate();
    return nullptr;
}

CError* CSimpleSlider::onMouseRelease(CAttrMap&) {
    TRV_CHECK_CTX(finishEdit(), getFullName());
    return nullptr;
}

// A cancelled press closes the edit as a release would.
CError* CSimpleSlider::onMouseCancel() {
    TRV_CHECK_CTX(finishEdit(), getFullName());
    return nullptr;
}

CError* CSimpleSlider::onMouseWheel(CAttrMap& args) {
    // The wheel is not limited to the handle; without a controller it is ignored.
    if (mController) mController->wheel(0, 1, sliderBoolArg(args, "is-shift"), sliderRealArg(args, "delta"));
    return nullptr;
}

CError* CSimpleSlider::onMouseExit() {
    if (mHovered) {
        mHovered = false;
        invalidate();
    }
    return nullptr;
}
