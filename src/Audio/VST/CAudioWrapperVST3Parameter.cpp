/*
 * Connects one exported parameter to the host's parameter container. The constructor copies the
 * parameter's id, title, unit and current value. Host edits flow back through changed(), or
 * through trySetNormalized and tryWrite on the audio thread. Display texts are converted both ways
 * through the exported parameter; without one, id, value and texts stay empty or zero.
 */
#include "Audio/VST/CAudioWrapperVST3Parameter.h"

#include <cmath>

#include "Audio/CAudioExtParam.h"
#include "Core/CString.h"
#include "Platform/VST3/VST3Text.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

CAudioWrapperVST3Parameter::CAudioWrapperVST3Parameter(CAudioExtParam* extParam) : mExtParam(extParam) {
    mInfo.id = extParam ? extParam->hostIndex : 0;
    const bool isBypass = extParam && extParam->extName == "Bypass";
    if (extParam) {
        utf16FromString(mInfo.title, 128, extParam->extName);
        utf16FromString(mInfo.units, 128, extParam->getLabel());
    }
    mInfo.stepCount = isBypass ? 1 : 0;
    const double current = extParam ? extParam->getNormalized() : 0.;
    // The value at construction becomes the host's default, so a host reset returns to it.
    mInfo.defaultNormalizedValue = current;
    mInfo.unitId = kRootUnitId;
    mInfo.flags = ParameterInfo::kCanAutomate | (isBypass ? ParameterInfo::kIsBypass : 0);
    storeNormalized(current);
}

CAudioWrapperVST3Parameter::~CAudioWrapperVST3Parameter() = default;

void CAudioWrapperVST3Parameter::changed() {
    if (mExtParam) mExtParam->setNormalized(getNormalized());
    Parameter::changed();
}

bool CAudioWrapperVST3Parameter::trySetNormalized(ParamValue value) {
    // A value that takesValue turns away counts as done. For example, 1.5 clamps to 1; if 1 is
    // already stored, this returns true and writes nothing.
    return !takesValue(value) || tryWrite(value);
}

bool CAudioWrapperVST3Parameter::tryWrite(ParamValue value) {
    // A refused write returns before storing, so the held value stays as it was and the caller can
    // retry the event later.
    if (mExtParam && !mExtParam->trySetNormalized(value)) return false;
    storeNormalized(value);
    // The base notification is called directly rather than this->changed(), which would hand the
    // value back to the exported parameter a second time.
    Parameter::changed();
    return true;
}

void CAudioWrapperVST3Parameter::toString(ParamValue valueNormalized, String128 string) const {
    if (!string) return;
    CString text;
    if (mExtParam) text = mExtParam->normalizedToText(valueNormalized);
    utf16FromString(string, 128, text);
}

bool CAudioWrapperVST3Parameter::fromString(const TChar* string, ParamValue& valueNormalized) const {
    CString text;
    utf16ToString(text, string);
    valueNormalized = mExtParam ? mExtParam->textToNormalized(text) : 0.;
    return true;
}
