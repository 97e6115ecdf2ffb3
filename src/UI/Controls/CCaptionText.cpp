/*
 * Splits a caption string into runs, each either a font glyph or an inline image tag, and uses the
 * same walk both to measure the text and to place it. nextRun parses one run and moves the
 * position. forEachRun drives nextRun and marks the last run. runAdvance gives the pen step that
 * measuring and placement share. buildGlyphList calls addGlyphCopies once per outline or shadow
 * offset and once for the text, appending all placements to one list in drawing order, and draw
 * only blits that list.
 */
#include "UI/Controls/CCaptionText.h"

#include <cmath>

#include "Core/CByteBuffer.h"
#include "Core/CLog.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "Other/GraphicsRound.h"
#include "UI/CDynamicPalette.h"
#include "UI/CSector.h"
#include "UI/CTextMarkup.h"
#include "UI/CView.h"
#include "UI/CViewColorTable.h"
#include "UI/Resources/CFontObject.h"

namespace {

// The first layer of an image, or null.
CImageLayer* firstLayerOf(CImage* image) {
    return image && image->layers.count() > 0 ? image->layers.at(0) : nullptr;
}

// Whether text[start, start + 4) is "IMG=".
bool isImageTag(const CString& text, std::int32_t start) {
    return start + 4 <= text.length() && text.charAt(start) == U'I' && text.charAt(start + 1) == U'M' &&
           text.charAt(start + 2) == U'G' && text.charAt(start + 3) == U'=';
}

// The first c in text[start, end), or -1.
std::int32_t findBefore(const CString& text, char32_t c, std::int32_t start, std::int32_t end) {
    const std::int32_t found = text.findChar(c, start);
    return found >= 0 && found < end ? found : -1;
}

}  // namespace

const CFont* CCaptionText::regularFont() const {
    return fontObject ? fontObject->getFont(CFontObject::kRegular) : nullptr;
}

void CCaptionText::logBrokenMarkup() const {
    CByteBuffer bytes;
    text.toUtf8(bytes);
    logFormat(CString::emptyString, "Errors in caption: %s", reinterpret_cast<const char*>(bytes.data()));
}

void CCaptionText::nextRun(const CFont* font, std::int32_t& position, CImageLayer*& layer, CString& runText) const {
    layer = nullptr;
    runText = CString::emptyString;
    const std::int32_t length = text.length();
    // Out of range: both outputs stay empty and position is unchanged.
    if (position < 0 || position >= length) return;
    const char32_t c = text.charAt(position);
    if (c != U'[') {
        // A plain character leaves the run text empty, which callers read as "not an image".
        layer = firstLayerOf(CTextMarkup::findGlyph(font, c, true));
        return;
    }
    // The tag ends at its first "]": a ":" or "#" of later text is not its.
    const std::int32_t close = CTextMarkup::findTagEnd(text, position);
    if (close >= 0 && isImageTag(text, position + 1)) {
        // Skips the five characters "[IMG=", so the set path starts just after the "=".
        const std::int32_t pathStart = position + 5;
        // For "[IMG=icons#3:Red]" the path is "icons", the range is "3" and the run text is "Red";
        // without ":" the range runs up to "]".
        const std::int32_t hash = findBefore(text, U'#', pathStart, close);
        if (hash >= 0) {
            const std::int32_t colon = findBefore(text, U':', hash + 1, close);
            const std::int32_t rangeEnd = colon >= 0 ? colon : close;
            CTextMarkup::ImageRef ref;
            ref.path = text.substring(pathStart, hash - pathStart);
            ref.range = text.substring(hash + 1, rangeEnd - hash - 1);
            if (colon >= 0) runText = text.substring(colon + 1, close - colon - 1);
            // An empty colour name cannot name a palette colour.
            if (runText.isEmpty()) runText = CString(kTextColorName);
            // A set that is not found leaves layer null, so the run is skipped but its characters
            // are still consumed.
            layer = firstLayerOf(CTextMarkup::findImage(ref));
            // position lands on "]", and the caller's loop increment moves past it.
            position = close;
            return;
        }
    }
    // A "[" that does not start a complete image tag logs the whole text and skips to its "]", or
    // to the last character when there is none, which ends the walk.
    logBrokenMarkup();
    position = close >= 0 ? close : length - 1;
}

double CCaptionText::runAdvance(const CImageLayer& layer, bool image, bool atEnd, double k) const {
    // An image width is rounded half away from zero; a glyph advance is floored except on the last
    // run.
    if (image) return roundHalfAway(CTextMarkup::layerWidth(layer, scale));
    const double exact = CTextMarkup::layerAdvance(layer, scale);
    // An exact advance of 7.6 adds 7 mid-text and 8 at the end; with k 1000 an end advance of
    // 7.6004 adds 7.6.
    return atEnd ? roundHalfAway(exact * k) / k : std::floor(exact);
}

template <typename Visit>
void CCaptionText::forEachRun(const CFont* font, Visit&& visit) const {
    const std::int32_t last = text.length() - 1;
    CImageLayer* layer = nullptr;
    CString runText;
    for (std::int32_t i = 0; i <= last; ++i) {
        const std::int32_t start = i;
        nextRun(font, i, layer, runText);
        // atEnd is true only for a run whose first character is the text's last character.
        if (layer) visit(*layer, runText, start == last);
    }
}

void CCaptionText::measure(double& width, double& height, bool precise) const {
    width = 0.0;
    height = 0.0;
    const CFont* font = regularFont();
    if (!font || text.isEmpty()) return;
    // The height starts as the font's line height at scale; only images can raise it.
    height = scale * (font->ascent + font->descent);
    const double k = precise ? 1000.0 : 1.0;
    forEachRun(font, [&](const CImageLayer& layer, const CString& runText, bool atEnd) {
        // A non-empty run text marks an image, because nextRun leaves it empty for glyphs.
        const bool image = !runText.isEmpty();
        width += runAdvance(layer, image, atEnd, k);
        if (image) height = std::fmax(height, CTextMarkup::layerHeight(layer, scale));
    });
}

void CCaptionText::addGlyphCopies(const CFont* font, const CColor* color, double dx, double dy) {
    if (!font) return;
    // Left alignment starts after the left border; right and centre alignment start at the box
    // edge and add their own offsets.
    double x = alignH == kAlignFar || alignH == kAlignCenter ? boxX : boxX + leftBorder;
    // In right alignment the text ends rightGap times scale plus the right border short of the
    // box's right edge; in centre alignment a text wider than the box starts at its left edge,
    // never further left.
    if (alignH == kAlignFar)
        x += boxWidth - textWidth - rightGap * scale - rightBorder;
    else if (alignH == kAlignCenter)
        x += std::fmax(0.0, (boxWidth - textWidth) * 0.5);
    double y = boxY;
    // Vertical centring is not clamped, so a text taller than the box starts above it.
    if (alignV == kAlignFar)
        y += boxHeight - textHeight;
    else if (alignV == kAlignCenter)
        y += (boxHeight - textHeight) * 0.5;
    const double ascent = font->ascent * scale;
    const double descent = font->descent * scale;
    // The baseline centres ascent plus descent inside textHeight, which images may have made
    // taller; dy moves only glyphs, because images are placed from the box below, while dx moves
    // both.
    const std::int32_t baseline = snapToPixel(y + dy + ascent + (textHeight - ascent - descent) * 0.5);
    x += dx;

    CViewColorTable* table = owner ? owner->getColorTable() : nullptr;
    // The text colour is read once, at the first run that needs it.
    const CColor* textColor = nullptr;
    bool textColorRead = false;
    forEachRun(font, [&](CImageLayer& layer, const CString& runText, bool atEnd) {
        const bool image = !runText.isEmpty();
        const CColor* runColor = color;
        // An explicit colour from an outline or shadow pass wins; otherwise an image with its own
        // colour name reads the palette, and glyphs and images named kTextColorName use the text
        // colour.
        if (!runColor && image && !runText.equals(kTextColorName)) {
            if (table) {
                // The table is refreshed before each palette lookup; a null palette leaves the run
                // without a colour.
                table->refresh();
                if (CDynamicPalette* palette = table->getPalette()) runColor = palette->getColor(runText, 0.0);
            }
        } else if (!runColor) {
            if (!textColorRead && table) textColor = table->getColor(textColorIndex);
            textColorRead = true;
            runColor = textColor;
        }

        CCaptionGlyph* glyph = glyphs.add();
        glyph->x = snapToPixel(x);
        // Images sit in the middle of the box, whatever the text's
        // alignment and offset.
        glyph->y = image ? snapToPixel(boxY + boxHeight * 0.5 - CTextMarkup::layerHeight(layer, scale) * 0.5)
                         : baseline;
        glyph->info = nullptr;
        // Without an owner info stays null, and draw skips the placement.
        if (owner) owner->prepareImageLayer(glyph->info, &layer, runColor, true, 0, 1.0);
        // Placement always steps at whole pixels (k 1), matching measure without precise.
        x += runAdvance(layer, image, atEnd, 1.0);
    });
}

bool CCaptionText::buildGlyphList() {
    glyphs.clear();
    const CFont* font = regularFont();
    if (!font) return false;
    // An empty text with a font counts as success and leaves the list empty.
    if (text.isEmpty()) return true;
    if (effectColorIndex >= 0) {
        CViewColorTable* table = owner ? owner->getColorTable() : nullptr;
        // Without a table the effect colour is null, so the copies use the same colour choice as
        // the text itself.
        const CColor* effect = table ? table->getColor(effectColorIndex) : nullptr;
        static const double kOutline[4][2] = {{-1.0, 0.0}, {0.0, -1.0}, {1.0, 0.0}, {0.0, 1.0}};
        for (const auto& offset : kOutline) addGlyphCopies(font, effect, offset[0], offset[1]);
        // At scale 2, n is 2 and the shadow copies sit at 0.75 and 1.5 pixels; at scale 1 there is
        // one copy at 0.75; a scale below 0.5 rounds n to 0 and gives no shadow.
        const std::int32_t n = roundToInt32(scale);
        for (std::int32_t i = 1; i <= n; ++i) {
            const double d = scale * 0.75 * double(i) / double(n);
            addGlyphCopies(font, effect, d, d);
        }
    }
    // The text comes last so that it draws over the outline and shadow copies.
    addGlyphCopies(font, nullptr, 0.0, 0.0);
    return true;
}

void CCaptionText::draw(CSector& sector) const {
    CLinearBitmap* canvas = sector.canvas;
    if (!canvas) return;
    const std::int32_t clip[4] = {sector.clipRect.x, sector.clipRect.y, sector.clipRect.width,
                                  sector.clipRect.height};
    // Placements are in window pixels; subtracting the sector's cell origin converts them to this
    // sector's canvas.
    const std::int32_t originX = sector.cellRect.x;
    const std::int32_t originY = sector.cellRect.y;
    for (const CCaptionGlyph& glyph : glyphs)
        if (glyph.info) canvas->drawImage(*glyph.info, glyph.x - originX, glyph.y - originY, clip);
}
