#pragma once

#include <cstdint>

#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/COwnedArray.h"
#include "Core/CString.h"
#include "Other/CColor.h"
#include "UI/CUIParamUpdateHandler.h"

class CByteBuffer;
class CDynamicColor;
class CDynamicColorData;

// One colour's editable values as the palette's UI parameter keeps them.
struct CDynamicPaletteRecord {
    CString name;
    double brightness = 0.0;
    double contrast = 0.0;
    double opacity = 0.0;
    std::uint32_t tone = 0xFFFFFFFFu;
    std::uint32_t tone2 = 0xFFFFFFFFu;
    std::uint32_t tone3 = 0xFFFFFFFFu;
};
using CDynamicPaletteRecords = COwnedArray<CDynamicPaletteRecord>;

// "ui:dynamic-palette": owns the editor's themeable colours (its
// "ui:dynamic-color" children). It
// - resolves a colour name and a gradient position to a ramp (getColor);
// - keeps the user's colour choices as the raw data of the UI parameter
//   ".ui-param-palette": applies them at initialisation and at every update
//   of the parameter, and stores them as one undoable edit after each change
//   a user makes;
// - caches the ramps of every colour in the application-data item
//   "ui-palette-cache", so that an opened editor paints in the right colours
//   before anything is recomputed;
// - fills the value list named by "color-list" for the colour picker.
// Fires "dynamic-palette-updated" when colours changed and
// "palette-updated-from-param" after each update of its parameter. The
// update that a stored edit brings back is answered once, after the edit's
// own "dynamic-palette-updated".
//
// Parameter data (little-endian): u32 version 1, then records of a name
// string, f64 brightness, contrast, opacity, u32 tone, tone2, tone3, ended by
// an empty name. Cache: u32 version 2, u32 count, then count entries of a
// name string and the stored CDynamicColorData. Editor thread only.
class CDynamicPalette : public CObject, public CUIParamUpdateHandler {
    TRV_OBJECT_CLASS(CDynamicPalette, CObject)

public:
    static constexpr std::uint32_t kParamVersion = 1;
    static constexpr std::uint32_t kCacheVersion = 2;

    CDynamicPalette();
    ~CDynamicPalette() override;

    CError* init() override;
    CError* initChilds() override;
    void detachFromParent() override;
    CError* onRegisteredUIParamUpdate(const CUIParamUpdateInfo& info) override;

    // The ramp of a colour name (or hover name) at a gradient position
    // 0..1; the default colour for an unknown name. Never null.
    CColor* getColor(const CString& name, double position);
    CColor* getColorRamp(CDynamicColor* color, double position);
    CColor* getHoverRamp(CDynamicColor* color, double position);

    // ---- Used by the colours ----
    CDynamicColorData* registerColor(const CString& name, std::int32_t gradientSize, bool hoverable);
    void addColorNames(CDynamicColor* color, const CString& name, const CString& hoverName);
    CError* onColorChanged();

    // ---- Own steps ----
    CError* readCache();
    void writeCache();
    // Applies the parameter's data when the parameter is bound, active and
    // has data; otherwise nothing happens.
    CError* applyParam();
    // Applies parameter data: records of version 1, then every editable
    // colour not named in them back to its defaults; every colour is enabled
    // and recomputed, and "dynamic-palette-updated" fires. A damaged record
    // list is logged and changes nothing.
    CError* applyParamData(const CByteBuffer& bytes);
    // Writes the current colour values as one undoable edit of the
    // parameter. Updates of the parameter that arrive meanwhile are held,
    // and onColorChanged answers them once.
    CError* storeParam();
    // The parameter data of the current colour values.
    CError* buildParamData(CByteBuffer& out);
    CError* buildColorList();

    // The records of parameter data of version 1; any damage is an error.
    static CError* readParamRecords(const CByteBuffer& bytes, std::uint32_t& version,
                                    CDynamicPaletteRecords& records);
    static CError* writeParamRecords(const CDynamicPaletteRecords& records, CByteBuffer& out);
    // The readable form of the records: one line per colour of tab-separated
    // name, brightness, contrast, opacity, tone, tone2, tone3 (tones as six
    // hexadecimal digits, empty when unset; reals with 17 significant digits).
    static CString recordsToText(const CDynamicPaletteRecords& records);
    static CError* recordsFromText(const CString& text, CDynamicPaletteRecords& records);

    // Six lower-case hexadecimal digits, or "" for an unset tone.
    static CString toneToText(std::uint32_t tone);

    const CMap<CString, CDynamicColorData*>& getColorData() const { return mColorData; }
    const CMap<CString, CDynamicColor*>& getColorNames() const { return mColorNames; }
    CColor& getDefaultColor() { return mDefaultColor; }
    bool isCacheDirty() const { return mCacheDirty; }
    std::int32_t getParamId() const { return mParamId; }

private:
    // The UI param bound to the palette parameter when the handler is active.
    CUIParam* activeParam();
    // An update of the parameter reached the palette: apply it and announce
    // it.
    CError* onParamUpdated(std::int32_t id);
    static CColor* withTable(CColor* ramp);

    CMap<CString, CDynamicColorData*> mColorData;
    CMap<CString, CDynamicColor*> mColorNames;
    CMap<CString, CDynamicColor*> mHoverNames;
    CColor mDefaultColor;
    bool mCacheDirty = false;
    std::int32_t mParamId = -1;
    bool mApplying = false;
    // storeParam is writing the parameter; an update of it arrived meanwhile.
    bool mStoring = false;
    bool mStoredUpdatePending = false;
};
