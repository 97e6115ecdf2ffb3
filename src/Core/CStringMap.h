#pragma once

#include "Core/CMap.h"
#include "Core/CString.h"

// Ordered map from text to text (build information and other text tables).
class CStringMap : public CMap<CString, CString> {
public:
    CStringMap() = default;

    // Stores value under key, replacing an earlier value.
    void set(const CString& key, const CString& value) { findOrInsert(key)->value = value; }

    // The value under key, or null.
    const CString* get(const CString& key) const {
        Node* node = find(key);
        return node ? &node->value : nullptr;
    }

    // The value under key, or the shared empty string.
    const CString& getOr(const CString& key) const {
        Node* node = find(key);
        return node ? node->value : CString::emptyString;
    }
};
