#pragma once

#include "Audio/CAudioParamData.h"
#include "Core/CBuffer.h"

// Owns what a value block read from a stream points at: the values (8 fit
// inline) and the items under the ids read. A block loaded into a buffer must
// not be used after the buffer is destroyed or loaded again.
class CAudioParamValueBuffer {
public:
    CAudioParamValueBuffer() = default;
    CAudioParamValueBuffer(const CAudioParamValueBuffer&) = delete;
    CAudioParamValueBuffer& operator=(const CAudioParamValueBuffer&) = delete;

    CAudioParamData data;
    CBuffer<double> values;
};
