#pragma once

#include "Core/CString.h"

// One pair of a registry's definition-name remapping ("def-name-remap"
// "plugin=audio"): a parameter whose full name starts with from finds its
// definition under to followed by the rest of its name.
struct CAudioParamNameRemap {
    CString from;
    CString to;
};
