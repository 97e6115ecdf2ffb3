#include "Audio/CAudioPresetBank.h"

#include <cstdlib>

#include "Audio/CAudioStreamIO.h"
#include "Core/CArray.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/COutputStream.h"
#include "Core/CResourceReader.h"

namespace {

// Orders preset pointers by their lower-cased names.
int comparePresetNames(const void* a, const void* b) {
    const CAudioPreset* left = *static_cast<const CAudioPreset* const*>(a);
    const CAudioPreset* right = *static_cast<const CAudioPreset* const*>(b);
    return CString::compare(left->name.toLower(), right->name.toLower());
}

}  // namespace

CError* CAudioPresetBank::save(COutputStream& stream) const {
    TRV_CHECK(stream.writeString(name));
    TRV_CHECK(CAudioStreamIO::writeU32(stream, static_cast<std::uint32_t>(presets.count())));
    for (const CAudioPreset* preset : presets) TRV_CHECK(preset->save(stream));
    return nullptr;
}

CError* CAudioPresetBank::load(CInputStream& stream) {
    CString loadedName;
    TRV_CHECK(stream.readString(loadedName));
    std::int32_t count = 0;
    TRV_CHECK(CAudioStreamIO::readI32(stream, &count));
    // Every preset takes at least its name length and entry count. The
    // presets are read one by one: nothing is sized from the count.
    if (count > 0 && !CAudioStreamIO::fitsData(stream, std::uint64_t(count), 8))
        return TRV_ERROR("@trvstr_CAudioPresetBank_load_CountError Preset count %1 exceeds the data.",
                         CString::fromInt(count));
    COwnedArray<CAudioPreset> loaded;
    for (std::int32_t i = 0; i < count; ++i) TRV_CHECK(loaded.addNew()->load(stream));

    // The whole record has been read: the bank takes it over, reusing the
    // presets it holds in order.
    name = loadedName;
    const int n = loaded.count();
    const int reused = presets.count() < n ? presets.count() : n;
    for (int i = 0; i < reused; ++i) presets[i].swap(loaded[i]);
    if (presets.count() > n) {
        presets.setCount(n);
    } else {
        for (int i = reused; i < n; ++i) {
            presets.addOwned(loaded.at(i));
            loaded.data()[i] = nullptr;
        }
    }
    return nullptr;
}

CError* CAudioPresetBank::loadFile(const CString& fileName) {
    CResourceReader reader;
    TRV_CHECK(reader.open(fileName));
    CByteBuffer record;
    TRV_CHECK(reader.readCompressedData(record, kChunkId));
    CMemoryReader memory(record);
    TRV_CHECK(load(memory));
    return nullptr;
}

void CAudioPresetBank::sortByName(CAudioPresetBank& target) const {
    CArray<const CAudioPreset*> order;
    for (const CAudioPreset* preset : presets) order.add(preset);
    if (order.count() > 1)
        std::qsort(order.data(), std::size_t(order.count()), sizeof(const CAudioPreset*), comparePresetNames);
    // The copies are complete before the target changes, so the target may
    // be this bank.
    COwnedArray<CAudioPreset> sorted;
    sorted.items().reserve(order.count());
    for (const CAudioPreset* preset : order) sorted.addCopy(*preset);
    CString sortedName = name;
    target.name = sortedName;
    target.presets.swap(sorted);
}
