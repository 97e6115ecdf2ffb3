#pragma once

#include <cstdint>

#include "Audio/CAudioParamStorage.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Other/CParamInterfaceClient.h"
#include "Other/CParamInterfaceParamListener.h"

class CAudioInterfaceVizProcessor;
class CAudioParamInfo;

// The editor-side endpoint of an editor of the plug-in
// ("audio:interface-client", object "ui.interface-client"): the message
// link to the instance (CParamInterfaceClient) plus visualisation, channel
// layout, sample rate and the names of the channel groups. Editor thread
// only.
//
// Attributes: those of CParamInterfaceClient and "group-names-param" (full
// name of the parameter whose group 0 holds one name per channel group;
// empty: groups are named by number).
//
// Events fired on itself after the value is stored: "update-internal-
// channel-count", "update-group-count", "update-io-channel-counts",
// "update-sample-rate". Event "import-channel-labels" asks the instance to
// take the host's channel labels as its channel names.
//
// Before any answer it reports 2 internal channels, 2 groups, 2 inputs, 2
// outputs, no sidechain and 44100 Hz.
class CAudioInterfaceClient : public CParamInterfaceClient {
    TRV_OBJECT_CLASS(CAudioInterfaceClient, CParamInterfaceClient)

public:
    static constexpr std::uint32_t kSourceByName = 0xFFFFFFFFu;

    // Keeps the group-names description and values up to date.
    class CGroupNamesParamListener final : public CParamInterfaceParamListener {
    public:
        CError* onParamInfo(CInputStream& reader) override;
        void onParamValues(const CAudioParamValueBlock& block) override;
        CAudioInterfaceClient* client = nullptr;
    };

    CAudioInterfaceClient() { mGroupNamesListener.client = this; }
    // Drops the group-names description and values and the listens.
    ~CAudioInterfaceClient() override;

    // CParamInterfaceClient::init, the defaults, the four layout requests,
    // then the group-names subscription.
    CError* init() override;
    // "unlisten-viz" for every listen in ascending id order (the entries
    // stay), then CParamInterfaceClient::releaseLinks.
    void releaseLinks() override;

    // ---- Visualisation ----
    // Installs the processor of the visualisation messages (null: none;
    // they are then accepted and ignored).
    void setVizProcessor(CAudioInterfaceVizProcessor* processor) { mVizProcessor = processor; }
    CAudioInterfaceVizProcessor* getVizProcessor() const { return mVizProcessor; }
    // Listens to export slot `slot`, or with kSourceByName to the source of
    // that name; returns the listen id (kNoId, sending nothing, when
    // refused).
    std::uint32_t listenViz(std::uint32_t slot, const CString& name);
    // Ends a listen of this client; nothing for an id it does not hold.
    void unlistenViz(std::uint32_t listenId);
    // Asks for what was collected since the last request; rate: requests
    // per second; floor: the lowest meter level (linear) the client's meters
    // show differently from silence (0: every level shows); lamps: threshold
    // (dB) and steps of each lamp that alone shows them, from the top
    // (CVizSentReadings::setLamps), null when they show otherwise.
    void requestVizData(double rate, double floor = 0.0, const CArray<double>* lamps = nullptr);
    void requestExportSlotNames();

    // ---- Layout ----
    void requestInternalChannelCount();
    void requestGroupCount();
    void requestIoChannelCounts();
    void requestSampleRate();
    std::uint32_t getInternalChannelCount() const { return mInternalChannels; }
    std::uint32_t getGroupCount() const { return mGroups; }
    std::uint32_t getInputChannelCount() const { return mInputChannels; }
    std::uint32_t getOutputChannelCount() const { return mOutputChannels; }
    std::uint32_t getSidechainChannelCount() const { return mSidechainChannels; }
    double getSampleRate() const { return mSampleRate; }
    std::uint32_t getSampleRateSequence() const { return mSampleRateSequence; }

    // The display name of channel group g: the group-names parameter's text
    // of element g of group 0, else of its default element g, else of its
    // first default; the number g + 1 without a description (and for a
    // negative g).
    CString getGroupName(std::int32_t group) const;
    CGroupNamesParamListener& groupNamesListener() { return mGroupNamesListener; }
    const CAudioParamInfo* getGroupNamesInfo() const { return mGroupNamesInfo; }

    // ---- Handlers ----
    // "clear-client", "start-viz", "stop-viz": no payload; to the processor.
    virtual CError* onClearClient();
    virtual CError* onStartViz();
    virtual CError* onStopViz();
    // "update-internal-channel-count", "update-group-count": u32. A count
    // beyond what an instance has (CAudioInterfaceDataProvider) is refused
    // with an error, which the connector logs; the count stays.
    virtual CError* onUpdateInternalChannelCount();
    virtual CError* onUpdateGroupCount();
    // "update-io-channel-counts": u32 input, output, sidechain; stored only
    // when all three were read and each bus is within a bus's channels
    // (the inputs are main and sidechain channels).
    virtual CError* onUpdateIoChannelCounts();
    // "update-sample-rate": u32 sequence number, f64 rate; a number below
    // the last accepted one (both as i32) is ignored.
    virtual CError* onUpdateSampleRate();
    // "viz-data", "export-slot-names": the reader to the processor.
    virtual CError* onVizData();
    virtual CError* onExportSlotNames();
    // Event "import-channel-labels": sends the message of that name.
    virtual CError* onImportChannelLabels();

private:
    struct CVizListen {
        std::uint32_t slot = kSourceByName;
        CString name;
    };

    // Sends a request that carries only this client's id.
    void sendRequest(const char* name);
    // Reads a u32 into count, then fires the event; a value above limit is
    // refused (an error, count kept).
    CError* updateCount(std::uint32_t& count, std::uint32_t limit, const char* event);

    std::uint32_t mVizCounter = 0;
    CMap<std::int32_t, CVizListen> mVizListens;
    CAudioInterfaceVizProcessor* mVizProcessor = nullptr;

    std::uint32_t mInternalChannels = 2;
    std::uint32_t mGroups = 2;
    std::uint32_t mInputChannels = 2;
    std::uint32_t mOutputChannels = 2;
    std::uint32_t mSidechainChannels = 0;
    double mSampleRate = 44100.0;
    std::uint32_t mSampleRateSequence = 0;

    // The group-names parameter's description (owned; null: none) and values.
    CAudioParamInfo* mGroupNamesInfo = nullptr;
    CAudioParamStorage mGroupNameValues;
    CGroupNamesParamListener mGroupNamesListener;
};
