#pragma once

#include "Audio/Filters/CFilterRecord.h"
#include "Core/COwnedArray.h"

// The output of a generation: owned filter records in chain order.
// Generators only append; the caller empties the list before a generation.
//
// Emptying keeps the records (and the storage of their coefficients) aside,
// and the next records appended are those, cleared: a module that
// regenerates at every cutoff change neither frees nor allocates for it.
class CFilterList : public COwnedArray<CFilterRecord> {
public:
    CFilterList() = default;

    // Appends an empty record and returns it.
    CFilterRecord* addRecord() {
        if (mSpare.isEmpty()) return addNew();
        CFilterRecord* record = mSpare.last();
        mSpare.items().removeLast();
        record->kind = nullptr;
        record->b.clear();
        record->a.clear();
        items().add(record);
        return record;
    }
    // Room for count records in the list and aside, so that the first
    // emptying and regeneration of a list that holds them allocates nothing.
    void reserve(int count) {
        items().reserve(count);
        mSpare.items().reserve(count);
    }
    // Empties the list; its records wait for the next addRecord calls.
    void clear() {
        for (int i = count() - 1; i >= 0; --i)
            if (CFilterRecord* record = at(i)) mSpare.items().add(record);
        items().clear();
    }

private:
    COwnedArray<CFilterRecord> mSpare;
};
