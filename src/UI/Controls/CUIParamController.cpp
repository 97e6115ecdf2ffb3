/*
 * Edits the normalized values of one component of a UI param's elements through pointer gestures
 * (shift, scale around a pivot, absolute set), wheel steps, resets and one-shot scales. A gesture
 * runs beginEdit, then drag or setNormalizedValue any number of times, then endEdit. beginEdit
 * snapshots the start values and starts the drag tracker, and drag recomputes every value from
 * those snapshots. The edit group and the param's edit are joined lazily at the first real write.
 * With an update timer, writes are buffered in mPendingValues and applied on each tick, and
 * endEdit flushes them before closing. Every write also moves each other active audio group by the
 * same delta.
 */
#include "UI/Controls/CUIParamController.h"

#include <cmath>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/CStringArray.h"
#include "UI/CGlobalSettings.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"

// The ARGS bindings hand the event's attribute map to the handler; the others take no arguments.
TRV_CLASS_INFO_BEGIN(CUIParamController)
    TRV_BIND_ATTR("update-fps", attrUpdateFps);
    TRV_BIND_EVENT_ARGS("advance-scale", onAdvanceScale);
    TRV_BIND_EVENT_ARGS("advance-shift", onAdvanceShift);
    TRV_BIND_EVENT("finish-scale", onFinishScale);
    TRV_BIND_EVENT("finish-shift", onFinishShift);
    TRV_BIND_EVENT_ARGS("scale", onScale);
    TRV_BIND_EVENT_ARGS("start-scale", onStartScale);
    TRV_BIND_EVENT_ARGS("start-shift", onStartShift);
    TRV_BIND_EVENT("update-timer", onUpdateTimer);
TRV_CLASS_INFO_END

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------

CError* CUIParamController::init() {
    // These flags and the sensitivity are read only here; the shown code does not re-read them
    // when the attributes change.
    TRV_CHECK_CTX(CView::init(), getFullName());
    mIsAxisZero = getAttrBool("is-axis-zero");
    mIsParamMinMaxEnabled = getAttrBool("is-param-min-max-enabled");
    mUseFirstElementReset = getAttrBool("use-first-element-reset");
    mIsVertical = getAttrBool("is-vertical");
    mSensitivity = getAttrDouble("sensitivity");
    mForcedMaster.init(this, CString::emptyString, CString::emptyString, nullptr, CString("forced-master-controller"));
    // Looked up at each gesture; a missing object is logged once there.
    mGlobalSettings.init(this, CString("ui.global-settings"), CString::emptyString, nullptr, CString::emptyString);
    mInterfaceClient.init(this, CString::emptyString, CString::emptyString, nullptr, CString("interface-client"));
    // The edit group is bound to the client present at init; releaseLinks releases it normally
    // only if that same client still resolves.
    if (CAudioInterfaceClient* client = mInterfaceClient.resolve()) mEditGroup.init(client);
    return nullptr;
}

void CUIParamController::releaseLinks() {
    // The UI params may have gone before this controller: only the tracker
    // and the transaction are ended here.
    mDragInfo.endDrag();
    CAudioInterfaceClient* client = mInterfaceClient.resolve();
    // True only when the client still resolves and is the very one the edit group was built with.
    mEditGroup.release(client != nullptr && client == mEditGroup.getClient());
    mIsEditGroupJoined = false;
    mIsEditing = false;
    // Clearing the raw links keeps a later gesture from reaching a master or timer that may be
    // gone.
    mMaster = nullptr;
    mUpdateTimer = nullptr;
    mForcedMaster.reset();
    mGlobalSettings.reset();
    mInterfaceClient.reset();
    mScaleReadout.reset();
    CView::releaseLinks();
}

// Precisions come from the global settings when they resolve; otherwise the factors of setting 0
// are used, and the missing object is logged once per controller.
CUIParamController::Precisions CUIParamController::precisions() {
    if (const CGlobalSettings* settings = mGlobalSettings.resolve())
        return Precisions{settings->dragPrecision, settings->mouseWheelPrecision, settings->shiftKeyPrecision};
    if (!mIsSettingsMissingLogged) {
        mIsSettingsMissingLogged = true;
        logFormat(getFullName(), "Global settings not found: the precisions of setting 0 are used");
    }
    return Precisions{CGlobalSettings::dragPrecisionFactor(0.0), CGlobalSettings::mouseWheelPrecisionFactor(0.0),
                      CGlobalSettings::shiftKeyPrecisionFactor(0.0)};
}

void CUIParamController::completeLinks() {
    // Each lookup runs only while its pointer is still null; a failing lookup is logged and
    // discarded, leaving null so the next call retries.
    if (!mUIParam) {
        CUIParam* found = nullptr;
        CError::logAndDestroy(findObjectByAttr(&found, CString("ui-param"), false));
        mUIParam = found;
    }
    // The value count is known once the UI param is active.
    if (mUIParam && mUIParam->isActive()) mIsSecondValue = mUIParam->getValueCount() == 2;
    if (!mUIParamCount) {
        CUIParam* found = nullptr;
        CError::logAndDestroy(findObjectByAttr(&found, CString("ui-param-count"), false));
        mUIParamCount = found;
    }
}

// ---------------------------------------------------------------------------
// Readers
// ---------------------------------------------------------------------------

std::int32_t CUIParamController::getEditedElementCount() {
    if (mUIParamCount) {
        // The count param's first value is rounded to a whole number and kept within 0..element
        // count; for example 12 on an 8-element param gives 8, and -3 gives 0.
        std::int32_t count = CUIParamValue::toWholeNumber(mUIParamCount->getValue(0, -1)[0]);
        if (count < 0) count = 0;
        // Never more elements than the edited parameter has.
        if (mUIParam && count > mUIParam->getElementCount(-1)) count = mUIParam->getElementCount(-1);
        return count;
    }
    // Without a count param every element is edited; without a param, none.
    return mUIParam ? mUIParam->getElementCount(-1) : 0;
}

double CUIParamController::getElementNormalizedValue(std::int32_t element) {
    // component() picks which entry of the element's value tuple is read; a missing param reads as
    // 0.
    return mUIParam ? mUIParam->getNormalizedValue(element, -1)[component()] : 0.0;
}

double CUIParamController::getElementValue(std::int32_t element) {
    return mUIParam ? mUIParam->getValue(element, -1)[component()] : 0.0;
}

bool CUIParamController::isDiscrete() const {
    // Discrete only when the param is active, has a bridge and that bridge's first converter is
    // discrete.
    if (!mUIParam || !mUIParam->isActive() || !mUIParam->getBridge()) return false;
    const CAudioParamConverter* converter = mUIParam->getBridge()->getConverter(0);
    return converter && converter->isDiscrete;
}

double CUIParamController::computeScalePivot() {
    // The param's own "is-axis-zero" attribute, when present, overrides the controller's.
    bool axisZero = mIsAxisZero;
    if (mUIParam) {
        if (const CAttrValue* own = mUIParam->attributes().findAttr("is-axis-zero")) axisZero = own->getBool();
    }
    if (axisZero) {
        const CParamBridge* bridge = mUIParam ? mUIParam->getBridge() : nullptr;
        if (!bridge) return 0.5;
        // Pivot at display value 0, using value index 1 when the bridge has two or more values,
        // else index 0.
        return bridge->displayToNormalized(bridge->getValueCount() >= 2 ? 1 : 0, 0.0);
    }
    const std::int32_t n = getEditedElementCount();
    // Otherwise the midpoint of the lowest and highest normalized values: elements 0.2, 0.6 and
    // 0.4 give (0.2 + 0.6) / 2 = 0.4; no elements give 0.5.
    if (n < 1) return 0.5;
    double low = 1.0;
    double high = 0.0;
    for (std::int32_t e = 0; e < n; ++e) {
        const double v = getElementNormalizedValue(e);
        low = std::fmin(low, v);
        high = std::fmax(high, v);
    }
    return (low + high) * 0.5;
}

// ---------------------------------------------------------------------------
// Groups and the edit group
// ---------------------------------------------------------------------------

void CUIParamController::collectActiveGroups() {
    // Rebuilt from scratch on each call; stays empty unless multi-group editing is on or the list
    // object is found.
    mActiveGroups.clear();
    if (!mIsMultiGroupEdit) return;
    const CString& path = getAttrStr("active-audio-groups");
    auto* list = path.isEmpty() ? nullptr : dynamic_cast<CValueList*>(findObject(path));
    if (!list) return;
    const CStringArray& items = list->getItems();
    CStringArray pieces;
    for (int i = 0; i < items.count(); ++i) {
        // Only items that split into exactly two pieces count; the second piece is a 1-based group
        // number, so "x;3" adds group 2.
        CString::split(items[i], pieces, U';', true, true);
        if (pieces.count() != 2) continue;
        // A number that does not parse gives -1; negative groups would
        // read as the UI param's own group. Each group counts once.
        const std::int32_t group = pieces[1].toInt(0) - 1;
        if (group >= 0 && mActiveGroups.indexOf(group) < 0) mActiveGroups.add(group);
    }
}

void CUIParamController::joinEditGroup() {
    if (mIsEditGroupJoined || !mUIParam) return;
    collectActiveGroups();
    // With no extra groups and a master editing the same bridge, this controller skips its own
    // edit.
    if (mActiveGroups.isEmpty() && mMaster && mMaster->mUIParam &&
        mMaster->mUIParam->getBridge() == mUIParam->getBridge())
        return;  // the master's edit covers the shared parameter
    mEditGroup.add(mUIParam);
    // The param's edit begins before the first write; mIsEditGroupJoined makes this happen once
    // per gesture.
    mUIParam->beginEdit(false, -1, &mActiveGroups, true);
    mIsEditGroupJoined = true;
}

void CUIParamController::addToEditGroup(CUIParam* uiParam) {
    if (mIsEditGroupJoined) mEditGroup.add(uiParam);
}

void CUIParamController::setElementValue(std::int32_t element, double value) {
    const std::int32_t c = component();
    // Writes the own group's value, then shifts each other active group by the same delta: own 0.4
    // → 0.5 moves another group from 0.7 to 0.8.
    CUIParamValue values = mUIParam->getNormalizedValue(element, -1);
    const double old = values[c];
    values[c] = value;
    mUIParam->setNormalizedValue(element, -1, values);
    const std::int32_t own = mUIParam->getGroup();
    for (std::int32_t group : mActiveGroups) {
        if (group == own) continue;
        CUIParamValue other = mUIParam->getNormalizedValue(element, group);
        other[c] += value - old;
        mUIParam->setNormalizedValue(element, group, other);
    }
}

// ---------------------------------------------------------------------------
// Gestures
// ---------------------------------------------------------------------------

void CUIParamController::beginEdit(std::int32_t mode, std::int32_t first, std::int32_t count,
                                   CUIParamController* master, bool overrideAxis, bool axisIsVertical) {
    // Links are completed first; nothing starts without a param and a parent view for the tracker.
    completeLinks();
    if (!mUIParam || !getParentView()) return;
    mEditMode = mode;
    std::int32_t n;
    // An explicit range is used only when both first and count are given; otherwise all edited
    // elements from 0.
    if (first != -1 && count != -1) {
        mFirstElement = first;
        n = count;
    } else {
        mFirstElement = 0;
        n = getEditedElementCount();
    }
    if (n < 0) n = 0;
    mElementCount = n;
    mStartValues.clear();
    // Snapshots of the start values; drag computes from these, so tracker offsets never accumulate
    // on already changed values.
    for (std::int32_t i = 0; i < n; ++i) mStartValues.add(getElementNormalizedValue(mFirstElement + i));
    mScalePivot = computeScalePivot();
    // Every mode except absolute tracks relative movement.
    mIsRelative = mode != kModeAbsolute;
    // An explicitly passed master wins over the forced master.
    mMaster = master ? master : mForcedMaster.resolve();
    const bool vertical = overrideAxis ? axisIsVertical : mIsVertical;
    // The tracker is chained to the master's tracker when a master exists; a start error is only
    // logged.
    CError::logAndDestroy(mDragInfo.startDrag(getParentView(), mMaster ? &mMaster->mDragInfo : nullptr, vertical, mIsRelative,
                                   mIsRelative));
    // Reset so the next write joins the edit group anew.
    mIsEditGroupJoined = false;
    mIsEditing = true;
    const Precisions p = precisions();
    const CViewArea* area = getArea();
    const CViewScaleRecord* record = area && area->root() ? area->root()->scaleRecord() : nullptr;
    const double invPixelRatio = record ? record->invPixelRatio : 1.0;
    // Drag precision × inverse pixel ratio × sensitivity of the master if any: 0.005 × 0.5 × 1
    // gives 0.0025 per tracked unit.
    mDragInfo.sensitivity = p.drag * invPixelRatio * (mMaster ? mMaster->mSensitivity : mSensitivity);
}

void CUIParamController::drag(bool isShift, bool invert, bool stopAtRange) {
    if (!mIsEditing || mEditMode == kModeAbsolute) return;
    completeLinks();
    if (!mUIParam) return;
    // Tracker is updated before reading; the cursor wraps only for relative drags without a
    // master.
    mDragInfo.update(isShift, true);
    if (mIsRelative && !mMaster) mDragInfo.wrapAroundCursor();
    const CDragValue& tracked = mDragInfo.getValue(0);
    // Offset taken along the tracker's axis, negated for a horizontal controller and again for
    // invert.
    double offset = mDragInfo.sensitivity * (mDragInfo.isVertical() ? tracked.valueY : tracked.valueX);
    if (!mIsVertical) offset = -offset;
    if (invert) offset = -offset;
    // Checked after the offset is computed, so an empty range writes nothing, not even the
    // readout.
    if (mElementCount < 1) return;
    // Scale factor is 1 − offset: an offset of −0.2 gives 1.2, shown as "120%".
    const double factor = 1.0 - offset;
    if (mEditMode == kModeScale && mIsScaleReadoutLinked) {
        if (CObject* readout = mScaleReadout.resolve()) {
            CString title = CString::fromInt(CUIParamValue::toWholeNumber(factor * 100.0));
            title += "%";
            CError::logAndDestroy(readout->setAttribute(CString("title"), title, true));
        }
    }
    const bool discrete = isDiscrete();
    const CParamBridge* bridge = mUIParam->getBridge();
    const std::int32_t c = component();
    for (std::int32_t i = 0; i < mElementCount; ++i) {
        const std::int32_t element = mFirstElement + i;
        // Scale: (start − pivot) × factor + pivot, so start 0.8, pivot 0.5, factor 1.2 gives 0.86;
        // shift: start − offset.
        double v = mEditMode == kModeScale ? (mStartValues[i] - mScalePivot) * factor + mScalePivot
                                           : mStartValues[i] - offset;
        // With stopAtRange, a value beyond 0..1 (with a 0.0001 tolerance) fixes the tracker's
        // limit at the current position.
        if (stopAtRange && (v < -0.0001 || v > 1.0001)) mDragInfo.setLimitAtCurrent();
        // With a timer, the latest value per element is buffered for the next tick instead of
        // written.
        if (mUpdateTimer) {
            mPendingValues[element] = v;
            continue;
        }
        joinEditGroup();
        // A discrete param is rounded in value space and converted back to normalized.
        if (discrete && bridge) v = bridge->valueToNormalized(c, std::round(bridge->normalizedToValue(c, v)));
        if (mIsParamMinMaxEnabled) {
            // The min/max limits use value index 1 for a vertical controller on a two-value param,
            // else 0, and are converted to normalized when a bridge exists.
            const std::int32_t k = mUIParam->getValueCount() < 2 ? 0 : (mIsVertical ? 1 : 0);
            double low = mUIParam->getMinValue(k);
            double high = mUIParam->getMaxValue(k);
            if (bridge) {
                low = bridge->valueToNormalized(k, low);
                high = bridge->valueToNormalized(k, high);
            }
            v = std::fmin(high, std::fmax(low, v));
        }
        setElementValue(element, v);
    }
}

void CUIParamController::endEdit() {
    // Pending values are flushed first so they land inside the still open edit.
    if (mUpdateTimer) CError::logAndDestroy(onUpdateTimer());
    if (mIsEditGroupJoined) {
        mUIParam->endEdit(true);
        mEditGroup.end(CString::emptyString);
        mIsEditGroupJoined = false;
    }
    // The tracker is ended only if an edit was actually started.
    if (mIsEditing) mDragInfo.endDrag();
    mElementCount = 0;
    mIsEditing = false;
    mMaster = nullptr;
}

void CUIParamController::setNormalizedValue(double value) {
    completeLinks();
    // Only during an absolute-mode edit; every element in the range gets the same value.
    if (!mUIParam || !mIsEditing || mEditMode != kModeAbsolute || mElementCount < 1) return;
    for (std::int32_t i = 0; i < mElementCount; ++i) {
        const std::int32_t element = mFirstElement + i;
        if (mUpdateTimer) {
            mPendingValues[element] = value;
            continue;
        }
        joinEditGroup();
        setElementValue(element, value);
    }
}

void CUIParamController::wheel(std::int32_t first, std::int32_t count, bool isShift, double delta) {
    // Ignored while a gesture's edit is open.
    if (mIsEditGroupJoined) return;
    completeLinks();
    if (!mUIParam) return;
    const std::int32_t c = component();
    double step;
    if (isDiscrete()) {
        const CParamBridge* bridge = mUIParam->getBridge();
        // Discrete: one whole value step as a normalized difference; delta above 0.01 steps up,
        // anything else, including 0, steps down.
        step = bridge->valueToNormalized(c, delta > 0.01 ? 1.0 : -1.0) - bridge->valueToNormalized(c, 0.0);
    } else {
        const Precisions p = precisions();
        // Continuous: delta × wheel precision, times the shift precision when shift is held.
        step = delta * p.wheel * (isShift ? p.shift : 1.0);
    }
    collectActiveGroups();
    // Its own short edit; a single element is passed only when count is 1, otherwise -1.
    mUIParam->beginEdit(true, count == 1 ? first : -1, &mActiveGroups, false);
    for (std::int32_t element = first; element < first + count; ++element)
        setElementValue(element, CUIParamValue::clampUnit(getElementNormalizedValue(element) + step));
    mUIParam->endEdit(false);
    // Start values of a running gesture are moved by the same step so the next drag does not undo
    // the wheel.
    for (std::int32_t i = 0; i < mElementCount && i < mStartValues.count(); ++i) {
        const std::int32_t element = mFirstElement + i;
        if (element >= first && element < first + count) mStartValues[i] += step;
    }
}

void CUIParamController::resetToDefault(std::int32_t first, std::int32_t count) {
    completeLinks();
    if (!mUIParam) return;
    // -1 for either argument means the whole edited range; an empty range does nothing.
    if (first == -1 || count == -1) {
        first = 0;
        count = getEditedElementCount();
    }
    if (count <= 0) return;
    // The groups of the edit as it is now, not of the last gesture; the
    // shown group always among them.
    collectActiveGroups();
    const std::int32_t own = mUIParam->getGroup();
    for (std::int32_t element = first; element < first + count; ++element) {
        // The own group is reset first, then each other active group.
        mUIParam->resetToDefault(element, true, mUseFirstElementReset, -1, -1);
        for (std::int32_t group : mActiveGroups)
            if (group != own) mUIParam->resetToDefault(element, true, mUseFirstElementReset, group, -1);
    }
}

void CUIParamController::scaleElements(std::int32_t first, std::int32_t count, double factor) {
    completeLinks();
    if (!mUIParam) return;
    // The pivot is computed over all edited elements, regardless of the given range.
    const double pivot = computeScalePivot();
    std::int32_t start = first;
    if (first == -1 || count == -1) {
        start = 0;
        count = getEditedElementCount();
    }
    collectActiveGroups();
    // One edit wraps the whole scale; values are written as computed, without rounding or the
    // min/max limits.
    mUIParam->beginEdit(false, -1, &mActiveGroups, false);
    for (std::int32_t element = start; element < start + count; ++element)
        setElementValue(element, (getElementNormalizedValue(element) - pivot) * factor + pivot);
    mUIParam->endEdit(false);
}

// ---------------------------------------------------------------------------
// Update timer
// ---------------------------------------------------------------------------

CError* CUIParamController::setUpdateFps(std::int32_t fps) {
    // fps below 1 removes the timer, unlistening its tick before destroying it.
    if (fps < 1) {
        if (mUpdateTimer) {
            unlistenObject(mUpdateTimer->getFullName(), CString("tick"));
            CObject::destroy(mUpdateTimer);
            mUpdateTimer = nullptr;
        }
        return nullptr;
    }
    // An existing timer only gets the new fps.
    if (mUpdateTimer) {
        TRV_CHECK_CTX(mUpdateTimer->setAttrInt(CString("fps"), fps, true), getFullName());
        return nullptr;
    }
    CAttrMap initial;
    initial.getOrCreate("fps")->value.setInt(fps);
    CObject* timer = nullptr;
    // A new child timer gets fps as an initial attribute; its "tick" is routed to the
    // "update-timer" event, which runs onUpdateTimer.
    TRV_CHECK_CTX(createChild(&timer, getAttrStr("timer-tag"), CString("update-timer"), true, &initial, nullptr),
                  getFullName());
    mUpdateTimer = timer;
    listenObject(timer->getFullName(), CString("tick"), CString("update-timer"));
    return nullptr;
}

CError* CUIParamController::attrUpdateFps(const CAttrValue& value) {
    TRV_CHECK_CTX(setUpdateFps(value.getInt()), getFullName());
    return nullptr;
}

CError* CUIParamController::onUpdateTimer() {
    // Each pending value joins the edit group before writing; the buffer is cleared even without a
    // param.
    if (mPendingValues.isEmpty()) return nullptr;
    if (mUIParam) {
        for (const auto& node : mPendingValues) {
            joinEditGroup();
            setElementValue(node.key, node.value);
        }
    }
    mPendingValues.clear();
    return nullptr;
}

// ---------------------------------------------------------------------------
// Scale and shift gestures
// ---------------------------------------------------------------------------

std::int32_t CUIParamController::intArg(CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    // A missing or unparsable argument gives -1, which beginEdit and scaleElements read as the
    // whole range.
    return value ? value->getText().toInt(-1) : -1;
}

CError* CUIParamController::onStartScale(CAttrMap& args) {
    const std::int32_t element = intArg(args, "element");
    const std::int32_t count = intArg(args, "element-count");
    // The readout is searched for until found once; a lookup error is only logged.
    if (!mIsScaleReadoutLinked) {
        CObject* readout = nullptr;
        CError* error = findObjectByAttr(&readout, CString("scale-readout"), false);
        if (error)
            CError::logAndDestroy(error);
        else if (readout) {
            mScaleReadout.init(this, readout->getFullName(), CString::emptyString, nullptr, CString::emptyString);
            mIsScaleReadoutLinked = true;
        }
    }
    if (CObject* readout = mIsScaleReadoutLinked ? mScaleReadout.resolve() : nullptr) {
        // The readout starts at "100%" and its parent is shown for the gesture.
        TRV_CHECK_CTX(readout->setAttribute(CString("title"), CString("100%"), true), getFullName());
        if (CObject* parent = readout->getParent())
            TRV_CHECK_CTX(parent->setAttrInt(CString("is-hidden"), 0, true), getFullName());
    }
    beginEdit(kModeScale, element, count, nullptr, false, false);
    return nullptr;
}

CError* CUIParamController::onAdvanceScale(CAttrMap& args) {
    const CAttrValue* shift = args.findAttr("is-shift");
    drag(shift && shift->getBool(), false, false);
    return nullptr;
}

// Identical to a scale advance; the mode set by beginEdit decides what drag computes.
CError* CUIParamController::onAdvanceShift(CAttrMap& args) { return onAdvanceScale(args); }

CError* CUIParamController::onFinishScale() {
    endEdit();
    // The readout's parent is hidden again after the edit ends.
    if (CObject* readout = mIsScaleReadoutLinked ? mScaleReadout.resolve() : nullptr) {
        if (CObject* parent = readout->getParent())
            TRV_CHECK_CTX(parent->setAttrInt(CString("is-hidden"), 1, true), getFullName());
    }
    return nullptr;
}

CError* CUIParamController::onFinishShift() {
    endEdit();
    return nullptr;
}

CError* CUIParamController::onStartShift(CAttrMap& args) {
    beginEdit(kModeShift, intArg(args, "element"), intArg(args, "element-count"), nullptr, false, false);
    return nullptr;
}

CError* CUIParamController::onScale(CAttrMap& args) {
    const CAttrValue* scale = args.findAttr("scale");
    // A missing "scale" gives factor 0, which moves every element onto the pivot.
    scaleElements(intArg(args, "element"), intArg(args, "element-count"), scale ? scale->getReal() : 0.0);
    return nullptr;
}
