/*
 * Keeps a view's colour names and turns them into palette colours only on demand. Each setter
 * compares before writing and only sets mDirty. No palette lookup happens until refresh, which the
 * one-argument getColor and getSlotColor call first. refresh takes the palette from the root
 * table, and resolveNames flattens each name list into one entry per colour state and name. The
 * two-argument reads only index those flat arrays and fall back to the palette's default colour.
 */
#include "UI/CViewColorTable.h"

#include "Core/CLog.h"
#include "Other/CColor.h"
#include "UI/CDynamicPalette.h"

namespace {

// Marks a colour name whose colour comes from mRawColors instead of the palette; resolveNames
// applies this to colour names only, not to slot names.
const char kRawName[] = "RAW";

}  // namespace

CViewColorTable::CViewColorTable(const CString& ownerName)
    : mDisabledName("Disabled"), mDisabledTextName("DisabledText"), mOwnerName(ownerName) {
    // Each list starts with one empty entry, so index 0 and the plain state exist from the start;
    // an empty state name adds no "_" suffix when names are resolved.
    mColorNames.addNew();
    mSlotNames.addNew();
    mColorStates.addNew();
}

CViewColorTable::~CViewColorTable() {
    // A table may be its own root without holding a count on itself, so only a different root is
    // released.
    if (mRootTable != this) release(mRootTable);
}

void CViewColorTable::setRootTable(CViewColorTable* root) {
    if (root == mRootTable) return;
    // Retaining itself would keep mUsers above zero after its owner's release, so the table would
    // never be deleted.
    if (root && root != this) root->retain();
    if (mRootTable != this) release(mRootTable);
    mRootTable = root;
}

// ---- Names ----

void CViewColorTable::setColorName(const CString& name) {
    if (mColorName == name) return;
    mColorName = name;
    mDirty = 1;
}

void CViewColorTable::setColorNameAt(std::int32_t index, const CString& name) {
    if (index < 0) return;
    // Growing changes the stride of the resolved array, so the table is marked dirty even when the
    // new name then matches and the method returns early.
    if (mColorNames.count() <= index) {
        mColorNames.setCount(index + 1);
        mDirty = 1;
    }
    if (mColorNames[index] == name) return;
    mColorNames[index] = name;
    mDirty = 1;
}

void CViewColorTable::growSlots(std::int32_t count) {
    if (mSlotNames.count() >= count) return;
    mSlotNames.setCount(count);
    mDirty = 1;
}

void CViewColorTable::setSlotName(std::int32_t index, const CString& name) {
    if (index < 0) return;
    growSlots(index + 1);
    if (mSlotNames[index] == name) return;
    mSlotNames[index] = name;
    mDirty = 1;
}

std::int32_t CViewColorTable::findOrAddColorState(const CString& stateName) {
    // A state name already in the list is reused. A new name adds a row to each resolved array, so
    // it marks the table dirty.
    const int found = mColorStates.indexOf(stateName);
    if (found >= 0) return found;
    mColorStates.addCopy(stateName);
    mDirty = 1;
    return mColorStates.count() - 1;
}

void CViewColorTable::selectColorState(const CString& stateName) {
    setColorStateIndex(findOrAddColorState(stateName));
}

// Every row is resolved, so switching rows needs no refresh.
void CViewColorTable::setColorStateIndex(std::int32_t index) { mColorStateIndex = index; }

void CViewColorTable::setDisabledNames(const CString& shapes, const CString& text) {
    if (mDisabledName == shapes && mDisabledTextName == text) return;
    mDisabledName = shapes;
    mDisabledTextName = text;
    mDirty = 1;
}

void CViewColorTable::setRawColor(std::int32_t index, CColor* color) {
    if (index < 0) return;
    if (mRawColors.count() <= index) mRawColors.setCount(index + 1);
    mRawColors[index] = color;
    setColorNameAt(index, CString(kRawName));
    mDirty = 1;
}

void CViewColorTable::setPalette(CDynamicPalette* palette) {
    if (mPalette == palette) return;
    mPalette = palette;
    mDirty = 1;
}

void CViewColorTable::setGradientPhase(double phase) {
    if (mGradientPhase == phase) return;
    mGradientPhase = phase;
    mDirty = 1;
}

// ---- Resolution ----

CColor* CViewColorTable::defaultColor() const { return mPalette ? &mPalette->getDefaultColor() : nullptr; }

// Row s begins at s * nameCount. For example, 2 states and 3 names give 6 entries, and name 1 in
// state 1 sits at 4.
void CViewColorTable::resolveNames(const CStringArray& names, bool rawNames, CArray<CColor*>& out) {
    const int stateCount = mColorStates.count();
    const int nameCount = names.count();
    out.setCount(stateCount * nameCount);
    CString fullName;
    for (int s = 0; s < stateCount; ++s) {
        const CString& state = mColorStates[s];
        for (int c = 0; c < nameCount; ++c) {
            const CString& name = names[c];
            CColor*& entry = out[s * nameCount + c];
            if (rawNames && name.equals(kRawName)) {
                // A "RAW" name without a stored colour is a bad colour, like
                // a bad index.
                CColor* raw = c < mRawColors.count() ? mRawColors[c] : nullptr;
                entry = raw ? raw : defaultColor();
                continue;
            }
            // The "/" is dropped and the rest is used as is; other names get mColorName as a
            // prefix. For example, "Button" + "Text" in state "Hover" becomes "ButtonText_Hover".
            if (!name.isEmpty() && name.charAt(0) == U'/') {
                fullName = name.substring(1);
            } else {
                fullName = mColorName;
                fullName.append(name);
            }
            if (!state.isEmpty()) {
                fullName.append("_");
                fullName.append(state);
            }
            entry = mPalette->getColor(fullName, mGradientPhase);
        }
    }
}

void CViewColorTable::refresh() {
    if (!mRootTable) {
        logFormat(mOwnerName, "RootColors IS NULL");
        return;
    }
    // The palette comparison makes a change of the root's palette re-resolve the table even when
    // no name changed.
    if (!mDirty && mPalette == mRootTable->mPalette) return;
    mDirty = 0;
    mPalette = mRootTable->mPalette;
    // Because mDirty was already cleared, later calls return at the check above until something
    // marks the table dirty, so this is logged once.
    if (!mPalette) {
        logFormat(mOwnerName, "PALETTE IS NULL");
        return;
    }
    resolveNames(mColorNames, true, mColors);
    resolveNames(mSlotNames, false, mSlotColors);
    // The disabled names are full palette names, with no colour-name prefix and no state suffix,
    // and are resolved at phase 0.
    mDisabledColor = mPalette->getColor(mDisabledName, 0.0);
    mDisabledTextColor = mPalette->getColor(mDisabledTextName, 0.0);
}

CColor* CViewColorTable::getColor(std::int32_t index) {
    refresh();
    return getColor(index, mColorStateIndex);
}

CColor* CViewColorTable::getSlotColor(std::int32_t index) {
    refresh();
    return getSlotColor(index, mColorStateIndex);
}

CColor* CViewColorTable::getColor(std::int32_t index, std::int32_t state) const {
    // The product is computed in 64 bits so it cannot overflow int32. A negative index or state
    // gives k < 0 and falls through to the default colour. For example, 3 names, state 2 and index
    // 1 give k = 7.
    const std::int64_t k = std::int64_t(mColorNames.count()) * state + index;
    if (k >= 0 && k < mColors.count()) return mColors[int(k)];
    logFormat(mOwnerName, "WRONG COLOR INDEX %i", int(index));
    return defaultColor();
}

CColor* CViewColorTable::getSlotColor(std::int32_t index, std::int32_t state) const {
    const std::int64_t k = std::int64_t(mSlotNames.count()) * state + index;
    if (k >= 0 && k < mSlotColors.count()) return mSlotColors[int(k)];
    logFormat(CString::emptyString, "WRONG SLOT INDEX %i (state %i) // %p", int(index), int(state),
              static_cast<const void*>(this));
    return defaultColor();
}
