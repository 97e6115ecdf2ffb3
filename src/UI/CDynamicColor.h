#pragma once

#include <cstdint>

#include "Core/CObject.h"
#include "Core/CString.h"

class CDynamicColorData;
class CDynamicPalette;

// "ui:dynamic-color": one named, themeable colour of the editor, declared
// inside the palette ("ui:dynamic-palette"), or inside another colour when it
// is only an alias of that colour ("is-copy-parent-color"). Its attributes
// ("tone", "tone2", "tone3" as RRGGBB, "brightness", "contrast", "opacity",
// "hover-brightness") compute the palette-owned CDynamicColorData registered
// under its name. The colour stays inert until the palette applies the
// user's values and enables it; from then on every change of those
// attributes recomputes the ramps and tells the palette.
class CDynamicColor : public CObject {
    TRV_OBJECT_CLASS(CDynamicColor, CObject)

public:
    CDynamicColor() = default;
    ~CDynamicColor() override = default;

    CError* init() override;
    virtual CError* attrColorValues(const CAttrValue& value);
    virtual CError* attrHoverBrightness(const CAttrValue& value);

    // Rebuilds the data from the current attributes; tells the palette when
    // the ramps changed.
    CError* recompute();

    // "ff8040" (or "#ff8040") to 0xRRGGBB; empty or malformed text gives
    // 0xFFFFFFFF (unset).
    static std::uint32_t parseTone(const CString& text);
    // Hover name of a colour name: "Panel" -> "Panel_Hover", "Knob_Face" ->
    // "Knob_FaceHover" (empty pieces between "_" do not count).
    static CString makeHoverName(const CString& name);

    bool hasEditableValue() const {
        return editableBrightness || editableContrast || editableOpacity || editableTone;
    }

    CDynamicColorData* data = nullptr;
    CString name;
    CString hoverName;
    CString copyDefaultFrom;
    double editableBrightnessMin = 0.0;
    double editableBrightnessMax = 0.0;
    CDynamicPalette* palette = nullptr;
    bool enabled = false;
    bool copyParent = false;
    bool editableBrightness = false;
    bool editableContrast = false;
    bool brightnessSwitch = false;
    bool editableOpacity = false;
    bool editableTone = false;
    bool bright = false;
    bool setFromParam = false;
    double initialBrightness = 0.0;
    double initialContrast = 0.0;
    double initialOpacity = 0.0;
    std::uint32_t initialTone = 0xFFFFFFFFu;
    std::uint32_t initialTone2 = 0xFFFFFFFFu;
    std::uint32_t initialTone3 = 0xFFFFFFFFu;
};
