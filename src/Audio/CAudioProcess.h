#pragma once

#include <cstdint>

#include "Audio/CAudioProcessBase.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/COwnedArray.h"
#include "Core/CString.h"

class CAudioProcessBypassStateDef;
class CAudioProcessDef;
class CAudioProcessDefBase;
class CAudioProcessLinkStateDef;
class CAudioProcessSpare;
struct CAudioProcessBypassState;
struct CAudioProcessLinkState;

// The process of a composite definition ("audio:process-def"): named child
// processes joined by links. It has no signal path of its own: its input
// ports are routed to the children linked from "*", and the children linked
// to "*" produce its output.
//
// The definition's links (and, with "is-auto-links", a chain of the
// children in child order) are counted into link references per child for
// the current link states and bypass states. A child is live, and has a
// process in the graph, exactly while it takes part in at least one
// connection; a child that leaves the graph gives up its process and comes
// back with a fresh one (see below). Live children run once per block in
// dependency order. All of this is redone, touching only the connections
// whose counts crossed zero, at the start of a block after a link state or
// bypass state changed.
//
// A node child ("audio:modNode") is a junction: links into it are recorded
// on it and links out of it are replaced by links from its sources. A child
// whose process cannot be built is logged once and left out for good, as if
// it did not exist.
//
// In a plug-in instance the processes of children out of the graph are built
// ahead, off the audio thread (CAudioProcessPreparer); the instance has them
// built whenever it may allocate (set-up, activation, state and program
// changes). A child that leaves the graph keeps its process, unlinked, for
// its return, which renews it as a fresh one: the rebuild neither frees nor
// waits for it. While the audio thread processes in real time, a rebuild that
// still needs a child whose process is not ready (a child that never took
// part, before the main thread has run) is put off as a whole, keeping the
// wiring as it is, and tried again at the next block. The composite's first
// rebuild, every rebuild outside real-time processing (offline rendering
// among them), and one put off for kMaxDeferSeconds of audio (a host that
// never lets the instance's main thread run) build what is not ready in
// place.
class CAudioProcess : public CAudioProcessBase {
public:
    struct CChild;

    // A counted request for one connection into a child (or into the
    // composite's output, where the ports are not used).
    struct CLinkRef {
        CChild* source;  // null: the composite's input
        std::uint32_t sourcePort;
        std::uint32_t destPort;
        std::int32_t count;
        std::int32_t previousCount;
    };

    struct CChild {
        CString path;
        bool active;
        bool isNode;
        // Its process failed to build; it takes part in nothing.
        bool buildFailed;
        // Placed by the last ordering pass.
        bool placed;
        const CAudioProcessDefBase* definition;
        CAudioProcessBase* process;
        CArray<CLinkRef> inputRefs;
        std::int32_t sequenceIndex;
        // Order of addition; the key of the live map.
        std::int32_t serial;
        // Its process built ahead (made once the child was out of the
        // graph); null without one.
        CAudioProcessSpare* spare;
        // The process it had when it last left the graph, unlinked and kept
        // for its return; null without one.
        CAudioProcessBase* parked;
    };

    // Audio time after which a rebuild that waits for processes built ahead
    // builds them in place.
    static constexpr double kMaxDeferSeconds = 1.0;

    CAudioProcess();
    // Deletes the child processes without unlinking them (unlink first
    // where connections to the outside remain).
    ~CAudioProcess() override;

    // Adds the children and states of the definition; builds no process.
    CError* init() override;
    void reset() override;
    // Updates the link states, looks at the bypass states and rebuilds when
    // anything changed.
    void reconfigure() override;
    // beginBlock (which may rebuild), endBlock, then the sequence.
    void process() override;
    // Unlinks every live child's process, then the composite itself.
    void unlink() override;

    CError* addProcess(const CAudioProcessDefBase* def, const CString& name);
    // Marks a child removed; the next rebuild drops it.
    void removeProcess(const CString& name);

    // ---- Inspection ----
    CChild* findEntry(const CString& name) const;
    const CArray<CChild*>& children() const { return mChildren; }
    const CArray<CLinkRef>& outputRefs() const { return mOutputRefs; }
    const CArray<CAudioProcessBase*>& sequence() const { return mSequence; }
    // Holds on a child (null: the composite's output); 0 when not live.
    std::uint32_t holdCount(const CChild* child) const;
    int liveCount() const { return mLive.count(); }
    // The bypass state of that id is engaged for this process's element.
    bool isBypassEngaged(std::int32_t id) const;
    const COwnedArray<CAudioProcessLinkState>& linkStates() const { return mLinkStates; }
    const COwnedArray<CAudioProcessBypassState>& bypassStates() const { return mBypassStates; }
    int rebuildCount() const { return mRebuildCount; }

private:
    struct CLive {
        CChild* child;  // null: the composite's output
        std::uint32_t holds;
    };

    void addLinkState(const CAudioProcessLinkStateDef& def);
    void addBypassState(const CAudioProcessBypassStateDef& def);
    // False when a child's process is not ready: nothing changed, and the
    // next block tries again.
    bool rebuild();
    // Puts the link references back as the last complete rebuild left them.
    void restoreRefs();
    // Counts the references of the current state.
    void resolveLinks();
    void linkThroughNode(CChild* node, CChild* dest, std::uint32_t port, int depth);
    void addRef(CChild* dest, CChild* source, std::uint32_t sourcePort, std::uint32_t destPort);
    // Clears the input references of children not fed at port 0 from the
    // composite's input.
    void clearUnfed();
    enum class BuildResult { kBuilt, kFailed, kNotReady };
    // Builds (or takes the spare processes of) children that take part in a
    // connection: kFailed when one failed (it is then marked and must be
    // counted out), kNotReady when, in real time, one has no spare ready.
    BuildResult buildNeeded();
    bool needsProcess(const CChild* child) const;
    // The child's spare record (made when missing); null outside an
    // instance whose preparer is enabled.
    CAudioProcessSpare* spareOf(CChild* child);
    // After a complete rebuild: every child out of the graph wants a spare.
    void updateSpares();
    bool buildChild(CChild* child);
    // The child's process leaves the graph (unlinked already): kept as its
    // parked process.
    void park(CChild* child);
    // A parked process about to join again is made to run as a fresh one.
    static void renew(CAudioProcessBase* process);
    bool takesPart(const CChild* child) const;
    // A child that links may name: active, not failed, not bypassed.
    bool isUsable(const CChild* child) const;
    void setUpLinks(CChild* target);
    void takeDownLinks(CChild* target);
    void acquireChild(CChild* child);
    void releaseChild(CChild* child);
    void orderSequence();
    // The rest of a block with a put-off rebuild or unplaced children (out
    // of line: the usual block has neither).
    [[gnu::noinline]] void runBlockExtras();
    void destroyChild(CChild* child);
    CArray<CLinkRef>& refsOf(CChild* target) { return target ? target->inputRefs : mOutputRefs; }
    const CAudioProcessDef* compositeDef() const;

    CArray<CLinkRef> mOutputRefs;
    CMap<CString, CChild*> mChildrenByName;
    CArray<CChild*> mChildren;
    COwnedArray<CAudioProcessLinkState> mLinkStates;
    COwnedArray<CAudioProcessBypassState> mBypassStates;
    CMap<std::int32_t, CAudioProcessBypassState*> mBypassById;
    std::int32_t mRemovedCount = 0;
    bool mRebuild = true;
    // Key: the child's serial, -1 for the composite's output (first).
    CMap<std::int32_t, CLive> mLive;
    CArray<CAudioProcessBase*> mSequence;
    // The sequence, null-terminated: what the block runs.
    CArray<CAudioProcessBase*> mRunList;
    // Live children that could not be ordered: they do not run, but the
    // blocks handed to them are released after each block.
    CArray<CAudioProcessBase*> mUnplaced;
    std::int32_t mNextSerial = 0;
    int mRebuildCount = 0;
    // A rebuild was put off; the next block runs the update step again.
    bool mRetryRebuild = false;
    // A put-off rebuild or unplaced children: the block has more to do
    // after the children (set by the update step).
    std::uint8_t mBlockExtras = 0;
    // Samples processed since the rebuild was first put off.
    double mDeferredSamples = 0.0;
};
