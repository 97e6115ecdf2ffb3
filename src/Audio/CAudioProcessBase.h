#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioChannelDesc.h"
#include "Audio/CAudioProcessLink.h"
#include "Audio/CAudioProcessPort.h"
#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

class CAudioBlockPool;
class CAudioBlockPoolSet;
class CAudioLinkComp;
class CAudioParamAllocDef;
class CAudioParamFilter;
class CAudioParamFilterDef;
class CAudioParamStorage;
class CAudioProcessDefBase;
class CError;
struct CAudioParamWatch;
struct CAudioProcessContext;

// Node of the audio process graph. It owns the wiring (input ports that
// receive links, output connections whose links it creates in the readers,
// pass-through routes for processes that delegate their output to children)
// and the block cycle:
//   beginBlock: block length from the first input link; input maps rebuilt
//     when a link changed; the update step; early channels delayed so that
//     every input lines up with the greatest input latency; channels that
//     several links deliver combined; input blocks handed on by reference
//     through the routes (a delegating process reads nothing itself, so the
//     last route of each channel takes its input reference over instead of
//     adding one);
//   endBlock: every input block still held released.
// Blocks travel by pointer with reference counts and are never copied to be
// passed on. The per-block work walks flat null-terminated lists that are
// rebuilt only when a change counter says so. Runs on one thread at a time
// (the audio thread once processing); no locks.
class CAudioProcessBase : public CCheckedObject {
public:
    static constexpr std::uint32_t kMaxOutputLinks = 16;
    static constexpr std::uint32_t kMaxLayoutChannels = 32;

    // How channels delivered by several links are combined.
    enum ComboMode : std::uint8_t { kComboSum = 0, kComboAverage = 1, kComboMaximum = 2 };

    struct OutputConnection {
        CAudioProcessBase* dest;
        std::uint32_t destPort;
        std::uint32_t sourcePort;
    };
    // One entry of the route table: the route's link and the channels of the
    // port it passes on.
    struct RouteEntry {
        CAudioProcessLink* link;
        CAudioChannelDesc** channels;
        std::uint32_t count;
    };
    // One channel of the route table, flattened: the port's holder of the
    // channel, the route link's descriptor that receives it, and whether the
    // hand-on takes the holder's reference over (its last reader).
    struct RouteHop {
        CAudioChannelDesc* const* source;
        CAudioChannelDesc* target;
        std::uint32_t take;
    };
    // One hop of the block cycle's hand-on: the descriptor a port's holder
    // points to (read when the lists are rebuilt, which every change of the
    // holders is followed by) and the descriptor that receives its block.
    struct HandOn {
        CAudioChannelDesc* from;
        CAudioChannelDesc* to;
    };
    // What every output link of a leaf carries; derived classes fill it.
    struct OutputLayout {
        double sampleRate;
        CAudioChannelDesc chanDescs[kMaxLayoutChannels];  // ids are packed channel ids
        std::uint32_t count;
    };

    // Processes live in zero-filled pool memory.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept { memFree(block); }
    static void operator delete(void*, void*) noexcept {}

    CAudioProcessBase();
    // Removes the watches, gives back the remapping registrations, deletes
    // the filters (last first) and frees the timers, then the ports with
    // their input links and compensation entries. Does not disconnect the
    // process from others: unlink first where connections remain.
    ~CAudioProcessBase() override;
    CAudioProcessBase(const CAudioProcessBase&) = delete;
    CAudioProcessBase& operator=(const CAudioProcessBase&) = delete;

    // ---- Virtual operations, in slot order ----
    // Called once after the parameters are attached; null = success.
    virtual CError* init();
    // Resets every latency-compensation delay line.
    virtual void reset();
    // Called by the update step; reads the change masks and inputsChanged().
    virtual void reconfigure();
    // One block: beginBlock, the process's own work, endBlock.
    virtual void process();
    // Removes every output connection and route (the step before the
    // process is destroyed).
    virtual void unlink();
    // Called once after the parameter filters are added.
    virtual void attachParams();
    // Called, off the audio thread, on a process built ahead of the block
    // that connects it (CAudioProcessPreparer), with the channel count it
    // is expected to get: makes what the audio thread would otherwise
    // allocate at the connection. Nothing here.
    virtual void prepareAhead(std::int32_t channels);
    // Called on a leaf when an output link was added or removed. Nothing here.
    virtual void outputLinksChanged();

    // ---- Set-up by the builder ----
    void setContext(CAudioProcessContext* context) { mContext = context; }
    void setPools(CAudioBlockPoolSet* poolSet, CAudioBlockPool* pool) {
        mPoolSet = poolSet;
        mPool = pool;
    }
    void setPath(const CString& path) { mPath = path; }
    void setDefinition(CAudioProcessDefBase* definition) { mDefinition = definition; }
    void setGroup(std::uint32_t group) { mGroup = group; }
    void setElement(std::uint32_t element) { mElement = element; }
    void setInStack(bool inStack) { mInStack = inStack; }
    // The definition's "input-combo-mode": "avg" averages, "max" takes the
    // maximum, any other text sums.
    void setInputComboMode(const CString& mode);
    void setInputComboMode(ComboMode mode) { mComboMode = mode; }
    // The definition's "is-comp-input": compensation delay lines start
    // filled with their first input sample instead of 0.0.
    void setCompInput(bool compInput) { mCompInput = compInput; }

    // ---- Wiring ----
    // The port with that id; a missing one is made (no channels) and appended.
    CAudioProcessPort* getPort(std::uint32_t id);
    // The port with that id, or null.
    CAudioProcessPort* findPort(std::uint32_t id) const;
    // A new link into port `port` taking the producer's sub-port sourcePort;
    // its channels appear when the producer assigns a layout.
    CAudioProcessLink* createInputLink(std::uint32_t port, std::uint32_t sourcePort);
    // Takes link out of port `port`: its compensation entries are destroyed,
    // the link is freed, the input change counter bumped and the input link
    // list rebuilt. A link not on that port is left alone.
    void removeInputLink(std::uint32_t port, CAudioProcessLink* link);
    // Connects output sub-port sourcePort to input port destPort of dest.
    void addOutputLink(CAudioProcessBase* dest, std::uint32_t destPort, std::uint32_t sourcePort);
    // Removes the first connection equal in all three; none: nothing happens.
    void removeOutputLink(CAudioProcessBase* dest, std::uint32_t destPort, std::uint32_t sourcePort);
    // Passes input port portId straight on to port destPort of dest.
    void routePort(std::uint32_t portId, CAudioProcessBase* dest, std::uint32_t destPort);
    // Removes the first such route; none: nothing happens.
    void unroutePort(std::uint32_t portId, CAudioProcessBase* dest, std::uint32_t destPort);
    // For delegating processes: the children that produce the output. The
    // first child takes over the connections routed from port 0; removing
    // the last routes them back.
    void addOutputChild(CAudioProcessBase* child);
    void removeOutputChild(CAudioProcessBase* child);
    // The channel pointer slot of the first record of port portId with that
    // channel and group, also written to *out; null in both when the port or
    // the record does not exist.
    CAudioChannelDesc** findInputChannel(CAudioChannelDesc*** out, std::uint32_t portId, std::int32_t channel,
                                         std::uint32_t group);

    // ---- Block cycle ----
    // Inline: the usual block (nothing to rebuild, update, compensate or
    // combine) is a few loads and tests in the caller.
    void beginBlock() {
        if (CAudioProcessLink* first = mFirstInputLink) mBlockLength = first->blockLength;
        // Input rebuilds, the update step, latency compensation and
        // combining are rare: out of line, so that the usual block saves no
        // registers.
        if (rareBlockDue()) {
            beginBlockRare();
            return;
        }
        if (mHandOnRoutes) handOnRoutes();
    }
    // Out of line for the callers outside the block cycle; the processes'
    // own blocks end with endBlockHere.
    [[gnu::noinline]] void endBlock();
    [[gnu::always_inline]] void endBlockHere() {
        // Released blocks are cleared, so that a descriptor that no producer
        // fills in a later block is never released twice.
        if (mFlags.inputChangeCounter > 0) {
            releaseAllInputs();
            return;
        }
        releaseListed();
    }

    // One block of a delegating process: beginBlock and endBlock, then the
    // children in order. The end of block comes before the children run:
    // the hand-on runs here rather than in a call, and without the rare work
    // no link changes between the two, so the release list is walked without
    // testing the input change counter. When the first child's block is
    // merged into this one (see setRunList), the merged run list runs, in
    // which a later child whose usual block only hands its inputs on to its
    // own children is run in place: while it has no rare work due and its
    // lists are those the merge was built for, its hand-ons (with those of
    // its first children merged into them) run here and its children follow
    // in the list; otherwise it runs its own block (and the merge is rebuilt
    // at the next block when lists changed).
    [[gnu::always_inline]] void runDelegatingBlock() {
        const RunPlan plan = beginEndDelegatingBlock();
        CAudioProcessBase* const* p = plan.run;
        for (const RunStep* step = plan.steps;; ++step) {
            for (CAudioProcessBase* const* const at = step->at; p != at; ++p) (*p)->process();
            CAudioProcessBase* const child = step->child;
            if (!child) return;
            if (!child->rareBlockDue() && child->mListVersion == step->version) {
                const std::uint32_t length = child->mFirstInputLink->blockLength;
                child->mBlockLength = length;
                // The processes merged into the step keep the length their
                // own blocks would have taken.
                const MergedStep* m = step->merged;
                for (; CAudioProcessBase* const c = m->child; ++m) {
                    if (c->rareBlockDue() || c->mListVersion != m->version) break;
                    c->mBlockLength = length;
                }
                if (!m->child) {
                    if (CAudioProcessBase* const probe = step->probe)
                        if (!probe->rareBlockDue() && probe->mListVersion != step->probeVersion) mMergeStale = 1;
                    handOnHere(step->share, step->take, step->links, length);
                    ++p;
                    continue;
                }
            }
            runStepItself(step);
            p = step->resume;
        }
    }

    // ---- Parameters ----
    // Watches the collector's parameter of fullName (after its remapping
    // chain) for every group (useAllGroups) or the process's group, every
    // element (useAllElements) or the process's element: a change sets the
    // parameter-changed flag and writes *maskOut. *valueOut receives the
    // parameter's audio-side values, *maskOut the bits of the groups the
    // watch covers (so the first update sees a change). Without a collector
    // *valueOut is the empty storage and *maskOut 0.
    void watchParam(const CString& fullName, const CAudioParamStorage** valueOut, std::uint32_t* maskOut,
                    bool useAllGroups, bool useAllElements);
    // Binds a parameter allocation of the definition: a remapped name or a
    // live parameter (persistent, storable or global definition) is
    // watched; anything else is a fixed binding to the definition's default
    // values (or the empty storage), whose mask a forced update sets.
    void bindParam(const CAudioParamAllocDef& allocDef, const CAudioParamStorage** valueOut, std::uint32_t* maskOut);
    // bindParam of the definition's allocation with that index; none: both
    // outputs stay untouched.
    void bindParamByIndex(std::int32_t index, const CAudioParamStorage** valueOut, std::uint32_t* maskOut);
    // Makes, initialises and attaches the parameter filter of filterDef,
    // its names resolved against the process path followed by groupPath;
    // the process keeps it.
    CError* addParamFilter(CAudioParamFilterDef* filterDef, const CString& groupPath,
                           const CAudioProcessDefBase& processDef);
    // Records a remapping that the builder entered for this process; the
    // destructor gives the registration back.
    void addRemapName(const CString& oldName);
    const CStringArray& remapNames() const { return mRemapNames; }
    // After seconds of audio time the update step sets *flag to 1.
    void addTimer(double seconds, std::uint8_t* flag);
    int pendingTimerCount() const;
    // Element `element` of group `group` of a storage: group 0 for a
    // single-group and element 0 for a single-element storage; a missing
    // value reads the default of that element, else the first default;
    // fallback for a storage without numeric values (or null).
    static double readParamValue(const CAudioParamStorage* storage, std::uint32_t group, std::uint32_t element,
                                 double fallback);
    // A storage without values, for bindings to nothing.
    static const CAudioParamStorage& emptyValues();

    // ---- State ----
    bool isLeaf() const { return mLeaf != 0; }
    CAudioBlockPoolSet* poolSet() const { return mPoolSet; }
    CAudioBlockPool* pool() const { return mPool; }
    const CString& path() const { return mPath; }
    CAudioProcessDefBase* definition() const { return mDefinition; }
    CAudioProcessContext* context() const { return mContext; }
    std::uint32_t group() const { return mGroup; }
    std::uint32_t element() const { return mElement; }
    bool inStack() const { return mInStack != 0; }
    ComboMode inputComboMode() const { return mComboMode; }
    bool isCompInput() const { return mCompInput != 0; }
    const CArray<CAudioProcessPort*>& ports() const { return mPorts; }
    CAudioProcessPort* mainPort() const { return mMainPort; }
    double inputSampleRate() const { return mInputSampleRate; }
    std::uint32_t inputLatency() const { return mInputLatency; }
    bool inputsChanged() const { return mInputsChanged != 0; }
    std::uint32_t blockLength() const { return mBlockLength; }
    // Sets the block length of a process without input links (a source);
    // beginBlock otherwise takes it from the first input link.
    void setBlockLength(std::uint32_t length) { mBlockLength = length; }
    const CArray<CAudioProcessBase*>& outputChildren() const { return mOutputChildren; }
    const CArray<OutputConnection>& outputConnections() const { return mOutputConnections; }
    std::uint32_t outputLinkCount() const { return std::uint32_t(mOutputConnections.count()); }
    CAudioProcessLink* outputLink(std::uint32_t index) const { return mOutputLinks[index]; }
    const OutputLayout& outputLayout() const { return mOutputLayout; }
    std::uint32_t inputChangeCounter() const { return mFlags.inputChangeCounter; }
    // Null-terminated flat lists of the block cycle.
    CAudioProcessLink* const* inputLinkList() const { return mInputLinkList.data(); }
    const RouteEntry* routeTable() const { return mRouteTable.data(); }
    // Ended by an entry with a null source.
    const RouteHop* routeHops() const { return mRouteHops.data(); }
    CAudioLinkComp* const* compList() const { return mCompList.data(); }
    // Descriptors of the channels that several links deliver, and the chain
    // of those channels' records (most recently built first).
    const CArray<CAudioChannelDesc*>& multiLinkList() const { return mMultiLinks; }
    CAudioChannelDesc* multiLinkHead() const { return mMultiHead; }
    bool isForceUpdate() const { return mForceUpdate != 0; }
    bool isParamChanged() const { return mFlags.paramChanged != 0; }
    // The flag that parameter watches set.
    std::uint8_t* paramChangedFlag() { return &mFlags.paramChanged; }
    // The process's watches, most recent first (linked by ownerNext).
    CAudioParamWatch* watchList() const { return mWatches; }

protected:
    // Delegating processes (composite, multiband, stacked) clear it.
    void setLeaf(bool leaf) { mLeaf = leaf ? 1 : 0; }
    // Hand-ons of a delegating process beyond its routes (a stack's input
    // channels to its level-0 processes): hops from a port's channel holder
    // to a reader link's descriptor, and the links whose block length is
    // set. beginBlock runs them after the routes' own, and the last hand-on
    // of each channel, routes included, takes the input reference over.
    // Cleared, added to, then applied with commitHandOns.
    void clearHandOns();
    void addHandOn(CAudioChannelDesc* const* source, CAudioChannelDesc* target);
    void addHandOnLink(CAudioProcessLink* link);
    void commitHandOns() { rebuildRouteTable(); }
    // For a process whose block end runs outside the block cycle (the
    // instance's output process): whether the usual block applies (nothing
    // rare due, no routes to hand on), the release list that endBlock walks
    // then, and the count of changes of the block lists.
    bool usualBlockDue() const { return !rareBlockDue() && !mHandOnRoutes; }
    CAudioChannelDesc* const* releaseList() const { return mReleaseData; }
    std::uint32_t blockListVersion() const { return mListVersion; }
    CAudioProcessLink* firstInputLink() const { return mFirstInputLink; }
    // The children a delegating process runs after its block begin, in
    // order (null-terminated; null: the process does not use
    // runDelegatingBlock's run lists), and whether it has work of its
    // own after them. Set again after every change of the list or of that
    // work. A leaf whose usual block only hands its inputs on sets an empty
    // list (and gives its hand-ons with steadyHandOns).
    //
    // When the first child has a run list too, is fed only through this
    // process's hand-ons, has no work of its own after its children and
    // nothing to release, a block in which the child has no rare work due
    // hands the blocks straight on to the child's readers and runs the
    // child's children in its place: the child's block would only have
    // passed them on. The first of what then runs is looked at the same way,
    // up to kMaxMergeLevels deep. Every later entry of what then runs that
    // has a run list, no work of its own after it, a first input link and
    // steady hand-ons that leave nothing to release is run in place, its
    // own first children merged into it the same way (see
    // runDelegatingBlock).
    void setRunList(CAudioProcessBase* const* run, bool ownWorkAfter);
    // For a leaf whose usual block may only hand its inputs on (it gives
    // those hand-ons with steadyHandOns, and touches its block lists when
    // they change): an empty run list, without a delegating process's
    // merge storage.
    void setLeafRunList() {
        mRunData = kNoRun;
        mRunOwnWork = 0;
        mMergeWatch = nullptr;
        touchBlockLists();
    }
    // The hand-ons that make up the usual block of a process with a run
    // list (read when a parent merges it): hops null-terminated each, links
    // that take the block length null-terminated. False: the block cannot be
    // merged now. A delegating process gives its routes' hand-ons.
    struct SteadyHandOns {
        const HandOn* share;
        const HandOn* take;
        CAudioProcessLink* const* links;
    };
    virtual bool steadyHandOns(SteadyHandOns* out);
    // Marks the lists changed for a parent that merges this process.
    void touchBlockLists() {
        if (++mListVersion == 0) mListVersion = 1;
        mMergeStale = 1;
    }
    // Input holders that the process's own work empties at every block (it
    // hands their blocks on by taking the references over): endBlock leaves
    // them out. Replaces the earlier set; the holders are read again at
    // every rebuild of the block lists.
    void setTakenInputs(CAudioChannelDesc* const* const* holders, std::int32_t count);
    OutputLayout& editOutputLayout() { return mOutputLayout; }
    // Assigns the output layout to every output link (a reader's counter
    // moves only when its link's layout really changes).
    void assignOutputLayout();
    // Hands one reference to block to output channel index of every output
    // link and sets the links' block length; the caller's reference is taken
    // over (released when there is no output link).
    void handOutBlock(std::uint32_t index, double* block);
    // Takes the block of each of descs[0 .. count - 1] (the holder is left
    // empty; one without a block is skipped) and hands it on as
    // handOutBlock does, to the output channel of its index.
    void handOutTaken(CAudioChannelDesc* const* descs, std::int32_t count);
    [[gnu::always_inline]] void handOutTakenHere(CAudioChannelDesc* const* descs, std::int32_t count) {
        if (mOutputLinkCount != 1) {
            handOutTakenEach(descs, count);
            return;
        }
        // The usual leaf has one output link: no further references, and the
        // link and its descriptors are read once. The link takes the block
        // length whether or not a block went out.
        CAudioProcessLink* const link = mOutputLinks[0];
        CAudioChannelDesc* const out = link->layout.descs;
        link->blockLength = mBlockLength;
        for (std::int32_t i = 0; i < count; ++i) {
            CAudioChannelDesc* const desc = descs[i];
            double* const block = desc->block;
            if (!block) continue;
            desc->block = nullptr;
            out[i].block = block;
        }
    }

    // For a process whose own work would only pass its inputs on: the block
    // of each holder's descriptor (*holders[i]) goes to output channel i as
    // handOutTakenHere hands it, and the descriptor is left empty. With other
    // than one output link nothing is done and false is returned.
    [[gnu::always_inline]] bool handOnHeldHere(CAudioChannelDesc* const* const* holders, std::int32_t count) {
        if (mOutputLinkCount != 1) return false;
        CAudioProcessLink* const link = mOutputLinks[0];
        CAudioChannelDesc* const out = link->layout.descs;
        link->blockLength = mBlockLength;
        for (std::int32_t i = 0; i < count; ++i) {
            CAudioChannelDesc* const desc = *holders[i];
            double* const block = desc->block;
            if (!block) continue;
            desc->block = nullptr;
            out[i].block = block;
        }
        return true;
    }

    // Sets the block length of the only output link, for a process whose
    // blocks went into its descriptors without a hand-out.
    [[gnu::always_inline]] void setSoleOutputLengthHere() { mOutputLinks[0]->blockLength = mBlockLength; }

    // The update step: the process reacts to input and parameter changes.
    // A forced update sets every watched and static change mask; due timers
    // fire; reconfigure runs; then the masks are cleared, and the
    // parameter-changed flag stays set while timers are pending.
    [[gnu::noinline]] void updateState();

    // Rebuilds the input channel maps; true when channels, latency or rate
    // changed.
    [[gnu::noinline]] bool rebuildInputs();
    void rebuildInputLinkList();
    void rebuildRouteTable();
    // Rebuilds the latency-compensation entries; force makes every entry anew.
    void rebuildLinkComps(bool force);

private:
    // Kept out of line (also when the build optimises across units): the
    // block cycle's common path stays small without them.
    [[gnu::noinline]] void combine(CAudioChannelDesc* record, CAudioChannelDesc* const* last, std::uint32_t n);
    [[gnu::noinline]] void runComps();
    // beginBlock when something beyond the routes is due: the input rebuild
    // and update step, latency compensation, the combining of channels that
    // several links deliver; then the routes.
    [[gnu::noinline]] void beginBlockRare();
    // handOutTaken with other than one output link: each block goes through
    // handOutBlock.
    [[gnu::noinline]] void handOutTakenEach(CAudioChannelDesc* const* descs, std::int32_t count);
    // Hands the input blocks on through the routes.
    [[gnu::noinline]] void handOnRoutes();
    [[gnu::always_inline]] void handOnRoutesHere() {
        handOnHere(mShareHopData, mTakeHopData, mRouteLinkData, mBlockLength);
    }
    [[gnu::always_inline]] static void handOnHere(const HandOn* share, const HandOn* take,
                                                  CAudioProcessLink* const* links, std::uint32_t length) {
        for (const HandOn* hop = share; CAudioChannelDesc* const d = hop->from; ++hop) {
            double* const block = d->block;
            if (block) CAudioBlockPool::addRef(block);
            hop->to->block = block;
        }
        for (const HandOn* hop = take; CAudioChannelDesc* const d = hop->from; ++hop) {
            hop->to->block = d->block;
            d->block = nullptr;
        }
        for (CAudioProcessLink* const* link = links; *link; ++link) (*link)->blockLength = length;
    }
    // A process merged into a step, and the version of its lists then.
    struct MergedStep {
        CAudioProcessBase* child;
        std::uint32_t version;
    };
    // A child run in place in the run list that a block runs: the entry it
    // stands at, the version of its lists the step was built for, its usual
    // block's hand-ons and the entry after its own children, which follow it
    // in the list. The last step has no child; it stands at the run list's
    // end.
    struct RunStep {
        CAudioProcessBase* const* at;
        CAudioProcessBase* child;
        const HandOn* share;
        const HandOn* take;
        CAudioProcessLink* const* links;
        CAudioProcessBase* const* resume;
        // The child's first children merged into its hand-ons (null child
        // at the end), and the first one after them that has a run list but
        // could not be merged (a change of its lists rebuilds the plan).
        const MergedStep* merged;
        CAudioProcessBase* probe;
        std::uint32_t version;
        std::uint32_t probeVersion;
    };
    // What a block runs: the list (null-terminated) and its steps.
    struct RunPlan {
        CAudioProcessBase* const* run;
        const RunStep* steps;
    };
    // A run of merged first children: the child, the version of its lists
    // the level was built for, and the lists that hand on through it and
    // every level above (the hops as mHandOnHops; the links without those
    // of the merged children, whose blocks do not run) with what then runs,
    // as a plain list and as the plan that runs children in place.
    struct MergeLevel {
        CAudioProcessBase* child = nullptr;
        std::uint32_t version = 0;
        const HandOn* share = nullptr;
        const HandOn* take = nullptr;
        CAudioProcessLink* const* links = nullptr;
        CAudioProcessBase* const* run = nullptr;
        RunPlan plan{nullptr, nullptr};
        CArray<HandOn> hops;
        CArray<CAudioProcessLink*> linkList;
        CArray<CAudioProcessBase*> runList;
        CArray<CAudioProcessBase*> planRun;
        CArray<RunStep> planSteps;
        CArray<HandOn> stepHops;
        CArray<CAudioProcessLink*> stepLinks;
        CArray<MergedStep> stepMerged;
        // The steps while the plan is built, by offsets into the lists, and
        // the lists a step's merging goes through (kept with the level: the
        // audio thread rebuilds the plans).
        struct PendingStep {
            int at;
            int share;
            int take;
            int links;
            int resume;
            int merged;
            CAudioProcessBase* child;
            CAudioProcessBase* probe;
            std::uint32_t probeVersion;
        };
        CArray<PendingStep> pending;
        CArray<HandOn> scratchHops[2];
        CArray<CAudioProcessLink*> scratchLinks[2];
        CArray<CAudioProcessBase*> scratchRun[2];
    };
    static constexpr int kMaxMergeLevels = 4;
    // Made with the first run list (processes without one keep their size).
    struct MergeStore {
        static void* operator new(std::size_t size) { return memAlloc(size); }
        static void operator delete(void* block) noexcept { memFree(block); }
        MergeLevel levels[kMaxMergeLevels];
        // The only step of the unmerged run list.
        RunStep runEnd{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0};
    };
    // beginBlock and endBlock of a delegating process (see
    // runDelegatingBlock); returns what the block runs.
    [[gnu::always_inline]] RunPlan beginEndDelegatingBlock() {
        if (CAudioProcessLink* first = mFirstInputLink) mBlockLength = first->blockLength;
        if (rareBlockDue()) {
            beginBlockRare();
            endBlockHere();
            return RunPlan{mRunData, mRunEnd};
        }
        if (mMergeWatch) {
            if (const MergeLevel* level = steadyMergeLevel()) {
                const std::uint32_t length = mBlockLength;
                handOnHere(level->share, level->take, level->links, length);
                // The merged processes keep the length their own blocks
                // would have taken from their first input links.
                for (const MergeLevel* l = mMergeLevels; l <= level; ++l) l->child->mBlockLength = length;
                releaseListed();
                return level->plan;
            }
        }
        if (mHandOnRoutes) handOnRoutesHere();
        releaseListed();
        return RunPlan{mRunData, mRunEnd};
    }
    // Builds a level's plan from its run list.
    static void buildPlan(MergeLevel& level);
    // A step whose child (or a process merged into it) has rare work due or
    // changed lists: the child runs its own block.
    [[gnu::noinline]] void runStepItself(const RunStep* step);
    // Merges child into the hand-ons cur: false when the child's usual
    // block does more than pass on what arrives through them; else hops
    // receives the sharing hops, a null hop, the taking hops and a null hop,
    // and links the links that take the block length (null-terminated).
    static bool mergeHandOns(const SteadyHandOns& cur, CAudioProcessBase* child, CArray<HandOn>& hops,
                             CArray<CAudioProcessLink*>& links);
    // Every descriptor of the release list is the source of one of the
    // taking hops (the usual block leaves nothing to release).
    bool releasesOnlyTaken(const HandOn* take) const;
    static SteadyHandOns handOnsOf(const CArray<HandOn>& hops, const CArray<CAudioProcessLink*>& links);
    // The deepest merged level whose children (and those above) have no
    // rare work due, or null; the levels are rebuilt first when any lists
    // they were built from changed.
    [[gnu::always_inline]] const MergeLevel* steadyMergeLevel() {
        if (mMergeStale) return remerge();
        const MergeLevel* use = nullptr;
        const MergeLevel* const end = mMergeLevels + mMergeCount;
        for (const MergeLevel* l = mMergeLevels; l != end; ++l) {
            CAudioProcessBase* const c = l->child;
            if (c->rareBlockDue()) return use;
            if (c->mListVersion != l->version) return remerge();
            use = l;
        }
        if (CAudioProcessBase* const probe = mMergeProbe)
            if (!probe->rareBlockDue() && probe->mListVersion != mMergeProbeVersion) return remerge();
        return use;
    }
    [[gnu::noinline]] const MergeLevel* remerge();
    void mergeChain();
    // endBlock's walk of the release list, valid while the input change
    // counter is 0.
    [[gnu::always_inline]] void releaseListed() {
        // The descriptor is held in a local: the release writes pool memory,
        // which the compiler cannot tell apart from the list.
        for (CAudioChannelDesc* const* d = mReleaseData;; ++d) {
            CAudioChannelDesc* const desc = *d;
            if (!desc) break;
            if (double* block = desc->block) {
                CAudioBlockPool::release(block);
                desc->block = nullptr;
            }
        }
    }
    double* allocBlock();
    void assignRoute(const CAudioProcessPort* port, CAudioProcessLink* link) const;
    void dropComps(const CAudioProcessLink* link);
    // The parameter part of the destructor (CAudioProcessBaseParams.cpp).
    void releaseParams();

    // Rare work of beginBlock beyond the input rebuild and the update step.
    static constexpr std::uint8_t kWorkComps = 1;
    static constexpr std::uint8_t kWorkMulti = 2;
    // Brings the block cycle's pointers and work bits up to date with the
    // flat lists, and rebuilds the release list.
    void syncBlockLists();
    // endBlock while the input links may have changed since the lists were
    // built: walks every descriptor of every input link.
    [[gnu::noinline]] void releaseAllInputs();

    // Block cycle state, together at the front of the object so that a
    // block touches few of its cache lines.
    CAudioProcessLink* mFirstInputLink = nullptr;  // gives the block length
    std::uint32_t mBlockLength = 0;
    std::uint32_t mOutputLinkCount = 0;  // output links (a leaf's only)
    // Everything that sends beginBlock out of line, in one 8-byte word that
    // a single comparison with 0 tests: the input change counter (links
    // count their changes into it), the parameter-changed flag (watches set
    // it) and the rare work bits; the last two bytes stay 0.
    struct alignas(8) BlockFlags {
        std::uint32_t inputChangeCounter = 1;
        std::uint8_t paramChanged = 0;
        std::uint8_t rareWork = 0;  // kWorkComps | kWorkMulti
        std::uint8_t zero[2] = {0, 0};
    };
    static_assert(sizeof(BlockFlags) == 8, "the flags are tested as one word");
    BlockFlags mFlags;
    bool rareBlockDue() const {
        std::uint64_t word;
        std::memcpy(&word, &mFlags, sizeof word);
        return word != 0;
    }
    std::uint8_t mForceUpdate = 0;
    std::uint8_t mInputsChanged = 0;
    std::uint8_t mLeaf = 1;
    std::uint8_t mHandOnRoutes = 0;  // the route hops are not empty
    std::uint8_t mRunOwnWork = 0;    // work of its own after the run list
    // Data of the release list, the route hops and the route links.
    CAudioChannelDesc* const* mReleaseData = nullptr;
    CAudioChannelDesc* mMultiHead = nullptr;
    // The hops that add a reference, then those that take the holder's over
    // (each list null-terminated, both in mHandOnHops).
    const HandOn* mShareHopData = nullptr;
    const HandOn* mTakeHopData = nullptr;
    CAudioProcessLink* const* mRouteLinkData = nullptr;
    // Run lists (setRunList): the process's own; the first entry when it
    // has a run list too (merging is looked at); the merged levels (built
    // unless mMergeStale), and the first process after them that has a run
    // list but could not be merged, with its lists' version then.
    // mListVersion counts changes of this process's lists (never 0).
    static CAudioProcessBase* const kNoRun[1];
    CAudioProcessBase* const* mRunData = nullptr;
    const RunStep* mRunEnd = nullptr;  // mMergeStore's runEnd
    CAudioProcessBase* mMergeWatch = nullptr;
    CAudioProcessBase* mMergeProbe = nullptr;
    std::uint32_t mListVersion = 1;
    std::uint32_t mMergeProbeVersion = 0;
    std::uint8_t mMergeStale = 1;
    std::uint8_t mMergeCount = 0;
    MergeLevel* mMergeLevels = nullptr;  // mMergeStore's
    CAudioProcessLink* mOutputLinks[kMaxOutputLinks];

    // Wiring and identity.
    CAudioBlockPoolSet* mPoolSet = nullptr;
    CAudioBlockPool* mPool = nullptr;
    CString mPath;
    CAudioProcessDefBase* mDefinition = nullptr;
    CAudioProcessContext* mContext = nullptr;
    std::uint32_t mGroup = 0;
    std::uint8_t mInStack = 0;
    std::uint32_t mElement = 0;
    ComboMode mComboMode = kComboSum;
    std::uint8_t mCompInput = 0;
    CArray<CAudioProcessPort*> mPorts;
    CAudioProcessPort* mMainPort = nullptr;
    double mInputSampleRate = 1.0;
    std::uint32_t mInputLatency = 0;
    CArray<CAudioProcessBase*> mOutputChildren;
    CArray<OutputConnection> mOutputConnections;
    OutputLayout mOutputLayout;

    // Flat lists of the block cycle. The release list holds, valid while
    // the input change counter is 0, every descriptor that endBlock
    // releases: the multi-link records, then every input link's descriptors,
    // without the holders whose references the routes take over.
    CArray<CAudioProcessLink*> mInputLinkList;
    CArray<CAudioChannelDesc*> mMultiLinks;
    CArray<RouteEntry> mRouteTable;
    CArray<RouteHop> mRouteHops;
    CArray<HandOn> mHandOnHops;
    CArray<CAudioProcessLink*> mRouteLinks;
    // The hand-ons beyond the routes (take flags unset; the route hops get
    // them).
    CArray<RouteHop> mExtraHops;
    CArray<CAudioProcessLink*> mExtraLinks;
    // Holders the process's own work empties (setTakenInputs).
    CArray<CAudioChannelDesc* const*> mTakenInputs;
    CArray<CAudioLinkComp*> mCompList;
    CArray<CAudioChannelDesc*> mReleaseList;
    MergeStore* mMergeStore = nullptr;

    // Parameters: watches (most recent first), masks of fixed bindings,
    // remappings registered by the builder, owned filters.
    CAudioParamWatch* mWatches = nullptr;
    CArray<std::uint32_t*> mStaticMasks;
    CStringArray mRemapNames;
    CArray<CAudioParamFilter*> mFilters;

    // Timers: pending nodes in order of addition, reusable nodes, and the
    // pages of 32 nodes they live in.
    struct TimerNode {
        double remaining;
        std::uint8_t* flag;
        TimerNode* next;
    };
    static constexpr int kTimerPageNodes = 32;
    TimerNode* mTimerHead = nullptr;
    TimerNode* mTimerTail = nullptr;
    TimerNode* mTimerFree = nullptr;
    CArray<TimerNode*> mTimerPages;
};
