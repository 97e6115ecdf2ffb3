#pragma once

#include "Audio/CAudioParamDataItem.h"
#include "Core/CString.h"

// A text item: one string, stored as a u32 byte length and UTF-8.
class CAudioParamDataItemString : public CAudioParamDataItem {
public:
    CAudioParamDataItemString() = default;
    explicit CAudioParamDataItemString(const CString& text) : text(text) {}
    ~CAudioParamDataItemString() override;

    CAudioParamDataItem* clone() const override;
    CError* save(COutputStream& stream) const override;
    // A stored text of exactly one blank reads as the empty text.
    CError* load(CInputStream& stream) override;
    std::uint32_t getDataType() const override { return kTypeString; }

    CString text;
};
