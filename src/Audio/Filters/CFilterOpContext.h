#pragma once

#include <cstdint>

struct CFilterOpDesc;

// The argument record of one filter op call. Blocks are audio blocks of the
// block pool, named by their data pointer; the views show the same blocks as
// arrays of 64-bit samples, in the same order. Records are lent by the filter
// context (CFilterContext) and wait on its free list between calls.
struct CFilterOpContext {
    static constexpr int kArgCount = 5;

    const CFilterOpDesc* op;
    // Samples per block for block ops; values in the parameter block for
    // set-up and update ops.
    std::int32_t count;
    // Sample rate for set-up and update; the scale factor of vector kernels.
    double scalar;
    void* args[kArgCount];
    double* views[kArgCount];
    CFilterOpContext* next;  // free-list link
};
