#pragma once

#include <atomic>
#include <cstdint>

#include "Core/CMutex.h"
#include "Core/CObject.h"
#include "Core/COwnedArray.h"
#include "Other/CFont.h"

// "font": up to five fonts of one family, one per style, each loaded in the
// third pass from the "file" of a child whose "is-font-style" is true. The
// child's name (without the "#N" of a repeated name) is its style: "bold",
// "bold-italic", "italic", "regular" or "superscript" (exactly); any other
// name is an error that ends the pass. A later child of a style replaces an
// earlier one. Children without "is-font-style" are not looked at.
//
// The third pass opens each style's file and checks its version; the glyphs
// are read when the style's font is first asked for, since most loads of the
// library never draw text. A font whose content turns out damaged then logs
// its error and keeps what was read of it.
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
    // cannot be opened or is of another version ends the pass with that
    // error; it stays in its entry, empty.
    CError* initChilds() override;

    // The font of a style (null when none or out of range). The first call
    // for a style reads its glyphs; any thread may make it.
    CFont* getFont(std::int32_t style) const {
        if (style < 0 || style >= fonts.count()) return nullptr;
        if (mPending.load(std::memory_order_acquire) & (1u << style)) loadPending(style);
        return fonts.at(style);
    }

    // The style index of a child name, or -1.
    static std::int32_t styleOf(const CString& name);

private:
    void loadPending(std::int32_t style) const;

    mutable CMutex mLoadLock;
    // A bit per style whose font is still to be read from mPendingNames;
    // both under mLoadLock.
    mutable std::atomic<std::uint32_t> mPending{0};
    mutable CString mPendingNames[kStyleCount];
};
