#pragma once

#include <cstdint>

#include "Audio/Filters/CFilterGenSlots.h"
#include "Core/CObject.h"

class CAudioFilterGen;
class CAudioFilterGenArrayItem;

// "audio:fltgen-array": offers generators by integer index, so that one
// module parameter can switch between them. Its "audio:fltgen-array-item"
// children fill the slots by their "index"; indices without an item stay
// empty, a negative one is ignored and a later item with the same index
// replaces an earlier one.
class CAudioFilterGenArray : public CObject {
    TRV_OBJECT_CLASS(CAudioFilterGenArray, CObject)

public:
    CError* initChilds() override;

    // The generator of the item at index; null for a negative index, one not
    // below the slot count or an empty slot.
    const CAudioFilterGen* getGenerator(std::int32_t index) const;
    int getSlotCount() const { return mSlots.getCount(); }

private:
    CFilterGenSlots<CAudioFilterGenArrayItem> mSlots;  // children, not owned
};

// "audio:fltgen-array-item": the generator named by "fltgen" (required) under
// the integer "index" (default 0). Its parent must be a generator array.
class CAudioFilterGenArrayItem : public CObject {
    TRV_OBJECT_CLASS(CAudioFilterGenArrayItem, CObject)

public:
    CError* init() override;

    const CAudioFilterGen* getGenerator() const { return mGenerator; }
    std::int32_t getIndex() const { return mIndex; }

private:
    CAudioFilterGen* mGenerator = nullptr;  // not owned
    std::int32_t mIndex = 0;
};
