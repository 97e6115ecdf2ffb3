#pragma once

#include <cstdint>

#include "Audio/CAudioParamUndoRecord.h"
#include "Core/CMap.h"
#include "Core/COwnedArray.h"

class CAudioParam;

// One parameter's part of a user action's undo data.
struct CAudioParamUndoEntry {
    // One record per group the action wrote, in the order of the groups'
    // first writes.
    COwnedArray<CAudioParamUndoRecord> records;
    // Elements whose edit the parameter interface announced to the host
    // during the action, by editKey (ascending element, then group). Only the
    // parameter interface fills and reads them.
    CMap<std::int64_t, CAudioParam*> editMarks;

    // The key of a (group, element) pair and its two halves; every pair of
    // 32-bit numbers has a key of its own.
    static std::int64_t editKey(std::int32_t group, std::int32_t element) {
        return std::int64_t((std::uint64_t(std::uint32_t(element)) << 32) | std::uint32_t(group));
    }
    static std::int32_t editGroup(std::int64_t key) { return std::int32_t(std::uint32_t(std::uint64_t(key))); }
    static std::int32_t editElement(std::int64_t key) {
        return std::int32_t(std::uint32_t(std::uint64_t(key) >> 32));
    }

    // The record of a group, or null.
    CAudioParamUndoRecord* findRecord(std::uint32_t group) const {
        for (CAudioParamUndoRecord* record : records)
            if (record && record->group == group) return record;
        return nullptr;
    }
};
