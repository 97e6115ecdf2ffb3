#pragma once

#include <cstdint>

#include "Audio/CAudioParamUndo.h"

class CAudioInterfaceDataProvider;
class CAudioParamCollector;

// The audio-side endpoint of a plug-in instance's parameter interface
// ("audio:interface-base", object "plugin.interface-base"). It tells the
// instance's editors about channel counts, the sample rate and
// visualisation, and it is the instance's undo list.
//
// This is the endpoint without its message link: no editor is connected
// yet, so every message operation sends nothing. Each one counts its calls
// and keeps its last arguments, so the instance's use of it can be checked.
//
// Attribute: "param-collector" (optional), the path of the instance's
// parameter collector that undo and redo write through; default
// "^param-collector".
class CAudioInterfaceBase : public CAudioParamUndo {
    TRV_OBJECT_CLASS(CAudioInterfaceBase, CAudioParamUndo)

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

    // First pass: the undo list's attributes and the parameter collector.
    CError* init() override;

    // The instance that answers channel counts, sample rate, edit gestures
    // and channel label import (null: none).
    void setDataProvider(CAudioInterfaceDataProvider* provider);
    CAudioInterfaceDataProvider* getDataProvider() const { return mProvider; }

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
    // What the last "update-sample-rate" would carry.
    std::uint32_t sampleRateSequence = 0;
    double lastSampleRate = 0.0;

private:
    static void count(CCallRecord& record, std::int32_t client) {
        ++record.count;
        record.lastClient = client;
    }

    CAudioInterfaceDataProvider* mProvider = nullptr;
};
