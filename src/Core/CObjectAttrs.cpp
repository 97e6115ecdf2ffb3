// CObject: setting attributes (brace references, handlers, scheme users) and
// typed attribute access.

#include <type_traits>

#include "Core/CLog.h"
#include "Core/CObject.h"

namespace {

// Bounds of one expansion. A stored text whose references lead back to
// itself would otherwise be expanded for ever (or grow without end); no
// legitimate text needs more than a handful of replacements.
constexpr int kMaxAttrExpansions = 1000;
constexpr int kMaxExpandedLength = 1 << 20;

// Expands the brace references of text in place, for the attribute name of
// object; returns the number of references replaced.
int expandBraces(CObject* object, const CString& name, CString& text) {
    int replaced = 0;
    for (;;) {
        // The last "{" first: inner references before the ones around them.
        const int open = text.findLast("{");
        if (open < 0 || open == text.length() - 1) break;
        const int close = text.findChar('}', open + 1);
        if (close < 0) break;
        if (replaced == kMaxAttrExpansions || text.length() > kMaxExpandedLength) {
            CString narrowName;
            CString::toNarrow(narrowName, name);
            logFormat(object->getFullName(),
                      "Attribute '%s': brace references not expanded after %i replacements (self-reference?)",
                      narrowName.cText(), replaced);
            break;
        }
        const int question = text.findChar('?', open + 1);
        const bool hasDefault = question >= 0 && question < close;
        const int referenceEnd = hasDefault ? question : close;

        CString reference;
        CString::substring(reference, text, open + 1, referenceEnd - open - 1);
        CString defaultText;
        if (hasDefault) CString::substring(defaultText, text, question + 1, close - question - 1);

        const char32_t first = reference.charAt(0);
        const CString* replacement;
        if (first == '@') {
            replacement = &object->lookupAttrText(reference.substring(1), name, defaultText, true);
        } else if (first == '*') {
            replacement = &object->lookupSchemeAttrText(name, reference.substring(1));
        } else {
            replacement = &object->lookupAttrText(reference, name, defaultText, false);
        }
        text.replace(open, close - open + 1, *replacement);
        ++replaced;
    }
    return replaced;
}

}  // namespace

// ---------------------------------------------------------------------------
// Setting attributes
// ---------------------------------------------------------------------------

namespace {

// Steps after a store: the class's handler (run or queued), then the scheme
// users, each failure with a frame of this object.
CError* afterAttrSet(CObject* object, CAttrMap::Node* node, bool runNow) {
    if (CError* error = object->runAttrHandler(node->key, node->value, runNow))
        return TRV_FRAME_CTX(error, object->getFullName());
    if (CError* error = object->notifySchemeUsers(node->key, node->value))
        return TRV_FRAME_CTX(error, object->getFullName());
    return nullptr;
}

CError* storeText(CObject* object, const CString& name, const CString& text, bool runNow, bool expand) {
    if (object->isReadOnly() || name.isEmpty()) return nullptr;
    CString expanded;
    const CString* stored = &text;
    if (expand && text.findChar('{') >= 0) {
        // Expanded before the node exists, so that "{}" finds the value
        // this object or an ancestor holds now.
        expanded = text;
        expandBraces(object, name, expanded);
        stored = &expanded;
    }
    CAttrMap::Node* node = object->attributes().getOrCreate(name);
    node->value.setFromText(*stored);
    return afterAttrSet(object, node, runNow);
}

CError* storeValue(CObject* object, const CString& name, const CAttrValue& value, bool runNow, bool expand) {
    if (object->isReadOnly() || name.isEmpty()) return nullptr;
    if (expand && value.kind() == CAttrValue::kString && value.getText().findChar('{') >= 0) {
        CString expanded = value.getText();
        if (expandBraces(object, name, expanded) > 0) {
            CAttrMap::Node* node = object->attributes().getOrCreate(name);
            node->value.setFromText(expanded);
            return afterAttrSet(object, node, runNow);
        }
    }
    // Copied as it is: a string stays a string, even when it reads like a
    // number.
    CAttrMap::Node* node = object->attributes().getOrCreate(name);
    node->value.assign(value);
    return afterAttrSet(object, node, runNow);
}

CError* storeMap(CObject* object, CAttrMap& map, bool flush, bool expand) {
    if (object->isReadOnly()) return nullptr;
    for (auto& entry : map) {
        if (CError* error = storeValue(object, entry.key, entry.value, false, expand))
            return TRV_FRAME_CTX(error, object->getFullName());
    }
    if (flush) TRV_CHECK_CTX(object->flushPendingAttrs(), object->getFullName());
    return nullptr;
}

}  // namespace

CError* CObject::setAttribute(const CString& name, const CString& text, bool runNow) {
    return storeText(this, name, text, runNow, true);
}

CError* CObject::setAttribute(const CString& name, const CAttrValue& value, bool runNow) {
    return storeValue(this, name, value, runNow, true);
}

CError* CObject::setAttributeRaw(const CString& name, const CString& text, bool runNow) {
    return storeText(this, name, text, runNow, false);
}

CError* CObject::setAttributeRaw(const CString& name, const CAttrValue& value, bool runNow) {
    return storeValue(this, name, value, runNow, false);
}

CError* CObject::setAttributes(CAttrMap& map, bool flush) { return storeMap(this, map, flush, true); }

CError* CObject::setAttributesRaw(CAttrMap& map, bool flush) { return storeMap(this, map, flush, false); }

const CString& CObject::lookupAttrText(const CString& reference, const CString& attrName,
                                       const CString& defaultText, bool selfOnly) {
    // "{}" and "{?x}" stand for the attribute being set.
    const CString& key = reference.isEmpty() ? attrName : reference;
    CObject* start = this;
    const CString* name = &key;
    CString pathAttr;
    if (key.charAt(0) == '/') {
        // "/path name": the object at path; without a name, the attribute
        // being set.
        const int blank = key.findChar(' ');
        CString path;
        if (blank < 0) {
            CString::substring(path, key, 1, -1);
            name = &attrName;
        } else {
            CString::substring(path, key, 1, blank - 1);
            CString::substring(pathAttr, key, blank + 1, -1);
            name = &pathAttr;
        }
        start = findObject(path);
        if (!start) return defaultText;
    }
    for (const CObject* object = start; object; object = selfOnly ? nullptr : object->mParent) {
        // The nearest holder wins; a value without text form (a pointer)
        // gives the empty text.
        if (const CAttrValue* value = object->mAttributes.findAttr(*name)) return value->getText();
    }
    return defaultText;
}

// ---------------------------------------------------------------------------
// Typed access
// ---------------------------------------------------------------------------

const CString& CObject::getAttrStr(const char* name) const {
    const CAttrMap::Node* node = mAttributes.findName(name);
    return node ? node->value.getText() : CString::emptyString;
}

const CString& CObject::getAttrStr(const CString& name) const {
    const CAttrValue* value = mAttributes.findAttr(name);
    return value ? value->getText() : CString::emptyString;
}

std::int32_t CObject::getAttrInt(const char* name) const {
    const CAttrMap::Node* node = mAttributes.findName(name);
    return node ? node->value.getInt() : 0;
}

bool CObject::getAttrBool(const char* name) const {
    const CAttrMap::Node* node = mAttributes.findName(name);
    return node ? node->value.getBool() : false;
}

double CObject::getAttrDouble(const char* name) const {
    const CAttrMap::Node* node = mAttributes.findName(name);
    return node ? node->value.getReal() : 0.0;
}

template <typename T>
CError* CObject::setAttrTyped(const CString& name, T value, bool runNow) {
    if (mReadOnly || name.isEmpty()) return nullptr;
    CAttrMap::Node* node = mAttributes.getOrCreate(name);
    if constexpr (std::is_same_v<T, std::int32_t>) {
        node->value.setInt(value);
    } else if constexpr (std::is_same_v<T, double>) {
        node->value.setReal(value);
    } else {
        static_assert(std::is_same_v<T, void*>, "typed attributes are int, real or pointer");
        node->value.setPointer(value);
    }
    return afterAttrSet(this, node, runNow);
}

CError* CObject::setAttrInt(const CString& name, std::int32_t value, bool runNow) {
    if (CError* error = setAttrTyped<std::int32_t>(name, value, runNow)) return TRV_FRAME_CTX(error, getFullName());
    return nullptr;
}

CError* CObject::setAttrDouble(const CString& name, double value, bool runNow) {
    if (CError* error = setAttrTyped<double>(name, value, runNow)) return TRV_FRAME_CTX(error, getFullName());
    return nullptr;
}

CError* CObject::setAttrPtr(const CString& name, void* value, bool runNow) {
    if (CError* error = setAttrTyped<void*>(name, value, runNow)) return TRV_FRAME_CTX(error, getFullName());
    return nullptr;
}
