#pragma once

#include <cstdint>

struct CFilterOpContext;

// An op reads its arguments from the op context and returns nothing.
using CFilterOpFunc = void (*)(CFilterOpContext* op);

// One row of the static op table.
struct CFilterOpDesc {
    CFilterOpFunc run;
    // Block arguments that the op receives; the runner releases this many.
    std::int32_t argCount;
    // Bit set of the arguments that the op writes (bit 0 = argument 0).
    std::int32_t writtenArgs;
    const char* name;
};

// Rows of the op table.
enum EFilterOpRow : int {
    kFilterOpLPHP1Init = 0,    // KRSTW_fltlphp1i: state, parameters
    kFilterOpLPHP1Update = 1,  // KRSTW_fltlphp1u: state, parameters
    kFilterOpLP1 = 2,          // KRSTW_fltlp1: output, state, input
    kFilterOpHP1 = 3,          // KRSTW_flthp1: output, state, input
    kFilterOpHP1Gain = 4,      // KRSTW_flthp1g: output, state, input
    kFilterOpRowCount = 5
};

extern const CFilterOpDesc filterOpTable[kFilterOpRowCount];
