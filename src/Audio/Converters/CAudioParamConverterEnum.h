#pragma once

#include "Audio/Converters/CAudioParamConverterRound.h"
#include "Core/CStringArray.h"

// Converter of named states ("audio:cvt-enum"). Values are whole numbers
// from round(lo) on; state k (counted from the lower end) is named by the
// converter's own state list, else by the description's. Texts parse as
// integers (decimal or hexadecimal), else as state names or short names,
// case-insensitively; a boolean converter also takes "true"/"false"/"1"/"0".
class CAudioParamConverterEnum : public CAudioParamConverterRound {
    TRV_OBJECT_CLASS(CAudioParamConverterEnum, CAudioParamConverterRound)

public:
    double textToValue(const CAudioParamInfo& info, std::int32_t i, const CString& text, bool* ok) const override;
    double textToValueUnclamped(const CAudioParamInfo& info, std::int32_t i, const CString& text,
                                bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, std::int32_t i, const CAudioParamData* items,
                        std::int32_t form, double value) const override;

    // Handler of "is-boolean".
    virtual CError* attrIsBoolean(const CAttrValue& value);
    // Handler of "state-names": "Name|Short;Name2|Short2;..." (nothing is
    // trimmed; short names are cut to 7 characters).
    virtual CError* attrStateNames(const CAttrValue& value);

    // The state a text names (trimmed, lower-cased): the boolean words, then
    // the converter's and the description's state names, then their short
    // names against the first 7 characters. *index is base + position (the
    // boolean words give 0 and 1); false when nothing matches.
    bool findStateIndex(const CString& text, const CAudioParamInfo& info, std::int32_t base,
                        std::int32_t* index) const;

    bool isBoolean = false;
    CStringArray stateNames;
    CStringArray stateShortNames;
};
