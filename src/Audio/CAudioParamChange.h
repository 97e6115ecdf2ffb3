#pragma once

#include <cstddef>

#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Core/CBuffer.h"
#include "Core/CMemPool.h"

class CAudioParam;

// One change queued for the audio thread: a value block for one parameter
// that owns copies of its values (8 inline) and items, so that the writer's
// buffers may go at once. Later blocks for the same parameter and group fold
// into it when their element ranges overlap or touch; applying the folded
// record has the same effect on a storage as applying the blocks in order.
class CAudioParamChange {
public:
    // A record owning copies of block's values and items (the item ids run
    // 1, 2, ... in element order).
    CAudioParamChange(CAudioParam* parameter, const CAudioParamValueBlock& block);
    ~CAudioParamChange() = default;
    CAudioParamChange(const CAudioParamChange&) = delete;
    CAudioParamChange& operator=(const CAudioParamChange&) = delete;

    static void* operator new(std::size_t size) { return memAlloc(size ? size : 1); }
    static void operator delete(void* block) noexcept { memFree(block); }

    // Folds a later block into this record; false, with the record unchanged,
    // when the formats differ or a gap lies between the two ranges.
    bool mergeValues(const CAudioParamValueBlock& later);

    // Matched by identity; not owned.
    CAudioParam* parameter;
    // Its values point into values (null when it has none), its data at data.
    CAudioParamValueBlock block;
    CBuffer<double> values;
    CAudioParamData data;
    CAudioParamChange* next = nullptr;

private:
    void pointBlock();
    // Removes the items of elements [from, to) (item types only).
    void dropElements(std::int32_t from, std::int32_t to);
};
