#include "Audio/CAudioInterfaceBase.h"

#include "Audio/CAudioInterfaceDataProvider.h"

TRV_CLASS_INFO_BEGIN(CAudioInterfaceBase)
TRV_CLASS_INFO_END

void CAudioInterfaceBase::setDataProvider(CAudioInterfaceDataProvider* provider) {
    mProvider = provider;
    count(setDataProviderCalls, kAllClients);
}

void CAudioInterfaceBase::beginParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) {
    if (mProvider) mProvider->beginParamEdit(param, group, element);
}

void CAudioInterfaceBase::endParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) {
    if (mProvider) mProvider->endParamEdit(param, group, element);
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
