#pragma once

#include <cstdint>

// One row of inline children of an area: the range of child indices and four
// solver variables (owned by the area) with its extents. The fixed extents
// leave out the children whose size along that axis is balanced or a
// percentage of the available size.
struct CInlineRow {
    std::int32_t first;  // index of the row's first child
    std::int32_t last;   // index of its last child
    std::uint32_t mainExtent;        // sum of the outer main sizes
    std::uint32_t crossExtent;       // largest outer cross size
    std::uint32_t fixedMainExtent;
    std::uint32_t fixedCrossExtent;
    double* mainValue;
    double* fixedMainValue;
    double* crossValue;
    double* fixedCrossValue;
};
