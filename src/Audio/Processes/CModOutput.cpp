#include "Audio/Processes/CModOutput.h"

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioProcessContext.h"

void CModOutput::reconfigure() {
    if (!inputsChanged()) return;
    CAudioProcessContext* processContext = context();
    // The host's main thread reads the latency while this thread runs.
    if (processContext && processContext->env)
        __atomic_store_n(&processContext->env->latency, inputLatency(), __ATOMIC_RELAXED);
}
