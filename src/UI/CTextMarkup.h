#pragma once

#include <cstdint>

#include "Core/CString.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"

// The pieces of inline text markup that paragraph text (CTextWrapper) and
// one-line captions share: finding a tag, telling its kind, splitting the
// inline image tag "[IMG=set#range:colour]", finding the image and the glyph
// of a character, and the sizes of a glyph or image layer at a UI scale.
//
// A tag is "[" + name + "]": a "[" opens one only when a "]" follows it, and
// the name runs up to the first such "]". Names compare exactly.
class CTextMarkup {
public:
    // The glyph that stands in for characters a font lacks, when the font has
    // more images than that.
    static constexpr std::int32_t kFallbackGlyph = 164;

    // The style switches and the other names a paragraph text knows.
    enum TagKind : std::int32_t {
        kTagUnknown = 0,
        kTagBold,
        kTagItalic,
        kTagColor1,
        kTagColor2,
        kTagSuperscript,
        kTagBreak,  // "BR": a line break, as "\n"
        kTagImage,  // "IMG=" followed by anything
    };

    // An inline image reference: the image-set object's path, the range name
    // and the palette colour name (empty when none is given).
    struct ImageRef {
        CString path;
        CString range;
        CString colorName;
    };

    // The index of the "]" that closes a tag opened by the "[" at open, or -1
    // when no "]" follows.
    static int findTagEnd(const CString& text, int open) { return text.findChar(U']', open + 1); }

    // A user's text (a preset or bank name) as paragraph text that shows it
    // as it is: control characters become blanks, and each "[" that would
    // open a tag the text model knows, or the disabling marker "[N/A]" at
    // the start, gets a blank before its "]".
    static CString plainText(const CString& text);

    // The kind of the tag name text[start, end); closing reads as true for
    // "/B", "/I", "/C1", "/C2" and "/SUP".
    static TagKind classifyTag(const CString& text, int start, int end, bool& closing);

    // Splits the text after "IMG=" (text[start, end)) at ":" into the
    // reference and the colour name, and the reference at "#" into path and
    // range, dropping empty pieces; pieces after the colour name are ignored.
    // False when there is no reference at all.
    static bool splitImageRef(const CString& text, int start, int end, ImageRef& ref);

    // The image that a reference names: the first image of its range in the
    // image-set object at its path (from the shared object), the set's first
    // image when the range does not exist (logged for a named range), null
    // without such an object.
    static CImage* findImage(const ImageRef& ref);

    // Whether the reference is the horizontal rule (range "HR" of
    // "is.button"), which spans the line and takes no advance.
    static bool isHorizontalRule(const ImageRef& ref);

    // The glyph image of a code point: the font's image there; when the code
    // point lies beyond the font's images or has no image, and also when its
    // image has no layer if layerlessFallsBack, the fallback glyph when the
    // font holds more than kFallbackGlyph images. Null for no font.
    static CImage* findGlyph(const CFont* font, char32_t code, bool layerlessFallsBack) {
        if (!font) return nullptr;
        const std::int32_t count = font->images.count();
        CImage* image = code < static_cast<char32_t>(count) ? font->images.at(static_cast<std::int32_t>(code)) : nullptr;
        if (image && (!layerlessFallsBack || image->layers.count() > 0)) return image;
        return count > kFallbackGlyph ? font->images.at(kFallbackGlyph) : nullptr;
    }

    // The first layer of an image, or null.
    static const CImageLayer* firstLayer(const CImage* image) {
        return image && image->layers.count() > 0 ? image->layers.at(0) : nullptr;
    }

    // Sizes of a layer in view units at a UI scale (the layer's pixels times
    // its inverse scale times the UI scale): a glyph's advance, and an
    // image's width and height including its origin.
    static double layerAdvance(const CImageLayer& layer, double scale) {
        return layer.advance * scale * layer.invScale;
    }
    static double layerWidth(const CImageLayer& layer, double scale) {
        return double(layer.width + layer.originX) * scale * layer.invScale;
    }
    static double layerHeight(const CImageLayer& layer, double scale) {
        return double(layer.height + layer.originY) * scale * layer.invScale;
    }
};
