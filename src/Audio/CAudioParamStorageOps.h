#pragma once

#include <cstdint>

class CAudioParamInfo;
class CAudioParamStorage;

// Operations of a value storage that need a parameter description.
class CAudioParamStorageOps {
public:
    // Clamps every value into the description's range of its position
    // within the element (the smaller end serving as the lower bound, so a
    // reversed pair still clamps); a value that is not a number becomes the
    // lower bound. Positions without a range are left alone.
    static void clampValues(CAudioParamStorage& storage, const CAudioParamInfo& description);
    // Takes the description's format and default values and writes its
    // default groups (only group when it is not -1), each limited to
    // lastElement + 1 elements when lastElement is not -1.
    static void resetToDefaults(CAudioParamStorage& storage, const CAudioParamInfo& description, std::int32_t group,
                                std::int32_t lastElement);
};
