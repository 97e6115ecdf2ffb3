#pragma once

#include <cstdint>

class CAudioParam;

// What the audio-side endpoint of the parameter interface asks its plug-in
// instance: the channel configuration and sample rate it reports to the
// editors, the edit gestures the editors start and end on parameters, and
// the import of the host's channel labels.
class CAudioInterfaceDataProvider {
public:
    // The most channels of one bus and of the internal channel set, and the
    // most channel groups, that an instance has; an editor refuses larger
    // counts.
    static constexpr std::uint32_t kMaxBusChannels = 16;
    static constexpr std::uint32_t kMaxGroups = 8;

    // Channel counts; the input count is main plus sidechain channels.
    virtual std::int32_t getInternalChannelCount() = 0;
    virtual std::int32_t getGroupCount() = 0;
    virtual std::int32_t getInputChannelCount() = 0;
    virtual std::int32_t getOutputChannelCount() = 0;
    virtual std::int32_t getSidechainChannelCount() = 0;
    virtual double getSampleRate() = 0;
    // An editor starts / ends dragging a control of element `element` of
    // group `group` of the parameter.
    virtual void beginParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) = 0;
    virtual void endParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) = 0;
    // An editor asks to take the host's channel labels as channel names.
    virtual void importChannelLabels() = 0;

protected:
    ~CAudioInterfaceDataProvider() = default;
};
