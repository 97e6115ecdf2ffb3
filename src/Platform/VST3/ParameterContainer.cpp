/*
 * Keeps an id-to-index map in step with the parameter array. addParameter records each id's
 * position before appending. getParameter first tries the id as an index and falls back to the
 * map. removeAll releases in reverse order and then empties both.
 */
#include "Platform/VST3/ParameterContainer.h"

namespace Steinberg {
namespace Vst {

Parameter* ParameterContainer::addParameter(Parameter* parameter) {
    if (!parameter) return nullptr;
    const ParamID id = parameter->getId();
    if (mIndexById.contains(id)) {
        // The caller's reference is consumed even on refusal, so the passed pointer must not be
        // used after a null return.
        parameter->release();
        return nullptr;
    }
    mIndexById[id] = mParams.count();
    mParams.add(parameter);
    return parameter;
}

Parameter* ParameterContainer::addParameter(const ParameterInfo& info) {
    return addParameter(new Parameter(info));
}

Parameter* ParameterContainer::getParameterByIndex(int32 index) const {
    if (index < 0 || index >= mParams.count()) return nullptr;
    return mParams[index];
}

Parameter* ParameterContainer::getParameter(ParamID id) const {
    // Ids usually equal their index.
    if (id < ParamID(mParams.count()) && mParams[int32(id)]->getId() == id) return mParams[int32(id)];
    const int32* index = mIndexById.findValue(id);
    return index ? mParams[*index] : nullptr;
}

void ParameterContainer::removeAll() {
    for (int32 i = mParams.count() - 1; i >= 0; --i) mParams[i]->release();
    mParams.clear();
    mIndexById.clear();
}

}  // namespace Vst
}  // namespace Steinberg
