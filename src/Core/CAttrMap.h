#pragma once

#include "Core/CAttrValue.h"
#include "Core/CMap.h"
#include "Core/CString.h"

// Ordered map from attribute name to value (names by code point): the
// attributes of every object and the arguments of every event. A new node
// holds a copy of the name and an empty value (kind empty, no flags).
class CAttrMap : public CMap<CString, CAttrValue> {
public:
    CAttrMap() = default;

    // The node of the name, created empty when missing.
    Node* getOrCreate(const CString& name) { return findOrInsert(name); }
    Node* getOrCreate(const char* name);

    // The node of an 8-bit name, compared by code point with the keys (8-bit
    // or 32-bit) without building a string; null when missing.
    Node* findName(const char* name) const;
    // The value under the name, or null.
    CAttrValue* findAttr(const CString& name) const { return findValue(name); }
    CAttrValue* findAttr(const char* name) const {
        Node* node = findName(name);
        return node ? &node->value : nullptr;
    }
};
