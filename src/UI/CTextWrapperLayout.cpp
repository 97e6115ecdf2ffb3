// The markup parser and word wrap of one paragraph (CTextWrapper::layoutParagraph).

#include <cmath>
#include <cstdint>

#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/GraphicsRound.h"
#include "UI/CTextMarkup.h"
#include "UI/CTextWrapper.h"
#include "UI/Resources/CFontObject.h"

namespace {

// floor(x) without a library call for the usual non-negative advance.
inline double floorAdvance(double x) {
    // Truncation equals floor for non-negative values below this bound. Any other value goes
    // through std::floor.
    return x >= 0.0 && x < 4503599627370496.0 ? double(std::int64_t(x)) : std::floor(x);
}

}  // namespace

void CTextWrapper::laidOutText(std::int32_t index, CString& text) const {
    const CTextParagraph& paragraph = getParagraph(index);
    // In password mode each character is laid out as '*', so widths and breaks follow the
    // asterisks and not the real text.
    if (mPassword) {
        text = CString::emptyString;
        for (int i = 0; i < paragraph.displayText.length(); ++i) text.appendChar('*');
    } else {
        text = paragraph.displayText;
    }
    // The active paragraph is laid out with mActivePrefix in front, so character indices in its
    // lines count the prefix too.
    if (index == mActiveParagraph && !mActivePrefix.isEmpty()) text = mActivePrefix + text;
}

double CTextWrapper::alignedX(double lineWidth, bool isRule) const {
    // Rule lines always start at 0. Left and justified lines start at the left margin, and centred
    // lines ignore both margins.
    if (isRule) return 0.0;
    switch (mAlignment) {
        case kAlignLeft:
        case kAlignJustify:
            return mMarginLeft;
        case kAlignRight:
            // For example, with width 200, line width 50, scale 1 and right margin 10, x is 200 -
            // 50 - 2 - 10 = 138.
            return mWidth - lineWidth - 2.0 * uiScale() - mMarginRight;
        default:
            return (mWidth - lineWidth) * 0.5;
    }
}

void CTextWrapper::closeLine(CTextParagraph& paragraph, std::int32_t index, std::uint32_t lineStart,
                             double rawHeight, double baselineShift, double lineWidth, bool wrapped,
                             std::int32_t spaceCount, bool holdsRule) {
    // The paragraph's earlier line records are used again, with their
    // storage; layoutParagraph drops the ones left over.
    CTextLine* line = mLinesUsed < paragraph.lines.count() ? paragraph.lines.at(mLinesUsed) : paragraph.lines.addNew();
    ++mLinesUsed;
    line->chars.clear();
    // The line takes every character gathered in mScratch since the last close. The clear at the
    // end starts the next line empty.
    line->chars.addList(mScratch.data(), mScratch.count());
    line->justifyExtra = 0.0;
    line->rawHeight = rawHeight;
    line->firstChar = lineStart;
    line->paragraph = static_cast<std::uint32_t>(index);
    line->baselineShift = baselineShift;
    line->width = lineWidth;
    line->x = alignedX(lineWidth, holdsRule);
    // Only lines broken by wrapping are justified.
    if (!holdsRule && mAlignment == kAlignJustify && wrapped && spaceCount > 0)
        line->justifyExtra = (mWidth - mMarginLeft - mMarginRight - lineWidth) / spaceCount;
    mScratch.clear();
}

void CTextWrapper::layoutParagraph(std::int32_t index) {
    CTextParagraph* paragraph = paragraphAt(index);
    if (!paragraph) return;
    // Colour names are cleared because wrapping adds them again as image tags are met. mLinesUsed
    // counts the lines closed in this pass, and the setCount below drops the old lines past that
    // count.
    paragraph->imageColorNames.clear();
    mPositionsDirty = true;
    mScratch.clear();
    mLinesUsed = 0;
    wrapLines(*paragraph, index);
    paragraph->lines.setCount(mLinesUsed);
}

void CTextWrapper::wrapLines(CTextParagraph& paragraph, std::int32_t index) {
    const double scale = uiScale();
    const double available = mWidth - mMarginLeft - mMarginRight;
    // With wrapping on and less than one unit of width, no line is closed, so the paragraph ends
    // up with zero lines.
    if (mWrapped && available < 1.0) return;

    CString& text = mLaidOut;
    laidOutText(index, text);
    const double fontLine = mAscent + mDescent;
    // Empty text still gets one line of font height, so an empty paragraph takes space and has a
    // line for the cursor.
    if (text.isEmpty()) {
        closeLine(paragraph, index, 0, fontLine, 0.0, 0.0, false, 0, false);
        return;
    }
    // A rule paragraph starts with line height 0, so only its image sets the height.
    const bool ruleParagraph = text.equals(kRuleText);

    // Vertical offsets from the line top: the gap of the line height
    // modifier, then the baseline of glyphs or the centre of images.
    const double gapShift = roundHalfAway(mLineHeightModifier * 0.5 * scale);
    // For example, with modifier 4, scale 1, ascent 10.4 and descent 3.2: gapShift is 2, fontLine
    // is 13.6, and glyphShift is 2 + 14 - 4 = 12.
    const double glyphShift = gapShift + std::ceil(fontLine) - std::ceil(mDescent);
    const double imageCentre = gapShift + fontLine * 0.5;

    const std::int32_t length = text.length();
    double penX = 0.0;
    double lineHeight = ruleParagraph ? 0.0 : fontLine;
    double baselineShift = 0.0;
    std::int32_t spaceCount = 0;
    std::uint32_t lineStart = 0;
    bool bold = false, italic = false, color1 = false, color2 = false, superscript = false;
    bool holdsRule = false;
    bool previousProduced = false;  // the preceding position placed a glyph or image
    CArray<SavedBreak>& breaks = mBreaks;  // the spaces of the line being built
    breaks.clear();
    std::int32_t i = 0;
    // A new line from position at, after a line was closed.
    const auto startLine = [&](std::int32_t at) {
        penX = 0.0;
        lineHeight = fontLine;
        baselineShift = 0.0;
        spaceCount = 0;
        holdsRule = false;
        previousProduced = false;
        breaks.clear();
        i = at;
        lineStart = static_cast<std::uint32_t>(at);
    };

    // The loop runs one step past the text with a made-up '\n', so the last line is always closed
    // through the line-break path.
    while (i <= length) {
        const char32_t c = i < length ? text.charAt(i) : U'\n';
        std::int32_t next = i + 1;
        // Each space saves the line state before it: height, shift, width (plus 1 when the
        // previous position placed something) and the colour-name count. A break here can restore
        // all of these.
        if (c == U' ') {
            ++spaceCount;
            breaks.add(SavedBreak{i, lineHeight, baselineShift, previousProduced ? penX + 1.0 : penX,
                                  paragraph.imageColorNames.count()});
        }

        bool lineBreak = c == U'\n';
        bool isImage = false, isRule = false;
        CImage* image = nullptr;
        std::int32_t colorNameIndex = -1;
        // A '[' is a tag only when findTagEnd finds its end. Style tags turn a flag on, or off
        // when closing, and place nothing. A break tag ends the line. An image tag counts only
        // when its image is found. Any other '[' is laid out as text.
        if (c == U'[' && i < length) {
            const std::int32_t close = CTextMarkup::findTagEnd(text, i);
            if (close >= 0) {
                bool closing = false;
                const CTextMarkup::TagKind kind = CTextMarkup::classifyTag(text, i + 1, close, closing);
                bool* flag = nullptr;
                switch (kind) {
                    case CTextMarkup::kTagBold: flag = &bold; break;
                    case CTextMarkup::kTagItalic: flag = &italic; break;
                    case CTextMarkup::kTagColor1: flag = &color1; break;
                    case CTextMarkup::kTagColor2: flag = &color2; break;
                    case CTextMarkup::kTagSuperscript: flag = &superscript; break;
                    case CTextMarkup::kTagBreak:
                        lineBreak = true;
                        next = close + 1;
                        break;
                    case CTextMarkup::kTagImage: {
                        CTextMarkup::ImageRef ref;
                        if (CTextMarkup::splitImageRef(text, i + 5, close, ref)) image = CTextMarkup::findImage(ref);
                        if (image) {
                            isImage = true;
                            isRule = CTextMarkup::isHorizontalRule(ref);
                            next = close + 1;
                            // The colour name is stored on the paragraph, and the character refers
                            // to it by its index.
                            if (!ref.colorName.isEmpty()) {
                                colorNameIndex = paragraph.imageColorNames.count();
                                paragraph.imageColorNames.addCopy(ref.colorName);
                            }
                        }
                        break;
                    }
                    default:
                        break;  // not a tag: the "[" is text
                }
                if (flag) {
                    *flag = !closing;
                    previousProduced = false;
                    // Skipping past a style tag also clears previousProduced, so a space right
                    // after it saves the bare pen position.
                    i = close + 1;
                    continue;
                }
            }
        }

        if (lineBreak) {
            // Lines ended by a newline or break tag are closed as not wrapped, so they are never
            // justified.
            closeLine(paragraph, index, lineStart, lineHeight, baselineShift, penX, false, spaceCount, holdsRule);
            startLine(next);
            continue;
        }

        // The glyph or image and its advance.
        double advance = 0.0;
        double imageHeight = 0.0;
        // Images and characters below 32 get no glyph. Superscript takes precedence over bold and
        // italic when the font is chosen.
        if (!isImage && c >= 32) {
            const CFont* font = superscript       ? mFonts[CFontObject::kSuperscript]
                                : bold && italic ? mFonts[CFontObject::kBoldItalic]
                                : bold           ? mFonts[CFontObject::kBold]
                                : italic         ? mFonts[CFontObject::kItalic]
                                                 : mFonts[CFontObject::kRegular];
            image = CTextMarkup::findGlyph(font, c, false);
        }
        const CImageLayer* layer = CTextMarkup::firstLayer(image);
        // Without a layer nothing is placed and the pen does not move.
        if (layer) {
            if (isImage) {
                imageHeight = CTextMarkup::layerHeight(*layer, scale);
                if (imageHeight > lineHeight) {
                    // For example, with font height 14, an image 20 high and ascent 10, the shift
                    // is 7 + 10 - 10 = 7, and the line becomes 20 high.
                    baselineShift = mFontHeight * 0.5 + imageHeight * 0.5 - mAscent;
                    lineHeight = imageHeight;
                }
                // A rule keeps the baseline unshifted and has no advance, so it never makes the
                // line wider.
                if (isRule) baselineShift = 0.0;
                else advance = std::trunc(CTextMarkup::layerWidth(*layer, scale));
            } else {
                // Cut, except before a line end, where the rest of the line
                // does not move.
                const double exact = CTextMarkup::layerAdvance(*layer, scale);
                const bool last = next >= length || text.charAt(next) == U'\n';
                // For example, an exact advance of 6.6 becomes 6 within a line and 7 as the last
                // character before a line end.
                advance = last ? roundHalfAway(exact) : floorAdvance(exact);
            }
        }
        const double end = penX + advance;

        // Wrapping is checked only for something that is placed and would end past the available
        // width.
        if (mWrapped && layer && end > available) {
            // Break at this space, else at the last space of the line that is
            // not its first entry; a single word is never split.
            std::int32_t cut = -1;
            std::int32_t breakPosition = -1;
            // When the overflowing character is itself a space, the line is cut before it and the
            // space is not kept. Otherwise the search stops at index 1, so a space at the line's
            // start is never a break.
            if (c == U' ') {
                cut = mScratch.count();
                breakPosition = i;
            } else {
                for (std::int32_t k = mScratch.count() - 1; k >= 1; --k)
                    if (mScratch[k].isSpace) {
                        cut = k;
                        breakPosition = static_cast<std::int32_t>(mScratch[k].charIndex);
                        break;
                    }
            }
            const SavedBreak* saved = nullptr;
            // The break must match a space saved on this line. With no match, as for a single long
            // word, the character is placed past the edge.
            for (std::int32_t k = breaks.count() - 1; k >= 0 && cut >= 0; --k)
                if (breaks[k].position == breakPosition) {
                    saved = breaks.at(k);
                    break;
                }
            if (saved) {
                // Characters from the cut on are dropped and colour names are rolled back to the
                // saved count. holdsRule is then recomputed from the characters that remain.
                mScratch.setCountRaw(cut);
                paragraph.imageColorNames.setCount(saved->colorNames);
                holdsRule = false;
                for (const CTextChar& kept : mScratch) holdsRule = holdsRule || kept.isRule;
                closeLine(paragraph, index, lineStart, saved->lineHeight, saved->baselineShift, saved->lineWidth,
                          true, spaceCount - 1, holdsRule);
                // Layout restarts just after the break space, so the dropped characters are laid
                // out again on the new line.
                startLine(breakPosition + 1);
                continue;
            }
        }

        if (layer) {
            CTextChar placed;
            // Colour 2 takes precedence over colour 1.
            placed.color = color2 ? 2u : color1 ? 1u : 0u;
            placed.image = image;
            placed.colorNameIndex = colorNameIndex;
            placed.advance = advance;
            placed.noColorName = colorNameIndex < 0;
            placed.isGlyph = !isImage;
            placed.isRule = isRule;
            placed.isSpace = c == U' ';
            placed.charIndex = static_cast<std::uint32_t>(i);
            // Superscript glyphs are raised by half the font height. Rules sit at the gap offset,
            // and other images are centred on imageCentre.
            if (!isImage) placed.yShift = glyphShift - (superscript ? 0.5 * mFontHeight : 0.0);
            else if (isRule) placed.yShift = gapShift;
            else placed.yShift = imageCentre - imageHeight * 0.5;
            mScratch.add(placed);
            holdsRule = holdsRule || isRule;
            penX = end;
            previousProduced = true;
        } else {
            previousProduced = false;
        }
        i = next;
    }
}
