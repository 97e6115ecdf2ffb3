#pragma once

#include "Core/COwnedArray.h"
#include "Core/CString.h"

// The array of strings: an owned array of CString elements.
class CStringArray : public COwnedArray<CString> {
public:
    using COwnedArray<CString>::COwnedArray;
    using COwnedArray<CString>::operator=;
    using COwnedArray<CString>::addCopy;

    CStringArray() = default;

    // Appends a new string copied from a NUL-terminated 8-bit text.
    CString* addCopy(const char* text) {
        CString** slot = items().add();
        *slot = ownedCreate<CString>(text);
        return *slot;
    }

    // Index of the first string equal to text (by code point), or -1.
    int indexOf(const CString& text) const {
        for (int i = 0; i < count(); ++i) {
            const CString* s = at(i);
            if (s && CString::compare(*s, text) == 0) return i;
        }
        return -1;
    }
    int indexOf(const char* text) const {
        for (int i = 0; i < count(); ++i) {
            const CString* s = at(i);
            if (s && s->equals(text)) return i;
        }
        return -1;
    }
    bool contains(const CString& text) const { return indexOf(text) >= 0; }
};
