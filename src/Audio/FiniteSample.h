#pragma once

// A sample that is not a finite number (NaN or an infinity) as 0; every
// other sample bit for bit as it is. DSP state that keeps its input (delay
// lines, feedback, filter and meter memories) takes samples through this,
// so that one bad sample cannot spoil it for good.
//
// x - x is 0 for every finite x and NaN otherwise, so the compare and the
// select need no branch (a compare mask and an AND, also in vector form).
[[gnu::always_inline]] inline double finiteOrZero(double x) {
    return x - x == 0.0 ? x : 0.0;
}
