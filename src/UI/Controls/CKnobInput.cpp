// The knob's input: which drag a press starts, what each move does, the
// linked knobs that follow in display units, the end of a drag, the wheel
// and the hover flag. The value changes themselves are the controller's.

#include <cmath>
#include <numbers>

#include "Audio/CAudioParamInfo.h"
#include "Core/CError.h"
#include "UI/CGlobalSettings.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamGroupSource.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CUIParamController.h"

namespace {

// False when the argument is missing.
bool knobFlagArg(CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value && value->getBool();
}

// 0.0 when the argument is missing.
double knobRealArg(CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value ? value->getReal() : 0.0;
}

// 0 when the argument is missing.
std::int32_t intArg(CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value ? value->getInt() : 0;
}

// Compared against the "button" argument of a move.
constexpr std::int32_t kButtonLeft = 'L';
constexpr std::int32_t kButtonRight = 'R';

}  // namespace

template <typename F>
void CKnob::forEachLinkedKnob(F f) {
    for (int i = 0; i < mLinkedKnobs.count(); ++i) {
        CKnob* knob = mLinkedKnobs[i].resolve();
        // Unresolved links and the knob itself are skipped, so a knob never drives itself as its
        // own link.
        if (knob && knob != this) f(knob);
    }
}

// ---------------------------------------------------------------------------
// Radial value
// ---------------------------------------------------------------------------

double CKnob::radialValue(double x, double y) const {
    // 0 or 1 to the left, 0.25 up, 0.5 right, 0.75 down (y grows downward).
    const double v = std::atan2(y - mHitY, x - mHitX) / (2.0 * std::numbers::pi) + 0.5;
    const double zs = mZoneStart;
    const double ze = mZoneEnd;
    // Example with zs 0.875 and ze 0.625 (dead zone around straight down, 0.75): v = 0.7 gives 1
    // and v = 0.8 gives 0, while straight up (0.25) gives (1.25 - 0.875) / 0.75 = 0.5.
    if (zs > v && v > ze) return v > (zs + ze) / 2.0 ? 0.0 : 1.0;  // the dead zone: the nearer end
    // The zone end itself belongs to the part before it (value 1).
    if (v <= ze) return (v + 1.0 - zs) / (ze + 1.0 - zs);
    return (v - zs) / (ze + 1.0 - zs);
}

// ---------------------------------------------------------------------------
// Press
// ---------------------------------------------------------------------------

CError* CKnob::onMousePress(CAttrMap& args) {
    TRV_CHECK_CTX(press(args, false), getFullName());
    return nullptr;
}

CError* CKnob::onMousePressR(CAttrMap& args) {
    TRV_CHECK_CTX(press(args, true), getFullName());
    return nullptr;
}

CError* CKnob::press(CAttrMap& args, bool right) {
    if (isDisabledInChain()) return nullptr;
    const double x = knobRealArg(args, "x");
    const double y = knobRealArg(args, "y");
    const bool reset = knobFlagArg(args, "is-double-click");
    const bool fromLevelMeter = knobFlagArg(args, "is-from-level-meter");
    const bool levelMeterVertical = knobFlagArg(args, "is-level-meter-vertical");
    const bool ctrl = knobFlagArg(args, "is-ctrl");
    bool alt = knobFlagArg(args, "is-alt");
    // Kept for the moves, where it takes part in deciding whether the linked knobs move inversely.
    mCtrlAtPress = ctrl;
    // One value for every group: nothing to edit in several.
    if (mUIParam && mUIParam->getBridge() && mUIParam->isActive()) {
        const CAudioParamInfo* info = mUIParam->getBridge()->getInfo();
        if (info && info->isSingleGroup) alt = false;
    }
    const double dx = x - mHitX;
    const double dy = y - mHitY;
    const double d2 = dx * dx + dy * dy;
    // The right button or ctrl moves the linked knobs along.
    const bool engage = right || ctrl;
    // Inside the inner radius, or from a level meter, the drag is always linear; between the radii
    // it may be radial; outside the outer radius no drag starts, but the multi-change display
    // below is still shown and updated.
    if (d2 < mInnerRadiusPixels * mInnerRadiusPixels || fromLevelMeter) {
        beginDrag(true, reset, alt, nullptr, fromLevelMeter, levelMeterVertical, x, y);
        setLinkedDrag(engage, reset, alt, x, y);
    } else if (d2 < mOuterRadiusPixels * mOuterRadiusPixels) {
        beginDrag(false, reset, alt, nullptr, false, levelMeterVertical, x, y);
        setLinkedDrag(engage, reset, alt, x, y);
    }
    TRV_CHECK_CTX(showMultiChangeDisplay(alt), getFullName());
    TRV_CHECK_CTX(updateMultiChangeDisplay(), getFullName());
    return nullptr;
}

void CKnob::beginDrag(bool forceLinear, bool reset, bool allGroups, CKnob* master, bool fromLevelMeter,
                      bool levelMeterVertical, double x, double y) {
    // A linked knob follows its master even while disabled.
    if ((!master && isDisabledInChain()) || mElement < 0 || !mController) return;
    // A double click resets to the default and sets no drag mode here.
    if (reset) {
        mController->resetToDefault(mElement, 1);
    } else {
        // Snapshot of the display values that getDisplayDelta and applyDisplayDelta measure from.
        collectEditValues(mEditStartValues, !allGroups);
        const CGlobalSettings* settings = mSettings.resolve();
        if (!forceLinear && settings && settings->radialKnobMode) {
            mDragMode = kDragRadial;
            mController->beginEdit(CUIParamController::kModeAbsolute, mElement, 1, nullptr, fromLevelMeter,
                                   levelMeterVertical);
            // The value jumps to the pointed angle at once.
            mController->setNormalizedValue(radialValue(x, y));
        } else {
            mDragMode = kDragLinear;
            // The knob's position at the start, so that endDrag can shift the drag start by
            // however far the knob moved.
            const CViewRect total = getArea() ? getArea()->totalRect() : CViewRect();
            mDragStartX = total.x;
            mDragStartY = total.y;
            mController->beginEdit(CUIParamController::kModeShift, mElement, 1,
                                   master ? master->mController : nullptr, fromLevelMeter, levelMeterVertical);
        }
    }
    mLinkedDrag = false;
    mDragAxisFlag = false;
    // Refreshes mLinkedKnobs for forEachLinkedKnob.
    collectLinkedKnobs();
}

void CKnob::setLinkedDrag(bool engage, bool reset, bool allGroups, double x, double y) {
    if (engage) {
        // Linked knobs are started only once per engagement.
        if (mLinkedDrag) return;
        mLinkedDrag = true;
        // The start values are taken again, so the master's delta counts from the moment linking
        // began.
        collectEditValues(mEditStartValues, !allGroups);
        const bool linear = mDragMode == kDragLinear;
        // Each linked knob starts in the master's mode; a radial one also needs the radial
        // setting.
        forEachLinkedKnob([&](CKnob* knob) { knob->beginDrag(linear, reset, allGroups, this, false, false, x, y); });
        return;
    }
    if (!mLinkedDrag) return;
    // Releasing the link ends the linked knobs' drags.
    forEachLinkedKnob([](CKnob* knob) { knob->endDrag(); });
    mLinkedDrag = false;
}

// ---------------------------------------------------------------------------
// Move
// ---------------------------------------------------------------------------

CError* CKnob::onMouseMove(CAttrMap& args) {
    if (isDisabledInChain()) return nullptr;
    const double x = knobRealArg(args, "x");
    const double y = knobRealArg(args, "y");
    const bool fromLevelMeter = knobFlagArg(args, "is-from-level-meter");
    bool hovered = true;
    // Hit tested only while idle; during a drag, or from a level meter, the knob counts as
    // hovered.
    if (mDragMode == kDragNone && !fromLevelMeter) {
        const double dx = x - mHitX;
        const double dy = y - mHitY;
        hovered = dx * dx + dy * dy < mOuterRadiusPixels * mOuterRadiusPixels;
    }
    if (hovered != mHovered) {
        mHovered = hovered;
        invalidate();
        updateHoverFade();
        TRV_CHECK_CTX(updateKnobLabels(), getFullName());
    }
    if (mDragMode == kDragNone || !mController) return nullptr;

    const std::int32_t button = intArg(args, "button");
    const bool engage = button == kButtonRight || knobFlagArg(args, "is-ctrl");
    // With the right button, linked knobs move inversely when ctrl at the press differs from
    // mLinkInverted.
    const bool invert = button == kButtonRight && (mCtrlAtPress != mLinkInverted);
    bool axis = false;
    if (fromLevelMeter) {
        const bool inverse = knobFlagArg(args, "is-level-meter-inverse");
        // A vertical meter uses the inverse flag as the axis; a horizontal one uses its negation.
        axis = knobFlagArg(args, "is-level-meter-vertical") ? inverse : !inverse;
    }
    // Holding the other button as well makes the drag fine, like shift.
    const bool fine = knobFlagArg(args, "is-shift") || (button == kButtonLeft && knobFlagArg(args, "is-button-r")) ||
                      (button == kButtonRight && knobFlagArg(args, "is-button-l"));
    const bool allGroups = mController->isMultiGroupEdit();
    // A change of axis restarts the linked drags with fresh start values; the next call ends them
    // again if the link is not engaged.
    if (axis != mDragAxisFlag) {
        if (mLinkedDrag) {
            forEachLinkedKnob([](CKnob* knob) { knob->endDrag(); });
            mLinkedDrag = false;
        }
        setLinkedDrag(true, false, allGroups, x, y);
        mDragAxisFlag = axis;
    }
    setLinkedDrag(engage, false, allGroups, x, y);

    if (CMultiChangeDisplay* display = mMultiChange.resolve()) {
        // Linked knobs show the display only while the master's is shown and the link is on; the
        // first error stops the remaining calls.
        const bool shown = display->isShown() && mLinkedDrag;
        CError* error = nullptr;
        forEachLinkedKnob([&](CKnob* knob) {
            if (!error) error = knob->showMultiChangeDisplay(shown);
        });
        if (error) return TRV_FRAME_CTX(error, getFullName());
    }

    if (mDragMode == kDragLinear)
        mController->drag(fine, axis, !mLinkedDrag);
    else
        mController->setNormalizedValue(radialValue(x, y));

    // Taken before the level-meter step below changes the values.
    double delta = getDisplayDelta();
    // A level meter's drag carries every collected group along.
    if (fromLevelMeter) applyDisplayDelta(getDisplayDelta());
    if (mLinkedDrag && mLinkedKnobs.count() > 0) {
        if (invert) delta = -delta;
        forEachLinkedKnob([&](CKnob* knob) {
            // Each linked knob's parameter joins the master's edit group before its values are
            // set. Example: a master moved by +3 with invert moves a linked knob from -10 to -13.
            mController->addToEditGroup(knob->mUIParam);
            knob->applyDisplayDelta(delta);
        });
    }

    TRV_CHECK_CTX(updateMultiChangeDisplay(), getFullName());
    CError* error = nullptr;
    forEachLinkedKnob([&](CKnob* knob) {
        if (!error) error = knob->updateMultiChangeDisplay();
    });
    if (error) return TRV_FRAME_CTX(error, getFullName());
    return nullptr;
}

double CKnob::getDisplayDelta() {
    // 0 without a group selector, for an inactive parameter, or when the current group is missing
    // from either snapshot.
    if (!mUIParam || !mUIParam->getGroupSelector() || !mUIParam->isActive()) return 0.0;
    CKnobEditValues now;
    collectEditValues(now, false);
    const std::int32_t group = mUIParam->getGroupSelector()->getCurrentGroup();
    double start = 0.0;
    double current = 0.0;
    if (!mEditStartValues.find(group, start) || !now.find(group, current)) return 0.0;
    // Difference in display units for the current group only.
    return current - start;
}

void CKnob::applyDisplayDelta(double delta) {
    if (!mUIParam || mElement < 0 || !mUIParam->isActive() || mEditStartValues.count() == 0) return;
    // Inside the master's edit group: no edit of its own.
    for (int i = 0; i < mEditStartValues.count(); ++i) {
        CUIParamValue value;
        // Example: a start value of 2.0 and a delta of -0.5 set the group to 1.5 in display units.
        value[0] = mUIParam->displayToNormalized(0, mEditStartValues.displayValues[i] + delta);
        mUIParam->setNormalizedValue(mElement, mEditStartValues.entryGroups[i], value);
    }
}

// ---------------------------------------------------------------------------
// Release and the end of a drag
// ---------------------------------------------------------------------------

CError* CKnob::onMouseRelease(CAttrMap&) {
    // A drag that runs ends even when the knob became disabled meanwhile.
    if (isDisabledInChain() && mDragMode == kDragNone && !mLinkedDrag) return nullptr;
    TRV_CHECK_CTX(finishDrag(), getFullName());
    return nullptr;
}

CError* CKnob::onMouseReleaseR(CAttrMap& args) {
    TRV_CHECK_CTX(onMouseRelease(args), getFullName());
    return nullptr;
}

CError* CKnob::onMouseCancel() {
    // The drag ends before the base view handles the cancel.
    if (mDragMode != kDragNone || mLinkedDrag) TRV_CHECK_CTX(finishDrag(), getFullName());
    TRV_CHECK_CTX(CView::onMouseCancel(), getFullName());
    return nullptr;
}

CError* CKnob::onMouseCancelR() {
    if (mDragMode != kDragNone || mLinkedDrag) TRV_CHECK_CTX(finishDrag(), getFullName());
    TRV_CHECK_CTX(CView::onMouseCancelR(), getFullName());
    return nullptr;
}

CError* CKnob::finishDrag() {
    endDrag();
    // Hides this knob's display and then each linked knob's; the first error is returned.
    TRV_CHECK_CTX(showMultiChangeDisplay(false), getFullName());
    CError* error = nullptr;
    forEachLinkedKnob([&](CKnob* knob) {
        if (!error) error = knob->showMultiChangeDisplay(false);
    });
    if (error) return TRV_FRAME_CTX(error, getFullName());
    return nullptr;
}

void CKnob::endDrag() {
    const bool linear = mDragMode == kDragLinear;
    // Cleared before the controller's edit ends.
    mDragMode = kDragNone;
    if (mController) {
        // The cursor comes back to the same spot of the knob even when the
        // layout moved the knob meanwhile.
        if (linear && getArea()) {
            const CViewRect& total = getArea()->totalRect();
            // Shifts the controller's drag start by the knob's displacement since beginDrag.
            mController->getDragInfo().moveStartPosition(total.x - mDragStartX, total.y - mDragStartY);
        }
        mController->endEdit();
    }
    // endDrag returns nothing, so an error from the refresh is logged and destroyed.
    CError::logAndDestroy(onUIParamUpdate(mUIParam, 0, 0));
    if (mLinkedDrag) {
        // Linked knobs end their own drags; their mLinkedDrag is normally false, so the recursion
        // stops there.
        forEachLinkedKnob([](CKnob* knob) { knob->endDrag(); });
        mLinkedDrag = false;
        mDragAxisFlag = false;
    }
}

// ---------------------------------------------------------------------------
// Wheel and hover
// ---------------------------------------------------------------------------

CError* CKnob::onMouseWheel(CAttrMap& args) {
    if (isDisabledInChain() || mElement < 0 || !mController) return nullptr;
    const bool fine = knobFlagArg(args, "is-shift");
    const double delta = knobRealArg(args, "delta");
    mController->wheel(mElement, 1, fine, delta);
    // Refreshed so that ctrl reaches the current links.
    collectLinkedKnobs();
    if (knobFlagArg(args, "is-ctrl")) {
        forEachLinkedKnob([&](CKnob* knob) {
            // Each linked knob turns by the same delta through its own controller; disabled ones
            // are not skipped.
            if (knob->mController && knob->mElement >= 0) knob->mController->wheel(knob->mElement, 1, fine, delta);
        });
    }
    return nullptr;
}

CError* CKnob::onMouseEnter() {
    if (!isDisabledInChain()) {
        // Enabled: the links are refreshed. Disabled: only a hover flag that is still set is
        // cleared.
        collectLinkedKnobs();
        return nullptr;
    }
    if (mHovered) {
        mHovered = false;
        updateHoverFade();
        TRV_CHECK_CTX(updateKnobLabels(), getFullName());
    }
    return nullptr;
}

CError* CKnob::onMouseExit() {
    if (mHovered) {
        mHovered = false;
        updateHoverFade();
    }
    // The labels are updated even when the knob was not hovered.
    TRV_CHECK_CTX(updateKnobLabels(), getFullName());
    return nullptr;
}
