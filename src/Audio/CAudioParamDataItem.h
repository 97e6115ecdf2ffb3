#pragma once

#include <cstdint>

#include "Core/CCheckedObject.h"

class CError;
class CInputStream;
class COutputStream;

// One data item of a parameter item store: a text or a block of raw bytes
// that a parameter value names by its id.
class CAudioParamDataItem : public CCheckedObject {
public:
    // Data types of the items (they equal the parameter data types).
    static constexpr std::uint32_t kTypeString = 1;
    static constexpr std::uint32_t kTypeRaw = 2;

    ~CAudioParamDataItem() override;

    // A new item of the same kind holding a copy of the content.
    virtual CAudioParamDataItem* clone() const = 0;
    // Writes the content.
    virtual CError* save(COutputStream& stream) const = 0;
    // Reads the content, replacing what the item held.
    virtual CError* load(CInputStream& stream) = 0;
    // 1 for a text item, 2 for a raw item.
    virtual std::uint32_t getDataType() const = 0;
};
