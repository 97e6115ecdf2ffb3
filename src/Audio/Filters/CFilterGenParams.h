#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CString.h"

// The named parameter values handed to a generator: a name map from
// parameter name to position in one value vector. A serial generator passes
// the same names with its own adjusted copy of the values.
struct CFilterGenParams {
    const CMap<CString, std::int32_t>* names = nullptr;
    const CArray<double>* values = nullptr;

    // The value of a named parameter; false when the name is not mapped or
    // its position lies outside the value vector.
    bool findValue(const CString& name, double* value) const;
};
