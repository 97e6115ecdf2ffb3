#pragma once

#include <cstdint>

#include "Audio/CAudioProcessBypassRange.h"
#include "Core/CObject.h"
#include "Core/CString.h"

// A bypass state of a composite process definition
// ("audio:process-bypass-state"): a named condition on one parameter, or on
// two, that takes children and links out of the composite's graph while it
// holds. Attributes, read once in the first pass:
//   "id"          the number by which children and links name the state (0)
//   "param"       the tested parameter, relative to the composite (required)
//   "value"       compared value (within 0.1), unless "range" is given
//   "range"       interval text, see CAudioProcessBypassRange
//   "and-param", "and-value", "and-range"   an optional second condition
//   "is-inverted" inverts the result
class CAudioProcessBypassStateDef : public CObject {
    TRV_OBJECT_CLASS(CAudioProcessBypassStateDef, CObject)

public:
    CError* init() override;

    std::int32_t id = 0;
    CString param;
    double value = 0.0;
    CAudioProcessBypassRange range;
    CString andParam;
    double andValue = 0.0;
    CAudioProcessBypassRange andRange;
    bool isInverted = false;
};
