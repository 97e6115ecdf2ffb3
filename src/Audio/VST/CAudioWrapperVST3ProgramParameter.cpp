/*
 * Maps the host's program list parameter onto the registry's programs: a normalised value v
 * selects program round(v × (count − 1)), a change first has the instance prepare its processes,
 * then switches the registry and tells the instance, and the text shown is the selected program's
 * name without its preset prefix. The registry and instance pointers are stored as given and used
 * only when not null. The count is fixed when the parameter is built, so the mapping does not
 * follow later changes in the registry's program count.
 */
#include "Audio/VST/CAudioWrapperVST3ProgramParameter.h"

#include <cmath>
#include <cstdint>

#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioWrapper.h"
#include "Core/CString.h"
#include "Platform/VST3/VST3Text.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

const TChar kProgramTitle[] = u"Program";

std::uint32_t countOf(CAudioParamRegistry* registry) {
    const std::int32_t count = registry ? registry->getProgramCount() : 0;
    // A null registry or a negative count gives 0 programs, which the mapping treats like a single
    // program.
    return count > 0 ? std::uint32_t(count) : 0;
}

}  // namespace

CAudioWrapperVST3ProgramParameter::CAudioWrapperVST3ProgramParameter(ProgramListID listId, CAudioParamRegistry* registry,
                                                                     CAudioWrapper* instance)
    : CAudioWrapperVST3ProgramParameter(listId, countOf(registry), registry, instance) {}

CAudioWrapperVST3ProgramParameter::CAudioWrapperVST3ProgramParameter(ProgramListID, std::uint32_t programCount,
                                                                     CAudioParamRegistry* registry,
                                                                     CAudioWrapper* instance)
    : Parameter(kProgramTitle, kProgramParamId, nullptr, 0., 0,
                ParameterInfo::kIsList | ParameterInfo::kIsProgramChange, kRootUnitId),
      mProgramCount(programCount),
      mRegistry(registry),
      mInstance(instance) {
    // One step between neighbouring programs: 5 programs give 4 steps (values 0, 0.25, …, 1); 0 or
    // 1 program give 0 steps.
    mInfo.stepCount = mProgramCount > 1 ? int32(mProgramCount - 1) : 0;
    // The parameter starts on the registry's current program, without switching anything: current
    // program 2 of 5 stores 0.5; with no registry it stores 0.
    storeNormalized(toNormalized(registry ? registry->getCurrentProgram() : 0));
}

CAudioWrapperVST3ProgramParameter::~CAudioWrapperVST3ProgramParameter() = default;

std::int32_t CAudioWrapperVST3ProgramParameter::programIndexOf(ParamValue valueNormalized) const {
    // With 5 programs, v = 0.6 gives plain 2.4, which rounds to 2; v = 0.625 gives 2.5, which
    // rounds to 3.
    const double plain = std::round(toPlain(valueNormalized));
    if (std::isnan(plain)) return -1;
    // Clamped before the cast, because converting a double outside the int32 range to an integer
    // is undefined behaviour.
    if (plain < double(INT32_MIN)) return INT32_MIN;
    if (plain > double(INT32_MAX)) return INT32_MAX;
    return std::int32_t(plain);
}

void CAudioWrapperVST3ProgramParameter::changed() {
    // What the program's settings may connect is built before they reach
    // the audio thread. The instance is the sender, so its own
    // program-change listener does not report this switch back to the host.
    if (mInstance) mInstance->prepareProcesses(false);
    if (mRegistry) mRegistry->setCurrentProgram(programIndexOf(getNormalized()), static_cast<void*>(mInstance));
    // Called after the registry has switched, so the instance sees the new current program.
    if (mInstance) mInstance->onHostProgramSelected();
    Parameter::changed();
}

void CAudioWrapperVST3ProgramParameter::toString(ParamValue valueNormalized, String128 string) const {
    if (!string) return;
    // The host shows the program's name as the editor does: without the
    // preset identifier that the stored name begins with.
    CString prefix, name;
    if (mRegistry)
        CAudioParamRegistry::splitPresetName(mRegistry->getProgramName(programIndexOf(valueNormalized)), prefix, name);
    // With no registry, or a name that splits to nothing, the host gets an empty string.
    utf16FromString(string, 128, name);
}

bool CAudioWrapperVST3ProgramParameter::fromString(const TChar*, ParamValue&) const {
    return false;
}

ParamValue CAudioWrapperVST3ProgramParameter::toPlain(ParamValue valueNormalized) const {
    if (mProgramCount <= 1) return 0.;
    return valueNormalized * double(mProgramCount - 1);
}

ParamValue CAudioWrapperVST3ProgramParameter::toNormalized(ParamValue plainValue) const {
    if (mProgramCount <= 1) return 0.;
    return plainValue / double(mProgramCount - 1);
}
