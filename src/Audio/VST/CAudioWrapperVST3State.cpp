#include "Audio/VST/CAudioWrapperVST3.h"

#include "Audio/CAudioParamRegistry.h"
#include "Audio/VST/CAudioWrapperVST3ProgramParameter.h"

#include "Audio/VST/CInputStreamVST.h"
#include "Audio/VST/COutputStreamVST.h"
#include "Core/CError.h"

using namespace Steinberg;

// The component's state is the instance core's state chunk; the edit
// controller keeps no state of its own (its state slots are the SDK's).
// Errors are logged and answered kResultFalse: the host's project keeps its
// own copy, and a state that fails to load changes no parameter.

namespace {

// The host's answer to a state transfer: a failure is logged and disposed of.
tresult answerOf(CError* error) {
    if (!error) return kResultOk;
    CError::log(error);
    CError::destroy(error);
    return kResultFalse;
}

}  // namespace

tresult CAudioWrapperVST3::getState(IBStream* state) {
    if (!state) return kInvalidArgument;
    if (!mInitialised) return kResultFalse;
    COutputStreamVST stream(state);
    return answerOf(saveState(&stream));
}

tresult CAudioWrapperVST3::setState(IBStream* state) {
    if (!state) return kInvalidArgument;
    if (!mInitialised) return kResultFalse;
    CInputStreamVST stream(state);
    // The values the load sets reach the host as it applies them (the host
    // bridge's reports are delivered at the end of its write batch).
    mLoadingState.store(true, std::memory_order_relaxed);
    const tresult result = answerOf(loadState(&stream));
    mLoadingState.store(false, std::memory_order_relaxed);
    // Before the instance is bound its program listener is quiet: the
    // program parameter takes the state's current program here, so that the
    // host reads that one.
    if (result == kResultOk && !bound && mProgramParameter && paramRegistry) {
        mProgramParameter->storeValue(mProgramParameter->toNormalized(paramRegistry->getCurrentProgram()));
        takeProgramNames();
    }
    return result;
}
