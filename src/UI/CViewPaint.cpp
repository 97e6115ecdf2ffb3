// The painting contract of a view with the frame renderer: the frame's
// prepare on the painting thread, then paint with states in every sector
// (opacity layer, cross-fade of two looks, debug highlight), possibly on
// several threads at once; and the animated gradient of the view's colours.

#include <cmath>
#include <cstdint>

#include "Core/CError.h"
#include "Other/CLinearBitmap.h"
#include "UI/CSector.h"
#include "UI/CView.h"
#include "UI/CViewColorTable.h"
#include "UI/CViewStateData.h"
#include "UI/CWindowSharedData.h"

namespace {

// Below this opacity the view is painted into a layer that is then blended.
constexpr double kOpaqueLimit = 0.99;
// A look of a cross-fade weighing no more than this is not painted.
constexpr double kMinLookWeight = 0.01;

}  // namespace

// ---- Frame ----

void CView::paint(CSector*) {}

bool CView::prepare() { return true; }

bool CView::isDisabledInChain() const {
    for (const CViewBasePlacement* view = this; view; view = view->getParentView())
        if (view->isDisabled()) return true;
    return false;
}

bool CView::prepareForFrame() {
    mInheritedDisabled = isDisabledInChain() ? 1 : 0;
    if (CViewColorTable* table = mColorTable) {
        if (mColorTableShared) {
            // The owner of the table selects its rows; a view that shares it
            // paints in the row the owner leaves current (read while painting).
            mShownColorState = mTargetColorState = table->getColorStateIndex();
        } else {
            // Both looks of a cross-fade get their rows now, so that painting
            // never appends a state or resolves the table.
            const CViewStateData* states = getStateData();
            mShownColorState = table->findOrAddColorState(states ? states->shown.colorState : CString::emptyString);
            mTargetColorState = states && states->appearanceMorphRunning
                                    ? table->findOrAddColorState(states->target.colorState)
                                    : mShownColorState;
            table->setColorStateIndex(mShownColorState);
        }
        table->refresh();
    }
    return prepare();
}

void CView::paintWithStates(CSector* sector) {
    CLinearBitmap* target = sector->canvas;
    if (!target) return;
    const std::int32_t clip[4] = {sector->clipRect.x, sector->clipRect.y, sector->clipRect.width,
                                  sector->clipRect.height};
    // A view sharing a table paints in the row its owner made current; the
    // owner may have moved it during the prepares, never while painting.
    const bool shared = mColorTableShared && mColorTable;
    const std::int32_t shownState = shared ? mColorTable->getColorStateIndex() : mShownColorState;
    const std::int32_t targetState = shared ? shownState : mTargetColorState;

    const double opacity = getEffectiveOpacity();
    const bool layered = opacity < kOpaqueLimit;
    CLinearBitmap* work = target;
    if (layered) {
        // The layer starts as the pixels beneath, so that the blend leaves
        // what the view does not draw unchanged.
        sector->scratch[0].copyRectFrom(*target, clip);
        work = &sector->scratch[0];
        sector->canvas = work;
    }

    const CViewStateData* states = getStateData();
    if (!states || !states->appearanceMorphRunning) {
        sector->stateText = states ? states->shown.imageSetRange : CString::emptyString;
        sector->colorState = shownState;
        paint(sector);
    } else {
        const double f = states->morphFraction;
        CLinearBitmap& shownLayer = sector->scratch[1];
        shownLayer.copyRectFrom(*work, clip);
        sector->canvas = &shownLayer;
        sector->stateText = states->shown.imageSetRange;
        if (1.0 - f > kMinLookWeight) {
            sector->colorState = shownState;
            paint(sector);
            work->blendFrom(shownLayer, clip, 1.0 - f);
        }
        CLinearBitmap& targetLayer = sector->scratch[2];
        targetLayer.copyRectFrom(*work, clip);
        sector->canvas = &targetLayer;
        sector->stateText = states->target.imageSetRange;
        if (f > kMinLookWeight) {
            sector->colorState = targetState;
            paint(sector);
            work->blendFrom(targetLayer, clip, f);
        }
    }

    sector->canvas = target;
    if (mDebugArea) highlightRegion(sector, kClipRegion);
    if (layered) target->blendFrom(sector->scratch[0], clip, opacity);
}

CColor* CView::getPaintColor(const CSector* sector, std::int32_t index) const {
    return mColorTable ? mColorTable->getColor(index, sector->colorState) : nullptr;
}

CColor* CView::getPaintSlotColor(const CSector* sector, std::int32_t slot) const {
    return mColorTable ? mColorTable->getSlotColor(slot, sector->colorState) : nullptr;
}

// ---- Animated gradient ----

CError* CView::attrIsGradientAnimated(const CAttrValue& value) {
    const std::uint8_t animated = value.getBool() ? 1 : 0;
    if (animated == mGradientAnimated) return nullptr;
    mGradientAnimated = animated;
    if (animated) {
        mGradientStart = mWindowSharedData ? mWindowSharedData->getFrameTime() : 0.0;
        if (mRootView) holdRender(kRenderForGradient, mRootView->getAttrStr("window"));
    }
    const CString name("is-gradient-animated");
    for (CObject* child : getChildren())
        if (dynamic_cast<CView*>(child)) TRV_CHECK_CTX(child->setAttrInt(name, animated, true), getFullName());
    return nullptr;
}

CError* CView::onTimer() {
    // The frame steps the gradient and then the state animations (which may
    // destroy the view).
    if (holdsRender(kRenderForGradient)) TRV_CHECK_CTX(onGradientTimer(), getFullName());
    return CViewBaseState::onTimer();
}

CError* CView::onGradientTimer() {
    CViewColorTable* table = mColorTable;
    if (mGradientAnimated) {
        // Runs from 0 through 1 and back in pi^2 / 10 seconds.
        const double t = (mWindowSharedData ? mWindowSharedData->getFrameTime() : 0.0) - mGradientStart;
        const double phase = 0.5 + 0.5 * std::sin(t * 6.366197723675814 - 1.5707963267948966);
        if (table) {
            const double old = table->getGradientPhase();
            if (std::fabs(phase - old) > (std::fabs(phase) + std::fabs(old)) * 2.2204461e-16)
                table->setGradientPhase(phase);
        }
    } else {
        if (table && table->getGradientPhase() != 0.0) table->setGradientPhase(0.0);
        releaseRender(kRenderForGradient);
    }
    invalidate();
    return nullptr;
}
