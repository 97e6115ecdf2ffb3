/*
 * Defines the static op table; row i holds the op that EFilterOpRow value i names.
 */
#include "Audio/Filters/CFilterOpDesc.h"

#include "Audio/Filters/CFirstOrderFilterState.h"

// Written bits: 1 marks the state; 3 marks the output and the state.
const CFilterOpDesc filterOpTable[kFilterOpRowCount] = {
    {KRSTW_fltlphp1i, 2, 1, "KRSTW_fltlphp1i"},
    {KRSTW_fltlphp1u, 2, 1, "KRSTW_fltlphp1u"},
    {KRSTW_fltlp1, 3, 3, "KRSTW_fltlp1"},
    {KRSTW_flthp1, 3, 3, "KRSTW_flthp1"},
    {KRSTW_flthp1g, 3, 3, "KRSTW_flthp1g"},
};
