#pragma once

#include <atomic>

#include "Platform/VST3/FObject.h"
#include "Platform/VST3/VST3Controller.h"

namespace Steinberg {
namespace Vst {

// One parameter of an edit controller: its host information and its current
// normalised value (0..1). The plain value is the normalised one unless a
// derived class converts; texts show the plain value with getPrecision()
// digits after the point.
class Parameter : public FObject {
public:
    Parameter();
    explicit Parameter(const ParameterInfo& info);
    // Texts may be null (empty). The current value starts at the default.
    Parameter(const TChar* title, ParamID id, const TChar* units = nullptr, ParamValue defaultNormalized = 0.,
              int32 stepCount = 0, int32 flags = ParameterInfo::kCanAutomate, UnitID unitId = kRootUnitId,
              const TChar* shortTitle = nullptr);

    VST3_CLASS_IDENTITY(Parameter, FObject)

    const ParameterInfo& getInfo() const { return mInfo; }
    ParameterInfo& getInfo() { return mInfo; }
    ParamID getId() const { return mInfo.id; }
    UnitID getUnitID() const { return mInfo.unitId; }
    void setUnitID(UnitID unitId) { mInfo.unitId = unitId; }

    ParamValue getNormalized() const { return mValueNormalized.load(std::memory_order_relaxed); }
    // Clamps value to 0..1; when that differs from the current value, stores
    // it, runs changed() and answers true. A NaN is refused (false).
    virtual bool setNormalized(ParamValue value);

    // The display text of a normalised value.
    virtual void toString(ParamValue valueNormalized, String128 string) const;
    // Reads a display text; false when it is not a number.
    virtual bool fromString(const TChar* string, ParamValue& valueNormalized) const;
    virtual ParamValue toPlain(ParamValue valueNormalized) const;
    virtual ParamValue toNormalized(ParamValue plainValue) const;

    int32 getPrecision() const { return mPrecision; }
    void setPrecision(int32 digits) { mPrecision = digits; }

protected:
    // Stores a value without any notification (for values the plug-in itself
    // reports to the host).
    void storeNormalized(ParamValue value) { mValueNormalized.store(value, std::memory_order_relaxed); }

    ParameterInfo mInfo;
    // Written by the audio thread (timed changes) and the main thread.
    std::atomic<ParamValue> mValueNormalized{0.};
    int32 mPrecision = 4;
};

}  // namespace Vst
}  // namespace Steinberg
