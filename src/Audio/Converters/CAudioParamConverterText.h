#pragma once

#include "Audio/Converters/CAudioParamConverter.h"

// Converter of text parameters ("audio:cvt-text"): a value is the id of a
// text item in the parameter's item store, and its text is that item's
// text. New texts reach a parameter through its own text setter, never by
// parsing here: every text parses to 0.0.
class CAudioParamConverterText : public CAudioParamConverter {
    TRV_OBJECT_CLASS(CAudioParamConverterText, CAudioParamConverter)

public:
    double textToValue(const CAudioParamInfo& info, std::int32_t i, const CString& text, bool* ok) const override;
    double textToValueUnclamped(const CAudioParamInfo& info, std::int32_t i, const CString& text,
                                bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, std::int32_t i, const CAudioParamData* items,
                        std::int32_t form, double value) const override;
};
