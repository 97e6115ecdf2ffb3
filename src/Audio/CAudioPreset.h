#pragma once

#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CMap.h"
#include "Core/CString.h"

class CAudioParamStorage;
class CError;
class CInputStream;
class COutputStream;

// A named snapshot of the stored values of a registry's parameters: entry
// bytes (opaque here) under the parameter's name within the registry, kept in
// key order. A plain value: copying deep-copies the entries.
//
// Record: name (string), u32 entry count, then per entry in ascending key
// order the key (string) and the entry bytes (byte buffer). Preset files hold
// one record in a compressed chunk with the id "aprs".
class CAudioPreset {
public:
    using EntryMap = CMap<CString, CByteBuffer>;

    // "aprs" as a little-endian u32.
    static constexpr std::uint32_t kChunkId = 0x73727061u;

    CAudioPreset() = default;
    CAudioPreset(const CAudioPreset& source) = default;
    CAudioPreset& operator=(const CAudioPreset& source) = default;

    CError* save(COutputStream& stream) const;
    // Reads a record. The preset is replaced only when the whole record
    // reads; on failure it keeps what it held. A count below 1 gives no
    // entries; a key that occurs twice keeps its later bytes.
    CError* load(CInputStream& stream);
    // Reads a preset file (or the embedded resource of that name): one
    // "aprs" chunk holding one record.
    CError* loadFile(const CString& name);
    // Destroys every entry; the name stays.
    void clear() { entries.clear(); }

    // Whether a preset with these entries suits a channel configuration: it
    // is not when its "ms-pairs" entry pairs any channels and the instance
    // has no mid/side, or when its "sidechain" entry is not the identity
    // routing (or "sidechain-mute" mutes anything) and there is no
    // sidechain. Only group 0 of those entries counts; an entry that does
    // not read as a float record with elements uses nothing.
    static bool isApplicable(const EntryMap& entries, bool isMidSide, bool hasSidechain);
    // Reads an entry (description name, then a storage record) into storage
    // and, when asked, the description name. False, storage undefined, when
    // it does not read as a record of numbers (the item types are not read).
    static bool readNumbers(const CByteBuffer& entry, CAudioParamStorage& storage,
                            CString* definitionName = nullptr);

    // Exchanges name and entries with another preset.
    void swap(CAudioPreset& other);

    CString name;
    EntryMap entries;
    // Not part of the record: an identity that a list keeping presets for
    // several processes gives each of its presets (0: none), so that a
    // preset stays known when another process renames it or adds one just
    // like it. Copies keep it; load and swap leave it alone.
    std::uint64_t storeId = 0;
};
