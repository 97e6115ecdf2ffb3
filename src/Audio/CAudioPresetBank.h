#pragma once

#include <cstdint>

#include "Audio/CAudioPreset.h"
#include "Core/COwnedArray.h"
#include "Core/CString.h"

// A named, ordered list of presets; program numbers and list rows follow its
// order. A plain value: the bank owns its presets.
//
// Record: name (string), u32 preset count, then the preset records in bank
// order. Bank files (and the embedded factory bank) hold one record in a
// compressed chunk with the id "abnk".
class CAudioPresetBank {
public:
    // "abnk" as a little-endian u32.
    static constexpr std::uint32_t kChunkId = 0x6B6E6261u;

    CAudioPresetBank() = default;
    CAudioPresetBank(const CAudioPresetBank&) = default;
    CAudioPresetBank& operator=(const CAudioPresetBank&) = default;

    CError* save(COutputStream& stream) const;
    // Reads a record. The bank changes only when the whole record reads: it
    // then holds exactly the presets read (the presets it held are reused in
    // order, a surplus is deleted). On failure it keeps what it held. A count
    // below 1 gives no presets.
    CError* load(CInputStream& stream);
    // Reads a bank file (or the embedded resource of that name): one "abnk"
    // chunk holding one record.
    CError* loadFile(const CString& name);
    // Fills target with this bank's name and copies of its presets sorted by
    // name, case-insensitively; the target's presets are deleted first.
    // target may be this bank.
    void sortByName(CAudioPresetBank& target) const;

    CString name;
    COwnedArray<CAudioPreset> presets;
    // Not part of the record: the bank's identity in a list kept for
    // several processes (0: none), as CAudioPreset::storeId.
    std::uint64_t storeId = 0;
};
