#pragma once

#include <cstdint>

class CString;

// Data of one embedded resource: its bytes (which live as long as the library)
// and their count.
struct CResourceEntry {
    const std::uint8_t* data;
    std::uint32_t size;
};

// The application's map from resource names to embedded data, ordered by
// name as CString compares (exactly, by code point). Filled at start-up and
// emptied at unload; CResourceReader::open looks names up here. Not locked:
// registration happens before any reader runs.
class CResourceMap {
public:
    // Enters name with its data; an entry of the same name is replaced.
    static void registerResource(const CString& name, const void* data, std::uint32_t size);
    // Removes the entry of name; false when there is none.
    static bool unregisterResource(const CString& name);
    // The entry of name, or null.
    static const CResourceEntry* find(const CString& name);
    static int getCount();
    // Removes every entry.
    static void clear();
};
