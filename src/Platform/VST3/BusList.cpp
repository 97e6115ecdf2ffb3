/*
 * Lookup returns null for any index outside zero to count minus one, and a null bus is never
 * appended.
 */
#include "Platform/VST3/BusList.h"

namespace Steinberg {
namespace Vst {

Bus* BusList::at(int32 index) const {
    if (index < 0 || index >= mBusses.count()) return nullptr;
    return mBusses.at(index);
}

Bus* BusList::add(Bus* bus) {
    if (!bus) return nullptr;
    return mBusses.addOwned(bus);
}

}  // namespace Vst
}  // namespace Steinberg
