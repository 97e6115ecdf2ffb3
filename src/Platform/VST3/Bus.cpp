/*
 * Holds one bus's name, types, flags and arrangement, and copies them into the host's BusInfo
 * record.
 */
#include "Platform/VST3/Bus.h"

#include "Platform/VST3/VST3Text.h"

namespace Steinberg {
namespace Vst {

Bus::Bus(const TChar* name, MediaType mediaType, BusType busType, int32 flags)
    : mMediaType(mediaType), mBusType(busType), mFlags(flags) {
    setName(name);
}

void Bus::setName(const TChar* name) {
    utf16Copy(mName, 128, name);
}

void Bus::setArrangement(SpeakerArrangement arrangement) {
    mArrangement = arrangement;
    // The count is derived here, so getInfo reports the channels of the latest arrangement.
    mChannelCount = SpeakerArr::getChannelCount(arrangement);
}

void Bus::getInfo(BusInfo& info, BusDirection dir) const {
    info.mediaType = mMediaType;
    info.direction = dir;
    info.channelCount = mChannelCount;
    utf16Copy(info.name, 128, mName);
    info.busType = mBusType;
    info.flags = static_cast<uint32>(mFlags);
}

}  // namespace Vst
}  // namespace Steinberg
