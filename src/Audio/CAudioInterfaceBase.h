#pragma once

#include <cstdint>

#include "Other/CParamInterfaceBase.h"

class CAudioInterfaceDataProvider;

// The audio-side endpoint of a plug-in instance's parameter interface
// ("audio:interface-base", object "plugin.interface-base"): the message link
// to the instance's editors and the instance's undo history
// (CParamInterfaceBase), plus what the instance tells its editors about
// channel counts, the sample rate and visualisation.
//
// Those instance-facing operations do not send messages yet: each counts its
// calls and keeps its last arguments, so the instance's use of it can be
// checked.
class CAudioInterfaceBase : public CParamInterfaceBase {
    TRV_OBJECT_CLASS(CAudioInterfaceBase, CParamInterfaceBase)

public:
    // The client id that addresses every client.
    static constexpr std::int32_t kAllClients = -1;

    // The calls of one message operation: how many and the last client id.
    struct CCallRecord {
        std::int32_t count = 0;
        std::int32_t lastClient = 0;
    };

    CAudioInterfaceBase() = default;
    ~CAudioInterfaceBase() override = default;

    // The instance that answers channel counts, sample rate, edit gestures
    // and channel label import (null: none).
    void setDataProvider(CAudioInterfaceDataProvider* provider);
    CAudioInterfaceDataProvider* getDataProvider() const { return mProvider; }

    // Editors' edit gestures go to the instance's host.
    void beginParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) override;
    void endParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) override;

    // "update-io-channel-counts": input, output and sidechain channel counts
    // of the provider (1, 1, 0 without one), kept as lastIoCounts.
    void updateIoChannelCounts(std::int32_t client);
    // "update-sample-rate": a sequence number and the provider's rate.
    void updateSampleRate(std::int32_t client);
    void startViz(std::int32_t client);
    void stopViz(std::int32_t client);
    // "clear-client" to every client.
    void clearClient();
    void exportSlotNames(std::int32_t client);

    // Calls so far, by operation.
    CCallRecord setDataProviderCalls;
    CCallRecord ioChannelCountCalls;
    CCallRecord sampleRateCalls;
    CCallRecord startVizCalls;
    CCallRecord stopVizCalls;
    CCallRecord clearClientCalls;
    CCallRecord exportSlotNameCalls;
    // What the last "update-io-channel-counts" would carry.
    std::uint32_t lastIoCounts[3] = {0, 0, 0};
    // What the last "update-sample-rate" would carry (and sampleRateSequence).
    double lastSampleRate = 0.0;

private:
    static void count(CCallRecord& record, std::int32_t client) {
        ++record.count;
        record.lastClient = client;
    }

    CAudioInterfaceDataProvider* mProvider = nullptr;
};
