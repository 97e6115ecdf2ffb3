#pragma once

#include <atomic>
#include <cstdint>

#include "Audio/CVizSentReadings.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Core/CUpdateListener.h"
#include "Other/CParamInterfaceBase.h"

class CAudioInterfaceDataProvider;
class CAudioVizCollector;
struct CAudioVizSource;

// The audio-side endpoint of a plug-in instance's parameter interface
// ("audio:interface-base", object "plugin.interface-base"): the message link
// to the instance's editors and the instance's undo history
// (CParamInterfaceBase), plus visualisation, channel layout, sample rate,
// channel label import and the host's edit gestures.
//
// Attributes: those of CParamInterfaceBase and "viz-collector" (the
// instance's visualisation collector, required).
//
// Visualisation: editors listen to sources by name or to export slots by
// index ("listen-viz") and pull what the collector gathered for them at
// their own rate ("request-viz-data" answered by "viz-data"); new export slot
// names go to every editor ("export-slot-names") before the "viz-data" whose
// writing found them. The instance announces the start and stop of
// processing ("start-viz", "stop-viz", "clear-client").
//
// Layout: the answers come from the data provider (the instance) at the
// moment they are built; without one: 1 internal channel, 1 group, 1 input,
// 1 output, no sidechain, 44100 Hz. "update-sample-rate" carries a sequence
// number, so that an editor keeps the newest of answers and broadcasts that
// cross.
//
// Every sender may run on the audio thread (the instance's processing start
// broadcasts the channel counts): a message is built on the stack and queued
// under the connector's spin lock, nothing else.
class CAudioInterfaceBase : public CParamInterfaceBase {
    TRV_OBJECT_CLASS(CAudioInterfaceBase, CParamInterfaceBase)

public:
    // The client id that addresses every client.
    static constexpr std::int32_t kAllClients = -1;
    // The slot index of a listen to a source by name.
    static constexpr std::uint32_t kSourceByName = 0xFFFFFFFFu;

    class CExportSlotNameListener;

    CAudioInterfaceBase() = default;
    // Deletes the export slot name listener and the listens (no unlisten).
    ~CAudioInterfaceBase() override;

    // CParamInterfaceBase::init, then the collector and the export slot name
    // listener.
    CError* init() override;
    // Leaves the collector (the listener, then every listen in ascending id
    // order; the entries stay), then CParamInterfaceBase::releaseLinks.
    void releaseLinks() override;

    // The instance that answers channel counts, sample rate, edit gestures
    // and channel label import (null: none).
    void setDataProvider(CAudioInterfaceDataProvider* provider);
    CAudioInterfaceDataProvider* getDataProvider() const { return mProvider; }

    // Editors' edit gestures go to the provider.
    void beginParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) override;
    void endParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) override;

    // ---- Messages to one client or all (kAllClients) ----
    // "clear-client" to every client.
    void clearClient();
    void startViz(std::int32_t client);
    void stopViz(std::int32_t client);
    // "export-slot-names": the collector's slot names.
    void exportSlotNames(std::int32_t client);
    // "update-internal-channel-count", "update-group-count": u32.
    void updateInternalChannelCount(std::int32_t client);
    void updateGroupCount(std::int32_t client);
    // "update-io-channel-counts": u32 input, output, sidechain channels.
    void updateIoChannelCounts(std::int32_t client);
    // "update-sample-rate": u32 sequence number (one more for every send),
    // f64 rate; numbered and sent under the message mutex, so that the
    // numbers leave in order.
    void updateSampleRate(std::int32_t client);

    // Undo history, parameters, channel counts and sample rate again.
    void resendClientState(std::int32_t client) override;

    // ---- Handlers (payloads little-endian) ----
    // "listen-viz": u32 slot index (kSourceByName: the source of that name),
    // string name, u32 listen id. An id in use changes nothing.
    virtual CError* onListenViz();
    // "unlisten-viz": u32 listen id; an unknown id is ignored.
    virtual CError* onUnlistenViz();
    // "request-viz-data": u32 client id, f64 rate, optionally f64 floor (the
    // lowest meter level the client shows differently from silence, see
    // CVizSentReadings::setFloor), then optionally u32 count and that many
    // lamps that show its meters, f64 threshold and two f64 steps each
    // (CVizSentReadings::setLamps); answered by "viz-data" with the frames
    // queued since that client's previous request (each client is given
    // every frame, whatever the others ask for), except when the answer
    // would carry no frames for a time already answered to that client, or
    // frames whose last readings of each kind show as those it shows: an
    // editor whose instance does not process, or processes silence, then
    // hears nothing, and its link idles. An answer without frames after
    // readings tells the editor that none come now.
    virtual CError* onRequestVizData();
    // Forgets the client's last answered time and its place in the
    // collector's queue, then the base's own steps.
    void releaseClient(std::int32_t client) override;
    // "request-export-slot-names": u32 client id.
    virtual CError* onRequestExportSlotNames();
    // "request-internal-channel-count", "request-group-count",
    // "request-io-channel-counts", "request-sample-rate": u32 client id.
    virtual CError* onRequestInternalChannelCount();
    virtual CError* onRequestGroupCount();
    virtual CError* onRequestIoChannelCounts();
    virtual CError* onRequestSampleRate();
    // "import-channel-labels": no payload; the provider's import.
    virtual CError* onImportChannelLabels();

    CAudioVizCollector* getVizCollector() const { return mVizCollector; }
    // Visualisation listens (for inspection).
    std::int32_t getVizListenCount();

private:
    // One editor's listen: an export slot (index and name) or a source.
    struct CVizListen {
        std::uint32_t slot = kSourceByName;
        CString name;
        CAudioVizSource* source = nullptr;
    };

    // Reads the u32 client id of a request and answers that client.
    CError* answerRequest(void (CAudioInterfaceBase::*answer)(std::int32_t));
    // Queues a message of no payload.
    void sendEmpty(const char* name, std::int32_t client);

    CAudioInterfaceDataProvider* mProvider = nullptr;
    CAudioVizCollector* mVizCollector = nullptr;
    // Guarded by the undo mutex.
    CMap<std::int32_t, CVizListen> mVizListens;
    // Per client, the time of its last "viz-data" that carried no frames
    // (clients' threads, under the base's mutex).
    CMap<std::int32_t, double> mQuietVizTimes;
    // Per client, the block end time at its last request and when (the
    // monotonic clock) it last moved (same threads and mutex).
    struct CVizRequestTime {
        double time = 0.0;
        std::uint64_t movedAt = 0;
    };
    CMap<std::int32_t, CVizRequestTime> mRequestVizTimes;
    // An instance whose blocks stopped this long has no readings now: longer
    // than the periods hosts process blocks at (8192 frames at 44.1 kHz
    // take 186 ms), so that requests between two blocks do not say so.
    static constexpr std::uint64_t kNoBlocksForNs = 500000000ull;
    // Per client, the readings last sent to it (same threads and mutex).
    CMap<std::int32_t, CVizSentReadings> mSentVizReadings;
    // Set by clearClient (any thread): the readings sent are forgotten at
    // the next request.
    std::atomic<bool> mForgetSentViz{false};
    // The listens have been given back to the collector (releaseLinks).
    bool mVizReleased = false;
    CExportSlotNameListener* mExportSlotNameListener = nullptr;
};

// Hears the collector announce new export slot names (update id 0, in the
// thread that writes a "viz-data") and sends them to every client.
class CAudioInterfaceBase::CExportSlotNameListener final : public COwnedUpdateListener<CAudioInterfaceBase> {
public:
    using COwnedUpdateListener::COwnedUpdateListener;
    ~CExportSlotNameListener() override { detach(); }
    void onUpdate(const CUpdateInfo* info) override;
};
