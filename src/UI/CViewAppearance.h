#pragma once

#include "Core/CString.h"

// One look of a view, as its states make it: the names of the states that
// are set (joined by single blanks, in the order of the state set), the
// colour state that picks the colour variant of the view's colours, and the
// image-set range that the view paints with.
struct CViewAppearance {
    CString stateText;
    CString colorState;
    CString imageSetRange;

    // Two looks are the same when the same states are set; the colour state
    // and the image-set range follow from them and are not compared.
    bool sameStates(const CViewAppearance& other) const { return stateText == other.stateText; }
};
