#pragma once

#include <cstdint>

// The format of a parameter's values, copied as a unit between descriptions,
// storages and value blocks: values per element, the data type (0 floats,
// 1 text items, 2 raw items; items are named by ids stored as floats, one per
// element) and the single-group and single-element flags.
struct CAudioParamFormat {
    static constexpr std::int32_t kTypeFloat = 0;
    static constexpr std::int32_t kTypeString = 1;
    static constexpr std::int32_t kTypeRaw = 2;

    std::int32_t elementSize = 1;
    std::int32_t dataType = kTypeFloat;
    bool isSingleGroup = false;
    bool isSingleElement = false;

    bool hasItems() const { return dataType != kTypeFloat; }
    // Element size at least 1, a known data type, and one value per element
    // for item types.
    bool isValid() const {
        if (elementSize < 1 || dataType < kTypeFloat || dataType > kTypeRaw) return false;
        return dataType == kTypeFloat || elementSize == 1;
    }

    bool operator==(const CAudioParamFormat& other) const {
        return elementSize == other.elementSize && dataType == other.dataType &&
               isSingleGroup == other.isSingleGroup && isSingleElement == other.isSingleElement;
    }
    bool operator!=(const CAudioParamFormat& other) const { return !(*this == other); }
};
