#pragma once

#include "Audio/CAudioParamDataItem.h"
#include "Core/CByteBuffer.h"

// A raw item: one byte block (up to 64 bytes inside the item), stored as a
// u32 size and the bytes.
class CAudioParamDataItemRaw : public CAudioParamDataItem {
public:
    CAudioParamDataItemRaw() = default;
    explicit CAudioParamDataItemRaw(const CByteBuffer& bytes) : bytes(bytes) {}
    ~CAudioParamDataItemRaw() override;

    CAudioParamDataItem* clone() const override;
    CError* save(COutputStream& stream) const override;
    CError* load(CInputStream& stream) override;
    std::uint32_t getDataType() const override { return kTypeRaw; }

    CByteBuffer bytes;
};
