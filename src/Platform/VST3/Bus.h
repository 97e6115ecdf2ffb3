#pragma once

#include "Platform/VST3/VST3Component.h"

namespace Steinberg {
namespace Vst {

// One audio or event bus of a component: its name, type, flags, activation
// and, for an audio bus, its speaker arrangement (the channels are its set
// bits); an event bus has a channel count of its own.
class Bus {
public:
    // An inactive bus without channels.
    Bus(const TChar* name, MediaType mediaType, BusType busType, int32 flags);

    MediaType getMediaType() const { return mMediaType; }
    const TChar* getName() const { return mName; }
    void setName(const TChar* name);
    BusType getBusType() const { return mBusType; }
    int32 getFlags() const { return mFlags; }

    bool isActive() const { return mActive; }
    void setActive(bool state) { mActive = state; }

    SpeakerArrangement getArrangement() const { return mArrangement; }
    // Audio bus: takes the arrangement and its channel count.
    void setArrangement(SpeakerArrangement arrangement);
    int32 getChannelCount() const { return mChannelCount; }
    // Event bus: the number of its channels.
    void setChannelCount(int32 count) { mChannelCount = count; }

    // Fills the host's record of this bus in direction dir.
    void getInfo(BusInfo& info, BusDirection dir) const;

private:
    String128 mName;
    MediaType mMediaType;
    BusType mBusType;
    int32 mFlags;
    bool mActive = false;
    SpeakerArrangement mArrangement = SpeakerArr::kEmpty;
    int32 mChannelCount = 0;
};

}  // namespace Vst
}  // namespace Steinberg
