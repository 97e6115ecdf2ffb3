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
    // during the action (key: element index << 8 | group in the low 8 bits).
    // Only the parameter interface fills and reads them.
    CMap<std::int32_t, CAudioParam*> editMarks;

    // The record of a group, or null.
    CAudioParamUndoRecord* findRecord(std::uint32_t group) const {
        for (CAudioParamUndoRecord* record : records)
            if (record && record->group == group) return record;
        return nullptr;
    }
};
