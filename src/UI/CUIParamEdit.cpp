// CUIParam: reading, converting and changing the bound value, the edit cycle
// and reset to default.

#include "Audio/CAudioParamInfo.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/CSharedAttribute.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"

// ---------------------------------------------------------------------------
// Shared and simple attributes
// ---------------------------------------------------------------------------

double CUIParam::sharedNumber() const {
    bool ok = false;
    const double value = parseDouble(mSharedValueText, &ok);
    return ok ? value : 0.0;
}

// For a shared attribute the stored number comes back unmapped; only a simple attribute is mapped.
// Example: min 20, max 220, text "70" gives (70 - 20) / 200 = 0.25.
double CUIParam::normalizedShared() const {
    const double value = sharedNumber();
    if (!mIsSimpleAttr) return value;
    const double range = mSimpleMaxValue - mSimpleMinValue;
    // A zero-width range would divide by zero, so 0 is returned instead.
    if (range == 0.0) return 0.0;
    return CUIParamValue::clampUnit((value - mSimpleMinValue) / range);
}

CError* CUIParam::setSimpleValue(double value) {
    // Inverse of normalizedShared: with min 20 and max 220, 0.25 becomes 70. A shared attribute
    // that is not simple gets the value unmapped.
    if (mIsSimpleAttr) value = mSimpleMinValue + (mSimpleMaxValue - mSimpleMinValue) * CUIParamValue::clampUnit(value);
    // Scaling by 10000 and rounding lets fromFixedPoint write exactly four decimals: 0.123456
    // becomes 1235, written as "0.1235".
    const std::int64_t scaled = CAudioParamConverter::roundToInt64(value * 10000.0);
    TRV_CHECK_CTX(setSharedValue(CString::fromFixedPoint(scaled, 4)), getFullName());
    return nullptr;
}

CError* CUIParam::setSharedValue(const CString& text) {
    // A shared attribute takes precedence. The text goes to it, and neither the cached text nor
    // "value-changed" is touched here.
    if (mSharedAttribute) {
        TRV_CHECK_CTX(mSharedAttribute->storeValue(text), getFullName());
        return nullptr;
    }
    // Neither a shared nor a simple attribute: there is nowhere to store, and the call reports
    // success.
    if (!mIsSimpleAttr) return nullptr;
    // Typed text: never expanded as a brace reference.
    TRV_CHECK_CTX(setAttributeRaw(CString("shared-attribute-value"), text, false), getFullName());
    // The cache is updated only after the attribute write succeeded, so a failed write leaves the
    // old text readable.
    mSharedValueText = text;
    TRV_CHECK_CTX(fireEvent(CString("value-changed"), false), getFullName());
    return nullptr;
}

// ---------------------------------------------------------------------------
// Reading and converting
// ---------------------------------------------------------------------------

CUIParamValue CUIParam::getValue(std::int32_t element, std::int32_t group) {
    CUIParamValue value;
    // Without a bridge, only component 0 is filled. It is the plain stored number, unmapped even
    // for a simple attribute.
    if (!isActive()) return value;
    if (mBridge)
        mBridge->getValue(groupOf(group), element + mElementOffset, value.values, CUIParamValue::kComponents);
    else
        value[0] = sharedNumber();
    return value;
}

CUIParamValue CUIParam::getNormalizedValue(std::int32_t element, std::int32_t group) {
    CUIParamValue value;
    if (!isActive()) return value;
    if (mBridge)
        mBridge->getNormalizedValue(groupOf(group), element + mElementOffset, value.values,
                                    CUIParamValue::kComponents);
    else
        value[0] = normalizedShared();
    return value;
}

void CUIParam::getValueText(std::int32_t element, CString& out, std::int32_t textMode, std::int32_t group,
                            std::int32_t component) {
    // Cleared first, so an inactive UI param leaves no stale text in out.
    out = CString::emptyString;
    if (!isActive()) return;
    // A negative text mode is passed to the bridge as 0.
    if (mBridge)
        mBridge->getValueText(groupOf(group), element + mElementOffset, component, out, textMode < 0 ? 0 : textMode);
    else
        out = mSharedValueText;
}

std::int32_t CUIParam::getElementCount(std::int32_t group) {
    // Shared and simple attributes count as one element even while inactive. The bridge path
    // reports 0 when inactive.
    if (mSharedAttribute || mIsSimpleAttr) return 1;
    if (!mBridge || !isActive()) return 0;
    return mBridge->getElementCount(groupOf(group));
}

std::int32_t CUIParam::getValueCount() {
    if (mSharedAttribute || mIsSimpleAttr) return 1;
    if (!mBridge || !isActive()) return 0;
    return mBridge->getValueCount();
}

double CUIParam::getMinValue(std::int32_t component) {
    // A simple attribute always reports the fixed 0..1 range of its normalised values; a shared
    // attribute without a bridge gets 0.
    if (mIsSimpleAttr) return 0.0;
    if (!mBridge || !isActive()) return 0.0;
    const CAudioParamInfo* info = mBridge->getInfo();
    // A component outside the description's arrays yields 0 instead of an index past the end.
    return component >= 0 && component < info->minValues.count() ? info->minValues[component] : 0.0;
}

double CUIParam::getMaxValue(std::int32_t component) {
    if (mIsSimpleAttr) return 1.0;
    if (!mBridge || !isActive()) return 0.0;
    const CAudioParamInfo* info = mBridge->getInfo();
    return component >= 0 && component < info->maxValues.count() ? info->maxValues[component] : 0.0;
}

const CByteBuffer* CUIParam::getRawData(std::int32_t element, std::int32_t component) {
    if (!mBridge || !isActive()) return nullptr;
    const std::int32_t e = element + mElementOffset;
    // The bound is checked against the own group only, because raw data always addresses mGroup.
    // Example: offset 4 and element 2 give 6, which is null unless the group has more than 6
    // elements.
    if (e < 0 || e >= mBridge->getElementCount(mGroup)) return nullptr;
    return &mBridge->getRawData(mGroup, e, component);
}

// These conversions do not check activity; only the bridge's presence matters.
double CUIParam::normalizedToDisplay(std::int32_t component, double value) const {
    return mBridge ? mBridge->normalizedToDisplay(component, value) : 0.0;
}

double CUIParam::displayToNormalized(std::int32_t component, double value) const {
    return mBridge ? mBridge->displayToNormalized(component, value) : 0.0;
}

// Defaults take no group, but the element offset is still added.
double CUIParam::getDefaultNormalizedValue(std::int32_t element, std::int32_t component) const {
    return mBridge ? mBridge->getDefaultNormalizedValue(element + mElementOffset, component) : 0.0;
}

double CUIParam::getDefaultValue(std::int32_t element, std::int32_t component) const {
    return mBridge ? mBridge->getDefaultValue(element + mElementOffset, component) : 0.0;
}

CString CUIParam::getDefaultValueText(std::int32_t element, std::int32_t component, std::int32_t textMode) const {
    if (!mBridge) return CString();
    return mBridge->normalizedToText(component, textMode,
                                     mBridge->getDefaultNormalizedValue(element + mElementOffset, component));
}

// ---------------------------------------------------------------------------
// Changing
// ---------------------------------------------------------------------------

void CUIParam::setNormalizedValue(std::int32_t element, std::int32_t group, const CUIParamValue& value) {
    // A pending gesture request is consumed before the activity check. While active, the change
    // then lands inside the gesture's undo transaction.
    commitPendingEdit();
    if (!isActive()) return;
    if (mBridge)
        mBridge->setNormalizedValue(groupOf(group), element + mElementOffset, value);
    else
        CError::logAndDestroy(setSimpleValue(value[0]));
}

void CUIParam::setValue(std::int32_t element, std::int32_t group, const CUIParamValue& value) {
    commitPendingEdit();
    if (!isActive()) return;
    if (mBridge)
        mBridge->setValue(groupOf(group), element + mElementOffset, value.values, CUIParamValue::kComponents);
    else
        CError::logAndDestroy(setSimpleValue(value[0]));
}

void CUIParam::setNormalizedValues(std::int32_t element, std::int32_t count, const CUIParamValue* values,
                                   std::uint8_t flags, std::int32_t group) {
    commitPendingEdit();
    if (!isActive()) return;
    if (mBridge)
        mBridge->setNormalizedValues(groupOf(group), element + mElementOffset, count, values, flags);
    else if (count >= 1)
        CError::logAndDestroy(setSimpleValue(values[0][0]));
}

bool CUIParam::setValueText(std::int32_t element, const CString& text, std::int32_t component) {
    commitPendingEdit();
    if (!isActive()) return true;
    // Text always addresses the own group; there is no group argument.
    if (mBridge) return mBridge->setValueText(mGroup, element + mElementOffset, component, text);
    // The text is stored as given, without parsing or range mapping.
    CError::logAndDestroy(setSharedValue(text));
    return true;
}

void CUIParam::setRawData(std::int32_t element, std::int32_t component, CByteBuffer& bytes) {
    commitPendingEdit();
    if (!isActive() || !mBridge) return;
    mBridge->setRawData(mGroup, element + mElementOffset, component, bytes);
}

// ---------------------------------------------------------------------------
// Edit cycle
// ---------------------------------------------------------------------------

void CUIParam::clearEditRequest() {
    mIsEditPending = false;
    mIsUndoMergeable = false;
    mIsNoUndo = false;
    mUndoMergeKey = -1;
    mEditGroups.clear();
}

void CUIParam::beginEdit(bool mergeable, std::int32_t mergeKey, const CArray<std::int32_t>* groups, bool noUndo) {
    // Only the outermost beginEdit records the request. Nested calls only deepen the count, and
    // their arguments are ignored.
    if (mEditNesting == 0) {
        mIsEditPending = true;
        mIsUndoMergeable = mergeable;
        mUndoMergeKey = mergeKey;
        mIsNoUndo = noUndo;
        mEditGroups.clear();
        // The caller's group list is copied, so it need not outlive the call.
        if (groups) mEditGroups = *groups;
    }
    ++mEditNesting;
}

void CUIParam::commitPendingEdit() {
    // The request is consumed once. The first change of a gesture opens the transaction, and later
    // changes find nothing pending and join it.
    if (!mIsEditPending) return;
    if (mBridge && isActive()) {
        // The transaction opens on the own group, whatever group the triggering change addressed.
        mBridge->beginUndo(mGroup, mIsUndoMergeable, mUndoMergeKey, &mEditGroups, mIsNoUndo);
        mIsEditRunning = true;
    }
    // The request is cleared even when no transaction opened (no bridge or inactive), so the rest
    // of the gesture runs without an undo step.
    clearEditRequest();
}

void CUIParam::endEdit(bool skipSubmit) {
    if (mEditNesting <= 0) {
        logFormat(getFullName(), "UI param: endEdit without beginEdit ignored");
        return;
    }
    // Inner endEdit calls only unwind the count; submitting waits for the outermost one.
    if (--mEditNesting > 0) return;
    if (mIsEditRunning) {
        // With skipSubmit the transaction is left to whoever owns it. The running flag is still
        // cleared, so the next gesture starts afresh.
        if (!skipSubmit && mBridge && isActive()) mBridge->submitUndo();
        mIsEditRunning = false;
    }
    // A gesture that changed nothing leaves no request behind: a later change
    // outside a gesture must not open a transaction that nobody submits.
    clearEditRequest();
}

void CUIParam::resetToDefault(std::int32_t element, bool createUndo, bool useFirstElement, std::int32_t group,
                              std::int32_t undoId) {
    // A bridge that is inactive does nothing here; the attribute path below is never taken when a
    // bridge is set.
    if (mBridge) {
        if (isActive())
            mBridge->resetToDefault(groupOf(group), element + mElementOffset, undoId, createUndo, useFirstElement);
        return;
    }
    if (!mSharedAttribute && !mIsSimpleAttr) return;
    // The default is in plain units. On this path undoId and createUndo are not used.
    double value = mSharedAttribute ? mSharedAttribute->getAttrDouble("def-value") : getAttrDouble("simple-def-value");
    // The default is mapped onto 0..1 because setSimpleValue maps it back. Example: min 20, max
    // 220, default 120 gives 0.5, stored as "120.0000".
    if (mIsSimpleAttr) {
        const double range = mSimpleMaxValue - mSimpleMinValue;
        value = range == 0.0 ? 0.0 : CUIParamValue::clampUnit((value - mSimpleMinValue) / range);
    }
    CError::logAndDestroy(setSimpleValue(value));
}

void CUIParam::copyGroup(std::int32_t source, std::int32_t target) {
    // The same group, no bridge, or an inactive UI param: nothing is copied.
    if (source == target || !mBridge || !isActive()) return;
    // The source's element count drives the copy, from element 0. The element offset is not
    // applied, so the whole group is copied.
    const std::int32_t count = mBridge->getElementCount(source);
    CArray<CUIParamValue> values;
    values.setCount(count);
    for (std::int32_t e = 0; e < count; ++e)
        mBridge->getNormalizedValue(source, e, values[e].values, CUIParamValue::kComponents);
    // The whole copy is one non-mergeable undo step on the target group.
    mBridge->beginUndo(target, false, -1, nullptr, false);
    mBridge->setNormalizedValues(target, 0, count, values.data(), 1);
    mBridge->submitUndo();
}

void CUIParam::copyGroupFrom(std::int32_t group) { copyGroup(group, mGroup); }

void CUIParam::copyGroupTo(std::int32_t group) { copyGroup(mGroup, group); }
