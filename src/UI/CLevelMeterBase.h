#pragma once

#include <cstdint>

#include "Core/CMap.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CLevelMeterListenerOwner.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

class CParamGroupSelector;
class CUIParam;
class CValueList;

// The data side of the level meter views: owns the listener children,
// publishes the summary of the first listener's channels as "sum-peak" and
// "sum-value" (texts by "out-format"), writes per-channel texts into the
// value list "out-value-list", keeps a threshold table from UI params, and
// handles "freeze" and "group-change". Draws nothing; the concrete meters
// derive from it and bind its attribute and events in their class
// information. Editor thread only.
//
// "out-format" is data: it is used only when it holds exactly one
// floating-point conversion and nothing that reads further arguments; any
// other given format becomes "%1.2f" (logged once); a missing one is "%1.2f".
class CLevelMeterBase : public CView, public CLevelMeterListenerOwner, public CUIParamUpdateHandler {
    TRV_ABSTRACT_OBJECT_CLASS(CLevelMeterBase, CView)
public:
    CLevelMeterBase();
    ~CLevelMeterBase() override;

    CError* init() override;
    CError* initChilds() override;
    void detachFromParent() override;
    void paint(CSector*) override {}
    bool prepare() override { return true; }

    // ---- CUIParamUpdateHandler ----
    void onRegisterUIParam(CUIParam* uiParam) override;
    CError* onUIParamUpdate(CUIParam* uiParam, std::int32_t offset, std::int32_t count) override;

    // ---- CLevelMeterListenerOwner ----
    CError* updateLevels() override;
    bool isInverted() const override { return mInverted != 0; }
    bool isMultibandDisplay() const override { return mMultibandDisplay != 0; }
    bool isRawData() const override { return mRawData != 0; }
    bool isZeroBase() const override { return mZeroBase != 0; }
    void onGroupPerChannelChanged() override { updateThresholds(); }

    virtual void updateThresholds();
    virtual CError* attrAcceptSingleBand(const CAttrValue& value);
    // "source": the object told "is-active" 0 on group change; "state":
    // false freezes (missing or not a boolean: freezes too).
    virtual CError* onFreeze(CAttrMap& args);
    virtual CError* onGroupChange();

    // The text of a level: "-inf" below -222.1, else by the output format,
    // "-0.00" shown as "0.00".
    CString formatLevelText(double value) const;

    // ---- Read access ----
    double getSummaryPeak() const { return mSummaryPeak; }
    double getSummaryLevel() const { return mSummaryLevel; }
    const CMap<std::int32_t, double>& getThresholds() const { return mThresholds; }
    std::int32_t getSelectedThreshold() const { return mSelectedThreshold; }
    const CString& getOutFormat() const { return mOutFormat; }
    CLevelMeterListener* firstListener() const { return listeners.isEmpty() ? nullptr : listeners[0]; }
    // Whether per-channel texts go to a value list ("out-value-list").
    bool exportsChannelTexts() const { return !getAttrStr("out-value-list").isEmpty(); }

    // A format with one floating-point conversion (flags, width, precision,
    // "%%" allowed) and nothing else that reads arguments.
    static bool isSafeLevelFormat(const CString& format);

private:
    CError* exportChannelTexts();

    std::uint8_t mInverted = 0;
    std::uint8_t mMultibandDisplay = 0;
    std::uint8_t mThresholdInverse = 0;
    std::uint8_t mHasThresholdBridge = 0;
    std::uint8_t mZeroBase = 0;
    CTarget<CParamGroupSelector> mGroupSelector;
    std::int32_t mSelectedThreshold = 0;
    CMap<std::int32_t, double> mThresholds;
    double mSummaryPeak = -300.0;
    double mSummaryLevel = -300.0;
    CUIParam* mBandCountParam = nullptr;
    CTarget<CObject> mFreezeSource;
    std::uint8_t mExportPeaks = 0;
    std::uint8_t mRawData = 0;
    std::uint8_t mSurroundCombo = 0;
    std::uint8_t mAlwaysShowAll = 0;
    CString mOutFormat;
    CTarget<CValueList> mOutValueList;
    CUIParam* mShowAllParam = nullptr;
    CUIParam* mThresholdParam = nullptr;
    CUIParam* mThresholdEnabledParam = nullptr;
    CValueList* mChannelNames = nullptr;
    // Scratch of the exported texts (capacity kept).
    CStringArray mTexts;
};
