#pragma once

#include <cstdint>

#include "Core/CString.h"

class CAttrValue;
class CError;
class CObject;

// Handler of one attribute of a class: called with the object and the value
// after the attribute changed (bound by the class tables, Core/CClassInfo.h).
using CAttrHandler = CError* (*)(CObject* object, const CAttrValue& value);

// One attribute value (or event argument). It remembers the kind of value it
// was last given and caches, beside it, every other form it has been read as:
//
//   value.setFromText("0.5");   // kind string ("0.5" is not a canonical int)
//   value.getReal();            // 0.5, parsed once and cached
//   value.getInt(&ok);          // 0, ok false: "0.5" is no integer text
//   value.setReal(2.5);
//   value.getText();            // "2.5000": reals print with four decimals
//
// Reading converts on demand through a table indexed by (kind, form); a
// successful conversion stays cached until the next store, a failed one is
// tried again at the next read and the reader gets the form's default.
//
// Besides the value the record carries two marks used by the owning object:
// "queued" (linked into the object's list of handlers waiting for the second
// initialisation pass, through nextQueued) and "handler resolved" (the class's
// handler for this attribute, or null for none, is cached). Stores keep both.
//
// Reading writes the cache, so two threads must not read one value at once.
class CAttrValue {
public:
    // Kinds, in table order.
    enum Kind : std::uint8_t { kBool = 0, kReal = 1, kInt = 2, kString = 3, kPointer = 4, kEmpty = 5 };
    static constexpr int kKindCount = 6;

    // Flag bits: one per valid form, then the two marks.
    enum Flag : std::uint8_t {
        kFormBool = 1,
        kFormReal = 2,
        kFormInt = 4,
        kFormText = 8,
        kFormPointer = 16,
        kQueued = 32,
        kHandlerResolved = 64,
    };
    static constexpr std::uint8_t kFormMask = 31;
    static constexpr std::uint8_t kMarkMask = kQueued | kHandlerResolved;

    // Kind empty, no flags.
    CAttrValue() = default;
    // A fresh record with the source's kind and every form valid in it; the
    // marks (queue link, handler cache) are not copied.
    CAttrValue(const CAttrValue& source);
    // Same as assign: the target keeps its marks.
    CAttrValue& operator=(const CAttrValue& source) {
        assign(source);
        return *this;
    }
    ~CAttrValue() = default;

    // ---- Stores (each replaces kind and forms; the marks stay) ----
    // Decides the kind from the text: the canonical decimal form of a 32-bit
    // integer is int, "" is empty, "true"/"false" are bool, anything else is
    // text ('05', '+5', '0.5', 'True' stay text).
    void setFromText(const CString& text);
    // Kind string with this text, whatever it reads like.
    void setText(const CString& text);
    void setBool(bool value);
    void setReal(double value);
    void setInt(std::int32_t value);
    void setPointer(void* value);
    void setEmpty();
    // Takes over the source's kind and every form valid in it.
    void assign(const CAttrValue& source);

    // ---- Reads (convert and cache; defaults on failure) ----
    Kind kind() const { return static_cast<Kind>(mKind); }
    std::uint8_t flags() const { return mFlags; }
    bool isEmpty() const { return mKind == kEmpty; }
    bool hasForm(Flag form) const { return (mFlags & form) != 0; }

    // false on failure (real and pointer kinds that do not convert).
    bool getBool(bool* ok = nullptr) const;
    // 0.0 on failure.
    double getReal(bool* ok = nullptr) const;
    // 0 on failure.
    std::int32_t getInt(bool* ok = nullptr) const;
    // The cached text form, valid until the next store; the shared empty
    // string on failure (a pointer value).
    const CString& getText(bool* ok = nullptr) const;
    // The pointer of a pointer value; null for every other kind (a pointer
    // is never obtained by conversion).
    void* getPointer() const { return mKind == kPointer ? mPointer : nullptr; }

    // Makes the form valid by converting from the value's kind; false when
    // the conversion fails (nothing is cached then). form is one of the
    // kFormBool..kFormPointer bits.
    bool ensureForm(Flag form) const;

    // ---- Marks (used by the owning object's handler queue) ----
    bool isQueued() const { return (mFlags & kQueued) != 0; }
    void setQueued(bool queued) {
        mFlags = static_cast<std::uint8_t>(queued ? (mFlags | kQueued) : (mFlags & ~kQueued));
    }
    CAttrValue* nextQueued() const { return mNext; }
    void setNextQueued(CAttrValue* next) { mNext = next; }
    bool isHandlerResolved() const { return (mFlags & kHandlerResolved) != 0; }
    // The cached handler (null: the class has none); meaningful only while
    // isHandlerResolved().
    CAttrHandler cachedHandler() const { return mHandler; }
    void setResolvedHandler(CAttrHandler handler) {
        mHandler = handler;
        mFlags = static_cast<std::uint8_t>(mFlags | kHandlerResolved);
    }

    // The conversions by (source kind, target form); cells without an entry
    // are null (own form, pointer and empty columns). Each entry writes the
    // target slot of the value and returns success.
    using Conversion = bool (*)(const CAttrValue& value);
    static const Conversion attrKindConversionTable[kKindCount][kKindCount];

private:
    friend struct CAttrValueConversions;

    void storeKind(Kind kind, std::uint8_t formFlags) {
        mKind = kind;
        mFlags = static_cast<std::uint8_t>((mFlags & kMarkMask) | formFlags);
    }

    CAttrValue* mNext = nullptr;
    CAttrHandler mHandler = nullptr;
    mutable double mReal = 0.0;
    void* mPointer = nullptr;
    mutable std::int32_t mInt = 0;
    mutable CString mString;
    mutable std::uint8_t mBool = 0;
    std::uint8_t mKind = kEmpty;
    mutable std::uint8_t mFlags = 0;
};
