#pragma once

#include <cstdint>

class CAudioParam;

// A watch of an audio process on one parameter: applying a change to the
// parameter's audio copy sets *changed to 1 and *groupMask to the changed
// group's bit (all bits for a whole-storage change) when the change touches
// the watched group and element (-1: any). Records come from the
// collector's pool and are linked into the parameter's watch list.
struct CAudioParamWatch {
    CAudioParam* parameter;
    std::uint8_t* changed;
    std::uint32_t* groupMask;
    std::int32_t group;
    std::int32_t element;
    CAudioParamWatch* previous;
    CAudioParamWatch* next;
    // Next watch of the same owner; set and used by the owning process.
    CAudioParamWatch* ownerNext;
};
