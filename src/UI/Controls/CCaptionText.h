#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CString.h"

class CColor;
class CFont;
class CFontObject;
class CImageLayer;
class CSector;
class CView;
struct CImageDrawInfo;

// One placement of a caption: the origin of a prepared glyph or inline image
// in window pixels (the coordinates of the caption's box).
struct CCaptionGlyph {
    std::int32_t x = 0;
    std::int32_t y = 0;
    // Prepared by the owner view for the current frame; null draws nothing.
    CImageDrawInfo* info = nullptr;
};

// The one-line text engine of a caption view: measures a caption text,
// turns it into a list of placed glyph images (with an outline and a drop
// shadow in an effect colour when one is set, and inline images from image
// sets) and blits that list into the sector being painted.
//
// A plain record embedded in its view. The view fills the settings below,
// calls measure when it computes its compact size (and stores the result in
// textWidth and textHeight), buildGlyphList when it prepares a frame and
// draw when it paints a sector. Sizes and positions are window pixels at
// scale, the view's UI scale; rightGap is in layout units.
//
// Markup: the only tag is the inline image "[IMG=set#range:colour]": the
// first image of a range of the image-set object at the path "set" (from
// the shared object), drawn in the palette colour named after ":", or in the
// text colour without a colour or with the colour "Text". The tag ends at
// the first "]" after "IMG="; "#" and ":" count only before it. Any other
// "[", and an image tag without "#" or "]", logs "Errors in caption: "
// with the text and is skipped up to the next "]" (to the end without one).
//
// Colours: textColorIndex and effectColorIndex are indices of the owner's
// colour-name list (CViewColorTable::getColor), read in the colour state
// that the frame's prepare made current; palette colours come from the
// palette of the owner's table at gradient position 0.
//
// Threads: measure on the editor thread, buildGlyphList in the owner's
// prepare (prepare threads), draw on the rendering threads, each call on
// its own sector; draw only reads the glyph list.
class CCaptionText {
public:
    // Alignments: horizontal 0 centre, 1 right, any other value left;
    // vertical 0 centre, 1 bottom, any other value top.
    static constexpr std::int32_t kAlignCenter = 0;
    static constexpr std::int32_t kAlignFar = 1;
    // The run text of an inline image drawn in the text colour.
    static constexpr const char* kTextColorName = "Text";

    CCaptionText() = default;
    CCaptionText(const CCaptionText&) = delete;
    CCaptionText& operator=(const CCaptionText&) = delete;

    // The measured size of the text at scale: the height is the regular
    // font's ascent + descent, raised by taller inline images; every glyph
    // adds its advance rounded down, except a glyph at the last position of
    // the text, which adds it rounded (to thousandths with precise); an
    // inline image adds its rounded width. 0 x 0 without a font object or
    // its regular font, and for an empty text.
    void measure(double& width, double& height, bool precise) const;
    // Rebuilds the glyph list: with an effect colour the outline copies at
    // (-1, 0), (0, -1), (1, 0), (0, 1) and the shadow copies at (d, d),
    // d = scale x 0.75 x i / n for i = 1..n, n = the scale rounded; then the
    // text itself over them. False (and the list empty) without a font
    // object or its regular font.
    bool buildGlyphList();
    // Blits every placement into the sector's canvas at its position minus
    // the sector's origin, clipped to the sector's clip rectangle.
    void draw(CSector& sector) const;

    // The run at position: a character's glyph (the fallback glyph when the
    // font lacks it; layer null when there is none) with an empty run text,
    // or an inline image tag (layer null when its set is not found) with
    // position moved to the tag's "]" and its colour name as run text. A
    // broken tag gives no layer and moves position to where it ends.
    void nextRun(const CFont* font, std::int32_t& position, CImageLayer*& layer, CString& runText) const;
    // Appends one placement per run that has a layer, aligned in the box
    // and offset by (dx, dy), in color (null: the text colour, or an inline
    // image's own colour).
    void addGlyphCopies(const CFont* font, const CColor* color, double dx, double dy);

    // ---- Settings, filled by the view ----
    std::int32_t textColorIndex = -1;
    // Negative: no outline and no shadow.
    std::int32_t effectColorIndex = -1;
    // Its regular style is used.
    CFontObject* fontObject = nullptr;
    // Kept free at the right edge in right alignment, in layout units.
    double rightGap = 0.0;
    CString text;
    std::int32_t alignH = -1;
    std::int32_t alignV = -1;
    // The measured size, stored by the view.
    double textWidth = 0.0;
    double textHeight = 0.0;
    // The view's rectangle from its layout.
    double boxX = 0.0;
    double boxY = 0.0;
    double boxWidth = 0.0;
    double boxHeight = 0.0;
    // The right inner border of the view's layout area, subtracted in right
    // alignment; the left one, added in left alignment.
    double rightBorder = 0.0;
    double leftBorder = 0.0;
    // The UI scale of the view's window.
    double scale = 0.0;
    // Colour table, palette and image preparation; without an owner the
    // placements have no colours and no images.
    CView* owner = nullptr;

    // The placements of the last buildGlyphList, in drawing order.
    CArray<CCaptionGlyph> glyphs;

private:
    // Calls visit(layer, run text, at the end of the text) for each run
    // that has a layer, in text order.
    template <typename Visit>
    void forEachRun(const CFont* font, Visit&& visit) const;
    // The advance of a run at scale: an image's width rounded; a glyph's
    // advance cut, or rounded to 1 / k at the end of the text.
    double runAdvance(const CImageLayer& layer, bool image, bool atEnd, double k) const;
    // The regular font of the font object, or null.
    const CFont* regularFont() const;
    // Logs the text as a caption with broken markup.
    void logBrokenMarkup() const;
};
