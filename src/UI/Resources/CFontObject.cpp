/*
 * Loads a font family resource: initChilds opens and version-checks one file per style child and
 * marks its style pending. getFont later reads the glyphs through loadPending, under a lock shared
 * by both.
 */
#include "UI/Resources/CFontObject.h"

#include "Core/CError.h"
#include "Core/CResourceReader.h"
#include "Core/CScopedLock.h"

// Binds nothing of its own: the plain object's tables.
TRV_CLASS_INFO_BEGIN(CFontObject)
TRV_CLASS_INFO_END

std::int32_t CFontObject::styleOf(const CString& name) {
    // Ordered to match the Style values, so the matched index is the style itself, for example
    // "italic" at index 2 is kItalic.
    static const char* const kNames[kStyleCount] = {"bold", "bold-italic", "italic", "regular", "superscript"};
    for (std::int32_t i = 0; i < kStyleCount; ++i)
        if (name == kNames[i]) return i;
    return -1;
}

CError* CFontObject::initChilds() {
    TRV_CHECK_CTX(CObject::initChilds(), getFullName());

    // Fixes the array at exactly five entries. Entries past five are destroyed before the raw
    // count drops, so they are not freed twice. A short array is padded with nulls.
    const int count = fonts.count();
    if (count > kStyleCount) {
        COwnedArray<CFont>::deleteRange(fonts.data(), count, kStyleCount);
        fonts.items().setCountRaw(kStyleCount);
    } else if (count < kStyleCount) {
        fonts.items().setCount(kStyleCount);  // new entries are null
    }

    for (int i = 0; i < getChildCount(); ++i) {
        CObject* child = getChild(i);
        if (!child->getAttrBool("is-font-style")) continue;
        // The style is the name the child was declared with: a second child
        // of one name is filed as "name#1" and still names that style.
        const CString childName = child->getName();
        CString name;
        std::int32_t index = 0;
        // "bold#1" splits into "bold" and 1, and only the base name picks the style.
        CObject::splitName(childName, name, index);
        const std::int32_t style = styleOf(name);
        if (style < 0)
            return TRV_ERROR_CTX(getFullName(),
                                 "@trvstr_CFontObject_initChilds_UnknownFontStyle Unknown font style '%1'.",
                                 childName);
        CScopedLock<CMutex> lock(mLoadLock);
        // The bit is cleared first, so a failed open below leaves the fresh, empty font unmarked
        // and getFont never loads it.
        mPending.fetch_and(~(1u << style), std::memory_order_relaxed);
        ownedDestroy(fonts.data()[style]);
        fonts.data()[style] = new CFont;
        const CString file = child->getAttrStr("file");
        CResourceReader reader;
        TRV_CHECK_CTX(reader.open(file), getFullName());
        TRV_CHECK_CTX(CFont::readFontVersion(reader), getFullName());
        mPendingNames[style] = file;
        // The release store pairs with getFont's acquire load: a thread that sees the bit also
        // sees the file name.
        mPending.fetch_or(1u << style, std::memory_order_release);
    }
    return nullptr;
}

void CFontObject::loadPending(std::int32_t style) const {
    CScopedLock<CMutex> lock(mLoadLock);
    // Checked again under the lock, because two threads can both see the bit set before either of
    // them takes the lock.
    if (!(mPending.load(std::memory_order_relaxed) & (1u << style))) return;  // another thread read it
    if (CError* error = fonts.at(style)->load(mPendingNames[style])) {
        CError::logAndDestroy(TRV_FRAME_CTX(error, getFullName()));
    }
    // Cleared even after an error, so a damaged font is not read again and keeps whatever it
    // loaded.
    mPendingNames[style] = CString::emptyString;
    mPending.fetch_and(~(1u << style), std::memory_order_release);
}
