#include "Core/CResourceMap.h"

#include <new>

#include "Core/CMap.h"
#include "Core/CString.h"

namespace {

using CResourceNameMap = CMap<CString, CResourceEntry>;

// Built on first use and never destroyed, so that no destructor runs at exit
// after the pools are gone; the teardown empties it with clear().
CResourceNameMap& names() {
    alignas(CResourceNameMap) static unsigned char storage[sizeof(CResourceNameMap)];
    static CResourceNameMap* map = ::new (storage) CResourceNameMap();
    return *map;
}

}  // namespace

void CResourceMap::registerResource(const CString& name, const void* data, std::uint32_t size) {
    names()[name] = CResourceEntry{static_cast<const std::uint8_t*>(data), size};
}

bool CResourceMap::unregisterResource(const CString& name) {
    return names().erase(name);
}

const CResourceEntry* CResourceMap::find(const CString& name) {
    return names().findValue(name);
}

int CResourceMap::getCount() {
    return names().count();
}

void CResourceMap::clear() {
    names().clear();
}
