#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/COwnedArray.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

class CImage;

// The records of laid-out paragraph text (CTextWrapper). Character indices
// count in the laid-out text of a paragraph: its display text, masked with
// "*" for a password view and with the active prefix in front for the active
// paragraph. A tag occupies its characters there but gives no record of its
// own; an inline image gives one, indexed at the "[" of its tag.

// One placed glyph or inline image of a line.
struct CTextChar {
    std::uint32_t color;          // 0 text colour, 1 colour 1 ("C1"), 2 colour 2 ("C2")
    CImage* image;                // the glyph or the inline image
    std::int32_t colorNameIndex;  // into the paragraph's image colour names, -1 none
    double advance;               // horizontal space taken
    bool noColorName;             // true unless an inline image with a colour name
    bool isGlyph;                 // false for an inline image
    bool isRule;                  // the horizontal rule image
    bool isSpace;                 // the character is " "
    std::uint32_t charIndex;      // in the laid-out text
    double yShift;                // origin below the line top; the view adds the line's baseline shift
};

// One line of a paragraph. All lines of all paragraphs form one chain in
// display order (next, previous), linked when the wrapper positions them.
class CTextLine {
public:
    CArray<CTextChar> chars;  // left to right
    double rawHeight = 0.0;     // tallest of the font's line and the inline images
    double placedHeight = 0.0;  // raw height plus twice the line gap, rounded up to a whole unit
    CTextLine* next = nullptr;
    CTextLine* previous = nullptr;
    std::uint32_t firstChar = 0;  // laid-out index of the line's first character
    std::uint32_t paragraph = 0;  // index of the owning paragraph
    double x = 0.0;               // left edge from the alignment
    double y = 0.0;               // top
    double baselineShift = 0.0;   // baseline moved down by an inline image taller than the font line
    double width = 0.0;           // width used for the alignment
    double justifyExtra = 0.0;    // added after every space of a justified line
};

// One paragraph: its texts, its wrapped lines and its place.
class CTextParagraph {
public:
    CStringArray imageColorNames;  // colour names of its inline images, rebuilt at every wrap
    double height = 0.0;           // sum of the placed heights of its lines
    bool disabled = false;         // the source text began with "[N/A]"
    COwnedArray<CTextLine> lines;
    double y = 0.0;                // top, before the paragraph spacing is added
    CString displayText;           // laid out and edited: the source without "[N/A]", cut to the maximum length
    CString sourceText;            // as set
};
