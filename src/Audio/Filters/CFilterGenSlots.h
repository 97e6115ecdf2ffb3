#pragma once

#include <cstdint>

#include "Core/CArray.h"

// Items of a generator array by their integer index. Slots without an item
// stay empty; a negative index is ignored; a later item with the same index
// replaces the earlier one.
template <typename T>
class CFilterGenSlots {
public:
    int getCount() const { return mSlots.count(); }

    void place(std::int32_t index, T* item) {
        if (index < 0) return;
        if (index >= mSlots.count()) {
            const int old = mSlots.count();
            mSlots.reserve(index + 1);
            for (int i = old; i <= index; ++i) mSlots.add(nullptr);
        }
        mSlots[index] = item;
    }

    // The item at index, or null for a negative index, one not below the
    // slot count, or an empty slot.
    T* get(std::int32_t index) const {
        if (index < 0 || index >= mSlots.count()) return nullptr;
        return mSlots[index];
    }

    void clear() { mSlots.clear(); }

private:
    CArray<T*> mSlots;
};
