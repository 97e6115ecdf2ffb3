#pragma once

#include <cstdint>

#include "Platform/VST3/Parameter.h"

class CAudioParamRegistry;
class CAudioWrapper;

// The host's program-change parameter (id 999, "Program"): a list over the
// parameter registry's programs. Its normalised value v selects program
// round(v x (count - 1)); setting it switches the registry's current
// program on behalf of the instance. The program count is taken once, at
// construction. Not automatable.
class CAudioWrapperVST3ProgramParameter : public Steinberg::Vst::Parameter {
public:
    static constexpr Steinberg::Vst::ParamID kProgramParamId = 999;

    CAudioWrapperVST3ProgramParameter(Steinberg::Vst::ProgramListID listId, CAudioParamRegistry* registry,
                                      CAudioWrapper* instance);
    // The same with the program count given (the registry's count is not
    // asked); registry may be null: then nothing is switched or named.
    CAudioWrapperVST3ProgramParameter(Steinberg::Vst::ProgramListID listId, std::uint32_t programCount,
                                      CAudioParamRegistry* registry, CAudioWrapper* instance);
    ~CAudioWrapperVST3ProgramParameter() override;

    VST3_CLASS_IDENTITY(CAudioWrapperVST3ProgramParameter, Steinberg::Vst::Parameter)

    // Switches the registry to the program the current value selects.
    void changed() override;
    // The name of the program that the value selects ("" when out of range).
    void toString(Steinberg::Vst::ParamValue valueNormalized, Steinberg::String128 string) const override;
    // Program names are not parsed: false.
    bool fromString(const Steinberg::TChar* string, Steinberg::Vst::ParamValue& valueNormalized) const override;
    // v x (count - 1), and back. With one program (or none) both answer 0:
    // there is only program 0 to select.
    Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue valueNormalized) const override;
    Steinberg::Vst::ParamValue toNormalized(Steinberg::Vst::ParamValue plainValue) const override;

    // The program index that a normalised value selects (halves away from 0;
    // -1 for NaN). Out-of-range indices name no program.
    std::int32_t programIndexOf(Steinberg::Vst::ParamValue valueNormalized) const;
    std::uint32_t getProgramCount() const { return mProgramCount; }
    // Sets the current value without switching the program (the program was
    // switched elsewhere and the host is told separately).
    void storeValue(Steinberg::Vst::ParamValue valueNormalized) { storeNormalized(valueNormalized); }

private:
    std::uint32_t mProgramCount = 0;
    CAudioParamRegistry* mRegistry = nullptr;
    CAudioWrapper* mInstance = nullptr;
};
