#include "Audio/Processes/CModOutput.h"

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioProcessContext.h"

void CModOutput::reconfigure() {
    if (!inputsChanged()) return;
    CAudioProcessContext* processContext = context();
    if (processContext && processContext->env) processContext->env->latency = inputLatency();
}
