#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

class CColor;
class CDynamicPalette;

// The colours of one view, named rather than held: a colour-name list (read
// by colour index) and a colour-slot list (read by slot index), both
// relative to the table's colour name unless a name starts with "/", are
// resolved in the root view's palette once per colour state. Names change
// the table only by marking it dirty; every read refreshes first, and a
// table whose palette is not the root table's any more refreshes too.
//
// Resolved colours of colour c in state s sit at s x colour count + c (slot
// colours likewise). A colour named "RAW" uses the raw colour of its index
// in every state. Owned by its view, or shared with the view named by
// "shared-color". Editor thread; the frame renderer reads it while the
// editor thread waits.
class CViewColorTable {
public:
    // A new table: no colour name, "Disabled" and "DisabledText", one plain
    // colour state, one empty colour name and one empty slot name, dirty.
    explicit CViewColorTable(const CString& ownerName);
    ~CViewColorTable();
    CViewColorTable(const CViewColorTable&) = delete;
    CViewColorTable& operator=(const CViewColorTable&) = delete;

    // Views that use the table: its owner and the views that share it. The
    // last release deletes it, so a view that shares the table of a view
    // that goes first keeps it.
    void retain() { ++mUsers; }
    static void release(CViewColorTable* table) {
        if (table && --table->mUsers <= 0) delete table;
    }
    std::int32_t getUserCount() const { return mUsers; }

    static void* operator new(std::size_t size) { return memAlloc(size); }
    static void operator delete(void* block) noexcept {
        if (block) memFree(block);
    }

    // Brings the resolved colours, slot colours and disabled colours up to
    // date (nothing when clean and the palette is still the root's).
    void refresh();
    // The colour of an index in the current colour state; the palette's
    // default colour (null without a palette) for an index outside the
    // resolved colours.
    CColor* getColor(std::int32_t index);
    // The colour of a slot in the current colour state; the palette's
    // default colour (null without a palette) for a bad slot index.
    CColor* getSlotColor(std::int32_t index);
    // The same two reads in a given colour state, without a refresh: they
    // only read the table, so painting threads may call them at once. The
    // table must be resolved (refresh) beforehand; a position outside the
    // resolved entries logs and gives the palette's default colour.
    CColor* getColor(std::int32_t index, std::int32_t state) const;
    CColor* getSlotColor(std::int32_t index, std::int32_t state) const;
    // The disabled colours (refresh first); null until resolved.
    CColor* getDisabledColor() const { return mDisabledColor; }
    CColor* getDisabledTextColor() const { return mDisabledTextColor; }

    // ---- Names (each change marks the table dirty) ----
    void setColorName(const CString& name);
    const CString& getColorName() const { return mColorName; }
    // Sets colour name index (the list grows with empty names).
    void setColorNameAt(std::int32_t index, const CString& name);
    const CStringArray& getColorNames() const { return mColorNames; }
    // Grows the slot list to at least count names (new ones empty).
    void growSlots(std::int32_t count);
    // Sets slot name index (the list grows with empty names).
    void setSlotName(std::int32_t index, const CString& name);
    const CStringArray& getSlotNames() const { return mSlotNames; }
    // The index of a colour-state name, appended when missing.
    std::int32_t findOrAddColorState(const CString& stateName);
    const CStringArray& getColorStates() const { return mColorStates; }
    // Looks the state name up (appending it) and makes it current; only a
    // new name marks the table dirty.
    void selectColorState(const CString& stateName);
    std::int32_t getColorStateIndex() const { return mColorStateIndex; }
    void setColorStateIndex(std::int32_t index);
    void setDisabledNames(const CString& shapes, const CString& text);
    const CString& getDisabledName() const { return mDisabledName; }
    const CString& getDisabledTextName() const { return mDisabledTextName; }
    // Stores a raw colour for an index (not owned; the view keeps it) and
    // names the index "RAW".
    void setRawColor(std::int32_t index, CColor* color);

    // ---- Links ----
    // Marks the table dirty when the palette changes.
    void setPalette(CDynamicPalette* palette);
    CDynamicPalette* getPalette() const { return mPalette; }
    // Keeps the root table alive while this table refers to it.
    void setRootTable(CViewColorTable* root);
    CViewColorTable* getRootTable() const { return mRootTable; }
    double getGradientPhase() const { return mGradientPhase; }
    void setGradientPhase(double phase);

    void markDirty() { mDirty = 1; }
    bool isDirty() const { return mDirty != 0; }
    const CString& getOwnerName() const { return mOwnerName; }
    const CArray<CColor*>& getResolvedColors() const { return mColors; }
    const CArray<CColor*>& getSlotColors() const { return mSlotColors; }

private:
    // Fills out with one entry per state and name (see the class comment).
    void resolveNames(const CStringArray& names, bool rawNames, CArray<CColor*>& out);
    // The palette's default colour, or null without a palette.
    CColor* defaultColor() const;

    CString mColorName;
    CArray<CColor*> mColors;
    CStringArray mColorNames;
    CStringArray mSlotNames;
    CStringArray mColorStates;
    std::int32_t mColorStateIndex = 0;
    CColor* mDisabledColor = nullptr;
    CString mDisabledName;
    CColor* mDisabledTextColor = nullptr;
    CString mDisabledTextName;
    CDynamicPalette* mPalette = nullptr;
    double mGradientPhase = 0.0;
    std::uint8_t mDirty = 1;
    CArray<CColor*> mRawColors;
    CViewColorTable* mRootTable = nullptr;
    CArray<CColor*> mSlotColors;
    CString mOwnerName;
    std::int32_t mUsers = 1;
};
