#pragma once

#include "Core/CClassInfo.h"

// The product's eight creator tables, registered by the application's start
// in this order: core objects, audio parameters, audio processes, filter
// coefficient generators, audio-UI interface endpoints, views and windows,
// controls, resources. Each class unit adds its row to its family's table.
namespace product {

constexpr int kCreatorTableCount = 8;
// Positions of the editor's tables in kCreatorTables.
constexpr int kViewCreatorTable = 5;
constexpr int kControlCreatorTable = 6;
constexpr int kResourceCreatorTable = 7;
extern const CCreatorTableEntry* const kCreatorTables[kCreatorTableCount];

}  // namespace product
