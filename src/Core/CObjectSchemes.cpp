// CObject: schemes. A user takes attribute values from a scheme object and
// follows their later changes. The link is kept on both sides: the scheme's
// users map (user -> scheme attribute name to the user's attribute name; an
// empty mapping passes every attribute under its own name) and the user's
// schemes-used map. releaseLinks drops both sides.

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CStringArray.h"

namespace {

// The notifications running on this thread, innermost first. A change that
// comes back to an object and attribute whose users are still being told
// (A follows B and B follows A) ends there instead of circling for ever.
struct NotifyFrame {
    const CObject* scheme;
    const CString* attrName;
    NotifyFrame* outer;
};
thread_local NotifyFrame* tNotifyStack = nullptr;

bool isBeingNotified(const CObject* scheme, const CString& attrName) {
    for (const NotifyFrame* frame = tNotifyStack; frame; frame = frame->outer)
        if (frame->scheme == scheme && *frame->attrName == attrName) return true;
    return false;
}

}  // namespace

// The scheme named by the first word of a reference: "/path" from this
// object ("/^" the parent), otherwise a base name: the child of lowest index
// under it here or at the nearest ancestor that has one.
static CObject* findScheme(CObject* object, const CString& word) {
    if (word.charAt(0) == '/') return object->findObject(word.substring(1));
    // Base names never hold "#".
    if (word.findChar('#') >= 0) return nullptr;
    for (CObject* o = object; o; o = o->getParent())
        if (CObject* child = o->findChild(word)) return child;
    return nullptr;
}

const CString& CObject::lookupSchemeAttrText(const CString& attrName, const CString& reference) {
    CStringArray words;
    CString::split(reference, words, ' ', true, true);
    if (words.count() < 2) return CString::emptyString;
    const CString& schemeAttr = words[1];

    CObject* scheme = findScheme(this, words[0]);
    if (!scheme || scheme->mReadOnly || scheme == this) return CString::emptyString;

    scheme->mSchemeUsers[this].set(schemeAttr, attrName);
    mSchemesUsed[scheme] = 0;

    // A missing attribute gives the empty text; the link stays, so a later
    // value reaches this object.
    if (schemeAttr.equals("scheme")) return CString::emptyString;
    const CAttrValue* value = scheme->mAttributes.findAttr(schemeAttr);
    return value ? value->getText() : CString::emptyString;
}

CError* CObject::notifySchemeUsers(const CString& attrName, const CAttrValue& value) {
    if (mSchemeUsers.isEmpty() || isBeingNotified(this, attrName)) return nullptr;

    // A user's handler may add or drop links: the users are taken first and
    // each is looked up again before it is told.
    CArray<CObject*> users;
    users.reserve(mSchemeUsers.count());
    for (auto& entry : mSchemeUsers) users.add(entry.key);

    NotifyFrame frame{this, &attrName, tNotifyStack};
    tNotifyStack = &frame;
    CError* error = nullptr;
    for (CObject* user : users) {
        const CStringMap* mapping = mSchemeUsers.findValue(user);
        if (!mapping) continue;
        if (mapping->isEmpty()) {
            error = user->onSchemeAttrChanged(this, attrName, value);
        } else if (const CString* mapped = mapping->get(attrName)) {
            const CString target = *mapped;
            error = user->onSchemeAttrChanged(this, target, value);
        }
        if (error) break;
    }
    tNotifyStack = frame.outer;
    if (error) return TRV_FRAME_CTX(error, getFullName());
    return nullptr;
}

CError* CObject::onSchemeAttrChanged(CObject*, const CString& attrName, const CAttrValue& value) {
    // Setting it tells this object's own users in turn.
    TRV_CHECK_CTX(setAttribute(attrName, value, true), getFullName());
    return nullptr;
}

CError* CObject::processSchemeAttribute(const CString& text, bool runNow) {
    CStringArray words;
    CString::split(text, words, ' ', true, true);
    if (words.isEmpty()) return nullptr;

    CObject* scheme = findScheme(this, words[0]);
    if (!scheme) return nullptr;
    if (scheme->mReadOnly)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CObject_processSchemeAttribute_ReadOnlyScheme Attaching to read-only scheme '%1' "
                             "is an error.",
                             words[0]);
    if (scheme == this)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CObject_processSchemeAttribute_CircularSchemeRef Circular scheme '%1' reference.",
                             words[0]);

    scheme->mSchemeUsers.findOrInsert(this);
    if (words.count() > 1) {
        for (int i = 1; i < words.count(); ++i) {
            CStringArray pieces;
            CString::split(words[i], pieces, '=', true, true);
            if (pieces.isEmpty()) continue;
            const CString source = pieces[0];
            const CString target = pieces.count() > 1 ? pieces[1] : pieces[0];
            // Looked up again: a handler may have dropped the link.
            scheme->mSchemeUsers[this].set(source, target);
            if (source.equals("scheme")) continue;
            if (const CAttrValue* value = scheme->mAttributes.findAttr(source)) {
                const CAttrValue copy = *value;
                TRV_CHECK_CTX(setAttribute(target, copy, runNow), getFullName());
            }
        }
    } else {
        // Every attribute under its own name, except the scheme's full name,
        // which would rename this object.
        CAttrMap values = scheme->mAttributes;
        for (auto& entry : values) {
            if (entry.key.equals("full-name")) continue;
            TRV_CHECK_CTX(setAttribute(entry.key, entry.value, runNow), getFullName());
        }
    }
    mSchemesUsed[scheme] = 0;
    return nullptr;
}
