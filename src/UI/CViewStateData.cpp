/*
 * Names the three attribute morphs, each at its fixed index.
 */
#include "UI/CViewStateData.h"

CViewStateData::CViewStateData() {
    attrMorphs[kMorphOpacity].name = "opacity";
    attrMorphs[kMorphWidth].name = "width";
    attrMorphs[kMorphHeight].name = "height";
}
