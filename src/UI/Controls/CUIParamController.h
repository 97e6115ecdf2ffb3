#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CTarget.h"
#include "UI/CDragInfo.h"
#include "UI/CUIParamEditGroup.h"
#include "UI/CUIParamValue.h"
#include "UI/CView.h"

class CAudioInterfaceClient;
class CGlobalSettings;
class CUIParam;

// "ui:ui-param-controller": turns pointer gestures into changes of one UI
// param ("ui-param"): relative drags (mode 1), absolute positions (mode 2),
// scale gestures that stretch elements around a pivot (mode 0), wheel steps
// and double-click resets. Knobs, sliders and readouts call it from their
// mouse handlers; scale and shift gestures arrive as events.
//
// A relative drag moves by the tracked pointer offset (window pixels along
// "is-vertical"'s axis, up or right raising the value) times the drag
// precision of "ui.global-settings", the inverse pixel ratio and
// "sensitivity" (the master's when a master controller leads); Shift takes
// the shift-key precision. Discrete parameters snap to whole plain values;
// "is-param-min-max-enabled" keeps drags inside the declared range. While
// the multi-change display has switched the multi-group edit on, every
// group of the "active-audio-groups" list moves by the same amount. Every
// gesture is one undo step: the first change joins the UI param to the
// controller's edit group, whose one transaction the end submits. A wheel
// step is an undo step of its own that merges with the next steps on the
// same element.
//
// With "update-fps" at 1 or more, drag and absolute values are queued
// (unsnapped, unclamped) and reach the UI param at each tick of a child
// timer made from the run-time template "timer-tag", and at the end.
//
// The controller is an invisible view; its drags track its parent view and
// nothing starts without one. Without the global settings the precisions of
// setting 0 serve (logged once). No external control surface exists here:
// scale gestures cover every edited element. Editor thread only.
class CUIParamController : public CView {
    TRV_OBJECT_CLASS(CUIParamController, CView)
public:
    // Edit modes.
    static constexpr std::int32_t kModeScale = 0;
    static constexpr std::int32_t kModeShift = 1;
    static constexpr std::int32_t kModeAbsolute = 2;

    CUIParamController() = default;

    // CView::init, the attributes, the targets, the edit group's client.
    CError* init() override;
    // Ends a running drag and drops the edit group's open transaction, then
    // the view's links.
    void releaseLinks() override;

    virtual CError* attrUpdateFps(const CAttrValue& value);
    // "advance-scale", "advance-shift": drag with "is-shift".
    virtual CError* onAdvanceScale(CAttrMap& args);
    virtual CError* onAdvanceShift(CAttrMap& args);
    virtual CError* onFinishScale();
    virtual CError* onFinishShift();
    // "scale": scaleElements with "element", "element-count", "scale".
    virtual CError* onScale(CAttrMap& args);
    // "start-scale", "start-shift": beginEdit with "element" and
    // "element-count"; a scale gesture shows the "scale-readout"'s parent.
    virtual CError* onStartScale(CAttrMap& args);
    virtual CError* onStartShift(CAttrMap& args);
    // A tick of the update timer: the queued values, in element order.
    virtual CError* onUpdateTimer();

    // ---- Gestures ----
    // Starts a gesture over count elements from first (either -1: every
    // element from 0). master: a controller whose tracker this one follows
    // and whose sensitivity it takes (else "forced-master-controller").
    // overrideAxis: axisIsVertical chooses the tracked axis.
    void beginEdit(std::int32_t mode, std::int32_t first, std::int32_t count, CUIParamController* master,
                   bool overrideAxis, bool axisIsVertical);
    // Applies the pointer movement since the last call (not in absolute
    // mode). stopAtRange: the tracker stops accumulating once a value
    // leaves 0..1, so that a reversed movement acts at once.
    void drag(bool isShift, bool invert, bool stopAtRange);
    // Applies queued values, submits the gesture's undo step, ends the
    // tracker (the cursor returns to the start and shows).
    void endEdit();
    // In an absolute edit: every edited element becomes value.
    void setNormalizedValue(double value);
    // One wheel step over count elements from first, an undo step of its
    // own; ignored once a gesture has changed something.
    void wheel(std::int32_t first, std::int32_t count, bool isShift, double delta);
    // Elements back to their defaults (-1: every element), in the shown
    // group and, in a multi-group edit, every listed group.
    void resetToDefault(std::int32_t first, std::int32_t count);
    // While a gesture has joined the edit group, another UI param joins it
    // too (linked controls share the undo step).
    void addToEditGroup(CUIParam* uiParam);
    // Stretches elements around the pivot by factor, as one change.
    void scaleElements(std::int32_t first, std::int32_t count, double factor);
    // Switched by the multi-change display while it shows.
    void setMultiGroupEdit(bool on) { mIsMultiGroupEdit = on; }

    // ---- Readers ----
    // "ui-param-count"'s value, else the UI param's element count in its
    // group, else 0.
    std::int32_t getEditedElementCount();
    double getElementNormalizedValue(std::int32_t element);
    double getElementValue(std::int32_t element);
    bool isEditing() const { return mIsEditing; }
    bool isEditGroupJoined() const { return mIsEditGroupJoined; }
    bool isMultiGroupEdit() const { return mIsMultiGroupEdit; }
    std::int32_t getEditMode() const { return mEditMode; }
    std::int32_t getFirstElement() const { return mFirstElement; }
    std::int32_t getElementCount() const { return mElementCount; }
    const CArray<double>& getStartValues() const { return mStartValues; }
    const CArray<std::int32_t>& getActiveGroups() const { return mActiveGroups; }
    double getScalePivot() const { return mScalePivot; }
    CDragInfo& getDragInfo() { return mDragInfo; }
    CUIParamEditGroup& getEditGroup() { return mEditGroup; }
    CUIParam* getUIParam() const { return mUIParam; }
    CObject* getUpdateTimer() const { return mUpdateTimer; }

private:
    struct Precisions {
        double drag;
        double wheel;
        double shift;
    };
    // The factors of the global settings, or those of setting 0.
    Precisions precisions();
    // The lookups still missing: "ui-param", "ui-param-count".
    void completeLinks();
    // The component edited: 1 for a UI param of exactly two values.
    std::int32_t component() const { return mIsSecondValue ? 1 : 0; }
    bool isDiscrete() const;
    double computeScalePivot();
    void collectActiveGroups();
    void joinEditGroup();
    void setElementValue(std::int32_t element, double value);
    CError* setUpdateFps(std::int32_t fps);
    // "element", "element-count" of a gesture event (-1 when no integer).
    static std::int32_t intArg(CAttrMap& args, const char* name);

    double mScalePivot = 0.0;
    std::int32_t mEditMode = 0;
    CMap<std::int32_t, double> mPendingValues;
    CDragInfo mDragInfo;
    CArray<double> mStartValues;
    std::int32_t mElementCount = 0;
    std::int32_t mFirstElement = 0;
    CTarget<CUIParamController> mForcedMaster;
    CTarget<CGlobalSettings> mGlobalSettings;
    CTarget<CAudioInterfaceClient> mInterfaceClient;
    bool mIsAxisZero = false;
    bool mIsEditGroupJoined = false;
    bool mIsEditing = false;
    bool mIsRelative = false;
    bool mIsMultiGroupEdit = false;
    bool mIsParamMinMaxEnabled = false;
    bool mIsSecondValue = false;
    bool mUseFirstElementReset = false;
    bool mIsVertical = false;
    bool mIsSettingsMissingLogged = false;
    CUIParamController* mMaster = nullptr;
    CArray<std::int32_t> mActiveGroups;
    CUIParamEditGroup mEditGroup;
    // "scale-readout", linked at the first "start-scale" and resolved by
    // name at each use (a popup that shows it may come and go).
    CTarget<CObject> mScaleReadout;
    bool mIsScaleReadoutLinked = false;
    double mSensitivity = 1.0;
    CUIParam* mUIParam = nullptr;
    CUIParam* mUIParamCount = nullptr;
    CObject* mUpdateTimer = nullptr;
};
