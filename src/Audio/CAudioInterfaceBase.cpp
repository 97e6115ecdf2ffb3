#include "Audio/CAudioInterfaceBase.h"

#include "Audio/CAudioInterfaceDataProvider.h"
#include "Audio/CAudioParamCollector.h"
#include "Core/CError.h"

TRV_CLASS_INFO_BEGIN(CAudioInterfaceBase)
TRV_CLASS_INFO_END

CError* CAudioInterfaceBase::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());
    // The collector is optional here: without it undo and redo find no
    // parameters, which an endpoint without editors does not need.
    const CString& path = getAttrStr("param-collector");
    CObject* found = findObject(path.isEmpty() ? CString("^param-collector") : path);
    collector = dynamic_cast<CAudioParamCollector*>(found);
    return nullptr;
}

void CAudioInterfaceBase::setDataProvider(CAudioInterfaceDataProvider* provider) {
    mProvider = provider;
    count(setDataProviderCalls, kAllClients);
}

void CAudioInterfaceBase::updateIoChannelCounts(std::int32_t client) {
    lastIoCounts[0] = std::uint32_t(mProvider ? mProvider->getInputChannelCount() : 1);
    lastIoCounts[1] = std::uint32_t(mProvider ? mProvider->getOutputChannelCount() : 1);
    lastIoCounts[2] = std::uint32_t(mProvider ? mProvider->getSidechainChannelCount() : 0);
    count(ioChannelCountCalls, client);
}

void CAudioInterfaceBase::updateSampleRate(std::int32_t client) {
    ++sampleRateSequence;
    lastSampleRate = mProvider ? mProvider->getSampleRate() : 0.0;
    count(sampleRateCalls, client);
}

void CAudioInterfaceBase::startViz(std::int32_t client) { count(startVizCalls, client); }

void CAudioInterfaceBase::stopViz(std::int32_t client) { count(stopVizCalls, client); }

void CAudioInterfaceBase::clearClient() { count(clearClientCalls, kAllClients); }

void CAudioInterfaceBase::exportSlotNames(std::int32_t client) { count(exportSlotNameCalls, client); }
