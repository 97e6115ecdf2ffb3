/*
 * Implements the shared markup rules on top of two local helpers: an exact name comparison over a
 * character range, and a splitter that drops empty pieces. classifyTag applies the comparison to
 * decide a tag's kind, splitImageRef applies the splitter twice to break up the image reference,
 * and findImage passes the result on to the image-set lookup. plainText combines findTagEnd and
 * classifyTag to find the brackets it must neutralise.
 */
#include "UI/CTextMarkup.h"

#include "UI/CTextWrapper.h"
#include "UI/Resources/CImageSetObject.h"

namespace {

// Whether text[start, end) is exactly the NUL-terminated name.
bool nameIs(const CString& text, int start, int end, const char* name) {
    // Example: for "[BR]" with start 1 and end 3, "BR" matches with i reaching 3, which equals
    // end. "[BRX]" fails because i stops at 3 while end is 4.
    int i = start;
    for (; *name; ++name, ++i)
        if (i >= end || text.charAt(i) != static_cast<unsigned char>(*name)) return false;
    return i == end;
}

// Appends the pieces of text[start, end) between separators, empty ones
// dropped, up to max pieces.
int splitPieces(const CString& text, int start, int end, char32_t separator, CString* pieces, int max) {
    int count = 0;
    int pieceStart = start;
    // The loop runs up to i == end so that the last piece is flushed. It stops once max pieces are
    // stored, which is why any later pieces are ignored. Example: "a::b" split at ":" gives "a"
    // and "b".
    for (int i = start; i <= end && count < max; ++i) {
        if (i < end && text.charAt(i) != separator) continue;
        if (i > pieceStart) pieces[count++] = text.substring(pieceStart, i - pieceStart);
        pieceStart = i + 1;
    }
    return count;
}

}  // namespace

CTextMarkup::TagKind CTextMarkup::classifyTag(const CString& text, int start, int end, bool& closing) {
    closing = false;
    // This is a prefix test checked before the slash, so "/IMG=x" is unknown and IMG is never a
    // closing tag.
    if (end - start >= 4 && nameIs(text, start, start + 4, "IMG=")) return kTagImage;
    // This is checked before the slash as well, so "/BR" classifies as unknown.
    if (nameIs(text, start, end, "BR")) return kTagBreak;
    if (start < end && text.charAt(start) == U'/') {
        closing = true;
        ++start;
    }
    if (nameIs(text, start, end, "B")) return kTagBold;
    if (nameIs(text, start, end, "I")) return kTagItalic;
    if (nameIs(text, start, end, "C1")) return kTagColor1;
    if (nameIs(text, start, end, "C2")) return kTagColor2;
    if (nameIs(text, start, end, "SUP")) return kTagSuperscript;
    // Reset here so that an unknown "/X" does not come back as closing.
    closing = false;
    return kTagUnknown;
}

bool CTextMarkup::splitImageRef(const CString& text, int start, int end, ImageRef& ref) {
    ref.path = CString::emptyString;
    ref.range = CString::emptyString;
    ref.colorName = CString::emptyString;
    CString parts[2];
    // Example: "set#r:col" gives the parts "set#r" and "col", and the second split gives the path
    // "set" and the range "r".
    const int partCount = splitPieces(text, start, end, U':', parts, 2);
    // An empty reference, or one made only of separators such as ":" or "#:", yields no pieces and
    // is rejected.
    if (partCount == 0) return false;
    if (partCount > 1) ref.colorName = parts[1];
    CString names[2];
    const int nameCount = splitPieces(parts[0], 0, parts[0].length(), U'#', names, 2);
    if (nameCount == 0) return false;
    ref.path = names[0];
    if (nameCount > 1) ref.range = names[1];
    return true;
}

CImage* CTextMarkup::findImage(const ImageRef& ref) {
    // An empty path returns null without asking the image sets.
    if (ref.path.isEmpty()) return nullptr;
    return CImageSetObject::findImage(ref.path, ref.range, true);
}

bool CTextMarkup::isHorizontalRule(const ImageRef& ref) {
    return ref.path.equals("is.button") && ref.range.equals("HR");
}

CString CTextMarkup::plainText(const CString& text) {
    CString out = text;
    for (int i = 0; i < out.length(); ++i) {
        const char32_t c = out.charAt(i);
        // Tabs and newlines count as control characters too, so the result stays on one line.
        if (c < 0x20 || c == 0x7F) out.setCharAt(i, U' ');
    }
    // Each "[" that opens a tag the text model knows (or the disabling
    // marker at the start) gets a blank before its "]", which makes it text.
    for (int i = 0; i < out.length(); ++i) {
        if (out.charAt(i) != U'[') continue;
        const int close = findTagEnd(out, i);
        // findTagEnd found no "]" from here on, so no later "[" can open a tag either.
        if (close < 0) break;
        bool closing = false;
        const bool known = classifyTag(out, i + 1, close, closing) != kTagUnknown;
        if (known || (i == 0 && out.find(CTextWrapper::kDisabledMarker) == 0)) {
            // Example: "[B]x" becomes "[B ]x", and the name "B " no longer matches. i is moved to
            // the shifted "]" so that the loop continues after it. With "[[B]", the outer "["
            // gives the unknown name "[B", and the inner one is then escaped to give "[[B ]".
            out = out.substring(0, close) + " " + out.substring(close);
            i = close + 1;
        }
    }
    return out;
}
