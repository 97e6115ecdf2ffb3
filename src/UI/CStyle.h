#pragma once

#include "Core/CObject.h"
#include "Core/CTarget.h"

class CDynamicColor;
class CDynamicPalette;
class CWindowSharedData;

// "ui:style" (the object "ui.style" of the editor): turns six style switches
// into the fourteen attributes with which frames, panels, meters and
// overlays are drawn, and sets them on itself; views take them through
// scheme references ("{*/ui.style panel-color}").
//
// Switches, read afresh at every application: the bright flags of the
// palette colours "FlatPanels" (on when the colour is missing),
// "LargerPanelBorder" and "MeterInnerBorder" (off when missing), and the
// own booleans "ui-shadows", "ui-spotlight" and "ui-textures". The style
// applies whenever one of its switch attributes ("ui-flat-panels" included,
// whose value is never read) is set and whenever the palette fires
// "dynamic-palette-updated"; after each application every open window's
// root view is repainted whole. Editor thread only.
class CStyle : public CObject {
    TRV_OBJECT_CLASS(CStyle, CObject)

public:
    CStyle() = default;
    ~CStyle() override = default;

    // CObject::init, then the references bound and the palette's event
    // followed. Does not apply the style.
    CError* init() override;
    // Drops the references (and their subscriptions), then the object's.
    void releaseLinks() override;

    virtual CError* attrUiFlatPanels(const CAttrValue& value);
    virtual CError* attrUiShadows(const CAttrValue& value);
    virtual CError* attrUiSpotlight(const CAttrValue& value);
    virtual CError* attrUiTextures(const CAttrValue& value);
    virtual CError* onPaletteUpdated();

    // Sets all fourteen attributes from the current switches (the first
    // failing set ends it), then repaints the open windows. Without the
    // window shared data the repaint is skipped (logged once until it is
    // found again).
    CError* apply();

private:
    // The colour's bright flag, or fallback when the palette lacks it.
    static bool switchOf(CTarget<CDynamicColor>& color, bool fallback);
    void repaintWindows();

    CTarget<CDynamicColor> mFlatPanels;
    CTarget<CDynamicColor> mLargerPanelBorder;
    CTarget<CDynamicColor> mMeterInnerBorder;
    CTarget<CDynamicPalette> mPalette;
    CTarget<CWindowSharedData> mSharedData;
    bool mSharedDataMissing = false;
};
