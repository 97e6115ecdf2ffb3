#pragma once

#include "Core/CArray.h"

struct CFilterKind;

// One filter of a generation: the kind that runs it (null when the
// generation had no filter context) and its transfer function
// H(z) = (b0 + b1 z^-1 + ...) / (1 + a1 z^-1 + ...), with a stored without
// its leading 1. The kind's ops receive b followed by a as their parameter
// block.
struct CFilterRecord {
    const CFilterKind* kind = nullptr;
    CArray<double> b;
    CArray<double> a;

    int getParamCount() const { return b.count() + a.count(); }
    // Writes b then a to params, which holds getParamCount() values.
    void writeParams(double* params) const {
        int n = 0;
        for (double v : b) params[n++] = v;
        for (double v : a) params[n++] = v;
    }
};
