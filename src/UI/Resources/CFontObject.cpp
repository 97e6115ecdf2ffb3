#include "UI/Resources/CFontObject.h"

#include "Core/CError.h"

// Binds nothing of its own: the plain object's tables.
TRV_CLASS_INFO_BEGIN(CFontObject)
TRV_CLASS_INFO_END

std::int32_t CFontObject::styleOf(const CString& name) {
    static const char* const kNames[kStyleCount] = {"bold", "bold-italic", "italic", "regular", "superscript"};
    for (std::int32_t i = 0; i < kStyleCount; ++i)
        if (name == kNames[i]) return i;
    return -1;
}

CError* CFontObject::initChilds() {
    TRV_CHECK_CTX(CObject::initChilds(), getFullName());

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
        CObject::splitName(childName, name, index);
        const std::int32_t style = styleOf(name);
        if (style < 0)
            return TRV_ERROR_CTX(getFullName(),
                                 "@trvstr_CFontObject_initChilds_UnknownFontStyle Unknown font style '%1'.",
                                 childName);
        CFont* font = new CFont;
        ownedDestroy(fonts.data()[style]);
        fonts.data()[style] = font;
        TRV_CHECK_CTX(font->load(child->getAttrStr("file")), getFullName());
    }
    return nullptr;
}
