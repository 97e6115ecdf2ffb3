/*
 * A node of an audio processing graph: it owns numbered ports that receive input links from
 * upstream processes, and it passes its output on either through its own output links (a leaf) or
 * through routes and output children. Wiring calls change ports and links and raise the input
 * change counter. The next beginBlockRare then runs rebuildInputs, which maps each port's
 * delivered channels onto records and holders. rebuildRouteTable and rebuildLinkComps then derive
 * null-terminated flat lists, and syncBlockLists caches raw pointers into them for the block
 * cycle. setRunList, mergeChain and buildPlan fold the hand-ons of first children into their
 * parent's, giving merged levels and run plans whose list versions are checked when a step runs.
 */
#include "Audio/CAudioProcessBase.h"

#include <cstring>

#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioLinkComp.h"
#include "Audio/CDSPModDelay.h"

// A run list holding only its null terminator, so walking it visits no process.
CAudioProcessBase* const CAudioProcessBase::kNoRun[1] = {nullptr};

// The whole object's storage is zeroed here, so members the constructor leaves alone start as zero
// or null. A zero size is raised to one for the allocator, while the memset still clears zero
// bytes.
void* CAudioProcessBase::operator new(std::size_t size) {
    void* block = memAlloc(size ? size : 1);
    std::memset(block, 0, size);
    return block;
}

// Every flat list starts out holding just its terminator, so the block cycle can walk it before
// the first rebuild. The main port gets a change count of 1, so the first rebuildInputs assigns
// the layouts of its routes.
CAudioProcessBase::CAudioProcessBase() {
    std::memset(static_cast<void*>(mOutputLinks), 0, sizeof mOutputLinks);
    std::memset(static_cast<void*>(&mOutputLayout), 0, sizeof mOutputLayout);
    mOutputLayout.sampleRate = 44100.0;
    // Port 0 is the main port: getPort(0) finds it, and rebuildInputs never deletes it because it
    // only removes ports with a nonzero id.
    mMainPort = new CAudioProcessPort(0);
    mMainPort->changeCounter = 1;
    mPorts.add(mMainPort);
    mInputLinkList.add(nullptr);
    mRouteTable.add(RouteEntry{nullptr, nullptr, 0});
    mRouteHops.add(RouteHop{nullptr, nullptr, 0});
    // Two terminators: an empty sharing section followed by an empty taking section.
    // syncBlockLists takes the taking section to start after the first null.
    mHandOnHops.add(HandOn{nullptr, nullptr});
    mHandOnHops.add(HandOn{nullptr, nullptr});
    mRouteLinks.add(nullptr);
    mCompList.add(nullptr);
    // Must run after the lists above exist, since it caches their data pointers and reads their
    // first entries.
    syncBlockLists();
}

CAudioProcessBase::~CAudioProcessBase() {
    delete mMergeStore;
    releaseParams();
    // mMainPort is one of mPorts, so this loop deletes it and it is only cleared below.
    for (CAudioProcessPort* port : mPorts) delete port;
    mPorts.release();
    mMainPort = nullptr;
}

// ---- Virtual operations ----

CError* CAudioProcessBase::init() { return nullptr; }

void CAudioProcessBase::reset() {
    // Walks the null-terminated compensation list and clears each delay line. dropComps keeps this
    // list free of compensations that belong to links already removed.
    for (CAudioLinkComp* const* comp = mCompList.data(); *comp; ++comp) (*comp)->delay->reset();
}

void CAudioProcessBase::reconfigure() {}

void CAudioProcessBase::process() {}

// Entry 0 is copied before the call because removeOutputLink removes it from mOutputConnections.
// Removing the first entry each time therefore empties the list.
void CAudioProcessBase::unlink() {
    while (!mOutputConnections.isEmpty()) {
        const OutputConnection c = mOutputConnections[0];
        removeOutputLink(c.dest, c.destPort, c.sourcePort);
    }
    // The children are cleared directly rather than through removeOutputChild, which would route
    // the connections to port 0 again.
    mOutputChildren.clear();
    for (CAudioProcessPort* port : mPorts) {
        // Every route's link lives at its destination, so the destination removes and frees it.
        // Only then is the port's route list emptied.
        for (const CAudioProcessPort::Route& route : port->routes) route.dest->removeInputLink(route.destPort, route.link);
        port->routes.clear();
    }
    rebuildRouteTable();
}

void CAudioProcessBase::attachParams() {}

void CAudioProcessBase::prepareAhead(std::int32_t) {}

void CAudioProcessBase::outputLinksChanged() {}

// ---- Set-up ----

void CAudioProcessBase::setInputComboMode(const CString& mode) {
    // Any other string, the empty one included, selects summing.
    if (mode.equals("avg"))
        mComboMode = kComboAverage;
    else if (mode.equals("max"))
        mComboMode = kComboMaximum;
    else
        mComboMode = kComboSum;
}

// ---- Wiring ----

CAudioProcessPort* CAudioProcessBase::findPort(std::uint32_t id) const {
    // Linear search over the ports; returns null when no port has the id.
    for (CAudioProcessPort* port : mPorts)
        if (port->id == id) return port;
    return nullptr;
}

// A port made here has no links. Unless a link or route is added before the next input rebuild,
// rebuildInputs deletes it again, but never port 0.
CAudioProcessPort* CAudioProcessBase::getPort(std::uint32_t id) {
    if (CAudioProcessPort* port = findPort(id)) return port;
    CAudioProcessPort* port = new CAudioProcessPort(id);
    mPorts.add(port);
    return port;
}

CAudioProcessLink* CAudioProcessBase::createInputLink(std::uint32_t port, std::uint32_t sourcePort) {
    CAudioProcessPort* p = getPort(port);
    // The link is given the address of this process's input change counter.
    CAudioProcessLink* link = new CAudioProcessLink(sourcePort, &mFlags.inputChangeCounter);
    p->inputLinks.add(link);
    // A nonzero counter makes the next beginBlockRare run rebuildInputs. The flat list is rebuilt
    // at once, so mInputLinkList already holds the new link.
    ++mFlags.inputChangeCounter;
    rebuildInputLinkList();
    return link;
}

// Compacts mCompList in place, dropping the compensations owned by the link. The null terminator
// is always kept because a null comp fails the ownership test. Example: [A, B, C, null] with the
// link owning B becomes [A, C, null] with a count of 3.
void CAudioProcessBase::dropComps(const CAudioProcessLink* link) {
    if (link->comps.isEmpty()) return;
    int kept = 0;
    for (int i = 0; i < mCompList.count(); ++i) {
        CAudioLinkComp* comp = mCompList[i];
        if (comp && link->comps.indexOf(comp) >= 0) continue;
        mCompList[kept++] = comp;
    }
    mCompList.setCountRaw(kept);
    // The rare-work bit depends on mCompList[0] and must follow the new contents.
    syncBlockLists();
}

// Looks the port up through getPort, so an unknown port is created empty. The link is not found
// there and the call returns.
void CAudioProcessBase::removeInputLink(std::uint32_t port, CAudioProcessLink* link) {
    CAudioProcessPort* p = getPort(port);
    const int index = p->findInputLink(link);
    if (index < 0) return;
    // The compensation list must not keep entries of the freed link until the
    // next rebuild (a reset in between would run them).
    dropComps(link);
    p->inputLinks.remove(index);
    delete link;
    // Schedules an input rebuild, which drops the port if this was its last link and it has no
    // routes.
    ++mFlags.inputChangeCounter;
    rebuildInputLinkList();
}

// Three cases. A leaf creates a real input link at the destination. A non-leaf without output
// children routes its port 0 there. A non-leaf with children forwards the connection to each
// child, and the connection is stored in every case.
void CAudioProcessBase::addOutputLink(CAudioProcessBase* dest, std::uint32_t destPort, std::uint32_t sourcePort) {
    // A leaf has room for kMaxOutputLinks links; a further connection is refused.
    if (mLeaf && std::uint32_t(mOutputConnections.count()) >= kMaxOutputLinks) return;
    // A leaf's hand-ons lead into its output links.
    touchBlockLists();
    mOutputConnections.add(OutputConnection{dest, destPort, sourcePort});
    if (mLeaf) {
        CAudioProcessLink* link = dest->createInputLink(destPort, sourcePort);
        // The slot index equals the connection's index, so mOutputLinks runs parallel to
        // mOutputConnections for a leaf.
        mOutputLinks[mOutputConnections.count() - 1] = link;
        mOutputLinkCount = std::uint32_t(mOutputConnections.count());
        CAudioChannelLayout::assign(&link->layout, mOutputLayout.chanDescs, mOutputLayout.count, mOutputLayout.sampleRate);
        outputLinksChanged();
    } else if (mOutputChildren.isEmpty()) {
        // Routing ignores sourcePort: routePort always creates the destination link with source
        // port 0.
        routePort(0, dest, destPort);
    } else {
        for (int i = 0; i < mOutputChildren.count(); ++i) mOutputChildren[i]->addOutputLink(dest, destPort, sourcePort);
    }
}

// Matches all three fields and removes only the first matching connection; no match means no
// change.
void CAudioProcessBase::removeOutputLink(CAudioProcessBase* dest, std::uint32_t destPort,
                                         std::uint32_t sourcePort) {
    int index = -1;
    for (int i = 0; i < mOutputConnections.count(); ++i) {
        const OutputConnection& c = mOutputConnections[i];
        if (c.dest == dest && c.destPort == destPort && c.sourcePort == sourcePort) {
            index = i;
            break;
        }
    }
    if (index < 0) return;
    mOutputConnections.remove(index);
    touchBlockLists();
    if (mLeaf) {
        CAudioProcessLink* link = mOutputLinks[index];
        const std::uint32_t count = std::uint32_t(mOutputConnections.count());
        // Shifts later links down one slot. Reading slot count is within the array because the old
        // count was count + 1. Example: [L0, L1, L2] with index 0 removed gives [L1, L2, null] and
        // a count of 2.
        for (std::uint32_t i = std::uint32_t(index); i < count; ++i) mOutputLinks[i] = mOutputLinks[i + 1];
        mOutputLinks[count] = nullptr;
        mOutputLinkCount = count;
        outputLinksChanged();
        // The destination frees the link only after outputLinksChanged has been told that it is no
        // longer among the output links.
        dest->removeInputLink(destPort, link);
    } else if (mOutputChildren.isEmpty()) {
        unroutePort(0, dest, destPort);
    } else {
        for (int i = 0; i < mOutputChildren.count(); ++i)
            mOutputChildren[i]->removeOutputLink(dest, destPort, sourcePort);
    }
}

void CAudioProcessBase::assignRoute(const CAudioProcessPort* port, CAudioProcessLink* link) const {
    // The route's link mirrors the port's channel records at the input sample rate, so it must be
    // assigned again whenever the records, rate or latency change; rebuildInputs does this.
    CAudioChannelLayout::assign(&link->layout, port->records, port->channelCount, mInputSampleRate);
}

// Creates the port on demand. The destination link is kept in the port's routes so that
// unroutePort and unlink can find and remove it.
void CAudioProcessBase::routePort(std::uint32_t portId, CAudioProcessBase* dest, std::uint32_t destPort) {
    CAudioProcessPort* port = getPort(portId);
    CAudioProcessLink* link = dest->createInputLink(destPort, 0);
    port->routes.add(CAudioProcessPort::Route{dest, destPort, link});
    assignRoute(port, link);
    rebuildRouteTable();
}

void CAudioProcessBase::unroutePort(std::uint32_t portId, CAudioProcessBase* dest, std::uint32_t destPort) {
    CAudioProcessPort* port = findPort(portId);
    if (!port) return;
    // Only the first route to this destination and destination port is removed.
    const int index = port->findRoute(dest, destPort);
    if (index < 0) return;
    const CAudioProcessPort::Route route = port->routes[index];
    route.dest->removeInputLink(route.destPort, route.link);
    port->routes.remove(index);
    // A non-main port left with no links and no routes raises the counter so that rebuildInputs
    // deletes it.
    if (port->id != 0 && port->inputLinks.isEmpty() && port->routes.isEmpty()) ++mFlags.inputChangeCounter;
    rebuildRouteTable();
}

// With the first child, each connection moves from a port-0 route to the child. Later children
// only receive the same connections in addition.
void CAudioProcessBase::addOutputChild(CAudioProcessBase* child) {
    mOutputChildren.add(child);
    const bool first = mOutputChildren.count() == 1;
    for (int i = 0; i < mOutputConnections.count(); ++i) {
        const OutputConnection c = mOutputConnections[i];
        if (first) unroutePort(0, c.dest, c.destPort);
        child->addOutputLink(c.dest, c.destPort, c.sourcePort);
    }
}

// The child's copies of the connections are removed first. Only when no children are left do the
// connections fall back to port-0 routes.
void CAudioProcessBase::removeOutputChild(CAudioProcessBase* child) {
    const int index = mOutputChildren.indexOf(child);
    if (index < 0) return;
    for (int i = 0; i < mOutputConnections.count(); ++i) {
        const OutputConnection c = mOutputConnections[i];
        child->removeOutputLink(c.dest, c.destPort, c.sourcePort);
    }
    mOutputChildren.remove(index);
    if (!mOutputChildren.isEmpty()) return;
    for (int i = 0; i < mOutputConnections.count(); ++i) {
        const OutputConnection c = mOutputConnections[i];
        routePort(0, c.dest, c.destPort);
    }
}

// Returns the address of the holder for the channel id and group among the port's first
// channelCount records. It gives null when the port or channel is absent, and also stores the
// result through out when out is given.
CAudioChannelDesc** CAudioProcessBase::findInputChannel(CAudioChannelDesc*** out, std::uint32_t portId,
                                                        std::int32_t channel, std::uint32_t group) {
    CAudioChannelDesc** slot = nullptr;
    if (CAudioProcessPort* port = findPort(portId)) {
        for (std::uint32_t j = 0; j < port->channelCount; ++j) {
            if (port->records[j].id == channel && port->records[j].group == group) {
                slot = &port->channels[j];
                break;
            }
        }
    }
    if (out) *out = slot;
    return slot;
}

void CAudioProcessBase::assignOutputLayout() {
    const std::uint32_t n = outputLinkCount();
    // The count is read before the leaf test; a non-leaf keeps no output links of its own.
    if (!mLeaf) return;
    for (std::uint32_t i = 0; i < n; ++i)
        CAudioChannelLayout::assign(&mOutputLinks[i]->layout, mOutputLayout.chanDescs, mOutputLayout.count,
                                    mOutputLayout.sampleRate);
}

// Hands out the caller's reference to the block. With no output links the block is released.
// Otherwise the first link takes that reference and each further link gets an added one, so three
// links mean two addRef calls.
void CAudioProcessBase::handOutBlock(std::uint32_t index, double* block) {
    const std::uint32_t n = mOutputLinkCount;
    if (n == 0) {
        CAudioBlockPool::release(block);
        return;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        CAudioProcessLink* link = mOutputLinks[i];
        if (i > 0) CAudioBlockPool::addRef(block);
        // index is the channel's position in each output link's layout, and the length tells the
        // reader how many samples the block holds.
        link->layout.descs[index].block = block;
        link->blockLength = mBlockLength;
    }
}

void CAudioProcessBase::handOutTaken(CAudioChannelDesc* const* descs, std::int32_t count) {
    handOutTakenHere(descs, count);
}

// Each holder is cleared before its block is handed out, so a later release of the descriptors
// skips it. A null block is skipped, but the position still advances with i.
void CAudioProcessBase::handOutTakenEach(CAudioChannelDesc* const* descs, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        double* block = descs[i]->block;
        descs[i]->block = nullptr;
        if (block) handOutBlock(std::uint32_t(i), block);
    }
}

// ---- Flat lists ----

void CAudioProcessBase::rebuildInputLinkList() {
    // Links are listed port by port in port order and end in a null. syncBlockLists then updates
    // the first-link cache and the release list.
    mInputLinkList.clear();
    for (CAudioProcessPort* port : mPorts)
        for (CAudioProcessLink* link : port->inputLinks) mInputLinkList.add(link);
    mInputLinkList.add(nullptr);
    syncBlockLists();
}

// Takes effect only after the next rebuildRouteTable, which is where the extra hops and links are
// copied into the flat lists.
void CAudioProcessBase::clearHandOns() {
    mExtraHops.clear();
    mExtraLinks.clear();
}

void CAudioProcessBase::addHandOn(CAudioChannelDesc* const* source, CAudioChannelDesc* target) {
    // source is a holder's address, read through only when the route table is rebuilt.
    mExtraHops.add(RouteHop{source, target, 0});
}

// These holders' blocks are taken by the process's own work, so syncBlockLists leaves their
// descriptors out of the release list.
void CAudioProcessBase::setTakenInputs(CAudioChannelDesc* const* const* holders, std::int32_t count) {
    mTakenInputs.clear();
    for (std::int32_t i = 0; i < count; ++i) mTakenInputs.add(holders[i]);
    syncBlockLists();
}

void CAudioProcessBase::addHandOnLink(CAudioProcessLink* link) {
    // Each link is kept once; a duplicate is ignored.
    if (mExtraLinks.indexOf(link) < 0) mExtraLinks.add(link);
}

// Rebuilds the route entries, the hops from port holders to route-link descriptors, and the route
// links. The extra hand-ons set through addHandOn and addHandOnLink are added after them. It then
// derives mHandOnHops, whose sharing section comes first and whose taking section follows.
void CAudioProcessBase::rebuildRouteTable() {
    mRouteTable.clear();
    mRouteHops.clear();
    mRouteLinks.clear();
    for (CAudioProcessPort* port : mPorts) {
        for (const CAudioProcessPort::Route& route : port->routes) {
            mRouteTable.add(RouteEntry{route.link, port->channels, port->channelCount});
            mRouteLinks.add(route.link);
            for (std::uint32_t k = 0; k < port->channelCount; ++k)
                // The record's id is the channel's (its holder may point into
                // a link already removed until the next input rebuild).
                if (CAudioChannelDesc* target = route.link->layout.table[port->records[k].id])
                    mRouteHops.add(RouteHop{&port->channels[k], target, 0});
        }
    }
    for (const RouteHop& hop : mExtraHops) mRouteHops.add(RouteHop{hop.source, hop.target, 0});
    for (CAudioProcessLink* link : mExtraLinks) mRouteLinks.add(link);
    // For a non-leaf, the last hop of each source is marked taking. Example: sources [A, B, A]
    // mark positions 1 and 2, while position 0 only shares. A leaf marks none, so all of its hops
    // share.
    if (!mLeaf) {
        // The last hand-on of each channel takes the reference over.
        for (int h = mRouteHops.count() - 1; h >= 0; --h) {
            bool later = false;
            for (int j = h + 1; j < mRouteHops.count() && !later; ++j)
                later = mRouteHops[j].source == mRouteHops[h].source;
            if (!later) mRouteHops[h].take = 1;
        }
    }
    mRouteTable.add(RouteEntry{nullptr, nullptr, 0});
    mRouteHops.add(RouteHop{nullptr, nullptr, 0});
    mRouteLinks.add(nullptr);
    // The hand-on runs the sharing hops first: a channel's taking hop is its
    // last, so every reference is added while the holder still has it. The
    // holders change only in the input rebuild, which rebuilds this table:
    // the hand-on reads the descriptors they point to from here.
    mHandOnHops.clear();
    // Pass 0 collects the sharing hops and pass 1 the taking ones, and each section is
    // null-terminated. A hop whose holder is null at this point is left out.
    for (int pass = 0; pass < 2; ++pass) {
        for (const RouteHop* hop = mRouteHops.data(); hop->source; ++hop)
            if (hop->take == std::uint32_t(pass) && *hop->source) mHandOnHops.add(HandOn{*hop->source, hop->target});
        mHandOnHops.add(HandOn{nullptr, nullptr});
    }
    syncBlockLists();
}

void CAudioProcessBase::setRunList(CAudioProcessBase* const* run, bool ownWorkAfter) {
    // The store is made on first use; mMergeLevels points into it from then on.
    if (!mMergeStore) {
        mMergeStore = new MergeStore();
        mMergeLevels = mMergeStore->levels;
    }
    mRunData = run;
    CAudioProcessBase* const* end = run;
    // The end is found by scanning to the null terminator. A null run list leaves the end null.
    if (end)
        while (*end) ++end;
    mMergeStore->runEnd.at = end;
    mRunEnd = &mMergeStore->runEnd;
    mRunOwnWork = ownWorkAfter ? 1 : 0;
    CAudioProcessBase* const first = run ? run[0] : nullptr;
    // Watches the first run entry only when it has a run list of its own, which is the case
    // mergeChain can merge.
    mMergeWatch = first && first->mRunData ? first : nullptr;
    touchBlockLists();
}

bool CAudioProcessBase::steadyHandOns(SteadyHandOns* out) {
    // A leaf passes its output through its output links, so it has no steady hand-ons to offer.
    // Otherwise the cached sections and route links are copied out.
    if (mLeaf) return false;
    *out = SteadyHandOns{mShareHopData, mTakeHopData, mRouteLinkData};
    return true;
}

// Rebuilds the chain and returns the deepest level that comes before the first level whose child
// has a rare block due. Example: with levels 0 to 2 and level 2's child due, level 1 is returned.
// It returns null when there are no levels or level 0's child is due.
const CAudioProcessBase::MergeLevel* CAudioProcessBase::remerge() {
    mergeChain();
    const MergeLevel* use = nullptr;
    for (const MergeLevel* l = mMergeLevels; l != mMergeLevels + mMergeCount; ++l) {
        if (l->child->rareBlockDue()) break;
        use = l;
    }
    return use;
}

bool CAudioProcessBase::mergeHandOns(const SteadyHandOns& cur, CAudioProcessBase* child, CArray<HandOn>& hops,
                                     CArray<CAudioProcessLink*>& links) {
    auto countHops = [](const HandOn* hop, const CAudioChannelDesc* desc, bool asSource) {
        int n = 0;
        for (; hop->from; ++hop)
            if ((asSource ? hop->from : hop->to) == desc) ++n;
        return n;
    };
    // Whether desc lies in one of the child's input links.
    auto childInput = [child](const CAudioChannelDesc* desc) {
        for (CAudioProcessLink* const* link = child->mInputLinkList.data(); *link; ++link)
            if (desc >= (*link)->layout.descs && desc < (*link)->layout.descs + CAudioChannelLayout::kMaxChannels)
                return true;
        return false;
    };
    // The child's block only passes on what arrives through the hand-ons
    // so far: every input link is one of their links, every channel it
    // passes on arrives through exactly one hop and is taken over by
    // exactly one of its own hops, and nothing is left to release.
    SteadyHandOns own{};
    // The child must have no work of its own after its run, at least one input link, and steady
    // hand-ons (so it is not a leaf). It must also release only descriptors that its taking hops
    // take over.
    bool merge = !child->mRunOwnWork && child->mFirstInputLink && child->steadyHandOns(&own) &&
                 child->releasesOnlyTaken(own.take);
    // Every input link of the child must be one of the parent's hand-on links.
    for (CAudioProcessLink* const* link = child->mInputLinkList.data(); merge && *link; ++link) {
        bool found = false;
        for (CAudioProcessLink* const* l = cur.links; *l && !found; ++l) found = *l == *link;
        merge = found;
    }
    // A parent hop into the child must meet exactly one child taking hop from that descriptor.
    // Each child hop's source must be reached by exactly one parent hop.
    for (int pass = 0; pass < 2 && merge; ++pass) {
        for (const HandOn* hop = pass ? cur.take : cur.share; merge && hop->from; ++hop)
            if (childInput(hop->to)) merge = countHops(own.take, hop->to, true) == 1;
        for (const HandOn* hop = pass ? own.take : own.share; merge && hop->from; ++hop)
            merge = countHops(cur.share, hop->from, false) + countHops(cur.take, hop->from, false) == 1;
    }
    if (!merge) return false;

    // The outputs are written only once every check has passed; a failed merge leaves hops and
    // links as they were.
    hops.clear();
    links.clear();
    // A hop into the child becomes hops to the child's readers of that
    // channel: each adds a reference, except that the child's taking hop
    // takes the source's reference over when the hop into the child did
    // (the sharing hops all run before the taking ones).
    auto expand = [&](const HandOn* hop, const HandOn* childHops) {
        for (const HandOn* c = childHops; c->from; ++c)
            if (c->from == hop->to) hops.add(HandOn{hop->from, c->to});
    };
    // Sharing section: parent sharing hops that miss the child are kept as they are. Those into
    // the child expand to every child hop from that descriptor, and all of them add a reference
    // because the parent's hop only shared.
    for (const HandOn* hop = cur.share; hop->from; ++hop) {
        if (!childInput(hop->to)) {
            hops.add(*hop);
            continue;
        }
        expand(hop, own.share);
        expand(hop, own.take);
    }
    // A parent taking hop into the child adds a reference for each of the child's sharing readers,
    // so these go into the sharing section too.
    for (const HandOn* hop = cur.take; hop->from; ++hop)
        if (childInput(hop->to)) expand(hop, own.share);
    hops.add(HandOn{nullptr, nullptr});
    // Taking section: example, with parent take X→d and child hops d→p (share) and d→q (take), the
    // share section gets X→p and this section gets X→q.
    for (const HandOn* hop = cur.take; hop->from; ++hop) {
        if (!childInput(hop->to)) {
            hops.add(*hop);
            continue;
        }
        expand(hop, own.take);
    }
    hops.add(HandOn{nullptr, nullptr});
    // The child's links keep their block length, which the child's block
    // would have passed on to its own links; its input links, which only
    // its own block reads, are left out.
    for (CAudioProcessLink* const* link = cur.links; *link; ++link)
        if (child->mInputLinkList.indexOf(*link) < 0) links.add(*link);
    // The child's own links follow the parent's remaining links, and the whole list ends in a
    // null.
    for (CAudioProcessLink* const* link = own.links; *link; ++link) links.add(*link);
    links.add(nullptr);
    return true;
}

bool CAudioProcessBase::releasesOnlyTaken(const HandOn* take) const {
    // Every descriptor on the release list must be the source of some taking hop. An empty release
    // list passes.
    for (CAudioChannelDesc* const* d = mReleaseData; *d; ++d) {
        bool taken = false;
        for (const HandOn* hop = take; hop->from && !taken; ++hop) taken = hop->from == *d;
        if (!taken) return false;
    }
    return true;
}

CAudioProcessBase::SteadyHandOns CAudioProcessBase::handOnsOf(const CArray<HandOn>& hops,
                                                              const CArray<CAudioProcessLink*>& links) {
    // The taking section starts after the first terminator, so the hops must hold both terminated
    // sections.
    const HandOn* take = hops.data();
    while (take->from) ++take;
    return SteadyHandOns{hops.data(), take + 1, links.data()};
}

// Follows the first child of each run list while it can be merged, up to kMaxMergeLevels levels. A
// failed merge records the child and its list version as the probe, so a later change to that
// child can be noticed.
void CAudioProcessBase::mergeChain() {
    mMergeStale = 0;
    mMergeCount = 0;
    mMergeProbe = nullptr;
    SteadyHandOns cur{mShareHopData, mTakeHopData, mRouteLinkData};
    CAudioProcessBase* const* run = mRunData;
    while (run && mMergeCount < kMaxMergeLevels) {
        CAudioProcessBase* const child = run[0];
        if (!child || !child->mRunData) break;
        MergeLevel& level = mMergeLevels[mMergeCount];
        if (!mergeHandOns(cur, child, level.hops, level.linkList)) {
            mMergeProbe = child;
            mMergeProbeVersion = child->mListVersion;
            break;
        }
        ++mMergeCount;
        level.child = child;
        level.version = child->mListVersion;
        level.runList.clear();
        for (CAudioProcessBase* const* p = child->mRunData; *p; ++p) level.runList.add(*p);
        // The level's run list is the child's run list followed by the parent's entries after the
        // child. Example: parent [C, D] and C's list [E, F] give [E, F, D].
        for (CAudioProcessBase* const* p = run + 1; *p; ++p) level.runList.add(*p);
        level.runList.add(nullptr);
        // cur now points into this level's arrays, which must not grow while deeper levels still
        // read them.
        cur = handOnsOf(level.hops, level.linkList);
        level.share = cur.share;
        level.take = cur.take;
        level.links = cur.links;
        level.run = level.runList.data();
        run = level.run;
    }
    // Plans are built once all levels are fixed, each from its own level's run list.
    for (int i = 0; i < mMergeCount; ++i) buildPlan(mMergeLevels[i]);
}

// Copies the level's run list into planRun. For each entry that can be merged, it folds that
// entry's first-child chain the same way mergeChain does and appends the merged run list right
// after the entry. The result is a step that records the merged hand-ons and the index where
// running resumes.
void CAudioProcessBase::buildPlan(MergeLevel& level) {
    level.planRun.clear();
    level.planSteps.clear();
    level.stepHops.clear();
    level.stepLinks.clear();
    level.stepMerged.clear();
    // Offsets first: the lists' storage moves while they grow.
    level.pending.clear();
    for (CAudioProcessBase* const* p = level.run; *p; ++p) {
        CAudioProcessBase* const c = *p;
        level.planRun.add(c);
        if (!c->mRunData) continue;
        SteadyHandOns own{};
        if (c->mRunOwnWork || !c->mFirstInputLink || !c->steadyHandOns(&own) || !c->releasesOnlyTaken(own.take))
            continue;
        // Holds offsets, not pointers: at, the child's index in planRun, and merged, where this
        // step's merged entries begin.
        MergeLevel::PendingStep step{level.planRun.count() - 1, 0, 0, 0, 0, level.stepMerged.count(), c, nullptr, 0};
        // The child's hand-ons, then its first children merged into them as
        // a parent merges its own.
        int at = 0;
        // Two scratch sets are used in turn: each merge reads set at and writes set next, and then
        // they swap.
        level.scratchHops[0].clear();
        for (int pass = 0; pass < 2; ++pass) {
            for (const HandOn* hop = pass ? own.take : own.share; hop->from; ++hop) level.scratchHops[0].add(*hop);
            level.scratchHops[0].add(HandOn{nullptr, nullptr});
        }
        level.scratchLinks[0].clear();
        for (CAudioProcessLink* const* link = own.links; *link; ++link) level.scratchLinks[0].add(*link);
        level.scratchLinks[0].add(nullptr);
        level.scratchRun[0].clear();
        for (CAudioProcessBase* const* q = c->mRunData; *q; ++q) level.scratchRun[0].add(*q);
        level.scratchRun[0].add(nullptr);
        // The depth limit bounds the loop just as kMaxMergeLevels bounds mergeChain.
        for (int depth = 0; depth < kMaxMergeLevels; ++depth) {
            CAudioProcessBase* const first = level.scratchRun[at][0];
            if (!first || !first->mRunData) break;
            const int next = 1 - at;
            if (!mergeHandOns(handOnsOf(level.scratchHops[at], level.scratchLinks[at]), first,
                              level.scratchHops[next], level.scratchLinks[next])) {
                step.probe = first;
                step.probeVersion = first->mListVersion;
                break;
            }
            level.stepMerged.add(MergedStep{first, first->mListVersion});
            level.scratchRun[next].clear();
            for (CAudioProcessBase* const* q = first->mRunData; *q; ++q) level.scratchRun[next].add(*q);
            for (CAudioProcessBase* const* q = level.scratchRun[at].data() + 1; *q; ++q)
                level.scratchRun[next].add(*q);
            level.scratchRun[next].add(nullptr);
            at = next;
        }
        // Each step's merged children end with a null entry, which runStepItself stops at.
        level.stepMerged.add(MergedStep{nullptr, 0});
        step.share = level.stepHops.count();
        for (const HandOn& hop : level.scratchHops[at]) level.stepHops.add(hop);
        const SteadyHandOns made = handOnsOf(level.scratchHops[at], level.scratchLinks[at]);
        // The taking section's offset is its distance from the sharing section within the merged
        // hops.
        step.take = step.share + int(made.take - made.share);
        step.links = level.stepLinks.count();
        for (CAudioProcessLink* const* link = made.links; *link; ++link) level.stepLinks.add(*link);
        level.stepLinks.add(nullptr);
        for (CAudioProcessBase* const* q = level.scratchRun[at].data(); *q; ++q) level.planRun.add(*q);
        // resume is the planRun index just past the merged run appended after the child.
        step.resume = level.planRun.count();
        level.pending.add(step);
    }
    level.planRun.add(nullptr);
    CAudioProcessBase* const* const run = level.planRun.data();
    // Pointers are formed only now, after every list has stopped growing.
    for (const MergeLevel::PendingStep& step : level.pending)
        level.planSteps.add(RunStep{run + step.at, step.child, level.stepHops.data() + step.share,
                                    level.stepHops.data() + step.take, level.stepLinks.data() + step.links,
                                    run + step.resume, level.stepMerged.data() + step.merged, step.probe,
                                    step.child->mListVersion, step.probeVersion});
    // A closing step with a null child, pointing at planRun's terminator.
    level.planSteps.add(
        RunStep{run + level.planRun.count() - 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0});
    level.plan = RunPlan{run, level.planSteps.data()};
}

// A step is stale when the child, or any child merged into it, has a list version that differs
// from the one recorded at plan time. That marks the merge stale, but the child is still
// processed.
void CAudioProcessBase::runStepItself(const RunStep* step) {
    CAudioProcessBase* const child = step->child;
    bool changed = child->mListVersion != step->version;
    for (const MergedStep* m = step->merged; m->child; ++m) changed = changed || m->child->mListVersion != m->version;
    if (changed) mMergeStale = 1;
    child->process();
}

void CAudioProcessBase::syncBlockLists() {
    touchBlockLists();
    mFirstInputLink = mInputLinkList[0];
    // The caches point into the lists' current storage and must be refreshed after any change to
    // them.
    mShareHopData = mHandOnHops.data();
    const HandOn* take = mShareHopData;
    while (take->from) ++take;
    mTakeHopData = take + 1;
    mRouteLinkData = mRouteLinks.data();
    // Compensation work is flagged while the compensation list is non-empty, and combining work
    // while there is a multi-link record.
    mFlags.rareWork = std::uint8_t((mCompList[0] ? kWorkComps : 0) | (mMultiHead ? kWorkMulti : 0));
    mHandOnRoutes = mRouteLinks[0] ? 1 : 0;

    // A holder whose reference a route or the process's own work takes over
    // is empty at the block end.
    auto taken = [this](const CAudioChannelDesc* d) {
        for (const RouteHop* hop = mRouteHops.data(); hop->source; ++hop)
            if (hop->take && *hop->source == d) return true;
        for (CAudioChannelDesc* const* holder : mTakenInputs)
            if (*holder == d) return true;
        return false;
    };
    // Lists the combined records and the input link descriptors whose holder no taking hop or
    // taken input claims. These are the blocks still held at the block end.
    mReleaseList.clear();
    for (CAudioChannelDesc* record = mMultiHead; record; record = record->next)
        if (!taken(record)) mReleaseList.add(record);
    for (CAudioProcessLink* const* link = mInputLinkList.data(); *link; ++link)
        for (std::uint32_t k = 0; k < (*link)->layout.count; ++k)
            if (!taken(&(*link)->layout.descs[k])) mReleaseList.add(&(*link)->layout.descs[k]);
    mReleaseList.add(nullptr);
    mReleaseData = mReleaseList.data();
}

// ---- Input channel maps ----

bool CAudioProcessBase::rebuildInputs() {
    // Keeps the old rate and latency so that a change in either is reported and forces dependent
    // layouts and compensations to be rebuilt.
    const double oldRate = mInputSampleRate;
    const std::uint32_t oldLatency = mInputLatency;
    mFlags.inputChangeCounter = 0;
    mInputLatency = 0;
    mMultiLinks.clear();
    mMultiHead = nullptr;
    bool changed = false;
    bool firstLink = true;

    for (int pi = 0; pi < mPorts.count();) {
        CAudioProcessPort* port = mPorts[pi];
        // Any non-main port without links or routes is deleted; pi is not advanced because removal
        // shifts the next port into place.
        if (port->id != 0 && port->inputLinks.isEmpty() && port->routes.isEmpty()) {
            // Hand-ons from the port's holders go with it (the process
            // sets its hand-ons again after the input change).
            const auto first = reinterpret_cast<std::uintptr_t>(&port->channels[0]);
            const auto end = reinterpret_cast<std::uintptr_t>(&port->channels[CAudioProcessPort::kMaxChannels]);
            for (int h = mExtraHops.count() - 1; h >= 0; --h) {
                const auto at = reinterpret_cast<std::uintptr_t>(mExtraHops[h].source);
                if (at >= first && at < end) mExtraHops.remove(h);
            }
            delete port;
            mPorts.remove(pi);
            changed = true;
            continue;
        }
        ++pi;

        // Links per channel, and the first delivering descriptor of each.
        std::uint32_t links[CAudioProcessPort::kMaxChannels] = {};
        CAudioChannelDesc* first[CAudioProcessPort::kMaxChannels] = {};
        for (CAudioProcessLink* link : port->inputLinks) {
            if (firstLink) {
                // The input sample rate comes from the first link of the first port that has
                // links.
                mInputSampleRate = link->layout.sampleRate;
                firstLink = false;
            }
            for (std::uint32_t k = 0; k < link->layout.count; ++k) {
                CAudioChannelDesc* d = &link->layout.descs[k];
                // Only descriptors of the link's own source sub-port count; the others are
                // skipped.
                if (d->subPort != std::int32_t(link->sourcePort)) continue;
                if (d->latency > mInputLatency) mInputLatency = d->latency;
                // Counts the links per channel id and keeps each id's first descriptor.
                if (links[d->id]++ == 0) first[d->id] = d;
            }
        }

        std::uint32_t j = 0;
        // Records are packed in channel-id order. Example: channels 1 and 3 delivered give
        // records[0].id = 1 and records[1].id = 3, with a channel count of 2.
        for (std::int32_t c = 0; c < std::int32_t(CAudioProcessPort::kMaxChannels); ++c) {
            if (links[c] == 0) continue;
            CAudioChannelDesc& record = port->records[j];
            if (record.id != c || record.group != first[c]->group) {
                ++port->changeCounter;
                changed = true;
            }
            record.id = c;
            record.group = first[c]->group;
            record.linkCount = links[c];
            // With one link the holder points straight at the link's descriptor. With several, the
            // record joins the multi chain and its descriptors are appended to mMultiLinks, and
            // the holder points at the record, whose block combine fills.
            if (links[c] == 1) {
                record.next = nullptr;
                port->channels[j] = first[c];
            } else {
                // Records are pushed onto the head, so the chain runs in reverse of mMultiLinks'
                // order; beginBlockRare relies on this when it reads mMultiLinks from the top
                // down.
                record.next = mMultiHead;
                mMultiHead = &record;
                for (CAudioProcessLink* link : port->inputLinks)
                    for (std::uint32_t k = 0; k < link->layout.count; ++k) {
                        CAudioChannelDesc* d = &link->layout.descs[k];
                        if (d->subPort == std::int32_t(link->sourcePort) && d->id == c) mMultiLinks.add(d);
                    }
                port->channels[j] = &record;
            }
            ++j;
        }
        if (j != port->channelCount) {
            // Records past the new count get id -1 so that they never match a channel lookup.
            for (std::uint32_t r = j; r < port->channelCount; ++r) port->records[r].id = -1;
            ++port->changeCounter;
            changed = true;
        }
        port->channelCount = j;
    }

    const bool rateChanged = oldRate != mInputSampleRate;
    const bool latencyChanged = oldLatency != mInputLatency;

    for (CAudioProcessPort* port : mPorts) {
        // Every record carries the largest delivered latency, since rebuildLinkComps delays
        // earlier channels up to it.
        for (CAudioChannelDesc& record : port->records) record.latency = mInputLatency;
        if (rateChanged || latencyChanged || port->changeCounter > 0) {
            for (const CAudioProcessPort::Route& route : port->routes) assignRoute(port, route.link);
            port->changeCounter = 0;
        }
    }
    // The hops hold channel holders and link descriptors: rebuilt whenever
    // the channels may have moved.
    rebuildRouteTable();

    rebuildLinkComps(rateChanged);
    syncBlockLists();
    // Reports a change in records, port set, latency or sample rate.
    return changed || latencyChanged || rateChanged;
}

// Gives each delivered descriptor whose latency is below the input latency a compensation that
// delays it by the difference. Example: an input latency of 256 and a descriptor latency of 64
// give a delay of 192.
void CAudioProcessBase::rebuildLinkComps(bool force) {
    mCompList.clear();
    for (CAudioProcessPort* port : mPorts) {
        for (CAudioProcessLink* link : port->inputLinks) {
            int n = 0;
            for (std::uint32_t k = 0; k < link->layout.count; ++k) {
                CAudioChannelDesc* d = &link->layout.descs[k];
                if (d->subPort != std::int32_t(link->sourcePort) || d->latency == mInputLatency) continue;
                while (link->comps.count() <= n) link->comps.add(nullptr);
                CAudioLinkComp* comp = link->comps[n];
                // Compensations are reused by position within the link. A rate change forces new
                // ones, and a reused one that now serves another channel or group has its delay
                // cleared.
                if (!comp || force) {
                    delete comp;
                    comp = new CAudioLinkComp(mPool, mInputSampleRate, mCompInput != 0);
                    link->comps[n] = comp;
                } else if (comp->channel != d->id || comp->group != d->group) {
                    comp->delay->reset();
                }
                comp->channel = d->id;
                comp->group = d->group;
                comp->desc = d;
                comp->delay->setDelay(std::int32_t(mInputLatency - d->latency));
                mCompList.add(comp);
                ++n;
            }
            // Compensations beyond those needed are freed, so a link keeps exactly one per
            // compensated descriptor.
            while (link->comps.count() > n) {
                delete link->comps.last();
                link->comps.removeLast();
            }
        }
    }
    mCompList.add(nullptr);
    syncBlockLists();
}

// ---- Block cycle ----
// (The update step, updateState, is with the parameter side in
// CAudioProcessBaseParams.cpp.)

double* CAudioProcessBase::allocBlock() { return mPool->allocSamples(mBlockLength); }

// Combines the blocks of n descriptors, taken from top[-1] downwards, into
// the record's block. Up to three blocks are held; a fourth folds all four
// into a new block, which is released once folded into the next one.
void CAudioProcessBase::combine(CAudioChannelDesc* record, CAudioChannelDesc* const* top, std::uint32_t n) {
    const std::uint32_t len = mBlockLength;
    const bool maximum = mComboMode == kComboMaximum;
    double* held[4];
    std::uint32_t h = 0;
    bool madeHeld = false;  // held[0] is a block made here
    for (std::uint32_t i = 0; i < n; ++i) {
        // Reads downwards from top, so the record consumes the n descriptors just below it.
        // Descriptors without a block are skipped.
        double* block = top[-1 - std::int32_t(i)]->block;
        if (!block) continue;
        held[h++] = block;
        // On the fourth held block, all four fold into a new block that becomes held[0]. Any block
        // made by an earlier fold is released once it is folded in.
        if (h < 4) continue;
        double* out = allocBlock();
        const double *a = held[0], *b = held[1], *c = held[2], *d = held[3];
        if (maximum) {
            for (std::uint32_t s = 0; s < len; ++s) {
                double m = a[s] > b[s] ? a[s] : b[s];
                m = c[s] > m ? c[s] : m;
                out[s] = d[s] > m ? d[s] : m;
            }
        } else {
            for (std::uint32_t s = 0; s < len; ++s) out[s] = a[s] + b[s] + c[s] + d[s];
        }
        if (madeHeld) CAudioBlockPool::release(held[0]);
        held[0] = out;
        h = 1;
        madeHeld = true;
    }

    double* result = nullptr;
    // When no link delivered a block, the record's block is left null.
    if (h == 0) {
        // no link delivered a block
    } else if (mComboMode == kComboAverage) {
        result = allocBlock();
        // Divides by n, the link count, not by the number of blocks found. Example: three links
        // with two blocks give the sum of the two divided by 3.
        const double scale = 1.0 / double(n);
        const double *a = held[0], *b = h > 1 ? held[1] : nullptr, *c = h > 2 ? held[2] : nullptr;
        if (h == 1)
            for (std::uint32_t s = 0; s < len; ++s) result[s] = a[s] * scale;
        else if (h == 2)
            for (std::uint32_t s = 0; s < len; ++s) result[s] = (a[s] + b[s]) * scale;
        else
            for (std::uint32_t s = 0; s < len; ++s) result[s] = (a[s] + b[s] + c[s]) * scale;
        if (madeHeld) CAudioBlockPool::release(held[0]);
    } else if (h == 1) {
        // A block made by a fold already holds its own reference, which passes to the record.
        result = held[0];
        // Only when links without a block were skipped: the single link's
        // block gets the reference that endBlock gives up.
        if (!madeHeld) CAudioBlockPool::addRef(result);
    } else {
        // Two or three held blocks are combined into a new block; a folded block among them is
        // released afterwards.
        result = allocBlock();
        const double *a = held[0], *b = held[1], *c = h > 2 ? held[2] : nullptr;
        if (maximum) {
            for (std::uint32_t s = 0; s < len; ++s) {
                double m = a[s] > b[s] ? a[s] : b[s];
                result[s] = c && c[s] > m ? c[s] : m;
            }
        } else if (c) {
            for (std::uint32_t s = 0; s < len; ++s) result[s] = a[s] + b[s] + c[s];
        } else {
            for (std::uint32_t s = 0; s < len; ++s) result[s] = a[s] + b[s];
        }
        if (madeHeld) CAudioBlockPool::release(held[0]);
    }
    record->block = result;
}

void CAudioProcessBase::runComps() {
    const std::int32_t len = std::int32_t(mBlockLength);
    // Each delay runs in place on its descriptor's block and is skipped when no block arrived.
    for (CAudioLinkComp* const* comp = mCompList.data(); *comp; ++comp)
        if ((*comp)->desc->block) (*comp)->delay->run((*comp)->desc->block, len);
}

void CAudioProcessBase::handOnRoutes() { handOnRoutesHere(); }

void CAudioProcessBase::endBlock() { endBlockHere(); }

void CAudioProcessBase::beginBlockRare() {
    // The input rebuild comes first. When it reports a change, the state update is forced, and
    // otherwise the update runs only for a parameter change.
    if (mFlags.inputChangeCounter > 0 && rebuildInputs()) {
        mInputsChanged = 1;
        mForceUpdate = 1;
        updateState();
    } else if (mFlags.paramChanged) {
        updateState();
    }

    // The update step may have rebuilt the lists: the work bits are read
    // after it.
    const std::uint8_t work = mFlags.rareWork;
    if (work & kWorkComps) runComps();
    if (work & kWorkMulti) {
        // Each record takes its linkCount descriptors from the top of mMultiLinks. Example: R1
        // with 2 links added before R2 with 3 gives [R1a, R1b, R2a, R2b, R2c]. The chain visits R2
        // first, which reads R2c, R2b and R2a, and R1 then reads R1b and R1a.
        CAudioChannelDesc* const* top = mMultiLinks.data() + mMultiLinks.count();
        for (CAudioChannelDesc* record = mMultiHead; record; record = record->next) {
            combine(record, top, record->linkCount);
            top -= record->linkCount;
        }
    }
    if (mHandOnRoutes) handOnRoutes();
}

// Releases and clears every combined record's block and every input link descriptor's block,
// whether or not a hop would take it.
void CAudioProcessBase::releaseAllInputs() {
    for (CAudioChannelDesc* record = mMultiHead; record; record = record->next) {
        if (record->block) CAudioBlockPool::release(record->block);
        record->block = nullptr;
    }
    for (CAudioProcessLink* const* link = mInputLinkList.data(); *link; ++link) {
        CAudioChannelLayout& layout = (*link)->layout;
        for (std::uint32_t k = 0; k < layout.count; ++k) {
            if (layout.descs[k].block) CAudioBlockPool::release(layout.descs[k].block);
            layout.descs[k].block = nullptr;
        }
    }
}
