/*
 * Runs a composite audio process: named child processes wired by counted link references, rebuilt
 * at the start of a block when a link state or bypass state changes. reconfigure drives rebuild.
 * rebuild counts the references for the current state (resolveLinks, clearUnfed) and builds or
 * takes the processes they need (buildNeeded). It then connects new references before it
 * disconnects vanished ones, and orders the live children into the null-terminated run list that
 * process() runs. Hold counts in the live map decide when a child's process leaves the graph: at
 * zero it is unlinked and parked, and it is renewed if the child returns. On the real-time thread,
 * a rebuild that needs a process not yet built ahead is put off as a whole and retried each block
 * until kMaxDeferSeconds of audio have passed.
 */
#include "Audio/CAudioProcess.h"

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioProcessBypassState.h"
#include "Audio/CAudioProcessBypassStateDef.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessDef.h"
#include "Audio/CAudioProcessLinkDef.h"
#include "Audio/CAudioProcessLinkState.h"
#include "Audio/CAudioProcessLinkStateDef.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/CAudioProcessPreparer.h"
#include "Core/COwnedPtr.h"
#include "Core/CError.h"
#include "Core/CLog.h"

CAudioProcess::CAudioProcess() {
    setLeaf(false);
    // The first block runs the update step, and so the first rebuild.
    *paramChangedFlag() = 1;
    // The run list starts as just its null terminator, so blocks before the first rebuild run no
    // child.
    mRunList.add(nullptr);
    setRunList(mRunList.data(), false);
}

CAudioProcess::~CAudioProcess() {
    mSequence.release();
    mRunList.release();
    mUnplaced.release();
    mLive.clear();
    mBypassById.clear();
    mBypassStates.clear();
    mLinkStates.clear();
    mChildren.release();
    // Only the pointer arrays are released above; each child, with its process, parked process and
    // spare, is destroyed here through the name map, which holds every child a rebuild has not
    // already destroyed.
    for (auto* node = mChildrenByName.first(); node; node = node->next()) destroyChild(node->value);
    mChildrenByName.clear();
    mOutputRefs.release();
}

// Frees everything a child owns: its process in the graph, the process parked for its return, and
// its spare record, which goes back through the preparer rather than through delete.
void CAudioProcess::destroyChild(CChild* child) {
    delete child->process;
    child->process = nullptr;
    delete child->parked;
    child->parked = nullptr;
    CAudioProcessPreparer::releaseSpare(child->spare);
    child->spare = nullptr;
    ownedDestroy(child);
}

const CAudioProcessDef* CAudioProcess::compositeDef() const {
    return dynamic_cast<const CAudioProcessDef*>(definition());
}

// ---- Set-up ----

CError* CAudioProcess::init() {
    // Any def that is not a composite def is an error reported with this process's path.
    const CAudioProcessDef* def = compositeDef();
    if (!def)
        return TRV_ERROR_CTX(path(),
                             "@trvstr_CAudioProcess_init_ProcessDefClassInvalid Audio process def of invalid class "
                             "supplied.");
    for (const CAudioProcessDefBase* childDef : def->childDefs) {
        // Prototype defs get no child.
        if (childDef->isPrototype) continue;
        TRV_CHECK_CTX(addProcess(childDef, childDef->getName()), path());
    }
    for (const CAudioProcessLinkStateDef* linkState : def->linkStates) addLinkState(*linkState);
    for (const CAudioProcessBypassStateDef* bypassState : def->bypassStates) addBypassState(*bypassState);
    return nullptr;
}

CError* CAudioProcess::addProcess(const CAudioProcessDefBase* def, const CString& name) {
    // Links find children by name, so a second child with the same name is refused and nothing is
    // added.
    if (mChildrenByName.contains(name))
        return TRV_ERROR_CTX(path(), "@trvstr_CAudioProcess_addProcess_DupeName Duplicate audio process name '%1'.",
                             name);
    CChild* child = ownedCreate<CChild>();
    // The child's path extends this process's path: "synth" with child "env" gives "synth.env".
    // The path is passed on when its process or spare is made.
    child->path = path();
    child->path += ".";
    child->path += name;
    child->active = true;
    child->isNode = def->getTag() == "audio:modNode";
    child->definition = def;
    // Serials are never reused, so each one stays a unique key into the live map even after
    // removed children are dropped.
    child->serial = mNextSerial++;
    mChildrenByName[name] = child;
    mChildren.add(child);
    // No process is built here; the child takes part only once a rebuild counts links to it.
    mRebuild = true;
    return nullptr;
}

// Removal is only marked: the child stays in both containers, inactive so that no link counts it,
// until the next rebuild disconnects and destroys it.
void CAudioProcess::removeProcess(const CString& name) {
    CChild* const* found = mChildrenByName.findValue(name);
    if (!found) return;
    (*found)->active = false;
    ++mRemovedCount;
    mRebuild = true;
    // The next block's update step rebuilds.
    *paramChangedFlag() = 1;
}

void CAudioProcess::addLinkState(const CAudioProcessLinkStateDef& def) {
    CAudioProcessLinkState* state = mLinkStates.addNew();
    state->group = std::int32_t(group());
    state->definition = &def;
    // The name is a full name, taken as it is.
    watchParam(def.getParam(), &state->values, &state->mask, false, false);
    mRebuild = true;
}

void CAudioProcess::addBypassState(const CAudioProcessBypassStateDef& def) {
    CAudioProcessBypassState* state = mBypassStates.addNew();
    state->group = group();
    state->definition = &def;
    // Unlike link-state names, bypass parameter names are resolved against this process's path;
    // the optional and-parameter gets its own values and mask.
    watchParam(CAudioProcessDefBaseInit::resolveParamPath(def.param, path()), &state->values, &state->mask, false,
               false);
    if (!def.andParam.isEmpty())
        watchParam(CAudioProcessDefBaseInit::resolveParamPath(def.andParam, path()), &state->andValues,
                   &state->andMask, false, false);
    // A later bypass state with the same id replaces the earlier one in this lookup, while both
    // stay in mBypassStates.
    mBypassById[def.id] = state;
    mRebuild = true;
}

// ---- Block cycle ----

void CAudioProcess::reconfigure() {
    // Every link state is updated even after one has reported a change, so each holds its current
    // state when resolveLinks reads it.
    for (CAudioProcessLinkState* state : mLinkStates)
        if (state->update()) mRebuild = true;
    for (const CAudioProcessBypassState* state : mBypassStates)
        if (state->hasTurned(element())) mRebuild = true;
    if (!mRebuild) return;
    mRebuild = false;
    // A put-off rebuild leaves mRebuild set, so the next block's update step tries again even when
    // nothing else has changed.
    mRetryRebuild = !rebuild();
    if (mRetryRebuild) mRebuild = true;
    mBlockExtras = mRetryRebuild || !mUnplaced.isEmpty() ? 1 : 0;
    // orderSequence may have reallocated mRunList, so its data pointer is handed over again after
    // every rebuild, together with whether the block needs runBlockExtras.
    setRunList(mRunList.data(), mBlockExtras != 0);
}

void CAudioProcess::process() {
    runDelegatingBlock();
    if (mBlockExtras) runBlockExtras();
}

void CAudioProcess::runBlockExtras() {
    // Raising the changed flag makes the next block run the update step again. The block length
    // added here is what buildNeeded compares with kMaxDeferSeconds: at 48000 Hz with 512-sample
    // blocks, 94 put-off blocks reach 48128 samples, and the next attempt builds in place.
    if (mRetryRebuild) {
        *paramChangedFlag() = 1;
        mDeferredSamples += double(blockLength());
    }
    // Unplaced children never run, but endBlock is still called on each of them every block.
    for (CAudioProcessBase* child : mUnplaced) child->endBlock();
}

void CAudioProcess::reset() {
    CAudioProcessBase::reset();
    // Only sequenced processes are reset here; a parked process is reset by renew when its child
    // returns.
    for (CAudioProcessBase* child : mSequence) child->reset();
}

void CAudioProcess::unlink() {
    // The live map also holds the output entry, whose child is null, so both null checks are
    // needed.
    for (auto* node = mLive.first(); node; node = node->next())
        if (node->value.child && node->value.child->process) node->value.child->process->unlink();
    CAudioProcessBase::unlink();
}

// ---- Queries ----

CAudioProcess::CChild* CAudioProcess::findEntry(const CString& name) const {
    CChild* const* found = mChildrenByName.findValue(name);
    return found ? *found : nullptr;
}

std::uint32_t CAudioProcess::holdCount(const CChild* child) const {
    // -1 is the output's key: a null child asks for the holds on the composite's output.
    const CLive* live = mLive.findValue(child ? child->serial : -1);
    return live ? live->holds : 0;
}

bool CAudioProcess::isBypassEngaged(std::int32_t id) const {
    CAudioProcessBypassState* const* state = mBypassById.findValue(id);
    // An id with no bypass state is never engaged.
    return state && (*state)->isEngaged(element());
}

bool CAudioProcess::isUsable(const CChild* child) const {
    return child->active && !child->buildFailed && !isBypassEngaged(child->definition->bypassStateId);
}

// ---- Rebuild ----

bool CAudioProcess::rebuild() {
    // The results this wiring is built with.
    for (CAudioProcessBypassState* state : mBypassStates) state->wiredEngaged = state->isEngaged(element()) ? 1 : 0;
    // Each count is saved as previousCount and then zeroed; setUpLinks and takeDownLinks compare
    // the two to find the connections that appeared or vanished.
    for (auto* node = mChildrenByName.first(); node; node = node->next())
        for (CLinkRef& ref : node->value->inputRefs) {
            ref.previousCount = ref.count;
            ref.count = 0;
        }
    for (CLinkRef& ref : mOutputRefs) {
        ref.previousCount = ref.count;
        ref.count = 0;
    }

    // Count, clear the unfed, build what takes part; a child that fails to
    // build is out, so count again without it.
    for (;;) {
        resolveLinks();
        clearUnfed();
        const BuildResult result = buildNeeded();
        if (result == BuildResult::kBuilt) break;
        if (result == BuildResult::kNotReady) {
            // Put off: the counts go back to those of the last complete rebuild, so the wiring,
            // the live map and the sequence stay as they were.
            restoreRefs();
            return false;
        }
        // buildNeeded has marked the failed child buildFailed, so it is no longer usable, and
        // counting from zero drops every link to or through it. Each kFailed marks at least one
        // more child, so the loop ends after at most as many failures as there are children.
        for (CChild* child : mChildren)
            for (CLinkRef& ref : child->inputRefs) ref.count = 0;
        for (CLinkRef& ref : mOutputRefs) ref.count = 0;
    }
    ++mRebuildCount;
    // Deferred audio time is counted from the first put-off attempt and restarts only when a
    // rebuild completes.
    mDeferredSamples = 0.0;

    // New connections first, then the vanished ones: a child that stays in
    // the graph never drops to no hold on the way, and keeps its process.
    for (auto* node = mChildrenByName.first(); node; node = node->next())
        if (!node->value->isNode) setUpLinks(node->value);
    // A null target stands for the composite's output.
    setUpLinks(nullptr);
    // For example, a child with 1 hold from its old feed that is now fed by another child gets the
    // new link first (holds 2) and then loses the old one (holds 1), so it is never parked.
    for (auto* node = mChildrenByName.first(); node; node = node->next())
        if (!node->value->isNode) takeDownLinks(node->value);
    takeDownLinks(nullptr);
    // Nodes are never connected: they keep only what this state counts.
    for (CChild* child : mChildren) {
        if (!child->isNode) continue;
        int kept = 0;
        for (const CLinkRef& ref : child->inputRefs)
            if (ref.count >= 1) child->inputRefs[kept++] = ref;
        child->inputRefs.setCountRaw(kept);
    }

    // A process taken for a child that then took part in nothing.
    for (CChild* child : mChildren)
        if (child->process && !mLive.contains(child->serial)) park(child);

    // Removed children are dropped only after the wiring has been taken down; the remaining
    // children keep their order.
    if (mRemovedCount > 0) {
        int kept = 0;
        for (int i = 0; i < mChildren.count(); ++i) {
            CChild* child = mChildren[i];
            if (child->active) {
                mChildren[kept++] = child;
                continue;
            }
            for (auto* node = mChildrenByName.first(); node; node = node->next())
                if (node->value == child) {
                    mChildrenByName.eraseNode(node);
                    break;
                }
            // A process the child still holds is unlinked before destroyChild deletes it.
            if (child->process) child->process->unlink();
            destroyChild(child);
        }
        mChildren.setCountRaw(kept);
        mRemovedCount = 0;
    }

    orderSequence();
    updateSpares();
    return true;
}

void CAudioProcess::restoreRefs() {
    // A complete rebuild leaves only references with a count of at least 1,
    // each of which the counting has saved as its previous count.
    auto restore = [](CArray<CLinkRef>& refs) {
        int kept = 0;
        for (int i = 0; i < refs.count(); ++i) {
            CLinkRef ref = refs[i];
            // A reference added only in the put-off attempt has a previousCount of 0 and is
            // dropped; the rest get their saved count back.
            if (ref.previousCount < 1) continue;
            ref.count = ref.previousCount;
            refs[kept++] = ref;
        }
        refs.setCountRaw(kept);
    };
    for (auto* node = mChildrenByName.first(); node; node = node->next()) restore(node->value->inputRefs);
    restore(mOutputRefs);
}

void CAudioProcess::addRef(CChild* dest, CChild* source, std::uint32_t sourcePort, std::uint32_t destPort) {
    // A null dest records the reference in the composite's output references.
    CArray<CLinkRef>& refs = refsOf(dest);
    // The same source, source port and dest port only raise the count, so two link paths that give
    // one connection make a single reference with a count of 2, which stays until both paths are
    // gone.
    for (CLinkRef& ref : refs)
        if (ref.source == source && ref.sourcePort == sourcePort && ref.destPort == destPort) {
            ++ref.count;
            return;
        }
    refs.add(CLinkRef{source, sourcePort, destPort, 1, 0});
}

void CAudioProcess::linkThroughNode(CChild* node, CChild* dest, std::uint32_t port, int depth) {
    // Nodes that feed each other in a ring would recurse without end.
    if (depth > mChildren.count()) return;
    for (int i = 0; i < node->inputRefs.count(); ++i) {
        const CLinkRef ref = node->inputRefs[i];
        if (ref.count < 1) continue;
        // Every counted input of the node is forwarded to dest at the given port. A child source
        // is taken from its port 0, whatever port was recorded on the node. The composite's input
        // reaches dest unless dest is the output, since input to output is never a connection.
        if (ref.source && ref.source->isNode) linkThroughNode(ref.source, dest, port, depth + 1);
        else if (ref.source) addRef(dest, ref.source, 0, port);
        else if (dest) addRef(dest, nullptr, 0, port);
    }
}

void CAudioProcess::resolveLinks() {
    const CAudioProcessDef* def = compositeDef();
    if (!def) return;

    // Nodes get their inputs first, so linkThroughNode already sees them for the child after a
    // node. With the chain A, N (a node), B: N gets A, A gets the input, B's link from N becomes a
    // link from A at B's port 0, and B feeds the output.
    if (def->isAutoLinks) {
        CArray<CChild*> chain;
        for (CChild* child : mChildren)
            if (isUsable(child) && !child->definition->isOutOfOrder) chain.add(child);
        const int n = chain.count();
        if (n > 0) {
            if (chain[0]->isNode) addRef(chain[0], nullptr, 0, 0);
            for (int i = 1; i < n; ++i)
                if (chain[i]->isNode) addRef(chain[i], chain[i - 1], 0, 0);
            if (!chain[0]->isNode) addRef(chain[0], nullptr, 0, 0);
            for (int i = 1; i < n; ++i) {
                if (chain[i]->isNode) continue;
                if (chain[i - 1]->isNode) linkThroughNode(chain[i - 1], chain[i], 0, 0);
                else addRef(chain[i], chain[i - 1], 0, 0);
            }
            if (chain[n - 1]->isNode) linkThroughNode(chain[n - 1], nullptr, 0, 0);
            else addRef(nullptr, chain[n - 1], 0, 0);
        }
    }

    for (auto* group = def->linkGroups.first(); group; group = group->next()) {
        // Key -1 marks a group that is always active; any other group is active while some link
        // state is in the state of that key.
        bool activeState = group->key == -1;
        for (const CAudioProcessLinkState* state : mLinkStates)
            if (state->state == group->key) activeState = true;
        if (!activeState) continue;

        // Pass 0 records the group's links into nodes and pass 1 makes the others, so a link out
        // of a node sees every input the group gives that node, whatever the order of the links.
        for (int pass = 0; pass < 2; ++pass) {
            for (const CAudioProcessLinkDef* link : group->value) {
                bool bypassed = false;
                for (std::int32_t id : link->bypassStateIds)
                    if (isBypassEngaged(id)) bypassed = true;
                if (bypassed) continue;

                // "*" names the composite's input as a source and its output as a destination; a
                // link from "*" to "*" is ignored.
                const bool fromInput = link->sourceProcess.equals("*");
                const bool toOutput = link->destProcess.equals("*");
                if (fromInput && toOutput) continue;
                CChild* source = fromInput ? nullptr : findEntry(link->sourceProcess);
                // A link that names an unknown, inactive, failed or bypassed child is skipped
                // without an error.
                if (!fromInput && (!source || !isUsable(source))) continue;
                CChild* dest = toOutput ? nullptr : findEntry(link->destProcess);
                if (!toOutput && (!dest || !isUsable(dest))) continue;

                const bool intoNode = dest && dest->isNode;
                if (pass == 0) {
                    if (intoNode) addRef(dest, source, std::uint32_t(link->sourcePort), std::uint32_t(link->destPort));
                    continue;
                }
                if (intoNode) continue;
                // A link out of a node keeps its dest port; the node's source port is not used.
                if (source && source->isNode) linkThroughNode(source, dest, std::uint32_t(link->destPort), 0);
                else addRef(dest, source, std::uint32_t(link->sourcePort), std::uint32_t(link->destPort));
            }
        }
    }
}

void CAudioProcess::clearUnfed() {
    const int limit = mChildren.count();
    for (CChild* child : mChildren) {
        // Removed children are skipped; no counted reference refers to them.
        if (!child->active) continue;
        bool fed = false;
        CChild* current = child;
        // Following port 0 upstream ends at the composite's input (fed), at
        // a child without a port-0 feed, or, on a ring, after as many steps
        // as there are children (not fed).
        for (int steps = 0; steps <= limit; ++steps) {
            const CLinkRef* feed = nullptr;
            for (const CLinkRef& ref : current->inputRefs)
                if (ref.destPort == 0 && ref.count >= 1) {
                    feed = &ref;
                    break;
                }
            if (!feed) break;
            if (!feed->source) {
                fed = true;
                break;
            }
            current = feed->source;
        }
        // All of an unfed child's input references are cleared, not just the one at port 0. A
        // child fed through it follows the same chain upstream, so it is cleared too, in whatever
        // order the loop visits them.
        if (!fed)
            for (CLinkRef& ref : child->inputRefs) ref.count = 0;
    }
}

bool CAudioProcess::takesPart(const CChild* child) const {
    // A child takes part as a target, as a source of the output, or as a source into another
    // child, nodes included.
    for (const CLinkRef& ref : child->inputRefs)
        if (ref.count >= 1) return true;
    for (const CLinkRef& ref : mOutputRefs)
        if (ref.source == child && ref.count >= 1) return true;
    for (const CChild* other : mChildren)
        for (const CLinkRef& ref : other->inputRefs)
            if (ref.source == child && ref.count >= 1) return true;
    return false;
}

void CAudioProcess::renew(CAudioProcessBase* process) {
    // As a freshly built process: no fade and no old state, and its inputs
    // count as new at its next block, so that a terminal process sets its
    // modules up again there, every parameter taken as at a first update.
    process->reset();
    if (CAudioProcessPort* port = process->mainPort()) {
        for (std::uint32_t r = 0; r < port->channelCount; ++r) port->records[r].id = -1;
        port->channelCount = 0;
    }
}

void CAudioProcess::park(CChild* child) {
    // A child has a parked process only while it has none in the graph.
    delete child->parked;
    child->parked = child->process;
    child->process = nullptr;
}

bool CAudioProcess::needsProcess(const CChild* child) const {
    // Nodes never get a process, and a child that already has one, failed to build or was removed
    // needs none.
    return !child->isNode && !child->process && !child->buildFailed && child->active && takesPart(child);
}

CAudioProcessSpare* CAudioProcess::spareOf(CChild* child) {
    if (child->spare) return child->spare;
    // Spares exist only with an environment whose preparer is enabled; once made, the record is
    // reused.
    CAudioEnv* env = context() ? context()->env : nullptr;
    if (!env || !env->preparer.isEnabled()) return nullptr;
    child->spare = env->preparer.addSpare(child->definition, context(), group(), element(), pool(), child->path);
    return child->spare;
}

CAudioProcess::BuildResult CAudioProcess::buildNeeded() {
    // In real time a child joins only with a process built ahead. The first
    // rebuild is part of building this composite, on whatever thread does
    // that, and builds in place.
    const bool patient = mDeferredSamples < kMaxDeferSeconds * inputSampleRate();
    if (mRebuildCount > 0 && patient && CAudioProcessPreparer::isRealtimeThread()) {
        bool ready = true;
        for (CChild* child : mChildren) {
            // A parked child comes back with its old process, so it never waits for a spare.
            if (!needsProcess(child) || child->parked) continue;
            CAudioProcessSpare* spare = spareOf(child);
            // A child without a spare record, or with one that is ready or has failed, does not
            // hold the rebuild back; the build loop below deals with it.
            if (!spare || spare->isReady() || spare->hasFailed()) continue;
            spare->setWanted(true);
            ready = false;
        }
        // This check runs before any process is built or taken, so a put-off rebuild leaves every
        // child's process as it was.
        if (!ready) return BuildResult::kNotReady;
    }
    bool allBuilt = true;
    for (CChild* child : mChildren) {
        if (!needsProcess(child)) continue;
        if (child->parked) {
            // Back in the graph: the process it had, as a fresh one.
            child->process = child->parked;
            child->parked = nullptr;
            renew(child->process);
            continue;
        }
        if (child->spare) {
            // take yields the process built ahead when it is ready; otherwise, unless the spare
            // has failed, the child is built in place below.
            if (CAudioProcessBase* process = child->spare->take()) {
                child->process = process;
                continue;
            }
            if (child->spare->hasFailed()) {
                // The preparer has logged why.
                child->buildFailed = true;
                allBuilt = false;
                continue;
            }
        }
        // In place: on the first rebuild, off the real-time thread, after the deferral limit, or
        // when there is no spare.
        if (!buildChild(child)) allBuilt = false;
    }
    return allBuilt ? BuildResult::kBuilt : BuildResult::kFailed;
}

void CAudioProcess::updateSpares() {
    CAudioEnv* env = context() ? context()->env : nullptr;
    if (!env || !env->preparer.isEnabled()) return;
    const CAudioProcessPort* port = mainPort();
    // Spares are prepared for the current channel count of the main port, or 0 when there is no
    // main port.
    const std::int32_t channels = port ? std::int32_t(port->channelCount) : 0;
    for (CChild* child : mChildren) {
        if (child->isNode || !child->active || child->buildFailed) continue;
        // A child in the graph, or with a parked process, needs none.
        const bool covered = mLive.contains(child->serial) || child->parked;
        // A covered child without a spare needs nothing; a covered child with a spare has it
        // marked as not wanted.
        if (covered && !child->spare) continue;
        CAudioProcessSpare* spare = spareOf(child);
        spare->setChannels(channels);
        spare->setWanted(!covered);
    }
}

bool CAudioProcess::buildChild(CChild* child) {
    // The error is logged and destroyed here, not returned: the child is marked failed, and
    // rebuild counts again without it.
    CError* error = CAudioProcessDefBase::buildProcess(*child->definition, &child->process, &child->path, context(),
                                                       group(), element(), pool(), false, false);
    if (!error) return true;
    CError::log(error);
    CError::destroy(error);
    // A process left half built is never connected.
    delete child->process;
    child->process = nullptr;
    child->buildFailed = true;
    return false;
}

// ---- Connections ----

void CAudioProcess::setUpLinks(CChild* target) {
    for (CLinkRef& ref : refsOf(target)) {
        // Only references new in this rebuild connect: their count is now at least 1 and was 0
        // before.
        if (ref.count < 1 || ref.previousCount >= 1) continue;
        // Each connection takes one hold on its target and one on its source; a null target takes
        // a hold on the output entry.
        acquireChild(target);
        if (!ref.source) {
            // From the composite's input, the port is routed straight into the target's process.
            routePort(ref.sourcePort, target->process, ref.destPort);
            continue;
        }
        acquireChild(ref.source);
        // Into a child, the source's process gets an output link with both ports; into the output,
        // the ports are not used.
        if (target) ref.source->process->addOutputLink(target->process, ref.destPort, ref.sourcePort);
        else addOutputChild(ref.source->process);
    }
}

void CAudioProcess::takeDownLinks(CChild* target) {
    CArray<CLinkRef>& refs = refsOf(target);
    int kept = 0;
    for (int i = 0; i < refs.count(); ++i) {
        const CLinkRef ref = refs[i];
        // Still counted: kept. Counted neither now nor before: dropped without any change, as
        // happens to a reference that clearUnfed cleared in the same rebuild.
        if (ref.count >= 1) {
            refs[kept++] = ref;
            continue;
        }
        if (ref.previousCount < 1) continue;
        // The connection is removed before the holds are released, because releasing the last hold
        // unlinks and parks the process.
        if (!ref.source) unroutePort(ref.sourcePort, target->process, ref.destPort);
        else if (target) ref.source->process->removeOutputLink(target->process, ref.destPort, ref.sourcePort);
        else removeOutputChild(ref.source->process);
        if (ref.source) releaseChild(ref.source);
        releaseChild(target);
    }
    refs.setCountRaw(kept);
}

void CAudioProcess::acquireChild(CChild* child) {
    // Holds count connection ends: a child fed from the input that feeds the output holds 2, once
    // as a target and once as a source.
    auto* node = mLive.findOrInsert(child ? child->serial : -1);
    node->value.child = child;
    ++node->value.holds;
}

void CAudioProcess::releaseChild(CChild* child) {
    auto* node = mLive.find(child ? child->serial : -1);
    if (!node) return;
    // A child still in another connection keeps its process.
    if (--node->value.holds > 0) return;
    mLive.eraseNode(node);
    // The output entry has no process to park; a child's process is unlinked and then kept for its
    // return.
    if (child && child->process) {
        child->process->unlink();
        park(child);
    }
}

// ---- Ordering ----

void CAudioProcess::orderSequence() {
    mSequence.clear();
    bool outputPlaced = false;
    int index = 0;
    // sequenceIndex is the child's position in the live map, not its position in the run order.
    for (auto* node = mLive.first(); node; node = node->next())
        if (CChild* child = node->value.child) {
            child->sequenceIndex = index++;
            child->placed = false;
        }

    const int live = mLive.count();
    int placed = 0;
    // Each pass places every entry whose sources are all placed (the composite's input counts as
    // placed), and passes repeat until one places nothing. With A feeding B and B feeding A,
    // neither is ever ready, so both stay unplaced.
    for (bool progress = true; progress;) {
        progress = false;
        for (auto* node = mLive.first(); node; node = node->next()) {
            CChild* child = node->value.child;
            // The null child is the output entry: it is placed but adds no process.
            if (child ? child->placed : outputPlaced) continue;
            bool ready = true;
            for (const CLinkRef& ref : refsOf(child))
                if (ref.source && !ref.source->placed) {
                    ready = false;
                    break;
                }
            if (!ready) continue;
            if (child) {
                child->placed = true;
                mSequence.add(child->process);
            } else {
                outputPlaced = true;
            }
            ++placed;
            progress = true;
        }
    }
    // The run list is the sequence followed by a null terminator.
    mRunList.clear();
    for (CAudioProcessBase* child : mSequence) mRunList.add(child);
    mRunList.add(nullptr);
    mUnplaced.clear();
    if (placed == live) return;
    // A dependency cycle leaves live children unplaced: this is logged, and their processes go
    // into mUnplaced for runBlockExtras.
    logFormat(path(), "process seq err");
    for (auto* node = mLive.first(); node; node = node->next())
        if (CChild* child = node->value.child)
            if (!child->placed) mUnplaced.add(child->process);
}
