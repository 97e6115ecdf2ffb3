#pragma once

#include "Audio/Filters/CFilterRecord.h"
#include "Core/COwnedArray.h"

// The output of a generation: owned filter records in chain order.
// Generators only append; the caller empties the list before a generation.
class CFilterList : public COwnedArray<CFilterRecord> {
public:
    CFilterList() = default;

    // Appends an empty record and returns it.
    CFilterRecord* addRecord() { return addNew(); }
    // Deletes every record.
    void clear() { setCount(0); }
};
