#pragma once

#include <atomic>
#include <cstdint>

#include "Audio/CAudioExtParamHostBridge.h"
#include "Audio/CAudioInterfaceDataProvider.h"
#include "Audio/CAudioParamListener.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioRoutingInfoProvider.h"
#include "Audio/CAudioTimedEvent.h"
#include "Audio/CDenormNoiseState.h"
#include "Core/CArray.h"
#include "Core/CError.h"
#include "Core/CMap.h"
#include "Core/CMutex.h"
#include "Core/CRecursiveMutex.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"
#include "Core/CThreadScopeDepths.h"
#include "Core/CUpdateListener.h"

class CAudioBlockPool;
class CAudioBlockPoolSet;
class CAudioCCTable;
struct CAudioChannelDesc;
class CAudioEnv;
class CAudioExtParamList;
class CAudioInterfaceBase;
class CAudioParam;
class CAudioParamChangeList;
class CAudioParamCollector;
class CAudioParamRegistry;
class CAudioParamUndoRecorder;
class CAudioProcessBase;
class CAudioProcessLink;
class CAudioVizCollector;
class CByteBuffer;
class CInputStream;
class CModOutput;
class CObject;
class COutputStream;
struct CUpdateInfo;

// The plug-in instance core: everything one instance of the plug-in is,
// apart from the host interface. It owns the instance's object tree (built
// from the "plugin" template of the shared data set), finds the instance's
// service objects in it, builds the main process graph "plugin.modMain" and
// the output process "plugin.modOutput", keeps the channel counts, routing,
// latency and window settings, and runs the audio cycle: host blocks cut into
// sub-blocks of at most 512 samples at timed events.
//
// A host adaptor derives from it and implements the pure operations; the
// class is only destroyed as part of its derived class.
//
// Threads: construction, init, postInit and destruction on the host's main
// thread; processBlock, processSilentSample and updateInputLayout on the
// thread that processes the audio. What other threads hand to the audio
// thread passes in applyPendingChanges under the environment's hand-off lock.
// The instance mutex guards the channel label lists and serialises routing
// updates.
class CAudioWrapper : public CAudioExtParamHostBridge,
                      public CAudioInterfaceDataProvider,
                      public CAudioRoutingInfoProvider {
public:
    // The longest sub-block of the audio cycle, in samples.
    static constexpr std::int32_t kMaxSubBlock = 512;
    // Spare blocks of the pool per internal channel and group: twice the
    // most that the first blocks of processing, or of the factory programs'
    // settings, add to a stereo block cycle.
    static constexpr std::int32_t kSpareBlocksPerChannel = 4;
    // Channels of one bus (and of the internal channel set).
    static constexpr std::int32_t kMaxChannels = 16;
    // Channel groups.
    static constexpr std::int32_t kMaxGroups = 8;

    // Tells the host about program-list changes of the parameter registry
    // (update id 0), except those the instance caused itself and those
    // before the instance is bound. "Itself" is a sender equal to the
    // instance's CAudioWrapper address: derived classes pass
    // static_cast<CAudioWrapper*>(this) as the sender of their registry calls.
    class CProgramChangeListener : public CUpdateListener {
    public:
        explicit CProgramChangeListener(CAudioWrapper* instance) : owner(instance) {}
        ~CProgramChangeListener() override { detach(); }
        void onUpdate(const CUpdateInfo* info) override;

        CAudioWrapper* const owner;
    };

    // Applies "plugin.modMain.main-window-size" to the instance whenever the
    // parameter is written (a listener of the parameter collector).
    class CWinSizeParamListener : public CCheckedObject, public CAudioParamListener {
    public:
        explicit CWinSizeParamListener(CAudioWrapper* instance) : owner(instance) {}
        ~CWinSizeParamListener() override { detach(); }
        // Attaches to the collector's writes of param (detaching first).
        void attach(CAudioParamCollector* paramCollector, CAudioParam* param);
        void detach();
        void onParamUpdate(const CAudioParamUpdateInfo& info) override;

        CAudioWrapper* const owner;
        CAudioParamCollector* collector = nullptr;
        CAudioParam* parameter = nullptr;
    };

    // Sets flush-to-zero and denormals-are-zero on the calling thread for
    // its lifetime (when they are not both set already) and restores the
    // saved control word when it goes, on every return path.
    class CFpModeGuard {
    public:
        CFpModeGuard();
        ~CFpModeGuard();
        CFpModeGuard(const CFpModeGuard&) = delete;
        CFpModeGuard& operator=(const CFpModeGuard&) = delete;

        // Flush-to-zero and denormals-are-zero bits of the SSE control word.
        static constexpr std::uint32_t kFtzDazMask = 0x8040;
        // The current control word (0 where there is none).
        static std::uint32_t readControlWord();

    private:
        std::uint32_t mSaved = 0;
        bool mChanged = false;
    };

    // The product's hooks run at the end of construction and at the start
    // of destruction (installed by the product's start-up; the audio layer
    // does not link the product). Null hooks are skipped.
    using InitInstanceHook = CError* (*)();
    using FinishInstanceHook = void (*)();
    static void setInstanceHooks(InitInstanceHook initHook, FinishInstanceHook finishHook);

    CAudioWrapper();
    ~CAudioWrapper() override;
    CAudioWrapper(const CAudioWrapper&) = delete;
    CAudioWrapper& operator=(const CAudioWrapper&) = delete;

    // ---- Virtual operations, in slot order ----
    // Hands an exported parameter's new value to the host (pure, from the
    // host bridge).
    void updateHostParam(std::uint32_t hostIndex, double normalized) override = 0;
    // Data provider answers; the counts that the audio thread changes and
    // the sample rate are read under the environment's hand-off lock.
    std::int32_t getInternalChannelCount() override;
    std::int32_t getGroupCount() override;
    std::int32_t getInputChannelCount() override;
    std::int32_t getOutputChannelCount() override;
    std::int32_t getSidechainChannelCount() override;
    double getSampleRate() override;
    // Edit gestures of an editor: to the host when the element is exported
    // and the instance is bound.
    void beginParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) override;
    void endParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) override;
    // Takes the host's channel labels as channel names, as one undo step.
    void importChannelLabels() override;
    // Builds the instance; null on success. May run again after a failure.
    virtual CError* init();
    // Unforced routing update under the instance mutex (also reached
    // through CAudioRoutingInfoProvider).
    void updateRouting(CAudioParamUndoRecorder* undo, CAudioParamChangeList* changes) override;
    bool holdsPresetSettings(const CAudioPreset::EntryMap& whole, const CAudioPreset::EntryMap& part) override;
    // The host's program list changed (pure).
    virtual void onProgramListChanged(const CUpdateInfo* info) = 0;
    // The host selected a program itself (its program parameter).
    virtual void onHostProgramSelected() {}
    // Start / end of an edit gesture on exported parameter `index` (pure).
    virtual void beginHostEdit(std::int32_t index) = 0;
    virtual void endHostEdit(std::int32_t index) = 0;
    // Asks the host to resize its window to the window size; answers false.
    virtual bool resizeHostWindow();
    // After a block that changed the environment's latency.
    virtual void onLatencyChanged();
    // Timed event of kind 0: nothing here.
    virtual void onEvent(const CAudioTimedEvent& event);
    // Timed event of kind 1: the exported parameter of that index takes the
    // value (indices outside the list are ignored). The write waits for no
    // lock: when another thread holds one, the value is deferred.
    virtual void onParamEvent(const CAudioTimedEvent& event);

    // ---- Initialisation ----
    // After a successful init: data provider, program-change listener,
    // registries bound, one start and stop of processing, then bound.
    // makeReserves false leaves the memory pools' real-time reserves to a
    // later prepareProcesses: an adaptor whose host sets up processing
    // before its first block makes them at that set-up, so that a host that
    // only scans or lists the plug-in does not pay for them.
    void postInit(bool makeReserves = true);
    // Main thread: builds ahead the processes of graph children that are to
    // join the graph later, and tops up the real-time reserves (the host
    // adaptor runs it on its timer too). Once reserves were made, it also
    // tops up the block pool's spare blocks of the full sub-block size
    // (kSpareBlocksPerChannel per internal channel and group), topUpReserves
    // or not: it runs before a state or program applies, whose first blocks
    // may need more blocks at once than the pool holds.
    void prepareProcesses(bool topUpReserves = true);
    // Steps of init: "plugin-code" (four characters) and "app-version".
    CError* acquirePluginCode();
    CError* parseVersion();
    // The interface base's connector object ("plugin.interface-base-connector").
    CObject* getInterfaceConnector() const;

    // ---- Audio cycle ----
    // One host block of n sample frames: inputs and outputs are the buses'
    // buffer arrays (planar: one pointer per channel, null = silence;
    // interleaved: element 0 points to the frames). Consumes the event
    // queue.
    void processBlock(void* const* inputs, void* const* outputs, std::int32_t n);
    // What a block's sub-block loop reads of the bus layout: the main and
    // sidechain input counts, the output count, and whether the main input
    // and the output take the usual form that the loop reads and writes in
    // place (planar 32-bit samples, the input with the noise floor).
    struct CBlockForm {
        std::int32_t mainCount = 0;
        std::int32_t sideCount = 0;
        std::int32_t outputCount = 0;
        bool mainInPlace = false;
        bool outputInPlace = false;
    };
    // The form of the layout as the counts and flags give it now.
    CBlockForm blockForm() const;
    // Reassigns the input link's layout when the channel configuration or
    // the sample rate changed.
    void updateInputLayout();
    // One silent sample through the graph (start and stop of processing).
    void processSilentSample();
    // Sorts the queue by offset and restarts it at the block's first sample.
    void sortEvents();
    // Applies the events at the block position; shortens *length to end at
    // the next event. True when an event was applied.
    bool applyEventsAtPosition(std::int32_t* length);
    // Appends an event to the queue (the adaptor, on the audio thread).
    void queueEvent(const CAudioTimedEvent& event) { events.add(event); }
    // Room for n queued events in the queue and in the sort's merge space,
    // so that queueing and sorting up to n events never allocates (main
    // thread, while no block runs).
    void reserveEvents(std::int32_t n) {
        events.reserve(n);
        mEventScratch.reserve(n);
    }
    // A parameter event that onParamEvent could not apply without waiting
    // for another thread's lock: its value is written at the start of the
    // next block, unless an event of the same parameter comes first.
    void deferParamEvent(const CAudioTimedEvent& event);
    // Exported parameters with a deferred value.
    std::int32_t deferredParamEventCount() const { return mDeferredCount; }

    // ---- Routing, groups and channel names ----
    // The routing update: force arms it; rewrites the routing parameters
    // while the routing is still automatic. Takes the instance mutex; never
    // on the audio thread (which uses requestRoutingRefresh).
    void refreshRouting(bool force, CAudioParamUndoRecorder* undo, CAudioParamChangeList* changes);
    // The audio thread's request for a forced routing update (after a change
    // of the channel layout): it only raises a flag, because the update
    // allocates and takes parameter locks; the main thread runs it.
    void requestRoutingRefresh() { routingRefreshPending.store(true, std::memory_order_release); }
    // Main thread: runs a requested forced update under the instance mutex.
    void runPendingRoutingRefresh();
    // Main thread: the host's channel labels (at most kMaxChannels names in
    // all, main bus first) replace the label lists, host labels count as
    // present, and a forced routing update follows, under the instance mutex.
    void setChannelLabels(const CStringArray& input, const CStringArray& sidechain);

    // ---- State ----
    // The host's state chunk: one "aprs" compressed chunk of the preset of
    // the current values, the session's programs behind it.
    CError* saveState(COutputStream* stream);
    CError* loadState(CInputStream* stream);
    // The programs behind the preset of a state chunk's bytes, when there
    // are any, made the session's programs (nothing applied yet).
    CError* restorePrograms(const CByteBuffer& state);
    // The state as a memory chunk: preset ("aprs") or session bank
    // ("abnk"), optionally behind 16 zero bytes.
    CError* getChunk(CByteBuffer& buffer, bool preset, bool prefix);
    CError* setChunk(const std::uint8_t* bytes, std::int32_t count, bool preset, bool prefix);

    // ---- Settings ----
    void setSampleRate(double rate);
    void setOfflineMode(bool offline);
    void setHostTempo(double tempo);
    void setHostRecording(bool recording);
    void setHostTrackName(const CString& name);
    void updateOversampling(bool offline);
    // The host has read the latency.
    void acknowledgeLatency();
    void startProcessing();
    void stopProcessing();
    // The window size in pixels at the UI scale, and the same size unscaled
    // (layout units, rounded as stored); both at least the project's
    // minimum.
    struct CWindowSize {
        std::int32_t width = 0, height = 0;
        std::int32_t unitWidth = 0, unitHeight = 0;
        bool operator==(const CWindowSize&) const = default;
    };
    // The current window size, all four sides from one and the same size:
    // the size parameter's listener may store a new one on the writer's
    // thread while an editor reads it on the UI thread. Not for the audio
    // thread.
    CWindowSize getWindowSize() const;
    // Reads the UI scale and the stored size (defaults without one).
    void prepareWindowSize();
    // The stored size at the UI scale becomes the window size; a change asks
    // the host to resize once bound. False without window resizing or a
    // readable size.
    bool applyWindowSizeParam();
    void setWindowSize(std::int32_t width, std::int32_t height);
    bool getMinWindowSize(std::int32_t* width, std::int32_t* height);
    // The largest window the instance accepts, in pixels at the UI scale:
    // the maximum of "main-window-size" (else the largest side a stored size
    // may have) times the UI scale, rounded. Always true.
    bool getMaxWindowSize(std::int32_t* width, std::int32_t* height);

    // ---- Fields ----
    // Identity and service objects.
    CObject* rootObject = nullptr;  // owned
    CObject* project = nullptr;     // "shared::project"
    CObject* pluginObject = nullptr;
    CAudioExtParamList* extParamList = nullptr;
    CAudioParamRegistry* paramRegistry = nullptr;
    std::uint32_t pluginCode = 0;
    std::int32_t internalChannelCount = 0;
    std::int32_t groupCount = 0;
    std::int32_t versionMajor = 0;
    std::int32_t versionMinor = 0;
    std::int32_t versionPatch = 0;
    bool hasTail = false;
    double tail = 0.0;
    bool useSidechain = false;
    bool vizAlwaysActive = false;
    bool symmetricIo = false;

    // Audio cycle: the input link and the host's buses (written by the
    // adaptor; the counts under the environment's hand-off lock).
    CAudioProcessLink* inputLink = nullptr;
    std::int32_t inputChannelCount = 0;
    std::int32_t outputChannelCount = 0;
    std::int32_t sidechainChannelCount = 0;
    void* const* sidechainBuffers = nullptr;
    bool channelLayoutChanged = false;

    // Routing and channel labels (guarded by instanceMutex).
    CRecursiveMutex instanceMutex;
    CStringArray inputChannelLabels;
    CStringArray sidechainChannelLabels;
    bool hostLabelsPresent = false;
    bool routingArmed = false;
    // Raised by requestRoutingRefresh, consumed by runPendingRoutingRefresh.
    std::atomic<bool> routingRefreshPending{false};

    bool bound = false;

    // Event queue: appended by the adaptor, consumed by processBlock.
    CArray<CAudioTimedEvent> events;
    std::int32_t eventIndex = 0;
    std::int32_t blockPosition = 0;
    // The adaptor queued every event of the coming block already in order
    // and clamped into it (offsets 0 to n - 1): when this equals the
    // queue's count, the block takes the events without ordering them. A
    // block that takes events resets it.
    std::int32_t orderedEventCount = 0;

    CAudioEnv* env = nullptr;
    CAudioInterfaceBase* interfaceBase = nullptr;
    CAudioBlockPoolSet* poolSet = nullptr;  // owned
    // Every process of the instance keeps its address.
    CAudioProcessContext processContext{nullptr, nullptr, nullptr, nullptr};
    CAudioBlockPool* blockPool = nullptr;  // pool 0 of poolSet
    // Set by the first prepareProcesses that makes the real-time reserves:
    // from then on the pool's spare blocks are kept.
    std::atomic<bool> keepsSpareBlocks{false};

    CString appName;
    CString vendorName;
    CString mainProcessName;
    CAudioProcessBase* mainProcess = nullptr;  // owned
    CString outputProcessName;
    CAudioProcessBase* outputProcess = nullptr;  // owned
    CModOutput* outputModule = nullptr;          // outputProcess as CModOutput
    CAudioCCTable* ccTable = nullptr;

    // Exported parameter index by parameter, then by element x 256 + group.
    CMap<CAudioParam*, CMap<std::int32_t, std::int32_t>> extParamIndexMap;

    // Sample formats of the buses (written by the adaptor every block).
    bool mainInput64 = false;
    bool mainInputInterleaved = false;
    bool sidechain64 = false;
    bool sidechainInterleaved = false;
    bool output64 = false;
    bool outputInterleaved = false;

    // Oversampling, host information, window and latency.
    std::int32_t autoOversamplingRtMode = 0;
    std::int32_t oversamplingMode = 0;
    double lastHostTempo = 0.0;
    bool lastHostRecording = false;
    bool useHostTempo = false;
    bool useHostRecording = false;
    bool offline = false;
    // Cleared by the audio thread when the latency changes, set when the
    // host reads it on its main thread.
    std::atomic<bool> latencyAcknowledged{false};
    // Written by prepareWindowSize under the size parameter's lock, under
    // which the parameter's writers on other threads read it.
    double uiScale = 1.0;
    bool useWindowResizing = false;
    CAudioParam* hostOversamplingModeParam = nullptr;  // "plugin.modMain.host-oversampling-mode"
    CAudioParam* hostOfflineParam = nullptr;           // "plugin.modMain.host-offline"
    CAudioParam* hostLatencyChangeParam = nullptr;     // "plugin.modMain.host-latency-change"
    CAudioParam* hostTrackNameParam = nullptr;         // "plugin.modMain.host-track-name"
    CAudioParam* bypassEnableParam = nullptr;          // "plugin.modMain.bypass-enable"
    CAudioParam* hostBpmParam = nullptr;               // "plugin.modMain.host-bpm"
    CAudioParam* hostRecParam = nullptr;               // "plugin.modMain.host-rec"
    CAudioParam* windowSizeParam = nullptr;            // "plugin.modMain.main-window-size"

    // Routing switches and parameters ("plugin.modMain.io-params.*").
    bool useRouting = false;
    bool useMidSide = false;
    CAudioParam* sidechainParam = nullptr;      // "sidechain"
    CAudioParam* sidechainMuteParam = nullptr;  // "sidechain-mute"
    CAudioParam* inChannelNamesParam = nullptr;  // "in-channel-names"
    CAudioParam* groupNamesParam = nullptr;      // "group-names"
    CAudioParam* inRoutingParam = nullptr;       // "in-routing"
    CAudioParam* groupingParam = nullptr;        // "grouping"
    CAudioParam* outRoutingParam = nullptr;      // "out-routing"
    CAudioParam* msPairsParam = nullptr;         // "ms-pairs" (with mid/side)

    // Denormal noise added to the input ("use-denorm").
    CDenormNoiseState noiseState{0, 0, 0};
    bool useDenormNoise = false;

    CWinSizeParamListener* winSizeListener = nullptr;  // owned
    CProgramChangeListener programChangeListener{this};

protected:
    // Takes over what other threads queued for the audio side (under the
    // environment's hand-off lock) and applies it; first: the first
    // sub-block of the host block, len its length.
    void applyPendingChanges(bool first, std::int32_t len);
    // The part of applyPendingChanges at a host block's first sub-block:
    // the block end time and what the visualisation side passes, under the
    // hand-off lock, then the listen changes. The usual block, with nothing
    // to pass, only publishes the block end time, in place.
    void beginHostBlock(std::int32_t len);
    // beginHostBlock with something to pass under the lock.
    [[gnu::noinline]] void beginHostBlockHandoff(std::int32_t len);
    // Applies the parameter changes queued so far to the audio copies (the
    // change list part of applyPendingChanges), ahead of host automation,
    // which goes into the audio copies at once.
    void applyQueuedChanges();
    // Puts len samples from offset of `count` channels into pool blocks on
    // the input link, as channel ids firstId, firstId + 1, ...
    void readInputs(void* const* buffers, std::int32_t len, std::int32_t offset, bool interleaved, bool is64,
                    std::int32_t firstId, std::int32_t count);
    // readInputs of planar channels (or one interleaved channel): the
    // channels' descriptors from table, the layout's descriptors ending at
    // end; one form per sample format and noise setting, chosen once a call.
    template <bool kNoise, bool kIs64>
    void readPlanarInputs(CAudioChannelDesc* const* table, const CAudioChannelDesc* end, void* const* buffers,
                          std::int32_t len, std::int32_t offset, std::int32_t count);
    // readInputs of count > 1 channels interleaved in the buffer at source.
    [[gnu::noinline]] void readInterleavedInputs(const void* source, std::int32_t len, std::int32_t offset, bool is64,
                                                 std::int32_t firstId, std::int32_t count);
    // processBlock for a caller that keeps a CAudioParamCollector::
    // CNoDeliveryScope open around it (the host adaptor's process call);
    // depths is the calling thread's scope record (threadScopeDepths()),
    // which the caller has looked up already, and form the layout's form
    // (blockForm(), or what the caller derived along with the layout).
    void processBlockNoDelivery(void* const* inputs, void* const* outputs, std::int32_t n,
                                CThreadScopeDepths& depths, CBlockForm form);
    // Copies what reaches the output process into the host's outputs.
    [[gnu::noinline]] void writeOutputs(CModOutput* output, void* const* outputs, std::int32_t len, std::int32_t offset);
    // writeOutputs of planar outputs of one sample format (the sub-block
    // loop runs the usual 32-bit form in place).
    // out is the output's channel count, clamped to kMaxChannels.
    template <bool kIs64>
    void writePlanarOutputs(CModOutput* output, void* const* outputs, std::int32_t len, std::int32_t offset,
                            std::int32_t out);

private:
    // Releases what a previous init built: processes, root object, pool set
    // (in that order).
    void releaseInstance();
    // Unhooks the exported parameters from this instance as host bridge and
    // drops the host updates still waiting for it: from here on the instance
    // is being destroyed and can no longer take them.
    void detachHostBridge();
    // The work of init; init adds nothing but the timing line.
    CError* initSteps();
    // Looks up a parameter of the collector by full name.
    CAudioParam* lookupParam(const char* fullName);
    // Runs an event of the queue (kinds 0 and 1; others are consumed).
    void dispatchEvent(const CAudioTimedEvent& event);
    // dispatchEvent for an event known to be a parameter change.
    void dispatchParamEvent(const CAudioTimedEvent& event);
    // Clamps every event's offset to [0, n - 1] and sorts stably by offset.
    // Out of line: the block loop's usual block brings no events.
    [[gnu::noinline]] void prepareEvents(std::int32_t n);
    // Sorts the queue stably by offset (offsets at least 0).
    void mergeSortEvents();
    // Runs of rising offsets that mergeSortEvents and prepareEvents note
    // (more are only counted).
    static constexpr std::int32_t kMaxEventRuns = 16;
    // Sorts the queue stably by offset given its runs [heads[r], ends[r])
    // (all of them when runs <= kMaxEventRuns; heads is used up).
    void mergeRuns(std::int32_t* heads, const std::int32_t* ends, std::int32_t runs);
    // mergeSortEvents for runs [heads[r], ends[r]) of equal length whose
    // offsets rise strictly and agree position by position; false, with
    // nothing changed, for runs of any other shape.
    bool mergeAlikeRuns(const std::int32_t* heads, const std::int32_t* ends, std::int32_t runs);
    // Tries the deferred parameter values again (first sample of a block).
    void applyDeferredParamEvents();

    // Deferred parameter values, one slot per exported parameter (sized by
    // init, so that deferring never allocates).
    struct CDeferredValue {
        double value;
        bool pending;
    };
    CArray<CDeferredValue> mDeferred;
    std::int32_t mDeferredCount = 0;

    // Merge space of the stable event sort (kept, so that steady-state
    // blocks do not allocate).
    CArray<CAudioTimedEvent> mEventScratch;

    // Stores size unless it is the current one (true when it changed).
    bool storeWindowSize(const CWindowSize& size);

    // The window size, written and read whole under its own lock. Writers
    // hold the size parameter's lock around it, so the size stored last is
    // the one the parameter holds last.
    mutable CMutex mWindowSizeMutex;
    CWindowSize mWindowSize;
};
