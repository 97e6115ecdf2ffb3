#pragma once

#include "Core/CObject.h"
#include "UI/CUIParamUpdateHandler.h"

class CUIParam;

// "ui:min-max": an invisible pair of display values (a minimum and a
// maximum) with a scale power and a logarithmic flag, for the scales that
// draw a parameter's range. The pair mirrors one of two sources among its
// child UI params:
// - "ui-param-param-min-max": the display values of that parameter at the
//   normalised positions 0 and 1 (its whole display range);
// - "ui-param-min" and "ui-param-max" together: their current display
//   values.
// The range source wins when present. An inactive source gives (0, 0);
// without either source the pair is what "min" and "max" set. The pair is
// taken as it comes: a minimum above the maximum stays so.
//
// Fires "min-max-ready" once at the end of initChilds and "min-max-update"
// whenever the minimum, the maximum or the scale power changes (a change
// being larger than a relative 2.2e-16). Listeners read the state through
// the accessors. Editor thread only.
class CMinMax : public CObject, public CUIParamUpdateHandler {
    TRV_OBJECT_CLASS(CMinMax, CObject)
public:
    CMinMax() = default;

    // CObject::init, then "is-log".
    CError* init() override;
    // CObject::initChilds, then "min-max-ready".
    CError* initChilds() override;
    // A kept UI param that leaves is forgotten (its source is incomplete
    // from then on).
    void removeChild(CObject* child) override;

    // Direct-mode callbacks of the child UI params.
    void onRegisterUIParam(CUIParam* uiParam) override;
    void onUIParamActivated(CUIParam* uiParam) override;
    void onUIParamDeactivated(CUIParam* uiParam) override;
    CError* onUIParamUpdate(CUIParam* uiParam, std::int32_t offset, std::int32_t count) override;

    virtual CError* attrMin(const CAttrValue& value);
    virtual CError* attrMax(const CAttrValue& value);
    virtual CError* attrScalePower(const CAttrValue& value);

    // ---- State for the listeners of "min-max-update" ----
    double getMin() const { return mMin; }
    double getMax() const { return mMax; }
    double getScalePower() const { return mScalePower; }
    bool isLog() const { return mIsLog; }

    // Recomputes the pair from its source; "min-max-update" when it changed.
    CError* updateMinMax();

private:
    // Sets the activity flag of the kept UI param that uiParam is, then
    // updates (errors logged).
    void setActivity(CUIParam* uiParam, bool active);
    // Stores value in field when it differs; then "min-max-update".
    CError* storeAndAnnounce(double& field, double value);

    bool mIsLog = false;
    bool mIsMinActive = false;
    bool mIsMaxActive = false;
    bool mIsRangeActive = false;
    double mMin = 0.0;
    double mMax = 0.0;
    double mScalePower = 0.0;
    CUIParam* mUIParamMin = nullptr;
    CUIParam* mUIParamMax = nullptr;
    CUIParam* mUIParamRange = nullptr;
};
