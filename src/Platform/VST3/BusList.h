#pragma once

#include "Core/COwnedArray.h"
#include "Platform/VST3/Bus.h"

namespace Steinberg {
namespace Vst {

// The buses of one media type and direction, in host index order. Owns them.
class BusList {
public:
    BusList(MediaType type, BusDirection direction) : mType(type), mDirection(direction) {}
    BusList(const BusList&) = delete;
    BusList& operator=(const BusList&) = delete;

    MediaType getType() const { return mType; }
    BusDirection getDirection() const { return mDirection; }

    int32 count() const { return mBusses.count(); }
    // The bus at index, or null when the index is out of range.
    Bus* at(int32 index) const;
    // Appends a bus that the list takes over; returns it.
    Bus* add(Bus* bus);
    void clear() { mBusses.clear(); }

private:
    COwnedArray<Bus> mBusses;
    MediaType mType;
    BusDirection mDirection;
};

}  // namespace Vst
}  // namespace Steinberg
