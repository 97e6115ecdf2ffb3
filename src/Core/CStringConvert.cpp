// CString conversions: numbers and booleans to and from text, UTF-8.

#include <cmath>
#include <cstring>

#include "Core/CByteBuffer.h"
#include "Core/CBuffer.h"
#include "Core/CString.h"

namespace {

// Gives the unsigned code of a character of either width, so that bytes from 0x80 upward compare
// as 128 to 255 and not as negative values.
inline std::uint32_t codeValue(char c) { return static_cast<unsigned char>(c); }
inline std::uint32_t codeValue(char32_t c) { return c; }
inline bool isDigit(std::uint32_t c) { return c >= '0' && c <= '9'; }

// 10^exponent, correctly rounded. The common exponents come from a table of
// literals; some C libraries' exp10 is off by an ulp even for small integer
// exponents (10^-1, 10^3), which would make "0.5" parse below one half.
double powerOfTen(double exponent) {
    // Powers up to 10^22 are exact in a double, and the negative literals are correctly rounded by
    // the compiler. Outside ±22, std::pow is used.
    static constexpr double kPositive[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    static constexpr double kNegative[] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                           1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
                                           1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};
    // The cast truncates, but every caller passes a whole number.
    if (exponent >= 0 && exponent <= 22) return kPositive[static_cast<int>(exponent)];
    if (exponent < 0 && exponent >= -22) return kNegative[static_cast<int>(-exponent)];
    return std::pow(10.0, exponent);
}

// Digits of a magnitude, least significant first, into a stack buffer; copied
// once into the result.
CString formatInteger(std::uint64_t magnitude, bool negative, int minDigits, int radix) {
    // The longest magnitude needs 64 binary digits. minDigits is capped at kDigits, so padding
    // cannot run past the front of the buffer. Digits are written backwards from the end.
    constexpr int kDigits = 129;
    char buffer[kDigits + 1];
    int pos = kDigits + 1;
    // A radix outside 2 to 36 falls back to decimal without any notice.
    if (radix < 2 || radix > 36) radix = 10;
    const std::uint64_t r = static_cast<std::uint64_t>(radix);
    do {
        const int d = static_cast<int>(magnitude % r);
        buffer[--pos] = static_cast<char>(d <= 9 ? '0' + d : 'A' + (d - 10));
        magnitude /= r;
    } while (magnitude != 0);
    // The minus sign counts towards the minimum width.
    int width = minDigits < 0 ? 0 : (minDigits > kDigits ? kDigits : minDigits);
    // Example: fromInt(-5, 4) gives width 3, the digit "5" is padded to "005", and the sign makes
    // "-005".
    if (negative) width -= 1;
    while (kDigits + 1 - pos < width) buffer[--pos] = '0';
    if (negative) buffer[--pos] = '-';
    return CString(buffer + pos, kDigits + 1 - pos);
}

// Reads exactly length characters, so an embedded 0 is an invalid digit. Examples: "-0x1F" gives
// -31, "$ff" gives 255, "0" gives 0, and "007" skips one zero and reads "07" as 7. A lone "-",
// "0x" or "#" has no digits and gives the default.
template <typename Ch>
std::int32_t parseInt(const Ch* p, int length, std::int32_t defaultValue, bool* ok) {
    int i = 0;
    bool negative = false;
    bool hex = false;
    if (i < length && codeValue(p[i]) == '-') {
        negative = true;
        ++i;
    }
    if (i < length) {
        const std::uint32_t c = codeValue(p[i]);
        if (c == '0' && i + 1 < length && (codeValue(p[i + 1]) == 'x' || codeValue(p[i + 1]) == 'X')) {
            hex = true;
            i += 2;
        } else if (c == '#' || c == '$') {
            hex = true;
            ++i;
        } else if (c == '0') {
            if (i + 1 == length) {
                if (ok) *ok = true;
                return 0;
            }
            ++i;  // a leading zero does not mean octal
        }
    }
    if (i >= length) {
        if (ok) *ok = false;
        return defaultValue;
    }
    // Accumulated modulo 2^32 without an overflow check.
    std::uint32_t value = 0;
    for (; i < length; ++i) {
        const std::uint32_t c = codeValue(p[i]);
        std::uint32_t digit;
        if (isDigit(c)) digit = c - '0';
        else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else {
            if (ok) *ok = false;
            return defaultValue;
        }
        value = value * (hex ? 16u : 10u) + digit;
    }
    // Negating in unsigned arithmetic lets "-2147483648" reach INT32_MIN: the value 2147483648
    // becomes 0x80000000, which the cast reads as -2147483648.
    if (negative) value = 0u - value;
    if (ok) *ok = true;
    return static_cast<std::int32_t>(value);
}

// The whole text up to its terminating 0 must be a number for ok to be true. Example: "1,5e2"
// reads 1, the fraction .5 (k = 1) makes 1.5, and the exponent gives 150.
template <typename Ch>
double parseDecimal(const Ch* p, bool* ok) {
    bool good = false;
    bool negative = false;
    double v = 0.0;
    if (!p) {
        if (ok) *ok = false;
        return 0.0;
    }
    if (codeValue(*p) == '-') {
        negative = true;
        ++p;
    } else if (codeValue(*p) == '+') {
        ++p;
    }
    int integerDigits = 0;
    while (isDigit(codeValue(*p))) {
        v = v * 10.0 + static_cast<double>(codeValue(*p) - '0');
        ++integerDigits;
        ++p;
    }
    bool exponent = false;
    std::uint32_t c = codeValue(*p);
    // An empty text or a lone sign has no digits and fails.
    if (c == 0) {
        good = integerDigits > 0;
    } else if (c == '.' || c == ',') {
        ++p;
        double f = 0.0;
        int k = 0;
        while (isDigit(codeValue(*p))) {
            f = f * 10.0 + static_cast<double>(codeValue(*p) - '0');
            ++k;
            ++p;
        }
        c = codeValue(*p);
        // The fraction needs at least one digit. ".5" gives 0.5 with ok true, while "5." returns 5
        // with ok false, because v keeps the integer part.
        if (k >= 1 && (c == 0 || c == 'e' || c == 'E')) {
            v = v + f * powerOfTen(-static_cast<double>(k));
            if (c == 0) good = true;
            else exponent = true;
        }
    } else if (c == 'e' || c == 'E') {
        // Without integer digits, "e5" is not an exponent and the text fails.
        exponent = integerDigits > 0;
    }
    if (exponent) {
        ++p;
        bool negativeExponent = false;
        if (codeValue(*p) == '-') {
            negativeExponent = true;
            ++p;
        } else if (codeValue(*p) == '+') {
            ++p;
        }
        // Saturated: an exponent past any double's range gives infinity or
        // zero, however many digits it has.
        constexpr std::uint32_t kExponentLimit = 100000;
        std::uint32_t n = 0;
        int exponentDigits = 0;
        while (isDigit(codeValue(*p))) {
            // Accumulation stops once n reaches the limit, which keeps n far below 2^32 before the
            // clamp that follows.
            if (n < kExponentLimit) n = n * 10u + (codeValue(*p) - '0');
            ++exponentDigits;
            ++p;
        }
        good = codeValue(*p) == 0 && exponentDigits > 0;
        if (n > kExponentLimit) n = kExponentLimit;
        // Zero stays zero (0 × infinity would be NaN).
        if (n != 0 && v != 0.0)
            v = v * powerOfTen(negativeExponent ? -static_cast<double>(n) : static_cast<double>(n));
    }
    if (ok) *ok = good;
    return negative ? -v : v;
}

}  // namespace

// Unsigned negation gives the magnitude of INT32_MIN (2147483648) without signed overflow.
// fromInt64 does the same with 64 bits.
CString CString::fromInt(std::int32_t value, int minDigits, int radix) {
    const bool negative = value < 0;
    const std::uint32_t magnitude = negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    return formatInteger(magnitude, negative, minDigits, radix);
}

CString CString::fromInt64(std::int64_t value, int minDigits, int radix) {
    const bool negative = value < 0;
    const std::uint64_t magnitude = negative ? 0u - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    return formatInteger(magnitude, negative, minDigits, radix);
}

// Example: (-5, 3) writes the fraction "005", then '.', then the integer digit '0' and the sign,
// giving "-0.005".
CString CString::fromFixedPoint(std::int64_t value, std::uint32_t fractionDigits) {
    // 136 bytes hold 132 fraction digits, the point, a '0' and the sign.
    constexpr int kSize = 136;
    constexpr std::uint32_t kMaxFraction = 132;
    // More fraction digits than 132 are silently reduced to 132.
    if (fractionDigits > kMaxFraction) fractionDigits = kMaxFraction;
    char buffer[kSize];
    int pos = kSize;
    const bool negative = value < 0;
    std::uint64_t magnitude = negative ? 0u - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    for (std::uint32_t i = 0; i < fractionDigits; ++i) {
        buffer[--pos] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    buffer[--pos] = '.';
    // The do-while guarantees at least one integer digit, so a pure fraction gets a leading "0".
    do {
        buffer[--pos] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) buffer[--pos] = '-';
    return CString(buffer + pos, kSize - pos);
}

std::int32_t CString::toInt(std::int32_t defaultValue, bool* ok) const {
    // Chooses the parser matching the string's width; both read by length and not up to a
    // terminator.
    if (isWide()) return parseInt(wideData(), length(), defaultValue, ok);
    return parseInt(narrowData(), length(), defaultValue, ok);
}

double parseDouble(const char* text, bool* ok) { return parseDecimal(text, ok); }

double parseDouble(const char32_t* text, bool* ok) { return parseDecimal(text, ok); }

// Both overloads stop at the terminator that every CString keeps after its characters.
double parseDouble(const CString& s, bool* ok) {
    return s.isWide() ? parseDecimal(s.wideData(), ok) : parseDecimal(s.narrowData(), ok);
}

bool CString::toBool(bool defaultValue, bool* ok) const {
    // Exact "0"/"false" and "1"/"true" are checked before numbers. Otherwise "0.4" gives false,
    // "-2" gives true, and non-numeric text gives defaultValue with ok false.
    if ((length() == 1 && charAt(0) == '0') || equals("false")) {
        if (ok) *ok = true;
        return false;
    }
    if ((length() == 1 && charAt(0) == '1') || equals("true")) {
        if (ok) *ok = true;
        return true;
    }
    bool parsed = false;
    const double v = parseDouble(*this, &parsed);
    if (ok) *ok = parsed;
    if (!parsed) return defaultValue;
    return std::fabs(v) >= 0.5;
}

void CString::toUtf8(CByteBuffer& result) const {
    const int n = length();
    // The initial size is one byte per character. The buffer grows through bufGrowCapacity only
    // when a multi-byte character does not fit.
    result.reallocate(static_cast<std::uint32_t>(n));
    std::uint32_t used = 0;
    for (int i = 0; i <= n; ++i) {
        // i == n writes the terminating zero byte.
        const std::uint32_t c = i < n ? static_cast<std::uint32_t>(charAt(i)) : 0u;
        std::uint8_t bytes[4];
        std::uint32_t count;
        if (c < 0x80) {
            bytes[0] = static_cast<std::uint8_t>(c);
            count = 1;
        } else if (c < 0x800) {
            bytes[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
            bytes[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
            count = 2;
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            continue;  // not encodable: dropped
        } else if (c < 0x10000) {
            bytes[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
            bytes[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
            count = 3;
        } else {
            bytes[0] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
            bytes[1] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
            bytes[2] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
            bytes[3] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
            count = 4;
        }
        if (used + count > result.size())
            result.setSize(bufGrowCapacity(result.size(), std::uint64_t(used) + count));
        std::memcpy(result.data() + used, bytes, count);
        used += count;
    }
    // The final size counts the terminating 0.
    result.setSize(used);
}

namespace {

// Decodes UTF-8 into s. With end null the input is NUL-terminated. Each
// ill-formed sequence (a byte that cannot start one, an overlong form, a
// surrogate, a value above U+10FFFF, a sequence cut short) becomes one
// U+FFFD for its longest valid-looking prefix, and decoding goes on at the
// byte that broke it, so no valid character is swallowed. A code point 0
// ends the text.
void decodeUtf8(CString& s, const std::uint8_t* p, const std::uint8_t* end) {
    // Example: bytes E2 82 41. E2 expects two more bytes; 82 is accepted, 41 is outside 80 to BF,
    // so the result is U+FFFD with p left at 41, and the next pass decodes 'A'.
    constexpr std::uint32_t kReplacement = 0xFFFD;
    const auto atEnd = [&](const std::uint8_t* q) { return end ? q >= end : *q == 0; };
    int n = 0;
    while (!atEnd(p)) {
        const std::uint32_t b0 = *p++;
        std::uint32_t cp = kReplacement;
        int more = 0;
        // The range the second byte must lie in: it excludes overlong
        // forms, surrogates and values above U+10FFFF.
        std::uint32_t lo = 0x80, hi = 0xBF;
        if (b0 < 0x80) cp = b0;
        else if (b0 >= 0xC2 && b0 <= 0xDF) more = 1, cp = b0 & 0x1F;
        else if (b0 >= 0xE0 && b0 <= 0xEF) {
            more = 2, cp = b0 & 0x0F;
            // E0 needs A0 or higher (shorter forms are overlong). ED stops at 9F (excluding
            // surrogates). F0 needs 90 or higher, and F4 stops at 8F (at most U+10FFFF).
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            more = 3, cp = b0 & 0x07;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        }
        for (int j = 0; j < more; ++j) {
            if (atEnd(p) || *p < lo || *p > hi) {
                cp = kReplacement;
                break;
            }
            cp = (cp << 6) | (*p++ & 0x3Fu);
            // Only the second byte has the narrowed range; later continuation bytes use 80 to BF.
            lo = 0x80, hi = 0xBF;
        }
        // A decoded 0 ends the text even in the counted form, so bytes after it are ignored.
        if (cp == 0) break;
        // The string switches to 32-bit storage at the first code point above 255, converting the
        // n characters already stored.
        if (cp > 255 && !s.isWide()) s.widen(n);
        // The string's length serves as its spare room while decoding. It grows 32 characters at a
        // time, and the final resize cuts it back to n.
        if (n == s.length()) s.resize(s.length() + 32, true);
        s.setCharAt(n, cp);
        ++n;
    }
    s.resize(n, true);
}

}  // namespace

void CString::setUtf8(const char* text) {
    // The text may point into this string's own characters, for example its own cText(). Decoding
    // first empties this string, so the bytes are copied before decoding.
    if (text && ownsBytes(text)) {
        // Decoding empties this string first: read from a copy.
        const CString copy(text);
        setUtf8(copy.narrowData());
        return;
    }
    resize(0, false);
    // Each decode starts narrow, so a string that was wide becomes narrow again when the new text
    // fits in 8 bits.
    narrowInPlace();
    if (text) decodeUtf8(*this, reinterpret_cast<const std::uint8_t*>(text), nullptr);
}

void CString::setUtf8Bytes(const void* bytes, std::size_t count) {
    // The same self-overlap guard as setUtf8. The copy takes exactly count bytes, including any 0
    // bytes among them.
    if (bytes && count && ownsBytes(bytes)) {
        const CString copy(static_cast<const char*>(bytes), static_cast<int>(count));
        setUtf8Bytes(copy.narrowData(), count);
        return;
    }
    resize(0, false);
    narrowInPlace();
    if (bytes && count) {
        const std::uint8_t* p = static_cast<const std::uint8_t*>(bytes);
        decodeUtf8(*this, p, p + count);
    }
}
