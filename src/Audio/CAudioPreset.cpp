#include "Audio/CAudioPreset.h"

#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/COutputStream.h"
#include "Core/CResourceReader.h"

CError* CAudioPreset::save(COutputStream& stream) const {
    TRV_CHECK(stream.writeString(name));
    TRV_CHECK(CAudioStreamIO::writeU32(stream, static_cast<std::uint32_t>(entries.count())));
    for (auto& entry : entries) {
        TRV_CHECK(stream.writeString(entry.key));
        TRV_CHECK(stream.writeBuffer(entry.value));
    }
    return nullptr;
}

CError* CAudioPreset::load(CInputStream& stream) {
    CAudioPreset loaded;
    TRV_CHECK(stream.readString(loaded.name));
    std::int32_t count = 0;
    TRV_CHECK(CAudioStreamIO::readI32(stream, &count));
    // Every entry takes at least its two length words.
    if (count > 0 && !CAudioStreamIO::fitsData(stream, std::uint64_t(count), 8))
        return TRV_ERROR("@trvstr_CAudioPreset_load_CountError Entry count %1 exceeds the data.",
                         CString::fromInt(count));
    for (std::int32_t i = 0; i < count; ++i) {
        CString key;
        TRV_CHECK(stream.readString(key));
        TRV_CHECK(stream.readBuffer(loaded.entries.findOrInsert(key)->value));
    }
    swap(loaded);
    return nullptr;
}

CError* CAudioPreset::loadFile(const CString& fileName) {
    CResourceReader reader;
    TRV_CHECK(reader.open(fileName));
    CByteBuffer record;
    TRV_CHECK(reader.readCompressedData(record, kChunkId));
    CMemoryReader memory(record);
    TRV_CHECK(load(memory));
    return nullptr;
}

void CAudioPreset::swap(CAudioPreset& other) {
    CString name0 = name;
    name = other.name;
    other.name = name0;
    entries.swap(other.entries);
}
