#pragma once

#include "UI/CDynListObject.h"

// The kind of dynamic list that an audio value list's "group-color-swatch"
// names: its top-level item texts (list 0) are the colour swatches placed in
// front of group names, indexed by a group's colour value. Only an interface:
// the product registers no such list, so an audio value list with an active
// group colour UI param fails its fill (the lookup finds none).
class CDynListColorSwatch : public CDynListObject {
public:
    CDynListColorSwatch() = default;
};
