#pragma once

#include <cstdint>

// One entry of an embedded resource table. block: the u32 size of the
// resource (little-endian) followed by its bytes; name: the name the system
// looks the resource up by ("SharedData.xml"), NUL-terminated 8-bit text.
// A table ends with an entry whose block is null.
//
// Tables are generated at build time from files (cmake/OndalisResources.cmake);
// the product's is gEmbeddedResources:
//   extern const CResourceTableEntry gEmbeddedResources[];
//   CResourceTable::registerAll(gEmbeddedResources);
struct CResourceTableEntry {
    const std::uint8_t* block;
    const char* name;
};

class CResourceTable {
public:
    // Enters every resource of table, in table order, into CResourceMap: the
    // address after the size field with that size, read in place. A later
    // entry of an equal name replaces an earlier one.
    static void registerAll(const CResourceTableEntry* table);
    // Removes the names of table from CResourceMap.
    static void unregisterAll(const CResourceTableEntry* table);
    // Number of entries before the terminating one.
    static int count(const CResourceTableEntry* table);
};
