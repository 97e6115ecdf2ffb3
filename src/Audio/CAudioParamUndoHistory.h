#pragma once

#include <cstdint>

#include "Audio/CAudioParamUndoData.h"
#include "Core/COwnedArray.h"

// The entries of an undo history, oldest first, and how many of them are
// applied: entries from index position on form the redo tail. Copying makes
// a deep copy (entries with their records, values and items).
struct CAudioParamUndoHistory {
    COwnedArray<CAudioParamUndoData> entries;
    std::int32_t position = 0;
};
