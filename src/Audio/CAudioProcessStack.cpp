/*
 * Builds and rewires a stack of levels of the stack's own definition: each channel group on the
 * main port gets a level count from the stack parameter, each level holding one item per channel
 * in a channel stack or a single item otherwise, chained to the same index one level up, with the
 * top level's items as output children. reconfigure runs syncGroups, then syncPorts and
 * syncInstances per group, then flattens all groups into the run list and the forwards that hand
 * input blocks to the level-0 items.
 */
#include "Audio/CAudioProcessStack.h"

#include <cmath>
#include <cstring>

#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessDefBaseInit.h"
#include "Core/CError.h"

namespace {

// A requested level count far outside any sensible range is clamped before
// the conversion to an integer.
constexpr double kLevelLimit = 1.0e6;

}  // namespace

// Both lists start with only their terminator (a null process, a forward with a null link), so the
// run list and the hand-on walk see nothing until the first reconfigure.
CAudioProcessStack::CAudioProcessStack() {
    setLeaf(false);
    mRunList.add(nullptr);
    setRunList(mRunList.data(), false);
    mForwards.add(Forward{nullptr, nullptr, 0});
    // The first block runs the update step, and with it the first levels.
    *paramChangedFlag() = 1;
}

CAudioProcessStack::~CAudioProcessStack() {
    // Deletes every item's process, last group, level and item first, without unlinking them,
    // unlike removeItem and destroyLevels.
    for (int i = mGroups.count() - 1; i >= 0; --i) {
        CAudioProcessStackGroup* g = mGroups.at(i);
        for (int k = g->instances.count() - 1; k >= 0; --k) {
            CAudioProcessStackInstance* instance = g->instances.at(k);
            for (int j = instance->items.count() - 1; j >= 0; --j) {
                delete instance->items.at(j)->process;
                instance->items.at(j)->process = nullptr;
            }
        }
    }
    // The records themselves go with the group array, last first.
    mRunList.release();
    mForwards.release();
}

void CAudioProcessStack::installFactory() { CAudioProcessDefBase::setStackFactory(&CAudioProcessStack::create); }

CAudioProcessBase* CAudioProcessStack::create(const CAudioProcessDefBase&) { return new CAudioProcessStack(); }

// ---- Set-up ----

CError* CAudioProcessStack::init() {
    // Clearing the watch result first means that without a stack parameter mStackValues stays null
    // and wantedLevels returns 1.
    mStackValues = nullptr;
    mStackMark = 0;
    const CAudioProcessDefBase* def = definition();
    // Every group reads its own level count, so a change in any group (and
    // any element) of the parameter must reach the stack.
    if (def && !def->stackParam().isEmpty())
        watchParam(CAudioProcessDefBaseInit::resolveParamPath(def->stackParam(), path()), &mStackValues, &mStackMark,
                   true, true);
    // A repeated init drops both lists back to their terminators and commits an empty set of
    // hand-ons.
    mRunList.clear();
    mRunList.add(nullptr);
    setRunList(mRunList.data(), false);
    mForwards.clear();
    mForwards.add(Forward{nullptr, nullptr, 0});
    clearHandOns();
    commitHandOns();
    return nullptr;
}

// ---- Block cycle ----

void CAudioProcessStack::process() {
    // The forwards are hand-ons of the block cycle: beginBlock passes the
    // input blocks on through them with the routes.
    runDelegatingBlock();
}

void CAudioProcessStack::reset() {
    CAudioProcessBase::reset();
    for (CAudioProcessBase* const* p = mRunList.data(); *p; ++p) (*p)->reset();
}

void CAudioProcessStack::unlink() {
    for (CAudioProcessStackGroup* g : mGroups)
        for (CAudioProcessStackInstance* instance : g->instances)
            for (CAudioProcessStackItem* item : instance->items)
                if (item->process) item->process->unlink();
    CAudioProcessBase::unlink();
}

// ---- Level count ----

int CAudioProcessStack::wantedLevels(std::uint32_t groupId) const {
    // Worked values: no watched parameter gives 1; a requested 2.5 rounds to 3; 0.4 rounds to 0
    // and returns 0, as do negatives and NaN, which fails wanted > 0.0; 3e7 is clamped to 1e6.
    // With a single-group format every group reads group 0's values.
    if (!mStackValues) return 1;
    double requested = 1.0;
    if (mStackValues->isFormatted()) {
        const std::int32_t g = mStackValues->getFormat().isSingleGroup ? 0 : std::int32_t(groupId);
        const double* values = mStackValues->getGroupValues(g);
        // Falls back to the first default value when the group has no elements; without a format
        // or default values the request stays 1.0.
        if (mStackValues->getElementCount(g) > 0 && values) requested = values[0];
        else if (mStackValues->getDefValueCount() > 0) requested = mStackValues->getDefValues()[0];
    }
    double wanted = std::round(requested);
    if (!(wanted > 0.0)) return 0;
    if (wanted > kLevelLimit) wanted = kLevelLimit;
    return int(wanted);
}

bool CAudioProcessStack::isChannelStack() const {
    const CAudioProcessDefBase* def = definition();
    return def && def->isChannelStack;
}

const CAudioProcessStackGroup* CAudioProcessStack::findGroup(std::uint32_t groupId) const {
    for (const CAudioProcessStackGroup* g : mGroups)
        if (g->group == groupId) return g;
    return nullptr;
}

// ---- Reconfiguration ----

void CAudioProcessStack::reconfigure() {
    // Groups are synced first so that ports and levels are updated only for groups still on the
    // main port; the flat lists are rebuilt last because they cover every group.
    if (!inputsChanged() && !mStackMark) return;
    syncGroups();
    for (CAudioProcessStackGroup* g : mGroups) {
        syncPorts(g);
        syncInstances(g);
    }
    rebuildRunList();
    rebuildForwards();
}

void CAudioProcessStack::syncGroups() {
    std::uint32_t present = 0;
    const CAudioProcessPort* main = mainPort();
    // One bit per group id modulo 32, the same range new groups take their ids from below.
    for (std::uint32_t j = 0; j < main->channelCount; ++j) present |= std::uint32_t(1) << (main->records[j].group % 32);

    // Kept groups clear their bit, so only missing groups remain for the loop below: main port
    // groups {0, 2} with existing groups [1, 2] deletes 1, keeps 2 and appends 0, giving [2, 0].
    for (int i = 0; i < mGroups.count();) {
        CAudioProcessStackGroup* g = mGroups.at(i);
        const std::uint32_t bit = std::uint32_t(1) << (g->group % 32);
        if (present & bit) {
            present &= ~bit;
            ++i;
            continue;
        }
        deleteGroup(g);
        mGroups.remove(i);
    }
    for (std::uint32_t id = 0; id < 32; ++id) {
        if (!(present & (std::uint32_t(1) << id))) continue;
        mGroups.addNew()->group = id;
    }
}

void CAudioProcessStack::syncPorts(CAudioProcessStackGroup* g) {
    // Records whose port is not visited below keep seen 0 and are removed at the end.
    for (CAudioProcessStackPort* record : g->ports) record->seen = 0;

    for (CAudioProcessPort* port : ports()) {
        int r = 0;
        while (r < g->ports.count() && g->ports[r].portId != port->id) ++r;
        // A new record also gets a null link slot in every level-0 item, keeping each item's
        // inputLinks parallel to g->ports.
        if (r == g->ports.count()) {
            g->ports.addNew()->portId = port->id;
            if (!g->instances.isEmpty())
                for (CAudioProcessStackItem* item : g->instances[0].items) item->inputLinks.add(nullptr);
        }
        CAudioProcessStackPort* record = g->ports.at(r);
        record->seen = 1;
        record->port = port;

        // Channel ids of this group on the port; ids outside 0..kMaxChannels-1 are ignored.
        bool present[CAudioProcessStackPort::kMaxChannels] = {};
        for (std::uint32_t j = 0; j < port->channelCount; ++j) {
            const CAudioChannelDesc& d = port->records[j];
            if (d.group == g->group && d.id >= 0 && d.id < std::int32_t(CAudioProcessStackPort::kMaxChannels))
                present[d.id] = true;
        }
        // Kept channels keep their order; a departed one is shifted out and removed; channels
        // still flagged are appended by ascending id. Example: record [1, 3] with the port now
        // carrying 0 and 3 gives [3, 0], removeChannel(1) and addChannel(0).
        for (std::uint32_t k = 0; k < record->channelCount;) {
            const std::uint32_t c = record->channels[k];
            if (present[c]) {
                present[c] = false;  // kept: not an arrival
                ++k;
                continue;
            }
            for (std::uint32_t m = k + 1; m < record->channelCount; ++m) record->channels[m - 1] = record->channels[m];
            --record->channelCount;
            removeChannel(g, c);
        }
        for (std::uint32_t c = 0; c < CAudioProcessStackPort::kMaxChannels; ++c) {
            if (!present[c]) continue;
            record->channels[record->channelCount++] = c;
            addChannel(g, c);
        }

        // Only level 0 takes the stack's inputs: a link exists while the port carries channels for
        // the group and goes when it carries none; an item without a process keeps a null slot.
        if (g->instances.isEmpty()) continue;
        for (CAudioProcessStackItem* item : g->instances[0].items) {
            CAudioProcessLink*& link = item->inputLinks[r];
            if (!item->process) continue;
            if (record->channelCount > 0 && !link) {
                link = item->process->createInputLink(record->portId, 0);
            } else if (record->channelCount == 0 && link) {
                item->process->removeInputLink(record->portId, link);
                link = nullptr;
            }
        }
    }

    // Ports that no longer exist. Their channels stay counted in the group.
    for (int r = g->ports.count() - 1; r >= 0; --r) {
        CAudioProcessStackPort* record = g->ports.at(r);
        if (record->seen) continue;
        if (!g->instances.isEmpty()) {
            for (CAudioProcessStackItem* item : g->instances[0].items) {
                CAudioProcessLink* link = item->inputLinks[r];
                if (link && item->process) item->process->removeInputLink(record->portId, link);
                item->inputLinks.remove(r);
            }
        }
        g->ports.remove(r);
    }
}

void CAudioProcessStack::addChannel(CAudioProcessStackGroup* g, std::uint32_t channel) {
    // channelTotal counts channel occurrences over the group's ports, channelUses each id's; only
    // a first use can add an item, and a non-channel stack only for the group's first channel:
    // channel 0 on port A makes item 0, channel 1 on port B then only raises counts. Items stop at
    // kMaxChannels.
    const bool hadChannel = g->channelTotal > 0;
    ++g->channelTotal;
    if (g->channelUses[channel]++ > 0) return;
    if (!isChannelStack() && hadChannel) return;
    if (g->itemCount >= CAudioProcessStackGroup::kMaxChannels) return;
    const std::uint32_t i = g->itemCount;
    g->itemOfChannel[channel] = std::int32_t(i);
    g->itemChannels[i] = std::int32_t(channel);
    ++g->itemCount;
    appendItem(g);
}

void CAudioProcessStack::removeChannel(CAudioProcessStackGroup* g, std::uint32_t channel) {
    // Mirrors addChannel: an item goes only on a channel's last use, and in a non-channel stack
    // only when the group has no channels left. Items for channels [0, 2, 5] losing 2 become [0,
    // 5] with itemOfChannel[5] = 1.
    if (g->channelUses[channel] == 0) return;
    --g->channelTotal;
    if (--g->channelUses[channel] > 0) return;
    const bool channelStack = isChannelStack();
    if (!channelStack && g->channelTotal > 0) return;
    if (g->itemCount == 0) return;
    const std::uint32_t i = channelStack ? std::uint32_t(g->itemOfChannel[channel]) : 0;
    removeItem(g, i);
    for (std::uint32_t j = i + 1; j < g->itemCount; ++j) {
        g->itemChannels[j - 1] = g->itemChannels[j];
        g->itemOfChannel[g->itemChannels[j - 1]] = std::int32_t(j - 1);
    }
    --g->itemCount;
}

void CAudioProcessStack::appendItem(CAudioProcessStackGroup* g) {
    // Adds the column just counted by addChannel to every existing level: level 0 gets null slots
    // and its links, higher levels a link from the item below, the top item becomes an output
    // child. With no levels nothing is built here.
    const int levels = g->instances.count();
    const int index = int(g->itemCount) - 1;
    for (int k = 0; k < levels; ++k) {
        CAudioProcessStackItem* item = g->instances[k].items.addNew();
        item->process = buildItem(g->group, std::uint32_t(k));
        if (k == 0) {
            for (int r = 0; r < g->ports.count(); ++r) item->inputLinks.add(nullptr);
            linkItemInputs(g, item);
        } else {
            CAudioProcessBase* lower = g->instances[k - 1].items[index].process;
            if (lower && item->process) lower->addOutputLink(item->process, 0, 0);
        }
        if (k == levels - 1 && item->process) addOutputChild(item->process);
    }
}

void CAudioProcessStack::removeItem(CAudioProcessStackGroup* g, std::uint32_t index) {
    const int levels = g->instances.count();
    // Lowest level first: unlinking a level takes out its links into the
    // level above while that level still exists.
    for (int k = 0; k < levels; ++k) {
        CAudioProcessStackInstance* instance = g->instances.at(k);
        // Levels that never got this index are skipped; the top-level process leaves the output
        // children before it is unlinked and deleted.
        if (int(index) >= instance->items.count()) continue;
        CAudioProcessStackItem* item = instance->items.at(int(index));
        if (CAudioProcessBase* process = item->process) {
            if (k == levels - 1) removeOutputChild(process);
            process->unlink();
            delete process;
            item->process = nullptr;
        }
        instance->items.remove(int(index));
    }
}

void CAudioProcessStack::linkItemInputs(CAudioProcessStackGroup* g, CAudioProcessStackItem* item) {
    if (!item->process) return;
    for (int r = 0; r < g->ports.count(); ++r) {
        const CAudioProcessStackPort& record = g->ports[r];
        if (record.channelCount == 0 || item->inputLinks[r]) continue;
        item->inputLinks[r] = item->process->createInputLink(record.portId, 0);
    }
}

void CAudioProcessStack::syncInstances(CAudioProcessStackGroup* g) {
    // The old top level stops being an output child first; levels are then added, or the surplus
    // is cut from the new top and destroyed; a group coming from 0 levels links its level-0
    // inputs; the new top is attached. Example: 3 to 1 detaches level 2, removes links from level
    // 0 to 1, destroys levels 1 and 2, attaches level 0.
    const int wanted = wantedLevels(g->group);
    const int current = g->instances.count();
    if (wanted == current) return;

    if (current > 0) {
        for (CAudioProcessStackItem* item : g->instances[current - 1].items)
            if (item->process) removeOutputChild(item->process);
    }
    while (g->instances.count() < wanted) addLevel(g);
    if (wanted < current) {
        if (wanted > 0) {
            const CAudioProcessStackInstance& lower = g->instances[wanted - 1];
            const CAudioProcessStackInstance& upper = g->instances[wanted];
            for (int i = 0; i < lower.items.count(); ++i) {
                CAudioProcessBase* from = lower.items[i].process;
                CAudioProcessBase* to = upper.items[i].process;
                if (from && to) from->removeOutputLink(to, 0, 0);
            }
        }
        destroyLevels(g, wanted);
    }
    if (current == 0 && wanted > 0)
        for (CAudioProcessStackItem* item : g->instances[0].items) linkItemInputs(g, item);
    if (wanted > 0) attachLastLevel(g);
}

void CAudioProcessStack::addLevel(CAudioProcessStackGroup* g) {
    // Builds itemCount items with the level as element index; level 0 gets only null link slots,
    // higher levels a link from the same index below. A null process is kept in place so indices
    // stay aligned.
    const int k = g->instances.count();
    CAudioProcessStackInstance* instance = g->instances.addNew();
    instance->items.items().reserve(int(g->itemCount));
    for (std::uint32_t i = 0; i < g->itemCount; ++i) {
        CAudioProcessStackItem* item = instance->items.addNew();
        item->process = buildItem(g->group, std::uint32_t(k));
        if (k == 0) {
            for (int r = 0; r < g->ports.count(); ++r) item->inputLinks.add(nullptr);
            continue;
        }
        CAudioProcessBase* lower = g->instances[k - 1].items[int(i)].process;
        if (lower && item->process) lower->addOutputLink(item->process, 0, 0);
    }
}

void CAudioProcessStack::attachLastLevel(CAudioProcessStackGroup* g) {
    if (g->instances.isEmpty()) return;
    for (CAudioProcessStackItem* item : g->instances.last()->items)
        if (item->process) addOutputChild(item->process);
}

void CAudioProcessStack::detachLastLevel(std::uint32_t groupId) {
    for (CAudioProcessStackGroup* g : mGroups)
        if (g->group == groupId) detachLastLevel(g);
}

void CAudioProcessStack::detachLastLevel(CAudioProcessStackGroup* g) {
    if (g->instances.isEmpty()) return;
    for (CAudioProcessStackItem* item : g->instances.last()->items) {
        if (!item->process) continue;
        removeOutputChild(item->process);
        item->process->unlink();
    }
}

void CAudioProcessStack::destroyLevels(CAudioProcessStackGroup* g, int from) {
    // Every process from level from upward is unlinked before any is deleted; deletion then goes
    // from the top level down and from the last item back, and each level record is removed with
    // its items.
    const int levels = g->instances.count();
    for (int k = from; k < levels; ++k)
        for (CAudioProcessStackItem* item : g->instances[k].items)
            if (item->process) item->process->unlink();
    for (int k = levels - 1; k >= from; --k) {
        CAudioProcessStackInstance* instance = g->instances.at(k);
        for (int i = instance->items.count() - 1; i >= 0; --i) {
            delete instance->items.at(i)->process;
            instance->items.at(i)->process = nullptr;
        }
        g->instances.remove(k);
    }
}

void CAudioProcessStack::deleteGroup(CAudioProcessStackGroup* g) {
    detachLastLevel(g);
    destroyLevels(g, 0);
}

CAudioProcessBase* CAudioProcessStack::buildItem(std::uint32_t groupId, std::uint32_t level) {
    // Builds the stack's own definition for this group with the level as element index; returns
    // null without a definition or on error, after logging the error.
    const CAudioProcessDefBase* def = definition();
    if (!def) return nullptr;
    CAudioProcessBase* made = nullptr;
    CError* error =
        CAudioProcessDefBase::buildProcess(*def, &made, &path(), context(), groupId, level, pool(), true, false);
    if (!error) return made;
    CError::log(error);
    CError::destroy(error);
    // A process left half built is never connected.
    delete made;
    return nullptr;
}

// ---- Flat lists ----

void CAudioProcessStack::rebuildRunList() {
    // Group by group, level by level, item by item, so within a group every level follows the one
    // below it; null processes are left out and a null ends the list.
    mRunList.clear();
    for (const CAudioProcessStackGroup* g : mGroups)
        for (const CAudioProcessStackInstance* instance : g->instances)
            for (const CAudioProcessStackItem* item : instance->items)
                if (item->process) mRunList.add(item->process);
    mRunList.add(nullptr);
    setRunList(mRunList.data(), false);
}

// Descriptors carry channel id, group and input latency. A non-channel stack gives item 0's link
// the whole port layout and one forward per channel; a channel stack gives each channel's own
// item's link a one-channel layout.
void CAudioProcessStack::rebuildForwards() {
    mForwards.clear();
    const bool channelStack = isChannelStack();
    const double rate = inputSampleRate();
    const std::uint32_t latency = inputLatency();
    for (const CAudioProcessStackGroup* g : mGroups) {
        if (g->instances.isEmpty()) continue;
        const CAudioProcessStackInstance& level0 = g->instances[0];
        for (int r = 0; r < g->ports.count(); ++r) {
            const CAudioProcessStackPort& record = g->ports[r];
            if (record.channelCount == 0) continue;
            CAudioChannelDesc descs[CAudioProcessStackPort::kMaxChannels];
            std::memset(static_cast<void*>(descs), 0, sizeof descs);
            for (std::uint32_t k = 0; k < record.channelCount; ++k) {
                descs[k].id = std::int32_t(record.channels[k]);
                descs[k].group = g->group;
                descs[k].latency = latency;
            }
            if (!channelStack) {
                if (level0.items.isEmpty()) continue;
                CAudioProcessLink* link = level0.items[0].inputLinks[r];
                if (!link) continue;
                CAudioChannelLayout::assign(&link->layout, descs, record.channelCount, rate);
                for (std::uint32_t k = 0; k < record.channelCount; ++k) {
                    const std::int32_t c = descs[k].id;
                    mForwards.add(Forward{link, findInputChannel(nullptr, record.portId, c, g->group), c});
                }
                continue;
            }
            for (std::uint32_t k = 0; k < record.channelCount; ++k) {
                const std::int32_t c = descs[k].id;
                const std::int32_t i = g->itemOfChannel[c];
                // A channel whose item index is outside level 0's items gets no forward.
                if (i < 0 || i >= level0.items.count()) continue;
                CAudioProcessLink* link = level0.items[i].inputLinks[r];
                if (!link) continue;
                CAudioChannelLayout::assign(&link->layout, &descs[k], 1, rate);
                mForwards.add(Forward{link, findInputChannel(nullptr, record.portId, c, g->group), c});
            }
        }
        if (!channelStack) continue;
        // A channel's chain also has links for ports that carry only other
        // channels of the group: they carry nothing, but give the process
        // its sample rate and block length.
        for (int i = 0; i < level0.items.count(); ++i) {
            const std::uint32_t own = std::uint32_t(g->itemChannels[i]);
            for (int r = 0; r < g->ports.count(); ++r) {
                CAudioProcessLink* link = level0.items[i].inputLinks[r];
                if (!link) continue;
                const CAudioProcessStackPort& record = g->ports[r];
                bool carries = false;
                // carries: whether this port delivers the item's own channel; links that do
                // already got their layout above.
                for (std::uint32_t k = 0; k < record.channelCount && !carries; ++k) carries = record.channels[k] == own;
                if (carries) continue;
                CAudioChannelLayout::assign(&link->layout, nullptr, 0, rate);
                mForwards.add(Forward{link, nullptr, 0});
            }
        }
    }
    mForwards.add(Forward{nullptr, nullptr, 0});
    // The forwards become hand-ons of the block cycle; a channel's last
    // hand-on (forward or route) takes the input's reference over.
    clearHandOns();
    // A forward with a source and a filled slot in its link's layout becomes a channel hand-on;
    // every forward's link is registered, the padding links without a source included.
    for (const Forward* f = mForwards.data(); f->link; ++f) {
        if (f->source)
            if (CAudioChannelDesc* target = f->link->layout.table[f->channel]) addHandOn(f->source, target);
        addHandOnLink(f->link);
    }
    commitHandOns();
}
