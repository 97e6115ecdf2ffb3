#pragma once

#include "Core/CClassInfo.h"

// The editor's creator tables: views and windows, controls, resources. The
// product registers them with the tables of the other families; the
// editor's tests register them alone.
namespace editor {

extern const CCreatorTableEntry kViewCreators[];
extern const CCreatorTableEntry kControlCreators[];
extern const CCreatorTableEntry kResourceCreators[];

}  // namespace editor
