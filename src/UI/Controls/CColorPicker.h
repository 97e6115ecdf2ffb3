#pragma once

#include <cstdint>

#include "Core/CTarget.h"
#include "UI/CView.h"

class CButton;
class CColorFill;
class CDynamicColor;
class CPicture;
class CReadOut;
class CTextView;
class CUIParam;
class CUpdateTimer;
class CValueList;

// "ui:color-picker": edits one colour of the palette at a time. A view that
// paints nothing itself and drives views that its attributes name (paths
// from the picker):
//
//   "color-list", "color-list-object"   the palette's list of editable
//                                        colours and the text view showing it
//   "grad", "grad-selector"             the saturation/value field (256 x 256
//                                        layout units) and its selector
//   "color-fill"                        the pure colour of the hue, under
//                                        the field
//   "spec", "spec-selector"             the hue strip (256 units high, hue 1
//                                        at the top) and its selector
//   "color-readout"                     the tone as six hexadecimal digits
//   "brightness-param", "contrast-param", "opacity-param"
//                                        UI params of the three controls
//   "enabled-checkbox"                  the on/off switch of switch colours
//   "edit-group-brightness", "-contrast", "-enabled", "-opacity", "-tone"
//                                        groups shown, hidden or made
//                                        transparent by the colour's features
//   "update-timer"                      whose ticks write the edits
//
// Selecting a list item "<shown text>;<colour name>" binds the picker to
// "ui.palette.<colour name>" and loads its values into the controls; a
// heading (no ";") changes nothing. Edits only mark a pending flag; the next
// timer tick writes what is pending into the colour, and the palette turns
// each write into one undo step. "palette-updated-from-param" of the palette
// reloads the colour. Pressing in the field or the strip starts a drag that
// lasts until the release; a colour without an editable tone swallows those
// presses.
//
// Every handler looks the edited colour up first; without one it counts as
// a colour with no editable feature, and the timer drops what is pending
// ("target null"). A colour whose brightness range is empty (maximum not
// above minimum) shows brightness 0 and takes no brightness edits. A typed
// readout text that is no tone is not written: the colour's tone is shown
// again. A named object that cannot be found fails initChilds. Editor thread
// only.
class CColorPicker : public CView {
    TRV_OBJECT_CLASS(CColorPicker, CView)
public:
    CColorPicker() = default;
    ~CColorPicker() override = default;

    // ---- Overrides, in slot order ----
    CError* init() override;
    CError* initChilds() override;
    void releaseLinks() override;
    CError* onMouseMove(CAttrMap& args) override;
    CError* onMousePress(CAttrMap& args) override;
    CError* onMouseRelease(CAttrMap& args) override;

    // ---- Own events ----
    virtual CError* onBrightnessUpdate();
    virtual CError* onColorReadoutChanged();
    virtual CError* onColorIndexUpdate();
    virtual CError* onContrastUpdate();
    virtual CError* onEnabledUpdate();
    virtual CError* onOpacityUpdate();
    virtual CError* onPaletteUpdatedFromParam();
    virtual CError* onUpdateTimer();

    // ---- Steps ----
    // A point in device pixels relative to the field's (the strip's)
    // top-left corner: saturation and value (hue), the selectors and the
    // hue's fill follow.
    void setFieldPosition(double x, double y);
    void setHuePosition(double x, double y);
    // The readout shows the tone of hue, saturation and value.
    CError* writeToneReadout();
    // Hue, saturation, value and the selectors from the readout's tone; an
    // unset tone changes nothing, nor does anything while the timer writes
    // the tone.
    void syncFromReadout();
    // Binds the colour of the selected list item and shows its values.
    CError* loadColor();

    // ---- Readers ----
    double getSaturation() const { return mSaturation; }
    double getValue() const { return mValue; }
    const double* getHueColor() const { return mHueColor; }
    bool isDraggingField() const { return mDraggingField != 0; }
    bool isDraggingHue() const { return mDraggingHue != 0; }
    // Pending flags, by index.
    enum Pending { kPendingBrightness = 0, kPendingContrast, kPendingSwitch, kPendingOpacity, kPendingTone };
    bool isPending(Pending which) const { return mPending[which] != 0; }
    // The edited colour, or null.
    CDynamicColor* editedColor() { return mColor.resolve(); }

private:
    // Which features the colour lets the user edit; all off without one.
    struct Features {
        bool brightness = false;
        bool contrast = false;
        bool brightnessSwitch = false;
        bool opacity = false;
        bool tone = false;
    };
    static Features featuresOf(const CDynamicColor* color);
    // Editable brightness with a usable range.
    static bool hasBrightnessRange(const CDynamicColor* color);
    double displayScale() const;
    void placeFieldSelector();
    bool anyPending() const;
    void clearPending();
    // The timer's steps once the colour is known.
    CError* writePending(CDynamicColor* color);

    CTarget<CUIParam> mBrightnessParam;
    CTarget<CColorFill> mColorFill;
    CTarget<CValueList> mColorList;
    CTarget<CTextView> mColorListView;
    CTarget<CReadOut> mReadout;
    CTarget<CUIParam> mContrastParam;
    CTarget<CView> mBrightnessGroup;
    CTarget<CView> mContrastGroup;
    CTarget<CView> mSwitchGroup;
    CTarget<CView> mOpacityGroup;
    CTarget<CView> mToneGroup;
    CTarget<CButton> mCheckbox;
    CTarget<CPicture> mField;
    CTarget<CPicture> mFieldSelector;
    double mSaturation = 0.0;
    double mValue = 1.0;
    std::uint8_t mWritingTone = 0;
    std::uint8_t mDraggingField = 0;
    std::uint8_t mDraggingHue = 0;
    CTarget<CUIParam> mOpacityParam;
    std::uint8_t mPending[5] = {0, 0, 0, 0, 0};
    CTarget<CPicture> mHueStrip;
    double mHueColor[3] = {1.0, 0.0, 0.0};
    CTarget<CPicture> mHueSelector;
    CTarget<CDynamicColor> mColor;
    CTarget<CUpdateTimer> mUpdateTimer;
};
