/*
 * Funnels every reason to restyle into apply: the four switch-attribute handlers and the palette
 * event handler all call it and ignore their argument. apply reads three palette colours through
 * CTarget references bound in init and three booleans of this object, writes the derived drawing
 * attributes onto this object, and then repaints through the window shared data object's list of
 * open windows. init must run before any handler, because the references are unbound until then.
 * releaseLinks resets every reference before the base class releases the object's own links.
 */
#include "UI/CStyle.h"

#include "Core/CError.h"
#include "Core/COwnedArray.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CView.h"
#include "UI/CWindowSharedData.h"

TRV_CLASS_INFO_BEGIN(CStyle)
    TRV_BIND_ATTR("ui-flat-panels", attrUiFlatPanels);
    TRV_BIND_ATTR("ui-shadows", attrUiShadows);
    TRV_BIND_ATTR("ui-spotlight", attrUiSpotlight);
    TRV_BIND_ATTR("ui-textures", attrUiTextures);
    TRV_BIND_EVENT("palette-updated", onPaletteUpdated);
TRV_CLASS_INFO_END

CError* CStyle::init() {
    TRV_CHECK_CTX(CObject::init(), getFullName());
    const CString none;
    // The palette and the shared data are marked required, unlike the three colours, whose absence
    // switchOf covers with a fallback.
    mPalette.init(this, CString("ui.palette"), none, nullptr, none);
    mPalette.isRequired = true;
    // The palette's event is relayed under the name bound to onPaletteUpdated above.
    mPalette.listen(CString("dynamic-palette-updated"), CString("palette-updated"));
    mFlatPanels.init(this, CString("ui.palette.FlatPanels"), none, nullptr, none);
    mLargerPanelBorder.init(this, CString("ui.palette.LargerPanelBorder"), none, nullptr, none);
    mMeterInnerBorder.init(this, CString("ui.palette.MeterInnerBorder"), none, nullptr, none);
    mSharedData.init(this, CString("ui.window-shared-data"), none, nullptr, none);
    mSharedData.isRequired = true;
    // Starts with reporting enabled, so the first failed lookup of the shared data is logged.
    mSharedDataMissing = false;
    return nullptr;
}

void CStyle::releaseLinks() {
    mSharedData.reset();
    mPalette.reset();
    mMeterInnerBorder.reset();
    mLargerPanelBorder.reset();
    mFlatPanels.reset();
    CObject::releaseLinks();
}

// The value is unused: apply re-reads every switch, so a change to any one of them recomputes all
// the attributes.
CError* CStyle::attrUiFlatPanels(const CAttrValue&) {
    TRV_CHECK_CTX(apply(), getFullName());
    return nullptr;
}

CError* CStyle::attrUiShadows(const CAttrValue&) {
    TRV_CHECK_CTX(apply(), getFullName());
    return nullptr;
}

CError* CStyle::attrUiSpotlight(const CAttrValue&) {
    TRV_CHECK_CTX(apply(), getFullName());
    return nullptr;
}

CError* CStyle::attrUiTextures(const CAttrValue&) {
    TRV_CHECK_CTX(apply(), getFullName());
    return nullptr;
}

CError* CStyle::onPaletteUpdated() {
    TRV_CHECK_CTX(apply(), getFullName());
    return nullptr;
}

bool CStyle::switchOf(CTarget<CDynamicColor>& color, bool fallback) {
    CDynamicColor* found = color.resolve();
    return found ? found->bright : fallback;
}

CError* CStyle::apply() {
    // FlatPanels falls back to on and the two border colours fall back to off.
    const bool flat = switchOf(mFlatPanels, true);
    const bool larger = switchOf(mLargerPanelBorder, false);
    const bool meterBorder = switchOf(mMeterInnerBorder, false);
    const bool shadows = getAttrBool("ui-shadows");
    const bool spotlight = getAttrBool("ui-spotlight");
    const bool textures = getAttrBool("ui-textures");

    const auto text = [this](const char* name, const char* value) {
        return setAttribute(CString(name), CString(value), true);
    };
    // For example, with LargerPanelBorder bright the frame gets spread 0.25, caption border "B4"
    // and overlay spread -1.75. Otherwise it gets 1, "B5.5" and -1.
    TRV_CHECK_CTX(text("title-frame-spread", larger ? "0.25" : "1"), getFullName());
    TRV_CHECK_CTX(text("title-frame-caption-border", larger ? "B4" : "B5.5"), getFullName());
    TRV_CHECK_CTX(text("title-frame-spread-overlays", larger ? "-1.75" : "-1"), getFullName());
    TRV_CHECK_CTX(text("meter-inner-border", meterBorder ? "1" : "0"), getFullName());
    TRV_CHECK_CTX(text("meter-inner-border-spread", meterBorder ? "3" : "2"), getFullName());
    TRV_CHECK_CTX(text("meter-inner-border-spread2", meterBorder ? "5" : "4"), getFullName());
    TRV_CHECK_CTX(setAttrInt(CString("is-global-light-hidden"), spotlight ? 0 : 1, true), getFullName());
    TRV_CHECK_CTX(setAttrInt(CString("is-shadow-hidden"), shadows ? 0 : 1, true), getFullName());
    // Flat panels get no gradient. Otherwise the spotlight lowers it: flat off with spotlight on
    // gives 0.66, and flat off with spotlight off gives 1.0.
    const double gradient = flat ? 0.0 : (spotlight ? 0.66 : 1.0);
    TRV_CHECK_CTX(setAttrDouble(CString("overlay-gradient-opacity"), gradient, true), getFullName());
    TRV_CHECK_CTX(setAttrDouble(CString("scroller-shadow-opacity"), shadows ? 0.33 : 0.0, true), getFullName());
    // Textures on: 0.75 when flat, 1.0 when not. Textures off: 0 when flat, 0.33 when not.
    const double texture = textures ? (flat ? 0.75 : 1.0) : (flat ? 0.0 : 0.33);
    TRV_CHECK_CTX(setAttrDouble(CString("overlay-texture-opacity"), texture, true), getFullName());
    TRV_CHECK_CTX(setAttrDouble(CString("overlay-texture-opacity-bg"), textures ? 1.0 : 0.0, true), getFullName());
    // The realistic panel colour is used only when both textures and flat panels are off. The
    // gradient colour below depends on textures alone.
    TRV_CHECK_CTX(text("panel-color", textures || flat ? "Panel" : "RealisticPanel"), getFullName());
    TRV_CHECK_CTX(text("panel-gradient-color", textures ? "PanelGradient" : "RealisticPanelGradient"), getFullName());

    // This is reached only when every set above succeeded, because a failing set returns early and
    // skips the repaint.
    repaintWindows();
    return nullptr;
}

void CStyle::repaintWindows() {
    // A missing shared data object is reported once per absence.
    mSharedData.isRequired = !mSharedDataMissing;
    // While the object is known to be missing, it is resolved as not required so that the failure
    // is not reported again.
    CWindowSharedData* shared = mSharedData.resolve();
    mSharedData.isRequired = true;
    // Finding the object clears the flag, so a later loss is reported once more.
    mSharedDataMissing = shared == nullptr;
    if (!shared) return;
    // Copied: a repaint must not see the list change under it.
    COwnedArray<CString> names;
    for (int i = 0; i < shared->getOpenWindows().count(); ++i) names.addCopy(shared->getOpenWindows()[i]);
    for (int i = 0; i < names.count(); ++i) {
        // Each name is looked up from this object, and a name that no longer resolves is skipped.
        CObject* window = findObject(names[i]);
        if (!window) continue;
        // It is the window object's parent that gets invalidated, and only when that parent is a
        // CView.
        if (auto* view = dynamic_cast<CView*>(window->getParent())) view->invalidate();
    }
}
