/*
 * Registers one palette colour and keeps it in step with its colour attributes. init reads the
 * palette, the initial values and the editable features, then either shares a parent colour's data
 * under this name or registers its own gradient data. Attribute changes reach recompute, which
 * pushes new values into data and notifies the palette only when something changed. Both attribute
 * handlers do nothing while enabled is false, and init leaves it false.
 */
#include "UI/CDynamicColor.h"

#include "Core/CError.h"
#include "Core/CStringArray.h"
#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"

TRV_CLASS_INFO_BEGIN(CDynamicColor)
    TRV_BIND_ATTR("brightness", attrColorValues);
    TRV_BIND_ATTR("contrast", attrColorValues);
    TRV_BIND_ATTR("opacity", attrColorValues);
    TRV_BIND_ATTR("tone", attrColorValues);
    TRV_BIND_ATTR("tone2", attrColorValues);
    TRV_BIND_ATTR("tone3", attrColorValues);
    TRV_BIND_ATTR("hover-brightness", attrHoverBrightness);
TRV_CLASS_INFO_END

std::uint32_t CDynamicColor::parseTone(const CString& text) {
    // An empty tone becomes 0xFFFFFFFF.
    if (text.isEmpty()) return 0xFFFFFFFFu;
    // One leading "#" is the usual way of writing a colour; accept it.
    const CString digits = text.findChar(U'#') == 0 ? text.substring(1) : text;
    // The -1 passed to toInt converts to 0xFFFFFFFF, the same value an empty text gives.
    return std::uint32_t(CString(CString("$") + digits).toInt(-1));
}

CString CDynamicColor::makeHoverName(const CString& name) {
    CStringArray pieces;
    CString::split(name, pieces, U'_', true, true);
    // A name without "_" gets "_Hover", e.g. "Accent" gives "Accent_Hover"; a name with one keeps
    // its style, e.g. "Text_Dark" gives "Text_DarkHover".
    return pieces.count() == 1 ? name + "_Hover" : name + "Hover";
}

CError* CDynamicColor::init() {
    TRV_CHECK_CTX(CObject::init(), getFullName());
    // The palette attribute is required; a missing palette makes init fail.
    TRV_CHECK_CTX(findObjectByAttr(&palette, CString("palette"), true), getFullName());
    copyDefaultFrom = getAttrStr("copy-default-from");
    enabled = false;
    copyParent = getAttrBool("is-copy-parent-color");
    CDynamicColor* parentColor = dynamic_cast<CDynamicColor*>(getParent());
    // Copying a parent colour needs a dynamic colour as the direct parent object.
    if (copyParent && !parentColor)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CDynamicColor_init_NoParentColor Parent dynamic color not found.");
    initialBrightness = getAttrDouble("brightness");
    initialContrast = getAttrDouble("contrast");
    initialOpacity = getAttrDouble("opacity");
    initialTone = parseTone(getAttrStr("tone"));
    initialTone2 = parseTone(getAttrStr("tone2"));
    initialTone3 = parseTone(getAttrStr("tone3"));

    editableBrightness = editableContrast = brightnessSwitch = editableOpacity = editableTone = false;
    bright = false;
    const CString& features = getAttrStr("editable-features");
    // Letters take the current sign, which starts as "+". For example, "bc-t" makes brightness and
    // contrast editable and tone not editable.
    bool sign = true;
    for (int i = 0; i < features.length(); ++i) {
        switch (features.charAt(i)) {
            case U'+': sign = true; break;
            case U'-': sign = false; break;
            case U'b': editableBrightness = sign; break;
            case U'c': editableContrast = sign; break;
            case U'e': brightnessSwitch = sign; break;
            case U'o': editableOpacity = sign; break;
            case U't': editableTone = sign; break;
            default:
                // Any other character, spaces included, fails init.
                return TRV_ERROR_CTX(getFullName(), "@trvstr_CDynamicColor_init_BadEditableFeatures Invalid "
                                                    "characters in editable-features attribute.");
        }
    }
    editableBrightnessMin = getAttrDouble("editable-brightness-min");
    editableBrightnessMax = getAttrDouble("editable-brightness-max");

    name = getName();
    hoverName = makeHoverName(name);
    if (copyParent) {
        // A copying colour adds its names for the parent's colour and registers no data or
        // gradient of its own.
        palette->addColorNames(parentColor, name, hoverName);
        return nullptr;
    }
    const std::int32_t gradientSize = getAttrInt("gradient-size");
    // A colour of its own needs a gradient size of at least 1.
    if (gradientSize < 1)
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CDynamicColor_init_BadGradientSize Gradient size not defined.");
    data = palette->registerColor(name, gradientSize, getAttrBool("is-hoverable"));
    palette->addColorNames(this, name, hoverName);
    return nullptr;
}

CError* CDynamicColor::attrColorValues(const CAttrValue&) {
    if (!enabled) return nullptr;
    TRV_CHECK_CTX(recompute(), getFullName());
    return nullptr;
}

CError* CDynamicColor::attrHoverBrightness(const CAttrValue&) {
    // Hover brightness matters only for hoverable colours.
    if (!enabled || !getAttrBool("is-hoverable")) return nullptr;
    TRV_CHECK_CTX(recompute(), getFullName());
    return nullptr;
}

CError* CDynamicColor::recompute() {
    // bright is kept even for copying colours, which stop right after.
    bright = getAttrDouble("brightness") > 0.0;
    if (copyParent || !data) return nullptr;
    const bool changed = data->update(parseTone(getAttrStr("tone")), parseTone(getAttrStr("tone2")),
                                      parseTone(getAttrStr("tone3")), getAttrDouble("brightness"),
                                      getAttrDouble("contrast"), getAttrDouble("opacity"),
                                      getAttrDouble("hover-brightness"));
    // The palette is told only when data reports that a value changed.
    if (changed) TRV_CHECK_CTX(palette->onColorChanged(), getFullName());
    return nullptr;
}
