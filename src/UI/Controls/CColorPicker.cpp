/*
 * Binds the picker to one palette colour chosen from a list, copies that colour's attributes into
 * named controls, and writes user edits back on update-timer ticks. initChilds resolves every
 * named object, reroutes each control's change event to a picker handler and loads the current
 * selection. Most handlers only set one of five flags in mPending. onUpdateTimer then runs
 * writePending, which handles tone, brightness, contrast, switch and opacity in that order and
 * looks the colour up again before each step. Hue, saturation and value live in mHueColor,
 * mSaturation and mValue, and writeToneReadout packs them into the readout text that becomes the
 * colour's tone.
 */
#include "UI/Controls/CColorPicker.h"

#include <cmath>

#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/CStringArray.h"
#include "Other/CColor.h"
#include "Other/GraphicsRound.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/CUpdateTimer.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CReadOut.h"

// Each name here is the picker event that a listen call in initChilds, or listenObject on the
// palette, forwards a control's event to; renaming one side without the other disconnects that
// control.
TRV_CLASS_INFO_BEGIN(CColorPicker)
    TRV_BIND_EVENT("brightness-update", onBrightnessUpdate);
    TRV_BIND_EVENT("color-index-update", onColorIndexUpdate);
    TRV_BIND_EVENT("color-readout-changed", onColorReadoutChanged);
    TRV_BIND_EVENT("contrast-update", onContrastUpdate);
    TRV_BIND_EVENT("enabled-update", onEnabledUpdate);
    TRV_BIND_EVENT("opacity-update", onOpacityUpdate);
    TRV_BIND_EVENT("palette-updated-from-param", onPaletteUpdatedFromParam);
    TRV_BIND_EVENT("update-timer", onUpdateTimer);
TRV_CLASS_INFO_END

namespace {

// The field is 256 layout units square, the strip 256 units high.
constexpr double kFieldUnits = 256.0;
// Half the selector's size: the selector is centred on the picked point.
constexpr double kSelectorHalf = 15.0;

// A NaN passes through unchanged because both comparisons are false, which is why clampUnitSafe
// guards against it.
double pickerClampUnit(double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }

// NaN counts as 0.
double clampUnitSafe(double x) { return x > 0.0 ? pickerClampUnit(x) : 0.0; }

// A named object that has gone since the picker was built.
CError* goneError(const char* attr) {
    // Builds the error without raising it: callers hand it to TRV_CHECK_CTX or TRV_FRAME_CTX so
    // that the attribute name of the missing object reaches the caller.
    return TRV_ERROR("@trvstr_CColorPicker_ObjectGone Object of attribute '%1' not found.", CString(attr));
}

// Sets an integer attribute on a resolved control, or reports that control's attribute as gone
// when the lookup gave null.
CError* setInt(CObject* object, const char* attr, const char* name, int value) {
    return object ? object->setAttrInt(CString(name), value, true) : goneError(attr);
}

// Always writes "shared-attribute-value", so it only suits the three UI param targets.
CError* setReal(CObject* object, const char* attr, double value) {
    return object ? object->setAttrDouble(CString("shared-attribute-value"), value, true) : goneError(attr);
}

// A UI param's value, 0 when it has gone.
double sharedValue(CUIParam* param) { return param ? param->getAttrDouble("shared-attribute-value") : 0.0; }

}  // namespace

// ---- Life ----

CError* CColorPicker::init() {
    TRV_CHECK_CTX(CView::init(), getFullName());
    // All five pending flags start set; when initChilds loads a colour, loadColor clears contrast,
    // opacity and tone, so the first tick still writes brightness and switch from the controls.
    mWritingTone = 0;
    mDraggingField = 0;
    mDraggingHue = 0;
    for (std::uint8_t& flag : mPending) flag = 1;
    return nullptr;
}

CError* CColorPicker::initChilds() {
    TRV_CHECK_CTX(CView::initChilds(), getFullName());
    struct Entry {
        CTargetBase* target;
        const char* attr;
    };
    // The found array below uses this same index order to name the attribute that failed, so both
    // lists must be edited together.
    const Entry entries[] = {
        {&mColorFill, "color-fill"},
        {&mColorList, "color-list"},
        {&mColorListView, "color-list-object"},
        {&mReadout, "color-readout"},
        {&mField, "grad"},
        {&mFieldSelector, "grad-selector"},
        {&mHueStrip, "spec"},
        {&mHueSelector, "spec-selector"},
        {&mUpdateTimer, "update-timer"},
        {&mBrightnessParam, "brightness-param"},
        {&mContrastParam, "contrast-param"},
        {&mCheckbox, "enabled-checkbox"},
        {&mOpacityParam, "opacity-param"},
        {&mBrightnessGroup, "edit-group-brightness"},
        {&mContrastGroup, "edit-group-contrast"},
        {&mSwitchGroup, "edit-group-enabled"},
        {&mOpacityGroup, "edit-group-opacity"},
        {&mToneGroup, "edit-group-tone"},
    };
    const CString none;
    for (const Entry& entry : entries) {
        // Each target takes its path from the picker's attribute of the given name and is then
        // marked required.
        entry.target->init(this, none, none, nullptr, CString(entry.attr));
        entry.target->isRequired = true;
    }
    // Every named object must exist (and be of its kind): the handlers use
    // them without further checks.
    const bool found[] = {
        mColorFill.resolve() != nullptr,     mColorList.resolve() != nullptr,
        mColorListView.resolve() != nullptr, mReadout.resolve() != nullptr,
        mField.resolve() != nullptr,         mFieldSelector.resolve() != nullptr,
        mHueStrip.resolve() != nullptr,      mHueSelector.resolve() != nullptr,
        mUpdateTimer.resolve() != nullptr,   mBrightnessParam.resolve() != nullptr,
        mContrastParam.resolve() != nullptr, mCheckbox.resolve() != nullptr,
        mOpacityParam.resolve() != nullptr,  mBrightnessGroup.resolve() != nullptr,
        mContrastGroup.resolve() != nullptr, mSwitchGroup.resolve() != nullptr,
        mOpacityGroup.resolve() != nullptr,  mToneGroup.resolve() != nullptr,
    };
    // Only the first missing object is reported; found[i] must test the target of entries[i].
    for (std::size_t i = 0; i < sizeof(found) / sizeof(found[0]); ++i) {
        if (!found[i])
            return TRV_ERROR_CTX(getFullName(),
                                 "@trvstr_CColorPicker_initChilds_NotFound Object '%1' of attribute '%2' not found.",
                                 entries[i].target->getTargetName(), CString(entries[i].attr));
    }

    // Point (0, 0) gives saturation 0, value 1 and hue 1, so the selectors and the colour fill are
    // in a defined state before any colour loads.
    setFieldPosition(0.0, 0.0);
    setHuePosition(0.0, 0.0);

    // Listening starts before the first load, so the writes loadColor makes into the controls
    // raise these events too; loadColor then clears or restores the flags it must not leave set.
    mColorListView.listen(CString("selected-paragraph-changed"), CString("color-index-update"));
    mBrightnessParam.listen(CString("value-changed"), CString("brightness-update"));
    mReadout.listen(CString("text-changed"), CString("color-readout-changed"));
    mContrastParam.listen(CString("value-changed"), CString("contrast-update"));
    mCheckbox.listen(CString("state-changed"), CString("enabled-update"));
    mOpacityParam.listen(CString("value-changed"), CString("opacity-update"));
    mUpdateTimer.listen(CString("tick"), CString("update-timer"));
    TRV_CHECK_CTX(onColorIndexUpdate(), getFullName());
    listenObject(CString("ui.palette"), CString("palette-updated-from-param"), CString("palette-updated-from-param"));
    return nullptr;
}

// Resets all 19 targets, including the bound colour, before the base releases its own links; any
// new CTarget member must be added here as well.
void CColorPicker::releaseLinks() {
    mUpdateTimer.reset();
    mColor.reset();
    mHueSelector.reset();
    mHueStrip.reset();
    mOpacityParam.reset();
    mFieldSelector.reset();
    mField.reset();
    mCheckbox.reset();
    mToneGroup.reset();
    mOpacityGroup.reset();
    mSwitchGroup.reset();
    mContrastGroup.reset();
    mBrightnessGroup.reset();
    mContrastParam.reset();
    mReadout.reset();
    mColorListView.reset();
    mColorList.reset();
    mColorFill.reset();
    mBrightnessParam.reset();
    CView::releaseLinks();
}

// ---- Features ----

CColorPicker::Features CColorPicker::featuresOf(const CDynamicColor* color) {
    Features f;
    if (!color) return f;
    f.brightness = color->editableBrightness;
    f.contrast = color->editableContrast;
    f.brightnessSwitch = color->brightnessSwitch;
    f.opacity = color->editableOpacity;
    f.tone = color->editableTone;
    return f;
}

bool CColorPicker::hasBrightnessRange(const CDynamicColor* color) {
    // Strictly greater: with equal ends, loadColor would divide by zero and writePending would map
    // every slider value to the same brightness.
    return color && color->editableBrightness && color->editableBrightnessMax > color->editableBrightnessMin;
}

double CColorPicker::displayScale() const { return getDisplayScale(); }

bool CColorPicker::anyPending() const {
    for (std::uint8_t flag : mPending)
        if (flag) return true;
    return false;
}

void CColorPicker::clearPending() {
    for (std::uint8_t& flag : mPending) flag = 0;
}

// ---- Geometry ----

void CColorPicker::setFieldPosition(double x, double y) {
    // At display scale 2 the field is 512 device pixels square: x = 128 and y = 384 give
    // saturation 0.25 and value 1 − 0.75 = 0.25, and points outside the field clamp to its edges.
    const double k = displayScale();
    mSaturation = clampUnitSafe(x / (kFieldUnits * k));
    mValue = 1.0 - clampUnitSafe(y / (kFieldUnits * k));
    placeFieldSelector();
}

// Inverse of setFieldPosition, shifted by kSelectorHalf so the selector's centre lands on the
// point: saturation 0.25 at scale 2 puts the left border at (64 − 15) × 2 = 98.
void CColorPicker::placeFieldSelector() {
    CPicture* selector = mFieldSelector.resolve();
    CViewArea* area = selector ? selector->getArea() : nullptr;
    if (!area) return;
    const double k = displayScale();
    area->setOuterBorderLeft((kFieldUnits * mSaturation - kSelectorHalf) * k);
    area->setOuterBorderTop((kFieldUnits * (1.0 - mValue) - kSelectorHalf) * k);
}

// Only y counts. At scale 1, y = 192 gives hue 0.25, and the hue selector's top border becomes
// −256 × 0.25 = −64, times the scale.
void CColorPicker::setHuePosition(double, double y) {
    const double k = displayScale();
    const double hue = 1.0 - clampUnitSafe(y / (kFieldUnits * k));
    CColor::hueToRgb(mHueColor, hue);
    if (CColorFill* fill = mColorFill.resolve()) {
        // The unit channels become rounded integers from 0 to 255 for setTone, and the fill is
        // invalidated so that it repaints.
        fill->getFillColor().setTone(std::int32_t(std::round(mHueColor[0] * 255.0)),
                                     std::int32_t(std::round(mHueColor[1] * 255.0)),
                                     std::int32_t(std::round(mHueColor[2] * 255.0)), 0.5, 1.0, 0.0);
        fill->invalidate();
    }
    if (CPicture* selector = mHueSelector.resolve())
        if (CViewArea* area = selector->getArea()) area->setOuterBorderTop(-kFieldUnits * hue * k);
}

// ---- Readout ----

CError* CColorPicker::writeToneReadout() {
    // Without an editable tone, the flag is cleared and nothing is written.
    if (!featuresOf(mColor.resolve()).tone) {
        mPending[kPendingTone] = 0;
        return nullptr;
    }
    std::uint32_t tone = 0;
    for (int c = 0; c < 3; ++c) {
        const double channel = mHueColor[c];
        // level = 255·V·(c + (1 − c)(1 − S)); for hue channels (1, 0, 0) with S = 0.5 and V = 1
        // this gives 255, 127.5 → 128 and 128, which packs to 0xFF8080.
        const double level = 255.0 * mValue * pickerClampUnit(channel + (1.0 - channel) * (1.0 - mSaturation));
        // Each step shifts the earlier channels up a byte, so the first channel ends in bits 16 to
        // 23.
        tone = tone << 8 | (std::uint32_t(std::round(level)) & 0xFFu);
    }
    CReadOut* readout = mReadout.get();
    if (!readout) return TRV_FRAME_CTX(goneError("color-readout"), getFullName());
    TRV_CHECK_CTX(readout->setAttribute(CString("title"), CDynamicPalette::toneToText(tone), true), getFullName());
    // The flag is cleared only once the readout has taken the text, so a failure leaves the tone
    // pending for the next tick.
    mPending[kPendingTone] = 0;
    return nullptr;
}

void CColorPicker::syncFromReadout() {
    // While writePending writes the tone, a loadColor reached during that write must not move hue,
    // saturation and value back from the readout.
    if (mWritingTone) return;
    CReadOut* readout = mReadout.get();
    if (!readout) return;
    const std::uint32_t tone = CDynamicColor::parseTone(readout->getAttrStr("title"));
    // This is the value parseTone returns for text that is not a tone, the same value
    // onColorReadoutChanged tests.
    if (tone == 0xFFFFFFFFu) return;
    // Unpacks in the same byte order that writeToneReadout packs in.
    const double rgb[3] = {double((tone >> 16) & 0xFF) / 255.0, double((tone >> 8) & 0xFF) / 255.0,
                           double(tone & 0xFF) / 255.0};
    double hsv[3] = {0.0, 0.0, 0.0};
    CColor::rgbToHsv(rgb, hsv);
    const double k = displayScale();
    // Passes the device y that setHuePosition maps back to this hue, so the hue round-trips: hue
    // 0.25 at scale 2 gives y = 384, and 1 − 384/512 = 0.25.
    setHuePosition(0.0, kFieldUnits * (1.0 - hsv[0]) * k);
    // Saturation and value are taken straight from the colour, not as positions, and then only the
    // field selector is moved.
    mSaturation = pickerClampUnit(hsv[1]);
    mValue = pickerClampUnit(hsv[2]);
    placeFieldSelector();
}

// ---- Loading ----

CError* CColorPicker::loadColor() {
    CValueList* list = mColorList.get();
    CTextView* listView = mColorListView.get();
    if (!list || !listView) return nullptr;
    // With no text wrapper or an out-of-range selection the item is empty; it then fails the
    // two-piece test and the current binding stays as it is.
    const std::int32_t index = listView->getTextWrapper() ? listView->getTextWrapper()->selectedParagraph : -1;
    const CStringArray& items = list->getItems();
    const CString item = index >= 0 && index < items.count() ? items[index] : CString();
    CStringArray pieces;
    CString::split(item, pieces, U';', false, true);
    // An item with no ';' or with more than one is not a colour entry.
    if (pieces.count() != 2) return nullptr;

    // From here on, every handler's colour lookup follows this new path.
    mColor.init(this, CString("ui.palette.") + pieces[1], CString(), nullptr, CString());
    mColor.isRequired = true;
    CDynamicColor* color = mColor.resolve();
    if (!color) return nullptr;  // the lookup logged the name
    const Features f = featuresOf(color);

    const CString& owner = getFullName();
    CReadOut* readout = mReadout.get();
    // The readout is filled first because syncFromReadout reads it back at the end.
    TRV_CHECK_CTX(readout ? readout->setAttribute(CString("title"), color->getAttrStr("tone"), true)
                          : goneError("color-readout"),
                  owner);
    double brightness = 0.0;
    // Maps brightness onto the slider's 0..1 range: minimum −25, maximum 25 and brightness 0 give
    // 0.5.
    if (hasBrightnessRange(color)) {
        brightness = pickerClampUnit((color->getAttrDouble("brightness") - color->editableBrightnessMin) /
                               (color->editableBrightnessMax - color->editableBrightnessMin));
    }
    TRV_CHECK_CTX(setReal(mBrightnessParam.get(), "brightness-param", brightness), owner);
    CButton* checkbox = mCheckbox.get();
    const int bright = color->bright ? 1 : 0;
    // The box follows the colour, which is no edit: its "state-changed"
    // must not mark the switch (a colour between the ends of its range
    // would be set to one of them at the next tick).
    const std::uint8_t switchPending = mPending[kPendingSwitch];
    // The switch flag is saved around this write and restored afterwards.
    CError* boxError = setInt(checkbox, "enabled-checkbox", "is-active", bright);
    mPending[kPendingSwitch] = switchPending;
    TRV_CHECK_CTX(boxError, owner);
    // Only reached with a checkbox, because a null one made setInt fail above; the checkbox's
    // parent also gets "checked".
    TRV_CHECK_CTX(setInt(checkbox->getParent(), "enabled-checkbox", "checked", bright), owner);
    // The contrast control shows 1 − contrast (0.3 shows as 0.7), and writePending reverses this.
    TRV_CHECK_CTX(setReal(mContrastParam.get(), "contrast-param", 1.0 - color->getAttrDouble("contrast")), owner);
    TRV_CHECK_CTX(setReal(mOpacityParam.get(), "opacity-param", color->getAttrDouble("opacity")), owner);

    // Integer opacity 1 or 0 makes each group visible or transparent according to the features;
    // the switch group follows the brightness feature.
    TRV_CHECK_CTX(setInt(mField.get(), "grad", "opacity", f.tone ? 1 : 0), owner);
    TRV_CHECK_CTX(setInt(mHueStrip.get(), "spec", "opacity", f.tone ? 1 : 0), owner);
    TRV_CHECK_CTX(setInt(mFieldSelector.get(), "grad-selector", "is-hidden", f.tone ? 0 : 1), owner);
    TRV_CHECK_CTX(setInt(mHueSelector.get(), "spec-selector", "is-hidden", f.tone ? 0 : 1), owner);
    TRV_CHECK_CTX(setInt(mBrightnessGroup.get(), "edit-group-brightness", "opacity", f.brightness ? 1 : 0), owner);
    TRV_CHECK_CTX(setInt(mContrastGroup.get(), "edit-group-contrast", "opacity", f.contrast ? 1 : 0), owner);
    TRV_CHECK_CTX(setInt(mSwitchGroup.get(), "edit-group-enabled", "opacity", f.brightness ? 1 : 0), owner);
    TRV_CHECK_CTX(setInt(mOpacityGroup.get(), "edit-group-opacity", "opacity", f.opacity ? 1 : 0), owner);
    TRV_CHECK_CTX(setInt(mToneGroup.get(), "edit-group-tone", "opacity", f.tone ? 1 : 0), owner);
    // brightnessSwitch hides exactly one of the brightness group and the switch group.
    TRV_CHECK_CTX(setInt(mBrightnessGroup.get(), "edit-group-brightness", "is-hidden", f.brightnessSwitch ? 1 : 0),
                  owner);
    TRV_CHECK_CTX(setInt(mSwitchGroup.get(), "edit-group-enabled", "is-hidden", f.brightnessSwitch ? 0 : 1), owner);

    syncFromReadout();
    // Clears the flags raised by the control writes above; the brightness and switch flags are
    // left as they are.
    mPending[kPendingContrast] = 0;
    mPending[kPendingOpacity] = 0;
    mPending[kPendingTone] = 0;
    return nullptr;
}

// ---- Events ----

CError* CColorPicker::onBrightnessUpdate() {
    // Each of these only marks a flag, and the value is read from the control at the next tick, so
    // several changes between ticks become one write.
    mPending[kPendingBrightness] = 1;
    return nullptr;
}

CError* CColorPicker::onContrastUpdate() {
    mPending[kPendingContrast] = 1;
    return nullptr;
}

CError* CColorPicker::onEnabledUpdate() {
    mPending[kPendingSwitch] = 1;
    return nullptr;
}

CError* CColorPicker::onOpacityUpdate() {
    mPending[kPendingOpacity] = 1;
    return nullptr;
}

CError* CColorPicker::onColorIndexUpdate() {
    TRV_CHECK_CTX(loadColor(), getFullName());
    return nullptr;
}

CError* CColorPicker::onPaletteUpdatedFromParam() {
    TRV_CHECK_CTX(loadColor(), getFullName());
    return nullptr;
}

CError* CColorPicker::onColorReadoutChanged() {
    CDynamicColor* color = mColor.resolve();
    // With no colour, featuresOf reports no tone, so the colour is non-null beyond this line.
    if (!featuresOf(color).tone) return nullptr;
    CReadOut* readout = mReadout.get();
    if (!readout) return nullptr;
    const CString typed = readout->getAttrStr("title");
    if (CDynamicColor::parseTone(typed) == 0xFFFFFFFFu) {
        // Not a tone: the colour keeps its tone, and the readout shows it.
        TRV_CHECK_CTX(readout->setAttribute(CString("title"), color->getAttrStr("tone"), true), getFullName());
        return nullptr;
    }
    // Typed text goes straight into the colour without a pending flag; hue, saturation and value
    // are not updated here.
    TRV_CHECK_CTX(color->setAttribute(CString("tone"), typed, true), getFullName());
    return nullptr;
}

CError* CColorPicker::onUpdateTimer() {
    // Ticks with nothing pending return before any lookup.
    if (!anyPending()) return nullptr;
    CDynamicColor* color = mColor.resolve();
    if (!color) {
        // Nothing to write into: what is pending is dropped.
        clearPending();
        logFormat(getFullName(), "target null");
        return nullptr;
    }
    TRV_CHECK_CTX(writePending(color), getFullName());
    return nullptr;
}

CError* CColorPicker::writePending(CDynamicColor* color) {
    const Features f = featuresOf(color);
    // Tone goes first: writeToneReadout refreshes the readout from hue, saturation and value, and
    // its text is then written into the colour.
    if (mPending[kPendingTone]) {
        TRV_CHECK_CTX(writeToneReadout(), getFullName());
        if (f.tone) {
            // writeToneReadout has found the readout.
            const CString tone = mReadout.get()->getAttrStr("title");
            // The guard is reset before the error is checked, so a failed write does not leave
            // syncFromReadout switched off.
            mWritingTone = 1;
            CError* error = color->setAttribute(CString("tone"), tone, true);
            mWritingTone = 0;
            TRV_CHECK_CTX(error, getFullName());
        }
    }
    // A write may have reloaded or dropped the colour: look it up again.
    if (mPending[kPendingBrightness]) {
        // Each flag below is cleared before its write, so a failing write is dropped rather than
        // retried.
        mPending[kPendingBrightness] = 0;
        color = mColor.resolve();
        // Switch colours take brightness only from the checkbox step below.
        if (hasBrightnessRange(color) && !color->brightnessSwitch) {
            const double p = sharedValue(mBrightnessParam.get());
            const double brightness =
                color->editableBrightnessMin + p * (color->editableBrightnessMax - color->editableBrightnessMin);
            // The control holds four decimals: a half of the range's scale
            // comes out a hair off (-0.4999999999999964 for -25 + 0.49 x 50),
            // so the value goes to a fine grid first and the half then
            // rounds away from zero.
            TRV_CHECK_CTX(color->setAttrInt(CString("brightness"), roundToInt32(roundHalfAway(brightness * 1e6) / 1e6),
                                            true),
                          getFullName());
        }
    }
    if (mPending[kPendingContrast]) {
        mPending[kPendingContrast] = 0;
        color = mColor.resolve();
        if (featuresOf(color).contrast) {
            const double shown = sharedValue(mContrastParam.get());
            // The shown value is inverted back: 0.7 writes contrast 0.3.
            TRV_CHECK_CTX(color->setAttrDouble(CString("contrast"), 1.0 - shown, true), getFullName());
        }
    }
    if (mPending[kPendingSwitch]) {
        mPending[kPendingSwitch] = 0;
        color = mColor.resolve();
        if (featuresOf(color).brightness && color->brightnessSwitch) {
            CButton* checkbox = mCheckbox.get();
            // A missing checkbox counts as off, which writes the minimum.
            const bool on = checkbox && checkbox->isActive();
            const double brightness =
                color->getAttrDouble(on ? "editable-brightness-max" : "editable-brightness-min");
            TRV_CHECK_CTX(color->setAttrDouble(CString("brightness"), brightness, true), getFullName());
        }
    }
    if (mPending[kPendingOpacity]) {
        mPending[kPendingOpacity] = 0;
        color = mColor.resolve();
        if (featuresOf(color).opacity) {
            // Opacity is written as shown, without inversion.
            const double opacity = sharedValue(mOpacityParam.get());
            TRV_CHECK_CTX(color->setAttrDouble(CString("opacity"), opacity, true), getFullName());
        }
    }
    return nullptr;
}

// ---- Mouse ----

CError* CColorPicker::onMousePress(CAttrMap& args) {
    // A press in the field or the strip is consumed even without an editable tone; it then changes
    // nothing and the base never sees it.
    const bool tone = featuresOf(mColor.resolve()).tone;
    double x = 0.0, y = 0.0;
    CPicture* field = mField.resolve();
    if (field && field->getMousePos(x, y, false, true)) {
        if (tone) {
            mDraggingField = 1;
            // The position is applied immediately, and the flag lets the next tick write the
            // resulting tone.
            setFieldPosition(x, y);
            mPending[kPendingTone] = 1;
        }
        return nullptr;
    }
    CPicture* strip = mHueStrip.resolve();
    if (strip && strip->getMousePos(x, y, false, true)) {
        if (tone) {
            mDraggingHue = 1;
            setHuePosition(x, y);
            mPending[kPendingTone] = 1;
        }
        return nullptr;
    }
    // Presses outside both controls go to the base.
    TRV_CHECK_CTX(CView::onMousePress(args), getFullName());
    return nullptr;
}

CError* CColorPicker::onMouseMove(CAttrMap& args) {
    double x = 0.0, y = 0.0;
    // Once a drag is set, every move goes to the pressed control until release, even off the
    // control; getMousePos's result is ignored and setFieldPosition clamps the point.
    if (mDraggingField) {
        if (CPicture* field = mField.resolve()) {
            field->getMousePos(x, y, false, true);
            setFieldPosition(x, y);
            mPending[kPendingTone] = 1;
        }
        return nullptr;
    }
    if (mDraggingHue) {
        CPicture* strip = mHueStrip.resolve();
        // The hue drag stops following once the colour has no editable tone, but it stays set
        // until release.
        if (strip && featuresOf(mColor.resolve()).tone) {
            strip->getMousePos(x, y, false, true);
            setHuePosition(x, y);
            mPending[kPendingTone] = 1;
        }
        return nullptr;
    }
    TRV_CHECK_CTX(CView::onMouseMove(args), getFullName());
    return nullptr;
}

CError* CColorPicker::onMouseRelease(CAttrMap& args) {
    // Release ends both drags wherever it happens.
    mDraggingField = 0;
    mDraggingHue = 0;
    TRV_CHECK_CTX(CView::onMouseRelease(args), getFullName());
    return nullptr;
}
