#pragma once

#include <cstdint>

struct CFilterOpDesc;

// How a running filter is driven: its set-up, coefficient-update and block
// ops (rows of filterOpTable) and the byte size of the state they share.
struct CFilterKind {
    const CFilterOpDesc* setUpOp = nullptr;
    const CFilterOpDesc* updateOp = nullptr;
    const CFilterOpDesc* processOp = nullptr;
    std::int32_t stateSize = 0;
};
