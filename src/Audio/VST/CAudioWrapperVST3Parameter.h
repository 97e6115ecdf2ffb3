#pragma once

#include <cmath>

#include "Platform/VST3/Parameter.h"

class CAudioExtParam;

// One exported parameter as the host sees it: id = the exported parameter's
// host index, title = its "ext-name", units = its converter's unit;
// continuous and automatable, except the parameter titled exactly "Bypass",
// which is an on/off switch flagged as the host's bypass. Values and texts go
// through the exported parameter (not owned; it outlives the container).
class CAudioWrapperVST3Parameter : public Steinberg::Vst::Parameter {
public:
    explicit CAudioWrapperVST3Parameter(CAudioExtParam* extParam);
    ~CAudioWrapperVST3Parameter() override;

    VST3_CLASS_IDENTITY(CAudioWrapperVST3Parameter, Steinberg::Vst::Parameter)

    // Hands the new value to the exported parameter, which writes the
    // plug-in's parameter.
    void changed() override;
    // The exported parameter's display text of a value.
    void toString(Steinberg::Vst::ParamValue valueNormalized, Steinberg::String128 string) const override;
    // The exported parameter's reading of a text; never refuses (a text it
    // cannot read gives its default value).
    bool fromString(const Steinberg::TChar* string, Steinberg::Vst::ParamValue& valueNormalized) const override;

    // Host automation on the audio thread: takes the value (clamped to 0 to
    // 1; NaN refused) and writes it as changed() does, unless that would wait
    // for a lock another thread holds: then false, and nothing changes.
    bool trySetNormalized(Steinberg::Vst::ParamValue value);
    // trySetNormalized in two steps: takesValue clamps the value in place and
    // answers false when it would leave everything as it is (a NaN, or the
    // stored value); tryWrite then writes the value takesValue passed.
    bool takesValue(Steinberg::Vst::ParamValue& value) const {
        if (std::isnan(value)) return false;
        if (value > 1.) value = 1.;
        else if (value < 0.) value = 0.;
        return value != getNormalized();
    }
    bool tryWrite(Steinberg::Vst::ParamValue value);
    // Stores a value that the plug-in itself reports to the host, without
    // handing it back to the exported parameter.
    void storeValue(Steinberg::Vst::ParamValue valueNormalized) { storeNormalized(valueNormalized); }
    CAudioExtParam* getExtParam() const { return mExtParam; }

private:
    CAudioExtParam* mExtParam = nullptr;
};
