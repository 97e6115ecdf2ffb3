// The knob: its data, its binding to the UI param, and its companions (the
// multi-change display, the hover fade, the knob labels, the min/max
// captions, the linked knobs). Input is in CKnobInput.cpp, drawing in
// CKnobDrawing.cpp.

#include "UI/Controls/CKnob.h"

#include <cmath>

#include "Audio/CAudioParamInfo.h"
#include "Core/CError.h"
#include "Core/CStringArray.h"
#include "Other/GraphicsRound.h"
#include "UI/CColorSwatch.h"
#include "UI/CGlobalSettings.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorTable.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CUIParamController.h"

// Binds the "element" attribute to attrElement, so a change after init rebinds the knob. It also
// routes five events to their handlers; only "adjust-value" passes the event's arguments on.
TRV_CLASS_INFO_BEGIN(CKnob)
    TRV_BIND_ATTR("element", attrElement);
    TRV_BIND_EVENT_ARGS("adjust-value", onAdjustValue);
    TRV_BIND_EVENT("knob-label-values-change", onKnobLabelValuesChange);
    TRV_BIND_EVENT("readout-enter", onReadoutEnter);
    TRV_BIND_EVENT("readout-exit", onReadoutExit);
    TRV_BIND_EVENT("window-render", onWindowRender);
TRV_CLASS_INFO_END

namespace {

// Relative tolerance: two doubles count as equal when their difference is at most this times the
// sum of their magnitudes. It is used for the value change test, the zero delta test and the end
// of the fade.
constexpr double kEpsilon = 2.2204461e-16;

// Writes a colour name only when it differs (a write marks the table for
// refresh).
void nameColor(CViewColorTable* table, std::int32_t index, const CString& name) {
    const CStringArray& names = table->getColorNames();
    // An index past the end of the current names skips the comparison and is always written.
    if (index < names.count() && names[index] == name) return;
    table->setColorNameAt(index, name);
}

}  // namespace

CKnob::CKnob() = default;

// Members go in reverse order of declaration; the captions, labels and
// linked knobs are reached only by name.
CKnob::~CKnob() = default;

// ---------------------------------------------------------------------------
// Passes
// ---------------------------------------------------------------------------

CError* CKnob::init() {
    TRV_CHECK_CTX(CView::init(), getFullName());
    // The swatch is found through the "color-swatch" attribute and must resolve (isRequired). The
    // settings below come from the fixed path "ui.global-settings" and must resolve too.
    mColorSwatch.init(this, CString::emptyString, CString::emptyString, nullptr, CString("color-swatch"));
    mColorSwatch.isRequired = true;
    mSettings.init(this, CString("ui.global-settings"), CString::emptyString, nullptr, CString::emptyString);
    mSettings.isRequired = true;
    // Hover and linked-drag state start cleared on every init.
    mReadoutHovered = false;
    mLinkedDrag = false;
    mLinkInverted = getAttrBool("is-link-inversed");
    mWithLabels = getAttrBool("is-knob-labels");
    mCenterX = getAttrDouble("center-x");
    mCenterY = getAttrDouble("center-y");
    mZoneStart = getAttrDouble("zone-start");
    mZoneEnd = getAttrDouble("zone-end");
    mInnerRadius = getAttrDouble("inner-radius");
    mOuterRadius = getAttrDouble("outer-radius");
    mColorIndex = getAttrInt("color-index");
    mElement = getAttrInt("element");
    mLabelMin.init(this, CString::emptyString, CString::emptyString, nullptr, CString("knob-path-label-min"));
    mLabelMax.init(this, CString::emptyString, CString::emptyString, nullptr, CString("knob-path-label-max"));
    mLabelValues.init(this, CString::emptyString, CString::emptyString, nullptr, CString("knob-path-label-values"));
    // Later changes of the value list arrive as "knob-label-values-change"; the direct call below
    // sets the captions once for the list as it is now.
    mLabelValues.listen(CString("values-changed"), CString("knob-label-values-change"));
    TRV_CHECK_CTX(onKnobLabelValuesChange(), getFullName());
    mPointerColorOn = getAttrBool("is-use-knob-pointer-color");

    if (CViewColorTable* table = getColorTable()) {
        // Name 0 is left empty, which keeps the view's own colour for the first layer.
        nameColor(table, 0, CString::emptyString);
        nameColor(table, kColorIndicator, CString("Indicator"));
        nameColor(table, kColorRulerLabel, CString("/RulerLabelText"));
        nameColor(table, kColorHoverGlow, CString("/KnobHoverGlow"));
        if (mPointerColorOn) {
            // Named "RAW" by the first prepare.
            mPointerCounter = -1;
        } else {
            // Without a swatch, or without an entry for "color-index", the pointer's colour name
            // is just "/".
            CString name("/");
            const CColorSwatch* swatch = mColorSwatch.resolve();
            if (const CString* swatchName = swatch ? swatch->indexMap.findValue(mColorIndex) : nullptr)
                name.append(*swatchName);
            nameColor(table, kColorPointer, name);
        }
    }
    return nullptr;
}

CError* CKnob::initChilds() {
    TRV_CHECK_CTX(CView::initChilds(), getFullName());
    CUIParamController* controller = nullptr;
    // The controller is required: a missing ".ui-param-controller" fails this pass. The
    // multi-change display target below is optional.
    TRV_CHECK_CTX(findObjectChecked(&controller, CString(".ui-param-controller")), getFullName());
    mController = controller;
    mMultiChange.init(this, CString::emptyString, CString::emptyString, nullptr, CString("multichange-display"));
    // Runs after the children's passes, so mUIParam is already known here if a child registered
    // it.
    TRV_CHECK_CTX(updateDisabled(), getFullName());
    return nullptr;
}

CError* CKnob::propagateDisabled() {
    TRV_CHECK_CTX(CView::propagateDisabled(), getFullName());
    if (!isDisabledInChain()) return nullptr;
    // A drag does not outlive the knob's being usable: the edit closes, the
    // cursor comes back.
    if (mDragMode != kDragNone || mLinkedDrag) TRV_CHECK_CTX(finishDrag(), getFullName());
    // A disabled knob makes updateKnobLabels release the labels.
    TRV_CHECK_CTX(updateKnobLabels(), getFullName());
    return nullptr;
}

// ---------------------------------------------------------------------------
// Binding
// ---------------------------------------------------------------------------

CError* CKnob::updateDisabled() {
    // With no UI param bound, only a negative element disables. For example, element 3 with no UI
    // param gives an enabled knob.
    const bool disabled = mElement < 0 || (mUIParam && !mUIParam->isActive());
    TRV_CHECK_CTX(setDisabled(disabled), getFullName());
    return nullptr;
}

void CKnob::onRegisterUIParam(CUIParam* uiParam) {
    // Only the UI param named "ui-param" is kept. A later registration under that name replaces
    // the earlier one.
    if (uiParam && uiParam->getName().equals("ui-param")) mUIParam = uiParam;
}

void CKnob::onUIParamActivated(CUIParam* uiParam) {
    if (uiParam && uiParam == mUIParam) CError::logAndDestroy(updateDisabled());
}

void CKnob::onUIParamDeactivated(CUIParam* uiParam) {
    if (uiParam && uiParam == mUIParam) CError::logAndDestroy(updateDisabled());
}

CError* CKnob::onUIParamUpdate(CUIParam* uiParam, std::int32_t offset, std::int32_t count) {
    if (mElement < 0 || !uiParam || uiParam != mUIParam) return nullptr;
    // A positive count limits the update to elements offset .. offset+count-1. For example, offset
    // 4 and count 2 cover elements 4 and 5, so element 6 gives 6-4 = 2 >= 2 and is ignored. A
    // count of 0 or less never filters, which attrElement relies on.
    if (count > 0 && (mElement < offset || mElement - offset >= count)) return nullptr;
    const double value = uiParam->getNormalizedValue(mElement, -1)[0];
    // Repaints only on a change beyond the relative tolerance, so repeated updates with the same
    // value cost no redraw.
    if (std::fabs(value - mValue) > (std::fabs(mValue) + std::fabs(value)) * kEpsilon) {
        mValue = value;
        invalidate();
    }
    return nullptr;
}

CError* CKnob::attrElement(const CAttrValue& value) {
    const std::int32_t element = value.getInt();
    // Setting the same element again does nothing.
    if (element == mElement) return nullptr;
    mElement = element;
    TRV_CHECK_CTX(updateDisabled(), getFullName());
    // A count of 0 skips the range filter and fetches the new element's value.
    TRV_CHECK_CTX(onUIParamUpdate(mUIParam, 0, 0), getFullName());
    return nullptr;
}

void CKnob::collectEditValues(CKnobEditValues& out, bool currentGroupOnly) {
    // Cleared first, so every early return leaves an empty edit. An unbound knob, a parameter
    // without a group source, or an inactive parameter therefore yields nothing to apply.
    out.clear();
    if (!mUIParam || mElement < 0) return;
    CUIParamGroupSource* source = mUIParam->getGroupSelector();
    if (!source || !mUIParam->isActive()) return;
    auto displayOf = [&](std::int32_t group) {
        return mUIParam->normalizedToDisplay(0, mUIParam->getNormalizedValue(mElement, group)[0]);
    };
    // Only a CParamGroupSelector source can widen the edit to all active groups; any other source
    // gives the current group alone.
    auto* selector = dynamic_cast<CParamGroupSelector*>(source);
    if (!currentGroupOnly && selector) {
        CParamBridge* allChannels = nullptr;
        // A failed lookup of the bridge is logged and dropped; without the bridge, only the
        // current group is collected.
        CError::logAndDestroy(findObjectByAttr(&allChannels, CString("show-all-channels-bridge"), false));
        double on = 0.0;
        if (allChannels) allChannels->getValue(0, 0, &on, 1);
        if (allChannels && on >= 0.5) {
            CArray<std::int32_t> groups;
            selector->getActiveGroups(groups);
            for (std::int32_t group : groups) {
                // groups keeps each group once, while an entry is still added for each listed
                // group.
                if (out.groups.indexOf(group) < 0) out.groups.add(group);
                out.add(group, displayOf(group));
            }
            return;
        }
    }
    const std::int32_t group = source->getCurrentGroup();
    out.add(group, displayOf(group));
}

void CKnob::applyEditValues(const CKnobEditValues& values, bool insideRunningEdit) {
    if (!mUIParam || mElement < 0 || !mUIParam->isActive()) return;
    // The edit covers the collected groups, or nullptr when there are none. When insideRunningEdit
    // is set, the caller's running edit already wraps these writes.
    if (!insideRunningEdit) mUIParam->beginEdit(false, -1, values.groups.isEmpty() ? nullptr : &values.groups, false);
    for (int i = 0; i < values.count(); ++i) {
        CUIParamValue value;
        // Entries hold display values, so each is converted back to normalised before it is
        // written into its own group.
        value[0] = mUIParam->displayToNormalized(0, values.displayValues[i]);
        mUIParam->setNormalizedValue(mElement, values.entryGroups[i], value);
    }
    if (!insideRunningEdit) mUIParam->endEdit(false);
}

CError* CKnob::onAdjustValue(CAttrMap& args) {
    if (isDisabledInChain() || !mUIParam || !mUIParam->isActive()) return nullptr;
    const CAttrValue* text = args.findAttr("delta");
    if (!text) return nullptr;
    bool parsed = false;
    const double delta = parseDouble(text->getText(), &parsed);
    // A delta that is no number, not finite or zero changes nothing.
    if (!parsed || !std::isfinite(delta) || !(std::fabs(delta) * kEpsilon < std::fabs(delta))) return nullptr;
    CKnobEditValues values;
    collectEditValues(values, false);
    // A positive delta lowers the value. For example, a display value of 6 with "delta" 2 becomes
    // 4, written for every collected group as one undo step.
    for (int i = 0; i < values.count(); ++i) values.displayValues[i] -= delta;
    applyEditValues(values, false);
    return nullptr;
}

// ---------------------------------------------------------------------------
// The min/max captions
// ---------------------------------------------------------------------------

CError* CKnob::onKnobLabelValuesChange() {
    const CValueList* list = mLabelValues.resolve();
    CView* low = mLabelMin.resolve();
    CView* high = mLabelMax.resolve();
    // The captions are set only when the list, both caption views and exactly two labels are
    // present; otherwise they keep their titles.
    if (!list || !low || !high || list->getLabels().count() != 2) return nullptr;
    // Texts of the parameter's converter: set as they are.
    TRV_CHECK_CTX(low->setAttributeRaw(CString("title"), list->getLabels()[0], true), getFullName());
    TRV_CHECK_CTX(high->setAttributeRaw(CString("title"), list->getLabels()[1], true), getFullName());
    return nullptr;
}

// ---------------------------------------------------------------------------
// Multi-change display
// ---------------------------------------------------------------------------

CError* CKnob::showMultiChangeDisplay(bool show) {
    CMultiChangeDisplay* display = mMultiChange.resolve();
    if (!display) return nullptr;
    if (show) {
        const CGlobalSettings* settings = mSettings.resolve();
        // offset-y is written before each show: -62 when the global knob labels setting is on,
        // else -50. A hide leaves the offset as it was.
        const std::int32_t offset = settings && settings->showKnobLabels ? -62 : -50;
        TRV_CHECK_CTX(display->setAttrInt(CString("offset-y"), offset, true), getFullName());
    }
    TRV_CHECK_CTX(display->showDisplay(show), getFullName());
    return nullptr;
}

CError* CKnob::updateMultiChangeDisplay() {
    if (CMultiChangeDisplay* display = mMultiChange.resolve())
        TRV_CHECK_CTX(display->rebuildItems(), getFullName());
    return nullptr;
}

// ---------------------------------------------------------------------------
// Hover fade and knob labels
// ---------------------------------------------------------------------------

CError* CKnob::onReadoutEnter() {
    // While the readout is hovered, the fade goal is 0 even with the knob hovered. The knob
    // labels, however, stay up for either hover.
    mReadoutHovered = true;
    updateHoverFade();
    TRV_CHECK_CTX(updateKnobLabels(), getFullName());
    return nullptr;
}

CError* CKnob::onReadoutExit() {
    mReadoutHovered = false;
    updateHoverFade();
    TRV_CHECK_CTX(updateKnobLabels(), getFullName());
    return nullptr;
}

CError* CKnob::onTimer() {
    // The hover fade shares the view's render subscription.
    if (holdsRender(kRenderForControl)) TRV_CHECK_CTX(onWindowRender(), getFullName());
    return CView::onTimer();
}

CError* CKnob::onWindowRender() {
    if (mFadeRunning) updateHoverFade();
    return nullptr;
}

void CKnob::updateHoverFade() {
    // The goal is 1 only when the knob itself is hovered and its readout is not.
    const double goal = mHovered && !mReadoutHovered ? 1.0 : 0.0;
    const double now = getTime();
    // A changed goal, or the first call (mFadeStart still -1), restarts the clock. The new start
    // is placed so that f begins at 1 - |goal - mHoverFade|.
    if (goal != double(mFadeTarget) || mFadeStart < 0.0) {
        mFadeTarget = goal > 0.0 ? 1 : 0;
        // A reversed fade goes on from the present intensity.
        mFadeStart = now - kFadeTime * (1.0 - std::fabs(goal - mHoverFade));
    }
    double f = (now - mFadeStart) / kFadeTime;
    // The negated test also turns a NaN into 0, not only negative times.
    if (!(f > 0.0)) f = 0.0;
    if (f > 1.0) f = 1.0;
    // A goal of 1 gives f and a goal of 0 gives 1 - f, so the intensity moves linearly over
    // kFadeTime seconds.
    mHoverFade = goal * f + (1.0 - f) * (1.0 - goal);
    invalidate();
    // The fade counts as running until f reaches 1 within the tolerance. Only then does
    // updateRenderSubscription let the render subscription go.
    mFadeRunning = !(std::fabs(f - 1.0) <= (std::fabs(f) + 1.0) * kEpsilon);
    updateRenderSubscription();
}

void CKnob::updateRenderSubscription() {
    if (mFadeRunning && !mRenderSubscribed) {
        CObject* window = CView::findWindowOf(this);
        // Without a window, nothing is subscribed and mRenderSubscribed stays false, so the next
        // call tries again.
        if (!window) return;
        holdRender(kRenderForControl, window->getFullName());
        mRenderSubscribed = true;
    } else if (!mFadeRunning && mRenderSubscribed) {
        releaseRender(kRenderForControl);
        mRenderSubscribed = false;
    }
}

CError* CKnob::updateKnobLabels() {
    // With neither the knob nor its readout hovered, or with the knob disabled, the labels are
    // released. The placed flag is reset, so the next hover rebuilds and re-centres them.
    if ((!mHovered && !mReadoutHovered) || isDisabledInChain()) {
        if (mLabels) {
            mLabels->releaseBridged();
            mLabels = nullptr;
        }
        mLabelsPlaced = false;
        return nullptr;
    }
    // While the hover lasts, placement happens once; later hover events return here.
    if (!mWithLabels || mLabelsPlaced) return nullptr;
    const CGlobalSettings* settings = mSettings.resolve();
    if (!settings || !settings->showKnobLabels) return nullptr;
    if (!mLabels) {
        CAttrMap attrs;
        // The labels child copies the knob's own "bridge", "group-selector" and "knob-label-count"
        // attributes and is made from the template named by "knob-labels-tag".
        attrs.getOrCreate("bridge")->value.setText(getAttrStr("bridge"));
        attrs.getOrCreate("group-selector")->value.setText(getAttrStr("group-selector"));
        attrs.getOrCreate("knob-label-count")->value.setInt(getAttrInt("knob-label-count"));
        CKnobLabels* labels = nullptr;
        CError* error = createChild(&labels, getAttrStr("knob-labels-tag"), CString("knob-labels"), false, &attrs, nullptr);
        // A child that failed a pass stays in the tree: released with the
        // labels' next release.
        mLabels = labels;
        if (error) return TRV_FRAME_CTX(error, getFullName());
        TRV_CHECK_CTX(updateLayout(), getFullName());
    }
    const CViewArea* area = getArea();
    CViewArea* labelsArea = mLabels->getArea();
    if (area && labelsArea) {
        const CViewRect& knob = area->totalRect();
        const CViewRect& own = labelsArea->totalRect();
        // Centres the labels on the knob, snapped to whole pixels, with borders relative to the
        // knob. For example, knob x 100 and width 40 with labels 60 wide gives 100+20-30 = 90, so
        // the left border is -10.
        const std::int32_t x = snapToPixel(knob.x + knob.width / 2.0 - own.width / 2.0);
        const std::int32_t y = snapToPixel(knob.y + knob.height / 2.0 - own.height / 2.0);
        labelsArea->setOuterBorderLeft(x - knob.x);
        labelsArea->setOuterBorderTop(y - knob.y);
    }
    TRV_CHECK_CTX(mLabels->setState(CString("show"), false), getFullName());
    TRV_CHECK_CTX(mLabels->onScaleValuesChange(), getFullName());
    mLabelsPlaced = true;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Linked knobs
// ---------------------------------------------------------------------------

void CKnob::collectLinkedKnobs() {
    // Built only once while the list is non-empty. If no name yields a target, the list stays
    // empty and the names are split again on the next call.
    if (mLinkedKnobs.count() > 0) return;
    const CObject* parent = getParent();
    if (!parent) return;
    CStringArray names;
    CString::split(getAttrStr("linked-knob"), names, U' ', false, true);
    for (int i = 0; i < names.count(); ++i) {
        CString path = names[i];
        path.append(".knob-base");
        const CString resolved = parent->resolvePath(path);
        // A name that resolves to this knob's own path is skipped, so a knob never follows itself.
        if (resolved == getFullName()) continue;
        CTarget<CKnob>* target = mLinkedKnobs.addNew();
        target->init(this, resolved, CString::emptyString, nullptr, CString::emptyString);
        // Each linked knob's target must resolve.
        target->isRequired = true;
    }
}
