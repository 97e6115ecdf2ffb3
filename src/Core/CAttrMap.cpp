/*
 * Finds attribute names given as 8-bit C text by walking the map's tree with a code-point
 * comparison, building no string; getOrCreate builds one only to insert a missing name.
 */
#include "Core/CAttrMap.h"

namespace {

// Sign of key against an 8-bit text, by code point.
int compareKey(const CString& key, const char* text) {
    const int n = key.length();
    for (int i = 0;; ++i) {
        const char32_t b = static_cast<unsigned char>(text[i]);
        // Key exhausted: equal if the text ends here too, otherwise the key is the shorter and
        // sorts first.
        if (i == n) return b == 0 ? 0 : -1;
        if (b == 0) return 1;
        const char32_t a = key.charAt(i);
        if (a != b) return a < b ? -1 : 1;
    }
}

}  // namespace

CAttrMap::Node* CAttrMap::getOrCreate(const char* name) {
    if (Node* node = findName(name)) return node;
    return findOrInsert(CString(name));
}

CAttrMap::Node* CAttrMap::findName(const char* name) const {
    if (!name) name = "";
    Node* current = root();
    while (current) {
        const int c = compareKey(current->key, name);
        if (c == 0) return current;
        current = static_cast<Node*>(c > 0 ? current->left : current->right);
    }
    return nullptr;
}
