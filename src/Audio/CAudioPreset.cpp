/*
 * Serializes presets and inspects preset entries. load reads into a temporary preset and swaps it
 * in only after the whole record has read. loadFile unpacks the compressed chunk before it parses
 * the record. readNumbers parses one entry's storage record. isApplicable uses it to test whether
 * the mid/side and sidechain entries need a channel setup that the instance lacks.
 */
#include "Audio/CAudioPreset.h"

#include <cmath>

#include "Audio/CAudioParamStorage.h"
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
    // The swap leaves storeId as it was and moves the old entries into the temporary, which
    // destroys them.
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

bool CAudioPreset::readNumbers(const CByteBuffer& entry, CAudioParamStorage& storage, CString* definitionName) {
    CMemoryReader reader(entry);
    CString name;
    std::uint64_t start = 0;
    std::uint32_t version = 0;
    CAudioParamFormat format;
    CError* error = reader.readString(name);
    // The position after the name is saved so that the version and format words can be read ahead,
    // and the reader is rewound to let storage.load read the whole record from its start.
    if (!error) error = reader.getPosition(&start);
    if (!error) error = CAudioStreamIO::readU32(reader, &version);
    if (!error) error = CAudioStreamIO::readI32(reader, &format.elementSize);
    if (!error) error = CAudioStreamIO::readI32(reader, &format.dataType);
    // Invalid or item-typed formats return false before any load; no error has been raised that
    // would need destroying.
    if (!error && (!format.isValid() || format.hasItems())) return false;
    if (!error) error = reader.setPosition(start);
    if (!error) {
        storage.setFormat(format);
        error = storage.load(reader);
    }
    if (error) {
        // Read errors are destroyed here, so the caller only sees false.
        CError::destroy(error);
        return false;
    }
    // The name is handed out only after a successful read.
    if (definitionName) *definitionName = name;
    return true;
}

namespace {

// Reads an entry into storage. False when it does not read as a float
// record with a group 0 of elements.
bool readGroupZero(const CByteBuffer& entry, CAudioParamStorage& storage) {
    if (!CAudioPreset::readNumbers(entry, storage)) return false;
    // Requires group 0 to exist with at least one element and readable values.
    return storage.getGroupCount() > 0 && storage.getElementCount(0) > 0 && storage.getGroupValues(0);
}

// Rounded first value of element e of group 0.
double elementValue(const CAudioParamStorage& storage, std::int32_t e) {
    // The first value of element e sits at e × elementSize; with elementSize 3, element 2 reads
    // index 6. Rounding makes 0.4 count as 0.
    return std::round(storage.getGroupValues(0)[std::size_t(e) * std::size_t(storage.getFormat().elementSize)]);
}

}  // namespace

bool CAudioPreset::isApplicable(const EntryMap& entries, bool isMidSide, bool hasSidechain) {
    auto anyNonZero = [&](const char* key) {
        const CByteBuffer* entry = entries.findValue(CString(key));
        CAudioParamStorage storage;
        if (!entry || !readGroupZero(*entry, storage)) return false;
        for (std::int32_t e = 0; e < storage.getElementCount(0); ++e)
            if (elementValue(storage, e) != 0.0) return true;
        return false;
    };
    auto routesSidechain = [&]() {
        const CByteBuffer* entry = entries.findValue(CString("sidechain"));
        CAudioParamStorage storage;
        if (!entry || !readGroupZero(*entry, storage)) return false;
        for (std::int32_t e = 0; e < storage.getElementCount(0); ++e)
            if (elementValue(storage, e) != double(e)) return true;
        return false;
    };
    const bool usesMidSide = anyNonZero("ms-pairs");
    const bool usesSidechain = routesSidechain() || anyNonZero("sidechain-mute");
    // Rejects only a feature the preset uses but the instance lacks; a preset that uses neither
    // feature is always applicable.
    return !(usesMidSide && !isMidSide) && !(usesSidechain && !hasSidechain);
}

void CAudioPreset::swap(CAudioPreset& other) {
    // The name goes through a temporary copy, while entries use the map's own swap.
    CString name0 = name;
    name = other.name;
    other.name = name0;
    entries.swap(other.entries);
}
