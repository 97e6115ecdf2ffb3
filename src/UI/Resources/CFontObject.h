#pragma once

#include <cstdint>

#include "Core/CObject.h"
#include "Core/COwnedArray.h"
#include "Other/CFont.h"

// "font": up to five fonts of one family, one per style, each loaded in the
// third pass from the "file" of a child whose "is-font-style" is true. The
// child's name (without the "#N" of a repeated name) is its style: "bold",
// "bold-italic", "italic", "regular" or "superscript" (exactly); any other
// name is an error that ends the pass. A later child of a style replaces an
// earlier one. Children without "is-font-style" are not looked at.
class CFontObject : public CObject {
    TRV_OBJECT_CLASS(CFontObject, CObject)
public:
    enum Style : std::int32_t {
        kBold = 0,
        kBoldItalic = 1,
        kItalic = 2,
        kRegular = 3,
        kSuperscript = 4,
        kStyleCount = 5,
    };

    // Exactly kStyleCount entries once initialised, by style; null where no
    // child declares the style. Text without a style uses kRegular.
    COwnedArray<CFont> fonts;

    // CObject::initChilds, then the fonts of the style children. A font that
    // fails to load ends the pass with the load's error; it stays in its
    // entry as far as it was read.
    CError* initChilds() override;

    // The font of a style (null when none or out of range).
    CFont* getFont(std::int32_t style) const {
        return style >= 0 && style < fonts.count() ? fonts.at(style) : nullptr;
    }

    // The style index of a child name, or -1.
    static std::int32_t styleOf(const CString& name);
};
