#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/COwnedArray.h"
#include "Core/CTarget.h"
#include "Other/CColor.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"
#include "UI/Controls/CImageSetRange.h"

class CColorSwatch;
class CGlobalSettings;
class CKnobLabels;
class CMultiChangeDisplay;
class CUIParam;
class CUIParamController;
class CValueList;
struct CImageDrawInfo;

// The values of one knob edit: the distinct audio groups involved, and one
// entry per edited value (its group and its display value: dB, percent, ...
// in the parameter's display unit).
struct CKnobEditValues {
    CArray<std::int32_t> groups;
    CArray<std::int32_t> entryGroups;
    CArray<double> displayValues;

    void clear() {
        groups.clear();
        entryGroups.clear();
        displayValues.clear();
    }
    int count() const { return entryGroups.count(); }
    void add(std::int32_t group, double displayValue) {
        entryGroups.add(group);
        displayValues.add(displayValue);
    }
    // The display value of the first entry of the group; false when none.
    bool find(std::int32_t group, double& out) const {
        for (int i = 0; i < entryGroups.count(); ++i) {
            if (entryGroups[i] != group) continue;
            out = displayValues[i];
            return true;
        }
        return false;
    }
};

// One prepared image layer of a knob and the window-pixel position of its
// image's top-left corner.
struct CKnobDrawEntry {
    std::int32_t x;
    std::int32_t y;
    CImageDrawInfo* info;
};

// "ui:knob": the editor's rotary control. It shows and edits one element
// ("element"; negative: unbound and disabled) of its child UI param
// "ui-param" through the controller ".ui-param-controller", which owns the
// precisions, the undo grouping and the cursor.
//
// Input: a press inside "inner-radius" (fractions of the width, around
// "center-x", "center-y") drags linearly; on the ring up to "outer-radius"
// it drags radially when the global "radial-knob-mode" is on, the value
// following the pointed angle between "zone-start" and "zone-end"
// (clockwise through the left), else linearly too. A double click resets,
// the wheel steps. Ctrl (or a right-button drag) makes the knobs named by
// "linked-knob" follow in display units; "is-link-inversed" inverts that
// follow in right-button drags. Alt on a per-group parameter edits every
// active group and shows the multi-change display ("multichange-display");
// "show-all-channels-bridge" at 0.5 or more makes edits start from every
// active group's own value. A release, a cancel, or the knob becoming
// disabled always ends a running drag.
//
// Companions: the hover fade (0.15 s, driven by the window's "render" only
// while it runs, sharing the view's render subscription), the ring of knob labels ("is-knob-labels", made from the
// template "knob-labels-tag" while hovered and enabled), and the captions
// "knob-path-label-min", "knob-path-label-max" that show the two items of
// "knob-path-label-values".
//
// Drawing: frames of the image set in one of three layouts chosen by its
// ranges ("KnobTeeth": toothed, "BG": composite, else a strip); the layout,
// the ranges, the hit geometry and the zero hairline are computed at each
// area update, the draw list at each prepare, and paint only draws it.
// Colour names 0 .. 4 of the view's table are the layers' colours: the
// view's colour, "Indicator", the pointer (the colour swatch's colour for
// "color-index", or a ramp built from that palette colour when
// "is-use-knob-pointer-color" is on), "/RulerLabelText", "/KnobHoverGlow"
// (its opacity scales the hover layer). Editor thread, apart from paint.
class CKnob : public CView, public CUIParamUpdateHandler {
    TRV_OBJECT_CLASS(CKnob, CView)
public:
    enum ImageLayout : std::int32_t {
        kLayoutNone = 0,
        kLayoutStrip = 1,
        kLayoutComposite = 2,
        kLayoutToothed = 4,
    };
    enum DragMode : std::int32_t {
        kDragNone = 0,
        kDragLinear = 1,
        kDragRadial = 2,
    };
    // The image ranges, by layout.
    enum Range : std::int32_t {
        kRangeStripBase,
        kRangeBase,
        kRangeIndicator,
        kRangeLed,
        kRangeColor,
        kRangeColorHover,
        kRangeHairlines,
        kRangeHairlineZero,
        kRangePointer,
        kRangeLight,
        kRangeTeeth,
        kRangeStatic,
        kRangeStaticColor,
        kRangeCount,
    };
    // Colour names of the layers.
    static constexpr std::int32_t kColorIndicator = 1;
    static constexpr std::int32_t kColorPointer = 2;
    static constexpr std::int32_t kColorRulerLabel = 3;
    static constexpr std::int32_t kColorHoverGlow = 4;
    // The hover fade's length, seconds.
    static constexpr double kFadeTime = 0.15;

    CKnob();
    ~CKnob() override;

    // ---- Virtual operations, in slot order ----
    CError* init() override;
    CError* initChilds() override;
    // Ends a running drag when the knob (or an ancestor) became disabled,
    // and lets the labels go.
    CError* propagateDisabled() override;
    // A cancelled press ends a running drag, then the view's commands.
    CError* onMouseCancel() override;
    CError* onMouseCancelR() override;
    CError* onMouseEnter() override;
    CError* onMouseExit() override;
    CError* onMouseMove(CAttrMap& args) override;
    CError* onMousePress(CAttrMap& args) override;
    CError* onMousePressR(CAttrMap& args) override;
    CError* onMouseRelease(CAttrMap& args) override;
    CError* onMouseReleaseR(CAttrMap& args) override;
    CError* onMouseWheel(CAttrMap& args) override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void paint(CSector* sector) override;
    bool prepare() override;
    // The UI param callbacks.
    void onRegisterUIParam(CUIParam* uiParam) override;
    void onUIParamActivated(CUIParam* uiParam) override;
    void onUIParamDeactivated(CUIParam* uiParam) override;
    CError* onUIParamUpdate(CUIParam* uiParam, std::int32_t offset, std::int32_t count) override;
    virtual CError* attrElement(const CAttrValue& value);
    // "adjust-value": "delta" subtracted from the display value of every
    // collected group, as one undo step.
    virtual CError* onAdjustValue(CAttrMap& args);
    virtual CError* onKnobLabelValuesChange();
    virtual CError* onReadoutEnter();
    virtual CError* onReadoutExit();
    virtual CError* onWindowRender();
    // "timer": a frame of the hover fade while it runs, then the view's.
    CError* onTimer() override;

    // ---- Binding ----
    // Disabled while element < 0 or the UI param is inactive.
    CError* updateDisabled();
    // The display values to start an edit from: the current group's, or
    // with the all-channels switch on (unless currentGroupOnly) every active
    // group's.
    void collectEditValues(CKnobEditValues& out, bool currentGroupOnly);
    // Writes the values, each in its group; one undo step of its own unless
    // insideRunningEdit.
    void applyEditValues(const CKnobEditValues& values, bool insideRunningEdit);

    // ---- Input (CKnobInput.cpp) ----
    // The normalised value that a point (view pixels) points at.
    double radialValue(double x, double y) const;
    void beginDrag(bool forceLinear, bool reset, bool allGroups, CKnob* master, bool fromLevelMeter,
                   bool levelMeterVertical, double x, double y);
    void setLinkedDrag(bool engage, bool reset, bool allGroups, double x, double y);
    void endDrag();
    // The change of the current group's display value since the drag
    // started (0 without a group selector).
    double getDisplayDelta();
    // Every group of the edit start values to its start value plus delta,
    // inside the master's running edit.
    void applyDisplayDelta(double delta);
    // Builds the linked-knob targets once ("linked-knob": names, each with
    // ".knob-base", from the parent; the knob itself is skipped).
    void collectLinkedKnobs();

    // ---- Companions ----
    CError* showMultiChangeDisplay(bool show);
    CError* updateMultiChangeDisplay();
    void updateHoverFade();
    void updateRenderSubscription();
    CError* updateKnobLabels();

    // ---- Drawing (CKnobDrawing.cpp) ----
    // A named range of the view's image set; the empty name is the view's
    // current range. (0, -1) when missing.
    CImageSetRange findImageSetRange(const CString& name) const;

    // ---- Readers ----
    double getValue() const { return mValue; }
    std::int32_t getElement() const { return mElement; }
    std::int32_t getDragMode() const { return mDragMode; }
    std::int32_t getImageLayout() const { return mImageLayout; }
    const CImageSetRange& getRange(Range r) const { return mRanges[r]; }
    const CArray<CKnobDrawEntry>& getDrawList() const { return mDrawList; }
    std::int32_t getImageX() const { return mImagePos[0]; }
    std::int32_t getImageY() const { return mImagePos[1]; }
    std::int32_t getZeroX() const { return mZeroPoint[0]; }
    std::int32_t getZeroY() const { return mZeroPoint[1]; }
    double getHitX() const { return mHitX; }
    double getHitY() const { return mHitY; }
    double getInnerRadiusPixels() const { return mInnerRadiusPixels; }
    double getOuterRadiusPixels() const { return mOuterRadiusPixels; }
    double getHoverFade() const { return mHoverFade; }
    bool isHovered() const { return mHovered; }
    bool isFadeRunning() const { return mFadeRunning; }
    bool isRenderSubscribed() const { return mRenderSubscribed; }
    bool isLinkedDrag() const { return mLinkedDrag; }
    bool isLabelsPlaced() const { return mLabelsPlaced; }
    CKnobLabels* getLabels() const { return mLabels; }
    CUIParam* getUIParam() const { return mUIParam; }
    CUIParamController* getController() const { return mController; }
    const CKnobEditValues& getEditStartValues() const { return mEditStartValues; }
    int getLinkedKnobCount() const { return mLinkedKnobs.count(); }
    const CColor& getPointerColor() const { return mPointerColor; }

private:
    // Steps of the press of either button.
    CError* press(CAttrMap& args, bool right);
    // What a release does; also a cancel and a knob disabled mid-drag.
    CError* finishDrag();
    // The linked knobs whose targets resolve.
    template <typename F> void forEachLinkedKnob(F f);
    // Drawing helpers.
    void computeZeroPoint();
    void addLayer(std::int32_t image, std::int32_t layer, std::int32_t x, std::int32_t y, double opacity);
    void addLayer(std::int32_t image, double opacity = 1.0) { addLayer(image, 0, mImagePos[0], mImagePos[1], opacity); }
    // cur + R(t) of a range, or -1 when the range is empty.
    std::int32_t frameOf(std::int32_t cur, Range r, double t) const;
    void preparePointerColor();

    double mCenterX = 0.0;
    double mCenterY = 0.0;
    std::int32_t mDragMode = kDragNone;
    CTarget<CColorSwatch> mColorSwatch;
    std::int32_t mColorIndex = 0;
    double mValue = -1.0;
    std::int32_t mImagePos[2] = {0, 0};
    std::int32_t mZeroPoint[2] = {0, 0};
    double mHitX = 0.0;
    double mHitY = 0.0;
    double mInnerRadiusPixels = 0.0;
    double mOuterRadiusPixels = 0.0;
    CImageSetRange mRanges[kRangeCount];
    CKnobEditValues mEditStartValues;
    double mDragStartX = 0.0;
    double mDragStartY = 0.0;
    CArray<CKnobDrawEntry> mDrawList;  // 4 inline
    std::int32_t mImageLayout = kLayoutNone;
    std::int32_t mElement = 0;
    CTarget<CGlobalSettings> mSettings;
    double mHoverFade = 0.0;
    double mFadeStart = -1.0;
    std::uint8_t mFadeTarget = 0;
    double mInnerRadius = 0.0;
    bool mCtrlAtPress = false;
    bool mHovered = false;
    bool mFadeRunning = false;
    bool mWithLabels = false;
    bool mLabelsPlaced = false;
    bool mLinkInverted = false;
    bool mReadoutHovered = false;
    bool mDragAxisFlag = false;
    bool mPointerColorOn = false;
    bool mLinkedDrag = false;
    bool mRenderSubscribed = false;
    CTarget<CView> mLabelMin;
    CTarget<CView> mLabelMax;
    CTarget<CValueList> mLabelValues;
    CKnobLabels* mLabels = nullptr;
    CColor mPointerColor;
    std::int64_t mPointerCounter = -1;
    COwnedArray<CTarget<CKnob>> mLinkedKnobs;
    CTarget<CMultiChangeDisplay> mMultiChange;
    double mOuterRadius = 0.0;
    CUIParam* mUIParam = nullptr;
    CUIParamController* mController = nullptr;
    double mZoneStart = 0.0;
    double mZoneEnd = 0.0;
};
