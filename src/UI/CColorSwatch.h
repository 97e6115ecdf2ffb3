#pragma once

#include <cstdint>

#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CString.h"

// "ui:color-swatch": maps indices to colour names from its children with
// "is-color" ("index" -> "color"); a later child with the same index wins.
// A knob picks its colour from it by an index of its own.
class CColorSwatch : public CObject {
    TRV_OBJECT_CLASS(CColorSwatch, CObject)

public:
    CError* initChilds() override;
    CMap<std::int32_t, CString> indexMap;
};
