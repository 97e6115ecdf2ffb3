#pragma once

#include <cstdint>

#include "Audio/CAudioProcessBase.h"
#include "Core/CArray.h"
#include "Core/COwnedArray.h"

class CAudioParamStorage;
class CAudioProcessDefBase;

// One instance item: the item's process (owned; null when it could not be
// built) and, at level 0, its input links, one slot per port record of the
// group (null where that port has no channel of the group). The links belong
// to the process's ports.
struct CAudioProcessStackItem {
    CArray<CAudioProcessLink*> inputLinks;
    CAudioProcessBase* process = nullptr;
};

// One level of a group's stack: one item per item index.
struct CAudioProcessStackInstance {
    COwnedArray<CAudioProcessStackItem> items;
};

// An input port of the stacked process as one group sees it: the channel
// ids of the group on that port.
struct CAudioProcessStackPort {
    static constexpr std::uint32_t kMaxChannels = 16;
    std::uint32_t portId = 0;
    CAudioProcessPort* port = nullptr;
    std::uint32_t channels[kMaxChannels] = {};
    std::uint32_t channelCount = 0;
    std::uint8_t seen = 0;
};

// One channel group present on input port 0 and its stack.
struct CAudioProcessStackGroup {
    static constexpr std::uint32_t kMaxChannels = 16;
    std::uint32_t group = 0;
    COwnedArray<CAudioProcessStackPort> ports;
    // With "is-channel-stack": item index of each channel id.
    std::int32_t itemOfChannel[kMaxChannels] = {};
    // Number of (port, channel) uses in the group.
    std::uint32_t channelTotal = 0;
    std::uint32_t channelUses[kMaxChannels] = {};
    // With "is-channel-stack": channel id of each item.
    std::int32_t itemChannels[kMaxChannels] = {};
    std::uint32_t itemCount = 0;
    // Level 0 first.
    COwnedArray<CAudioProcessStackInstance> instances;
};

// The process of a definition with "is-stacked". For each channel group on
// its input port 0 it runs a chain of instances of the definition's own
// process: level 0 takes the group's input channels, level k feeds level
// k + 1, and the last level produces the group's output. The number of
// levels of a group is the value of the "stack-param" parameter for that
// group (element 0, rounded, halves away from zero; one level when the
// attribute is empty; below 1 none), and level k is built with element
// index k, so each level reads its own parameter elements. With
// "is-channel-stack" every channel of a group has a chain of its own. A
// group without levels produces no output; while no group has a level at
// all, the stack passes its input port 0 straight on, as every delegating
// process without output children does.
//
// Input blocks reach the level-0 processes by reference. Groups, levels and
// items are made and deleted on the audio thread at the start of a block,
// from the pools only. An item process that cannot be built is logged and
// left out of the wiring.
class CAudioProcessStack : public CAudioProcessBase {
public:
    // One input channel handed to a level-0 process every block.
    struct Forward {
        CAudioProcessLink* link;
        CAudioChannelDesc** source;  // the stacked process's holder of the channel's block
        std::int32_t channel;
    };

    CAudioProcessStack();
    // Deletes every group (its levels last first, their items and
    // processes, its port records) without unlinking the stack from others.
    ~CAudioProcessStack() override;

    // Watches the stack parameter when "stack-param" is set; never fails.
    CError* init() override;
    void reset() override;
    // Follows the channel groups of the input and the stack parameter.
    void reconfigure() override;
    // beginBlock (which may reconfigure, and hands the forwards on with the
    // routes), endBlock, then every instance process in run order.
    void process() override;
    void unlink() override;

    // Installs the builder's factory for stacked definitions.
    static void installFactory();
    static CAudioProcessBase* create(const CAudioProcessDefBase& definition);

    // Takes the last level of the group with that id out of the graph: its
    // processes leave the output children and are unlinked; the level and
    // its processes stay.
    void detachLastLevel(std::uint32_t groupId);

    // ---- Inspection ----
    int groupCount() const { return mGroups.count(); }
    const CAudioProcessStackGroup& stackGroup(int i) const { return mGroups[i]; }
    // The group record of that group id, or null.
    const CAudioProcessStackGroup* findGroup(std::uint32_t groupId) const;
    // Null-terminated.
    CAudioProcessBase* const* runList() const { return mRunList.data(); }
    // Ended by an entry with a null link.
    const Forward* forwardList() const { return mForwards.data(); }
    const CAudioParamStorage* stackValues() const { return mStackValues; }

    // Levels wanted for group g of the stack values: element 0, rounded
    // (halves away from zero); 1 without a stack parameter.
    int wantedLevels(std::uint32_t groupId) const;
    // The definition's "is-channel-stack".
    bool isChannelStack() const;

private:
    void syncGroups();
    void syncPorts(CAudioProcessStackGroup* g);
    void syncInstances(CAudioProcessStackGroup* g);
    void addChannel(CAudioProcessStackGroup* g, std::uint32_t channel);
    void removeChannel(CAudioProcessStackGroup* g, std::uint32_t channel);
    // Appends a new item to every level (item index = item count - 1).
    void appendItem(CAudioProcessStackGroup* g);
    void removeItem(CAudioProcessStackGroup* g, std::uint32_t index);
    // Gives a level-0 item an input link for every port record with
    // channels that it has no link for.
    void linkItemInputs(CAudioProcessStackGroup* g, CAudioProcessStackItem* item);
    void addLevel(CAudioProcessStackGroup* g);
    void attachLastLevel(CAudioProcessStackGroup* g);
    void detachLastLevel(CAudioProcessStackGroup* g);
    // Unlinks and deletes levels from..top (unlinked lowest first, deleted
    // highest first).
    void destroyLevels(CAudioProcessStackGroup* g, int from);
    void deleteGroup(CAudioProcessStackGroup* g);
    CAudioProcessBase* buildItem(std::uint32_t groupId, std::uint32_t level);
    void rebuildRunList();
    void rebuildForwards();

    const CAudioParamStorage* mStackValues = nullptr;
    std::uint32_t mStackMark = 0;
    COwnedArray<CAudioProcessStackGroup> mGroups;
    CArray<CAudioProcessBase*> mRunList;
    CArray<Forward> mForwards;
};
