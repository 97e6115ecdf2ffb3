#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Audio/CAudioSpinLock.h"
#include "Audio/CAudioWrapper.h"
#include "Audio/VST/CAudioWrapperVST3LatencyReporter.h"
#include "Core/CMemPool.h"
#include "Core/CModuleLife.h"
#include "Core/CStringArray.h"
#include "Platform/VST3/CHostRunLoopDriver.h"
#include "Platform/VST3/SingleComponentEffect.h"

class CAudioWrapperVST3Editor;
class CAudioWrapperVST3Parameter;
class CAudioWrapperVST3ProgramParameter;

// The plug-in as a VST 3 host sees it: one object that is at once the
// component, the audio processor and the edit controller (through
// SingleComponentEffect) and the plug-in instance core (CAudioWrapper). It
// declares the buses and the host parameters, negotiates speaker
// arrangements, turns host process calls into blocks of the instance core,
// answers the unit and program-list queries, takes the track name from the
// host's channel context and carries the state chunk.
//
// Host parameters: the exported parameters as ids 0 .. n - 1 in list order,
// then the program parameter (id 999) over the registry's programs. One unit
// (id 0, "Root") with one program list (id 999, "Programs").
//
// Buses: "Audio In" and "Audio Out" (main, stereo at initialize), an
// auxiliary "Sidechain" input with "use-sidechain", and an event input
// "MIDI In" of one channel that processing never reads.
//
// Threads: everything on the host's main thread except process (audio
// thread) and onParamEvent (called from the block processing on the audio
// thread).
class CAudioWrapperVST3 : public Steinberg::Vst::SingleComponentEffect,
                          public Steinberg::Vst::IUnitInfo,
                          public Steinberg::Vst::ChannelContext::IInfoListener,
                          public CAudioWrapper {
public:
    using tresult = Steinberg::tresult;
    using int32 = Steinberg::int32;
    using uint32 = Steinberg::uint32;
    using ParamID = Steinberg::Vst::ParamID;
    using ParamValue = Steinberg::Vst::ParamValue;
    using SpeakerArrangement = Steinberg::Vst::SpeakerArrangement;

    // The one program list and the program parameter's id.
    static constexpr Steinberg::Vst::ProgramListID kProgramListId = 999;
    // The most points of one host parameter queue that one block turns into
    // timed events.
    static constexpr int32 kMaxPointsPerQueue = 32;
    // Queues that queueParamChanges lists once a block (more: read as they
    // come, without the position-by-position form).
    static constexpr int32 kAlikeQueues = 16;

    // One short speaker name per bit of a speaker-arrangement mask (bits 28
    // to 63 are empty texts).
    static const char* const kSpeakerNames[64];
    // The standard arrangement for a channel count: the first row of the
    // table whose count is not above the count (8: 7.1 music ... 1: mono);
    // below 1, mono.
    static SpeakerArrangement standardArrangement(int32 channels);

    // The factory's create function: a new instance (reference count 1),
    // answered as its IAudioProcessor interface; null when memory runs out.
    static Steinberg::FUnknown* createInstance(void* context);

    // Destroys every instance that still exists, whatever its reference
    // count: the library's teardown runs it before the application
    // finishes, so that an instance a host never released (a host that
    // unloads the module while holding one) goes while everything it uses
    // is still there. References that the host still holds are void.
    static void releaseLiveInstances();
    // Whether an instance that still exists may be running a block or about
    // to run one: another thread than the caller ran its last block and
    // still exists (a host stops processing or deactivates an instance
    // before it lets its audio thread go; one that exits without that
    // leaves the thread running its blocks while the process ends).
    static bool liveInstanceMayProcess();
    // The instances that exist now.
    static int liveInstanceCount();

    CAudioWrapperVST3();
    ~CAudioWrapperVST3() override;

    // The object comes from the framework's pools (both bases bring the
    // pool operators; this picks one set). Once its memory is back, the
    // module hears that the instance is gone, whichever way it went.
    static void* operator new(std::size_t size) { return memAlloc(size ? size : 1); }
    static void operator delete(void* block) noexcept {
        if (!block) return;
        memFree(block);
        CModuleLife::objectGone();
    }

    VST3_CLASS_IDENTITY(CAudioWrapperVST3, SingleComponentEffect)
    // IUnitInfo and ChannelContext::IInfoListener here, everything else
    // through SingleComponentEffect; every interface table lands here.
    tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    VST3_FORWARD_REFCOUNT(SingleComponentEffect)

    // ---- Overrides of SingleComponentEffect, in slot order ----
    // The first successful call initialises the instance core; every
    // successful call declares buses and parameters anew. An error of the
    // instance core is shown and answered kResultFalse.
    tresult initialize(Steinberg::FUnknown* context) override;
    // The SDK's (parameters and buses removed); stops the latency check and
    // the run-loop driver that initialize started. The instance core stays
    // initialised.
    tresult terminate() override;
    // The instance core's state chunk through the host stream. A null stream
    // is kInvalidArgument; any error answers kResultFalse.
    tresult setState(Steinberg::IBStream* state) override;
    tresult getState(Steinberg::IBStream* state) override;
    // Applies the nearest supported configuration; kResultTrue only when the
    // host's offer stands as given. Null arrays are kInvalidArgument.
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                               int32 numOuts) override;
    // 32-bit and 64-bit samples.
    tresult canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 getLatencySamples() override;
    tresult setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    // Activation builds what the graph may connect later (main thread).
    tresult setActive(Steinberg::TBool state) override;
    tresult setProcessing(Steinberg::TBool state) override;
    tresult process(Steinberg::Vst::ProcessData& data) override;
    uint32 getTailSamples() override;
    // The host tempo, when the plug-in follows it ("use-host-bpm").
    uint32 getProcessContextRequirements() override;
    // The editor (CAudioWrapperVST3Editor) for the name "editor" of an
    // initialised instance; null for any other name or none.
    Steinberg::IPlugView* createView(Steinberg::FIDString name) override;

    // ---- IUnitInfo (in the interface's slot order) ----
    int32 getUnitCount() override;
    tresult getUnitInfo(int32 unitIndex, Steinberg::Vst::UnitInfo& info) override;
    int32 getProgramListCount() override;
    tresult getProgramListInfo(int32 listIndex, Steinberg::Vst::ProgramListInfo& info) override;
    tresult getProgramName(Steinberg::Vst::ProgramListID listId, int32 programIndex,
                           Steinberg::String128 name) override;
    tresult getProgramInfo(Steinberg::Vst::ProgramListID listId, int32 programIndex, const Steinberg::char8* attributeId,
                           Steinberg::String128 attributeValue) override;
    tresult hasProgramPitchNames(Steinberg::Vst::ProgramListID listId, int32 programIndex) override;
    tresult getProgramPitchName(Steinberg::Vst::ProgramListID listId, int32 programIndex, Steinberg::int16 midiPitch,
                                Steinberg::String128 name) override;
    Steinberg::Vst::UnitID getSelectedUnit() override;
    tresult selectUnit(Steinberg::Vst::UnitID unitId) override;
    tresult getUnitByBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir, int32 busIndex,
                         int32 channel, Steinberg::Vst::UnitID& unitId) override;
    tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, Steinberg::IBStream* data) override;

    // ---- ChannelContext::IInfoListener ----
    // The host's "channel name" becomes the host track name.
    tresult setChannelContextInfos(Steinberg::Vst::IAttributeList* list) override;

    // ---- Overrides of CAudioWrapper's host bridge ----
    // Stores the value in the host parameter (without handing it back) and
    // reports it to the host once the instance is bound.
    void updateHostParam(std::uint32_t hostIndex, double normalized) override;
    // The registry's current program (or the program of the list that the
    // live setting is) becomes the program parameter's value and is
    // reported when it is not the one the host holds; the host's unit
    // handler hears of the list when that program or a program name changed.
    void onProgramListChanged(const CUpdateInfo* info) override;
    void onHostProgramSelected() override;
    void beginHostEdit(std::int32_t index) override;
    void endHostEdit(std::int32_t index) override;
    // The window size changed: every editor view follows, and those attached
    // ask their host to resize (true when a host accepted). Called on
    // another thread than the host's UI thread, it leaves the work to the
    // next main-thread check.
    bool resizeHostWindow() override;
    // A timed parameter change at its sample offset: the host parameter of
    // that id takes the value (unknown ids are ignored).
    void onParamEvent(const CAudioTimedEvent& event) override;

    // ---- Buses and speaker arrangements ----
    // The host's speaker names of the input and sidechain arrangements
    // become the instance's channel labels (under the instance mutex),
    // followed by a forced routing update.
    void applySpeakerArrangements(SpeakerArrangement input, SpeakerArrangement sidechain);

    // ---- Processing helpers (audio thread) ----
    // Thins each queue of the host's input changes to kMaxPointsPerQueue
    // points and queues them as timed events (offsets clamped to a block of
    // numSamples, non-finite values dropped, never beyond the reserve). A
    // point whose value is the one in force (the parameter's, or the last
    // point queued for it) is dropped: it would cut the block for nothing.
    // Out of line: its point loop keeps its values in registers.
    [[gnu::noinline]] void queueParamChanges(Steinberg::Vst::IParameterChanges* changes, int32 numSamples);
    // The value in force for one parameter while its points are queued.
    struct CValueInForce {
        bool known = false;
        double value = 0.0;
        // True when value is in force already; otherwise value becomes the
        // one in force.
        bool holds(double point) {
            if (known && point == value) return true;
            known = true;
            value = point;
            return false;
        }
    };
    // The parameter's value before the block's points (unknown while events
    // of earlier calls are queued or waiting).
    CValueInForce valueInForce(int32 id, int32 queued) const;
    // Stores the block's channel counts and sample formats in the instance
    // core; a change of the channel configuration sets channelLayoutChanged.
    // Returns the block's form, blockForm() of what it stored.
    CBlockForm publishBusLayout(Steinberg::Vst::ProcessData& data);
    // Whether the block reads the main input in place: planar 32-bit samples
    // with the noise floor, into the input link's blocks.
    bool mainInputInPlace(bool is64) const { return !is64 && useDenormNoise && inputLink && blockPool; }
    // Keeps only the last queued event of each parameter (a host call that
    // ran no block), so that the queue never outgrows its reserve.
    void collapseQueuedEvents();
    // Reserves the event queue for a full block of every exported parameter
    // (main thread, before processing starts).
    void reserveEventQueue();
    // Reads the negotiated channel counts of the buses (main thread, while
    // the host does not process).
    void captureNegotiatedChannels();
    // A latency change of the graph: marked in the instance core and handed
    // to the latency reporter for the host's main thread.
    void onLatencyChanged() override;
    // Main-thread work that the audio thread requested: a forced routing
    // update after a channel layout change, the deferred parameter
    // notifications that its writes left behind, and the latency report.
    // Run by the latency reporter's check and by the main-thread calls here.
    void runMainThreadWork();
    // Attaches the run-loop driver to the IRunLoop that the initialize
    // context offers, else the one of the factory's host context, else to
    // none, and starts the latency check on the driven loop.
    void attachHostLoop(Steinberg::FUnknown* context);
    // Every host call through the controller interface: without a host run
    // loop, the main thread's due work runs from here.
    void onControllerCall() override;
    // The parameter collector's pending deferred notifications, delivered
    // on this (the main) thread.
    void deliverDeferredNotifications();
    // A host resize that another thread asked for, on the main thread.
    void runPendingHostResize();

    // ---- Editor views ----
    // Every view of this instance registers itself while it lives.
    void addEditor(CAudioWrapperVST3Editor* editor);
    void removeEditor(CAudioWrapperVST3Editor* editor);
    int editorCount() const { return mEditors.count(); }
    // True while a view handles its host's onSize.
    bool isHandlingHostSize() const;

    // ---- Accessors ----
    bool isInitialised() const { return mInitialised; }
    CAudioWrapperVST3ProgramParameter* getProgramParameter() const { return mProgramParameter; }
    // The host parameter of an exported parameter's id, or null.
    CAudioWrapperVST3Parameter* findExtParameter(ParamID id) const;
    CAudioWrapperVST3LatencyReporter& getLatencyReporter() { return mLatencyReporter; }
    CHostRunLoopDriver& getLoopDriver() { return mLoopDriver; }

protected:
    // Buses "Audio In", "Audio Out", optional "Sidechain", "MIDI In".
    void declareBuses();
    // One host parameter per exported parameter, then the program parameter.
    void declareParameters();
    // findExtParameter's answer from the container itself.
    CAudioWrapperVST3Parameter* lookUpExtParameter(ParamID id) const;
    // onParamEvent's write of a value that takesValue passed, and its path
    // for an id outside the table (found through the container).
    [[gnu::noinline]] void writeParamEvent(CAudioWrapperVST3Parameter* parameter, Steinberg::Vst::ParamValue value,
                                           const CAudioTimedEvent& event);
    [[gnu::noinline]] void applyOtherParamEvent(const CAudioTimedEvent& event);

    // Takes the registry's program names as the ones the host knows: true
    // when any differs from those taken before.
    bool takeProgramNames();
    // Whether any registry program name differs from those the host knows.
    bool programNamesDiffer();

    // ---- Fields ----
    int32 mProgramListId = 0;                                 // 999 once initialised
    CAudioWrapperVST3ProgramParameter* mProgramParameter = nullptr;  // owned by the container
    // The program names the host was given (when the program parameter was
    // declared, or told of since); read and written under the registry's
    // notifier and in initialize.
    CStringArray mHostProgramNames;
    // The registry's count of whole presets loaded that the host was told.
    std::uint32_t mProgramLoadsTold = 0;
    // Whether the host was sent edits of values since it last selected the
    // program (or was told of one): such a host marks the program modified.
    std::atomic<bool> mHostValuesEdited{false};
    // True while setState loads a state: updateHostParam then sends every
    // value, also one that the host parameter holds already.
    std::atomic<bool> mLoadingState{false};
    // The container's exported parameters by host index (its first entries),
    // taken when they are declared and dropped whenever the container is
    // emptied, so that host automation finds one without the container's
    // checks.
    CArray<CAudioWrapperVST3Parameter*> mExtByHostIndex;
    bool mInitialised = false;
    Steinberg::Vst::UnitInfo mUnitInfo;
    Steinberg::Vst::UnitID mSelectedUnit = 0;
    // Pumps the main thread's run loop from the host's loop (the editor
    // moves it to its frame's loop while open).
    CHostRunLoopDriver mLoopDriver;
    // Carries latency changes of the audio thread to the host's main thread.
    CAudioWrapperVST3LatencyReporter mLatencyReporter{this};
    // The editor views that exist (not counted: each leaves in its
    // destructor), and a host resize left for the main thread.
    CArray<CAudioWrapperVST3Editor*> mEditors;
    std::atomic<bool> mHostResizePending{false};
    // Channels of the negotiated main input, sidechain and main output
    // buses, at most kMaxChannels; process never reads or writes more host
    // channels than these.
    std::atomic<int32> mNegotiatedInputs{2};
    std::atomic<int32> mNegotiatedSidechain{0};
    std::atomic<int32> mNegotiatedOutputs{2};
    // The host's bus shape of the last block that publishBusLayout stored
    // in full, when it had no sidechain bus, and the form it derived: a
    // block of the same shape and negotiated counts finds the counts, flags
    // and output settings as it would store them, and takes the form as it
    // is (what it depends on besides the shape is read again). Cleared
    // where the counts change otherwise (setupProcessing, setProcessing).
    struct CBusShape {
        int32 sampleSize = -1;
        int32 mainChannels = 0;
        int32 outChannels = 0;
        int32 negotiatedInputs = 0;
        int32 negotiatedOutputs = 0;
    };
    CBusShape mBusShape;
    CBlockForm mBusShapeForm;
    bool mBusShapeValid = false;
    // Keeps the host's process call apart from setupProcessing and
    // setProcessing, which stop, reconfigure and restart what the block
    // runs. process holds it for the whole call and only ever tries it: a
    // block that finds it taken (a host that switches processing on another
    // thread meanwhile) outputs silence and touches nothing else. The two
    // calls take it around their changes, waiting for a running block to end.
    CAudioSpinLock mBlockLock;

    // The system id of the thread that ran the last block (0: none since
    // processing or the instance was switched off).
    std::atomic<std::int32_t> mProcessThread{0};
    // The system id of the thread that ran the latest block, kept when
    // processing is switched off (0: no block ever ran).
    std::atomic<std::int32_t> mBlockThread{0};

    // The host's last release: the instance goes and the module hears of it,
    // unless the process is ending while another thread may still run its
    // blocks (a host that let go of it without stopping its audio thread):
    // then the instance, and the module with it, stays for the system.
    void lastReleased() override;

private:
    // Links of the process-wide list of existing instances.
    CAudioWrapperVST3* mPrevLive = nullptr;
    CAudioWrapperVST3* mNextLive = nullptr;
};
