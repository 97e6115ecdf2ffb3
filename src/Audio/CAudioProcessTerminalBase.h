#pragma once

#include <cstdint>

#include "Audio/CAudioModule.h"
#include "Audio/CAudioProcessBase.h"
#include "Core/CArray.h"

class CAudioParamStorage;

// A leaf process that does its signal processing through audio modules: one
// module per channel of its first input port (or one module for all channels
// in whole mode). It owns the parameters its modules read, tells the affected
// modules which changed and lets them recompute. A change of a parameter with
// smooth update does not touch the running module: a fresh module is made
// with the new values and the slot crossfades from the old one to it on a
// raised cosine over the crossfade length, so coefficient or delay changes
// never click.
//
// Modules taken out of service are never freed while the process lives; they
// wait in the retired list and are handed out again first, so steady
// operation with parameter automation allocates nothing but pool blocks.
class CAudioProcessTerminalBase : public CAudioProcessBase {
public:
    static constexpr std::int32_t kMaxOutputRefs = 32;
    static constexpr double kMinCrossfadeSeconds = 0.0001;
    // init makes room for the gain terms of a whole crossfade at sample rates
    // up to this one (at most kMaxFadeTable terms); a longer crossfade runs
    // the recursion in each fade instead.
    static constexpr double kFadeTableRate = 192000.0;
    static constexpr std::int32_t kMaxFadeTable = 16384;

    // One parameter of the process, named by its index.
    struct ParamEntry {
        std::int32_t index;
        std::uint32_t changeMask;  // one bit per changed group since the last reconfiguration
        std::uint8_t smoothUpdate;
        std::uint8_t useAllGroups;
        const CAudioParamStorage* storage;
    };

    // Raised-cosine crossfade state of one output: the gain term c runs as
    // 0.5 cos(pi m / n) by the recursion c' = coef c - prevC.
    struct FadeState {
        double c;
        double prevC;
        double coef;
    };

    // One module position.
    struct Slot {
        static void* operator new(std::size_t size) { return memAlloc(size); }
        static void operator delete(void* block) noexcept { memFree(block); }
        Slot();
        ~Slot();

        CAudioModule* module = nullptr;    // owned
        CAudioModule* previous = nullptr;  // owned; the module being faded out
        std::uint8_t fading = 0;
        std::uint8_t fadeFinished = 0;     // set by the crossfade timer
        std::uint8_t recreatePending = 0;  // parameters changed again during the fade
        std::int32_t holdSamples = 0;      // old output used unchanged
        std::int32_t fadeSamples = 0;      // left in the crossfade proper
        CArray<FadeState> fadeStates;      // one per module output
        // The crossfade timer: armed while the fade runs, remaining in
        // seconds of audio. It lives in the slot, so that a layout change or
        // a reset, which end every fade at once, drop it with the fade.
        std::uint8_t timerArmed = 0;
        double timerRemaining = 0.0;
    };

    CAudioProcessTerminalBase();
    // Deletes the parameter table, the fading list, the retired modules (last
    // first), the run list and the slots (last first).
    ~CAudioProcessTerminalBase() override;

    // ---- Virtual operations ----
    // With a definition: takes its "is-smooth-update", "is-terminal-whole"
    // and "xfade-length", and makes one parameter entry per allocation
    // (ascending index), bound through bindParam. Then the highest index and
    // the crossfade length (at least kMinCrossfadeSeconds) are set.
    CError* init() override;
    void reset() override;
    void reconfigure() override;
    void process() override;
    // A new, unattached module of the process's module class.
    virtual CAudioModule* createModule() = 0;
    // Makes the modules of that many channels (one for a whole process) and
    // keeps them as retired ones, which the first layout takes.
    void prepareAhead(std::int32_t channels) override;
    // The output link the modules may write to may have gone or have company:
    // the block paths are made again.
    void outputLinksChanged() override;
    // Whether the modules are of a class that puts output 0's block only
    // through output0 (CAudioModule::kOutput0Through). None here.
    virtual bool writesOutput0Through() const { return false; }
    // Whether the usual block only hands the inputs on to the one output
    // link (every module passes its input as its only reader, nothing
    // fades): a parent may then merge the block into its own.
    bool passesOnly() const { return mPassOnly != 0; }

    // ---- Settings (read from the definition by init; set directly for a
    // process built without one) ----
    void setSmoothUpdate(bool smooth) { mSmoothUpdate = smooth ? 1 : 0; }
    void setTerminalWhole(bool whole) { mWhole = whole ? 1 : 0; }
    // Stored as given; init raises it to kMinCrossfadeSeconds.
    void setCrossfadeSeconds(double seconds) { mCrossfadeSeconds = seconds; }
    // Adds a parameter entry (kept in ascending index order; a second entry
    // of one index replaces the first) with no storage. For a process
    // without a definition, whose caller then gives each entry its storage
    // and reports changes through its mask and the parameter-changed flag;
    // entries are complete before init (watches keep the masks' addresses).
    ParamEntry* addParam(std::int32_t index, bool smoothUpdate, bool useAllGroups);

    // ---- For modules ----
    // Stores the storage of the entry with that index into *storage; an index
    // without an entry is logged and leaves *storage unchanged.
    void regModuleParam(std::int32_t index, const CAudioParamStorage** storage);
    // For count input references of a module, the matching channel slots of
    // input port portId (null where none matches).
    void findInputChannels(CAudioChannelDesc*** results, CAudioChannelDesc** const* inputs, std::int32_t count,
                           std::uint32_t portId);

    // ---- State ----
    bool isSmoothUpdate() const { return mSmoothUpdate != 0; }
    bool isTerminalWhole() const { return mWhole != 0; }
    double crossfadeSeconds() const { return mCrossfadeSeconds; }
    std::int32_t crossfadeSamples() const { return mCrossfadeSamples; }
    std::int32_t highestParamIndex() const { return mHighestParamIndex; }
    std::int32_t paramCount() const { return mParams.count(); }
    ParamEntry* paramEntry(std::int32_t i) { return mParams.at(i); }
    ParamEntry* findParam(std::int32_t index);
    std::int32_t slotCount() const { return mSlots.count(); }
    Slot* slot(std::int32_t i) const { return mSlots[i]; }
    std::int32_t fadingCount() const { return mFading.count(); }
    Slot* fadingSlot(std::int32_t i) const { return mFading[i]; }
    std::int32_t retiredCount() const { return mRetired.count(); }
    CAudioModule* retiredModule(std::int32_t i) const { return mRetired[i]; }
    // Null-terminated when the count is at least 1.
    CAudioModule* const* runList() const { return mRunList.data(); }
    std::int32_t runListCount() const { return mRunListCount; }
    std::int32_t outputRefCount() const { return mOutputRefCount; }
    CAudioChannelDesc* outputRef(std::int32_t i) const { return mOutputRefs[i]; }
    // The latency of the process: its greatest input latency.
    std::uint32_t processLatency() const { return inputLatency(); }
    // Crossfade timers still running (while any runs, every block starts
    // with the update step).
    std::int32_t fadeTimerCount() const { return mPendingTimers; }
    // The fades read their gain terms from the table (the current crossfade
    // fits it; filled by the first fade at that length).
    bool fadesFromTable() const { return mFadeTable != 0; }

protected:
    // While the block only hands the inputs on (passesOnly, one output
    // link): hops from the inputs' descriptors to the link's, each taking
    // the input's reference over. The lists change (touchBlockLists) with
    // every turn into or out of that state and every new set of paths in it.
    bool steadyHandOns(SteadyHandOns* out) override;
    // Gives the process an empty run list, which a merging parent looks for:
    // for a process whose modules may only pass (a parent of one that never
    // does would look at it every block for nothing).
    void offerPassHandOns();

    // The block: the modules of the run list run through runModule, a
    // callable taking the module (a derived class that knows the modules'
    // class calls their process directly).
    template <class RunModule>
    void runBlock(RunModule runModule) {
        runBlockWith([this, runModule](std::uint32_t length) { runEach(runModule, length); });
    }
    // The modules of the run list, each through runModule.
    template <class RunModule>
    [[gnu::always_inline]] void runEach(RunModule runModule, std::uint32_t length) {
        // The run list always ends with a null entry.
        for (CAudioModule* const* module = mRunList.data(); *module; ++module) {
            (*module)->blockLength = length;
            runModule(*module);
        }
    }
    // The block with the modules' work done by runModules, a callable taking
    // the block length (after the update step; not called when every module
    // only passes its input on).
    template <class RunModules>
    [[gnu::always_inline]] void runBlockWith(RunModules runModules) {
        // A running crossfade timer keeps the update step due every block.
        if (mFadeWork && mPendingTimers > 0) *paramChangedFlag() = 1;
        beginBlock();
        // Modules that would only pass their inputs on are not run: the
        // inputs go straight to the output link (read after beginBlock, whose
        // update step sets it).
        if (mPassOnly && handOnHeldHere(mPassHolders, mPassCount)) {
            endBlockHere();
            return;
        }
        const std::uint32_t length = blockLength();
        runModules(length);
        // Read after beginBlock: its update step may start or end fades
        // (the modules write to the output link only when none runs).
        if (mDirectOut) {
            setSoleOutputLengthHere();
        } else {
            if (mFadeWork) crossfadeSlots(length);
            handOutTakenHere(mOutputRefs, mOutputRefCount);
        }
        endBlockHere();
    }

private:
    void bindDefinition();
    void acquireModule(Slot* slot);
    // A new module attached to this process.
    CAudioModule* makeModule();
    void retire(CAudioModule* module);
    void rebuildModules();
    void wireOutputs(CAudioModule* module);
    bool recreateModule(Slot* slot);
    // recreateModule, with the new module in force at once when settle is
    // set; whether a crossfade runs.
    bool recreateSettling(Slot* slot, bool settle);
    void stopFade(Slot* slot);
    void rebuildOutputs();
    void collectOutputRefs();
    void rebuildRunList();
    // Inline in crossfadeSlots, which process() calls out of line.
    [[gnu::always_inline]] inline void crossfadeSlot(Slot* slot, std::uint32_t length);
    // The crossfade of one output that crossfadeSlot does not mix in place
    // itself (a shared new block, or no gain table): the output's block.
    [[gnu::noinline]] double* mixOutput(FadeState& state, double* oldBlock, double* newBlock, std::int32_t n,
                                        std::int32_t hold, std::int32_t fade, const double* gains);
    // Runs the crossfade of every fading slot (out of line: the usual block
    // has none, and its walk would cost the block's own path a register).
    [[gnu::noinline]] void crossfadeSlots(std::uint32_t length);
    void startTimer(Slot* slot, double seconds);
    void runTimers();
    void clearTimers();
    std::int32_t roundedCrossfadeSamples() const;
    // The gain state at the first sample of every crossfade of the current
    // length.
    FadeState fadeStart() const;
    // Fills the gain table for the current crossfade length when it fits
    // (at the first fade after a layout change).
    void fillFadeTable();

    // Input 0 of a module without a channel (whole mode): a holder of an
    // empty descriptor, which only this process's block touches.
    CAudioChannelDesc mNoInput{};
    CAudioChannelDesc* mNoInputHolder = &mNoInput;
    // The inputs last given to setTakenInputs.
    static constexpr std::int32_t kMaxTakenInputs = 2 * CAudioProcessPort::kMaxChannels;
    CAudioChannelDesc* const* mTaken[kMaxTakenInputs];
    std::int32_t mTakenCount = 0;
    CAudioChannelDesc* mOutputRefs[kMaxOutputRefs];
    std::int32_t mOutputRefCount = 0;
    std::uint8_t mOutputsDirty = 0;
    std::uint8_t mOutputRefsDirty = 0;
    std::uint8_t mRunListDirty = 0;
    // Set while a crossfade timer is pending or a slot fades (the block then
    // keeps the update step due and crossfades); fades start and end only in
    // the update step and at a reset, which set it (noteFadeWork).
    std::uint8_t mFadeWork = 0;
    void noteFadeWork() { mFadeWork = mPendingTimers > 0 || !mFading.isEmpty() ? 1 : 0; }
    // The block's paths, made again at the end of every update step and
    // reset (after noteFadeWork) and when the output links change. Without a
    // fade, with module i giving output i (one output each):
    // - mPassOnly: every module only passes input 0 on, as its only reader;
    //   the block then hands the input holders in mPassHolders on itself;
    // - mDirectOut: otherwise, with modules writing through output0 and one
    //   output link, each module's output0 points at the link's descriptor
    //   of its output (elsewhere every module of the run list writes its own
    //   output record).
    std::uint8_t mPassOnly = 0;
    std::uint8_t mDirectOut = 0;
    std::int32_t mPassCount = 0;
    CAudioChannelDesc* const* mPassHolders[kMaxOutputRefs];
    // Storage of steadyHandOns: the (empty) sharing hops, the taking hops,
    // each null-terminated, and the output link.
    HandOn mSteadyHops[kMaxOutputRefs + 2];
    CAudioProcessLink* mSteadyLinks[2] = {};
    void noteBlockPaths();
    void notePaths();
    // The update step's form of noteBlockPaths: when neither the modules,
    // their outputs and run list (mPathSerial counts their rebuilds) nor the
    // fade work changed since the last one, only whether every module
    // passes is asked again, and the paths are made again when that turns.
    void refreshBlockPaths();
    std::uint32_t mPathSerial = 0;
    std::uint32_t mPathSerialSeen = ~0u;
    std::uint8_t mPathFadeWork = 0;
    std::uint8_t mPathEligible = 0;  // the last noteBlockPaths found no fade and one output per module
    CArray<Slot*> mSlots;
    CArray<CAudioModule*> mRunList;
    std::int32_t mRunListCount = 0;
    CArray<CAudioModule*> mRetired;
    CArray<Slot*> mFading;
    std::int32_t mCrossfadeSamples = 0;
    double mCrossfadeSeconds = 0.0;
    // The gain term c of each sample of a crossfade, which every fade runs
    // through from the same start: one recursion for all slots and outputs.
    double* mFadeGains = nullptr;
    std::int32_t mFadeGainCapacity = 0;
    std::uint8_t mFadeTable = 0;  // mFadeGains holds the current length's terms
    std::int32_t mHighestParamIndex = -1;
    CArray<ParamEntry> mParams;

    std::uint8_t mSmoothUpdate = 0;
    std::uint8_t mWhole = 0;
    std::int32_t mPendingTimers = 0;
};

// The terminal process of module class T: createModule makes a T in
// zero-filled pool memory, and the block runs the modules as Ts.
template <class T>
class CAudioProcessTerminal : public CAudioProcessTerminalBase {
public:
    CAudioProcessTerminal() {
        if constexpr (T::kMayPassInput0) offerPassHandOns();
    }
    CAudioModule* createModule() final { return new T(); }
    bool writesOutput0Through() const final { return T::kOutput0Through; }
    // Every module of the run list comes from createModule (final: no
    // derived terminal makes other modules), so its process is called
    // directly, not through the module's table.
    void process() override {
        runBlock([](CAudioModule* module) { static_cast<T*>(module)->T::process(); });
    }
};
