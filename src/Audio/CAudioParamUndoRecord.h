#pragma once

#include <cstdint>

#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamFormat.h"
#include "Core/CArray.h"

// One group of one parameter in the undo data of a user action: the group's
// elements before the action's first write of it and after its latest write.
// Values of the item types are ids of items of the record's own store, so a
// record restores texts and raw data even after the parameter's store has
// moved on.
struct CAudioParamUndoRecord {
    std::uint32_t group = 0;
    // The format of the parameter's values when the record was made.
    CAudioParamFormat format;
    // Elements before the action (0 when the group had none or did not exist).
    std::int32_t beforeCount = 0;
    // Elements after the action's latest write; 0 until one is recorded.
    std::int32_t afterCount = 0;
    // beforeCount x elementSize numbers, or beforeCount item ids.
    CArray<double> before;
    CArray<double> after;
    CAudioParamData items;
};
