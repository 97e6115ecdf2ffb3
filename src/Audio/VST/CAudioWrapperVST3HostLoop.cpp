// CAudioWrapperVST3: the main thread's run loop in the host, with or without
// a run loop that the host offers.

#include "Audio/VST/CAudioWrapperVST3.h"
#include "Platform/VST3/PluginFactory.h"

using namespace Steinberg;

void CAudioWrapperVST3::attachHostLoop(FUnknown* context) {
    FUnknown* factoryContext = PluginFactory::acquireSharedHostContext();
    mLoopDriver.attachFromContext(context, factoryContext);
    if (factoryContext) factoryContext->release();
    mLatencyReporter.attach(mLoopDriver.getLoop());
}

void CAudioWrapperVST3::onControllerCall() {
    mLoopDriver.pumpFallback();
}
