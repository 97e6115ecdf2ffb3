// CObject: paths, object lookup and the keyed errors of the typed lookups.

#include "Core/CObject.h"

namespace {

bool startsWith(const CString& text, const char* prefix) {
    for (int i = 0; prefix[i]; ++i)
        if (i >= text.length() || text.charAt(i) != static_cast<unsigned char>(prefix[i])) return false;
    return true;
}

constexpr int kSharedPrefixLength = 8;  // "shared::"

// The object a path starts at and the position of its first character: a
// path beginning with "." or "^" starts at self, "shared::" at the shared
// object, anything else at the root of self's tree (after a leading "/").
// Null when the start object does not exist.
CObject* pathStart(const CObject* self, const CString& path, int& position) {
    const char32_t first = path.charAt(0);
    if (first == '.' || first == '^') {
        position = 0;
        return const_cast<CObject*>(self);
    }
    if (startsWith(path, "shared::")) {
        position = kSharedPrefixLength;
        return CObject::getSharedObject();
    }
    position = first == '/' ? 1 : 0;
    return self->getRoot();
}

}  // namespace

CObject* CObject::findChild(const CString& name) const {
    const int hash = name.findChar('#');
    const CMap<std::int32_t, CObject*>* indices;
    if (hash < 0) {
        indices = mChildNames.findValue(name);
        if (!indices || indices->isEmpty()) return nullptr;
        return indices->first()->value;  // the lowest index
    }
    CString base;
    CString::substring(base, name, 0, hash);
    indices = mChildNames.findValue(base);
    if (!indices || indices->isEmpty()) return nullptr;
    if (hash == name.length() - 1) return indices->last()->value;  // "knob#": the highest index
    bool ok = false;
    const std::int32_t index = name.substring(hash + 1).toInt(0, &ok);
    if (!ok) return nullptr;
    CObject* const* child = indices->findValue(index);
    return child ? *child : nullptr;
}

CObject* CObject::findObject(const CString& path) {
    const int n = path.length();
    if (n == 0) return nullptr;
    int position = 0;
    CObject* current = pathStart(this, path, position);
    if (!current) return nullptr;

    int segmentStart = position;
    CString segment;
    for (int i = position; i <= n; ++i) {
        const char32_t c = i < n ? path.charAt(i) : U'.';
        if (c == '^') {
            // The text since the previous delimiter is dropped.
            current = current->mParent;
            if (i == n - 1 || !current) return current;
            segmentStart = i + 1;
        } else if (c == '.') {
            if (i > segmentStart) {
                CString::substring(segment, path, segmentStart, i - segmentStart);
                current = current->findChild(segment);
                if (!current) return nullptr;
            }
            segmentStart = i + 1;
        }
        // Any other character ("/", "#", " " included) belongs to the segment.
    }
    return current;
}

CString CObject::resolvePath(const CString& path) const {
    const int n = path.length();
    if (n == 0) return CString();
    int position = 0;
    const CObject* current = pathStart(this, path, position);
    if (!current) return CString();

    int segmentStart = position;
    CString segment;
    for (int i = position; i <= n; ++i) {
        const char32_t c = i < n ? path.charAt(i) : 0;
        if (i < n && c == '/') {
            // A "/" anywhere restarts at the root of this object's tree.
            current = mRoot;
            if (!current) return CString();
            segmentStart = i + 1;
            continue;
        }
        if (i < n && c == '^') {
            current = current->mParent;
            if (!current) return CString();
            if (i == n - 1) return current->getFullName();
            segmentStart = i + 1;
            continue;
        }
        if (i < n && c != '.') continue;

        // "." or the end of the path.
        if (i == segmentStart) {
            if (i == n) return CString();                       // the last segment is empty
            if (i == n - 1) return current->getFullName();      // a final "." after nothing
            segmentStart = i + 1;
            continue;
        }
        CString::substring(segment, path, segmentStart, i - segmentStart);
        const CObject* child = current->findChild(segment);
        if (!child) {
            // The resolved part and the rest of the path as it is.
            CString result = current->getFullName();
            result.append(".");
            result.append(path.substring(segmentStart));
            return result;
        }
        current = child;
        segmentStart = i + 1;
    }
    return current->getFullName();
}

bool CObject::isDescendantOf(const CString& name) const {
    if (name.isEmpty()) return true;
    const CString& fullName = getFullName();
    const int n = name.length();
    if (fullName.length() <= n || fullName.charAt(n) != '.') return false;
    for (int i = 0; i < n; ++i)
        if (fullName.charAt(i) != name.charAt(i)) return false;
    return true;
}

bool CObject::isSelfOrDescendantOf(const CString& name) const {
    if (name.isEmpty() || CString::compare(getFullName(), name) == 0) return true;
    return isDescendantOf(name);
}

void CObject::findFullName(const CString& path, CString& out) {
    const CObject* object = findObject(path);
    out = object ? object->getFullName() : CString::emptyString;
}

CError* CObject::makeLookupError(LookupFailure failure, const CString& path, const CString& attrName) {
    // Built only on failure: the resolved path shows where the path was
    // sought.
    const CString& context = getFullName();
    switch (failure) {
        case kLookupCheckedFind:
            return TRV_ERROR_CTX(context, "@trvstr_CObject_findObjectChecked_FindError Unable to find object '%1' ('%2') at %3.",
                                 path, resolvePath(path), context);
        case kLookupCheckedCast:
            return TRV_ERROR_CTX(context,
                                 "@trvstr_CObject_findObjectChecked_CastError Incompatible type of object '%1' ('%2') at %3.",
                                 path, resolvePath(path), context);
        case kLookupByAttrEmpty:
            return TRV_ERROR_CTX(context,
                                 "@trvstr_CObject_findObjectByAttr_AttrEmpty Object name attribute '%1' cannot be empty at %2.",
                                 attrName, context);
        case kLookupByAttrFind:
            return TRV_ERROR_CTX(context,
                                 "@trvstr_CObject_findObjectByAttr_FindError Name attribute '%1' refers to a non-existent "
                                 "object '%2' ('%3') at %4.",
                                 attrName, path, resolvePath(path), context);
        case kLookupByAttrCast:
            return TRV_ERROR_CTX(context,
                                 "@trvstr_CObject_findObjectByAttr_CastError Name attribute '%1' refers to object '%2' "
                                 "('%3') of incompatible type at %4.",
                                 attrName, path, resolvePath(path), context);
    }
    return nullptr;
}
