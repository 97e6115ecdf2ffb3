/*
 * Implements the UTF-16 and UTF-8 conversions with small local helpers: readUtf16 and readUtf8
 * decode one code point and advance a position, and putUtf16 encodes one code point into a bounded
 * buffer. Every writer keeps the last slot of dest for the terminator, stops at the first
 * character that no longer fits, and still writes the 0 when the input is null or empty.
 */
#include "Platform/VST3/VST3Text.h"

#include "Core/CString.h"

namespace Steinberg {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point at text[*i] (reading below limit), advancing *i past it.
char32_t readUtf16(const TChar* text, int32* i, int32 limit) {
    // A valid pair combines into one code point and advances *i by 2; e.g. D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600.
    char32_t c = text[*i];
    ++*i;
    if (isHighSurrogate(c)) {
        // Checking *i < limit first keeps a high surrogate in the last unit from reading past the
        // limit; it then yields U+FFFD and *i moves by one.
        if (*i < limit && isLowSurrogate(text[*i])) {
            char32_t low = text[*i];
            ++*i;
            return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
        return kReplacement;
    }
    if (isLowSurrogate(c)) return kReplacement;
    return c;
}

// Units up to the 0, or up to maxUnits when that is not negative.
int32 utf16Limit(const TChar* text, int32 maxUnits) {
    // A null text gives limit 0, so the decoding loops of the callers never run.
    return text ? utf16Length(text, maxUnits) : 0;
}

// Anything that is not a scalar value becomes U+FFFD.
char32_t scalarValue(char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
    return c;
}

// Appends c as UTF-16 when it fits before the terminator slot; false when not.
bool putUtf16(TChar* dest, int32 destUnits, int32* n, char32_t c) {
    c = scalarValue(c);
    const int32 need = c > 0xFFFF ? 2 : 1;
    // Compares against destUnits - 1 so the terminator slot stays free; with destUnits 4 and *n 2,
    // a pair needs 2 and 4 > 3 refuses it whole rather than writing half.
    if (*n + need > destUnits - 1) return false;
    if (need == 2) {
        // For 0x1F600 this leaves 0xF600, giving high 0xD800 + 0x3D = 0xD83D and low 0xDC00 +
        // 0x200 = 0xDE00.
        c -= 0x10000;
        dest[(*n)++] = static_cast<TChar>(0xD800 + (c >> 10));
        dest[(*n)++] = static_cast<TChar>(0xDC00 + (c & 0x3FF));
    } else {
        dest[(*n)++] = static_cast<TChar>(c);
    }
    return true;
}

// One character of UTF-8 at s (non-empty, NUL-terminated), *length set to the
// bytes it takes. A byte that starts no valid sequence is one Latin-1 character.
char32_t readUtf8(const unsigned char* s, int32* length) {
    const unsigned char b0 = s[0];
    *length = 1;
    if (b0 < 0x80) return b0;
    int32 count;
    char32_t c;
    char32_t minimum;
    // Lead bytes C0 and C1 are left out because they could only encode values below 0x80, and F5
    // upward would exceed 0x10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        count = 2, c = b0 & 0x1F, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        count = 3, c = b0 & 0x0F, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        count = 4, c = b0 & 0x07, minimum = 0x10000;
    } else {
        return b0;
    }
    for (int32 k = 1; k < count; ++k) {
        if ((s[k] & 0xC0) != 0x80) return b0;  // also stops at the terminator
        c = (c << 6) | (s[k] & 0x3F);
    }
    // Overlong forms, values above 0x10FFFF and surrogates fall back to b0 with *length 1, so the
    // next read restarts at the following byte; e.g. E0 80 80 decodes to 0, below 0x800, and
    // returns 0xE0.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return b0;
    *length = count;
    return c;
}

}  // namespace

// Tests maxUnits before text[n], so no unit at index maxUnits or beyond is ever read.
int32 utf16Length(const TChar* text, int32 maxUnits) {
    if (!text) return 0;
    int32 n = 0;
    while ((maxUnits < 0 || n < maxUnits) && text[n]) ++n;
    return n;
}

bool utf16Equal(const TChar* a, const TChar* b) {
    // Null has length 0, so null equals an empty text; unequal lengths return before any unit is
    // compared.
    const int32 na = utf16Length(a);
    if (na != utf16Length(b)) return false;
    for (int32 i = 0; i < na; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

int32 utf16Copy(TChar* dest, int32 destUnits, const TChar* text) {
    if (!dest || destUnits <= 0) return 0;
    const int32 length = utf16Limit(text, -1);
    // Example: destUnits 3 and text 0041 D83D DE00 give n = 2, which would end on the high half,
    // so n drops to 1 and only 0041 is copied.
    int32 n = length < destUnits - 1 ? length : destUnits - 1;
    // Cut between the halves of a pair: drop the high half too.
    if (n < length && n > 0 && isHighSurrogate(text[n - 1]) && isLowSurrogate(text[n])) --n;
    for (int32 k = 0; k < n; ++k) dest[k] = text[k];
    dest[n] = 0;
    return n;
}

int32 utf16FromUtf8(TChar* dest, int32 destUnits, const char* text) {
    if (!dest || destUnits <= 0) return 0;
    int32 n = 0;
    if (text) {
        const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
        while (*s) {
            int32 length;
            const char32_t c = readUtf8(s, &length);
            // Stopping at the first code point that does not fit keeps the output a prefix of
            // whole characters.
            if (!putUtf16(dest, destUnits, &n, c)) break;
            s += length;
        }
    }
    dest[n] = 0;
    return n;
}

int32 utf16FromString(TChar* dest, int32 destUnits, const CString& text) {
    if (!dest || destUnits <= 0) return 0;
    int32 n = 0;
    const int32 length = text.length();
    for (int32 i = 0; i < length; ++i)
        if (!putUtf16(dest, destUnits, &n, text.charAt(i))) break;
    dest[n] = 0;
    return n;
}

void utf16ToString(CString& result, const TChar* text, int32 maxUnits) {
    const int32 limit = utf16Limit(text, maxUnits);
    int32 count = 0;
    bool wide = false;
    // First pass counts code points, a pair counting once, and notes whether any is above 0xFF;
    // e.g. 0041 D83D DE00 gives count 2 and wide true. The result is sized to count, widened when
    // wide, then filled by the second pass.
    for (int32 i = 0; i < limit; ++count)
        if (readUtf16(text, &i, limit) > 0xFF) wide = true;
    result = "";
    result.resize(count, false);
    if (wide) {
        result.widen(0);
        result.resize(count, false);
    }
    int32 k = 0;
    for (int32 i = 0; i < limit; ++k) result.setCharAt(k, readUtf16(text, &i, limit));
}

int32 utf16ToUtf8(char* dest, int32 destBytes, const TChar* text, int32 maxUnits) {
    if (!dest || destBytes <= 0) return 0;
    const int32 limit = utf16Limit(text, maxUnits);
    int32 n = 0;
    for (int32 i = 0; i < limit;) {
        const char32_t c = readUtf16(text, &i, limit);
        unsigned char bytes[4];
        int32 count;
        if (c < 0x80) {
            bytes[0] = static_cast<unsigned char>(c), count = 1;
        } else if (c < 0x800) {
            bytes[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
            bytes[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            count = 2;
        } else if (c < 0x10000) {
            bytes[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            count = 3;
        } else {
            bytes[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
            bytes[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            bytes[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            count = 4;
        }
        // The whole sequence must fit with room for the 0, so the output is never cut inside a
        // character; e.g. U+00E9 needs the two bytes C3 A9.
        if (n + count > destBytes - 1) break;
        for (int32 k = 0; k < count; ++k) dest[n++] = static_cast<char>(bytes[k]);
    }
    dest[n] = 0;
    return n;
}

int32 utf8CopyField(char* dest, int32 destBytes, const char* text) {
    if (!dest || destBytes <= 0) return 0;
    int32 n = 0;
    if (text) {
        while (n < destBytes - 1 && text[n]) ++n;
        // Cut inside a character: drop its leading bytes too.
        if (text[n])
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        // Example: destBytes 3 and bytes 61 C3 A9 stop n at 2; since A9 is a continuation byte, n
        // backs up to the C3 lead at index 1, so the split character is dropped and only 61 is
        // copied.
        for (int32 k = 0; k < n; ++k) dest[k] = text[k];
    }
    dest[n] = 0;
    return n;
}

}  // namespace Steinberg
