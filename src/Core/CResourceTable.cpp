/*
 * Registers, unregisters or counts the entries of embedded resource tables in CResourceMap by
 * name. All three walk a table until the first entry whose block is null, and treat a null table
 * as empty.
 */
#include "Core/CResourceTable.h"

#include "Core/CResourceMap.h"
#include "Core/CString.h"

void CResourceTable::registerAll(const CResourceTableEntry* table) {
    for (const CResourceTableEntry* entry = table; entry && entry->block; ++entry) {
        const std::uint8_t* b = entry->block;
        // The size is assembled byte by byte, so it does not depend on the host's byte order or on
        // the block's alignment: bytes 10 00 00 00 give 16.
        const std::uint32_t size = std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
                                   (std::uint32_t(b[3]) << 24);
        CResourceMap::registerResource(CString(entry->name), b + 4, size);
    }
}

void CResourceTable::unregisterAll(const CResourceTableEntry* table) {
    for (const CResourceTableEntry* entry = table; entry && entry->block; ++entry)
        CResourceMap::unregisterResource(CString(entry->name));
}

int CResourceTable::count(const CResourceTableEntry* table) {
    int n = 0;
    for (const CResourceTableEntry* entry = table; entry && entry->block; ++entry) ++n;
    return n;
}
