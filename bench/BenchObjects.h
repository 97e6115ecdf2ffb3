#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CObject.h"

// Building the object trees of the benchmarks: errors are dropped (a
// benchmark checks what it needs and skips when it is missing), and a child
// is made from a tag with its attributes as texts, all three passes run.
namespace benchobj {

inline void drop(CError* error) { CError::destroy(error); }

// The new child, or null when it cannot be made (or without a parent).
inline CObject* create(CObject* parent, const char* tag, const std::string& name,
                       std::initializer_list<std::pair<const char*, const char*>> attrs) {
    if (!parent) return nullptr;
    CAttrMap map;
    for (const auto& [key, value] : attrs) map.getOrCreate(key)->value.setFromText(CString(value));
    CObject* child = nullptr;
    drop(parent->createChild(&child, CString(tag), CString(name.c_str()), false, nullptr, &map));
    return child;
}

}  // namespace benchobj
