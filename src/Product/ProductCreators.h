#pragma once

#include "Core/CClassInfo.h"

// The product's eight creator tables, registered by the application's start
// in this order: core objects, audio parameters, audio processes, filter
// coefficient generators, audio-UI interface endpoints, views and windows,
// controls, resources. Each class unit adds its row to its family's table;
// the editor's three tables are its own (UI/EditorCreators.h).
namespace product {

constexpr int kCreatorTableCount = 8;
extern const CCreatorTableEntry* const kCreatorTables[kCreatorTableCount];

}  // namespace product
