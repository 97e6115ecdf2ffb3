#pragma once

#include <cstddef>
#include <cstdint>

class CStringArray;
class CByteBuffer;

// The framework's string. Characters are stored either as 8-bit values
// (Latin-1, a "narrow" string) or as 32-bit code points (a "wide" string),
// chosen per string. Up to 26 narrow or 5 wide characters live inside the
// object; longer strings take a pool block (Core/CMemPool.h) and keep one for
// the rest of their life. Every operation accepts operands of either width and
// compares by code point. The characters are always followed by a 0 of the
// string's width.
//
// Positions and counts passed in must lie within the string; no operation
// reports an error.
class CString {
public:
    // Bytes of the inline buffer; a storage need (length + 1 narrow,
    // 4 * length + 4 wide) below kInlineLimit stays inline.
    static constexpr int kInlineBytes = 27;
    static constexpr std::uint32_t kInlineLimit = 28;

    // Narrow, inline, length 0.
    CString();
    // Copy with the source's width and exactly the needed storage.
    CString(const CString& other);
    // Narrow copy of a NUL-terminated 8-bit text (null gives an empty string);
    // a pool block of exactly length + 1 bytes from 27 characters on.
    CString(const char* text);
    // Narrow copy of count bytes (which may include any byte value).
    CString(const char* text, int count);
    // Wide copy of a NUL-terminated 32-bit text (null gives an empty string).
    explicit CString(const char32_t* text);
    ~CString();

    // The target takes the source's width and contents.
    CString& operator=(const CString& source);
    // The target becomes narrow and takes the text (null: empty).
    CString& operator=(const char* text);

    // ---- Read access ----
    int length() const { return length_; }
    bool isEmpty() const { return length_ == 0; }
    bool isWide() const { return wide_ != 0; }
    // True while the characters live in the inline buffer.
    bool isInline() const { return data_ == inlineData(); }
    // Usable bytes of the pool block; meaningful only while !isInline().
    std::uint32_t capacity() const { return capacity_; }
    // Characters of a narrow string (NUL-terminated); meaningful only when !isWide().
    const char* narrowData() const { return data_; }
    char* narrowData() { return data_; }
    // Characters of a wide string (0-terminated); meaningful only when isWide().
    const char32_t* wideData() const { return reinterpret_cast<const char32_t*>(data_); }
    char32_t* wideData() { return reinterpret_cast<char32_t*>(data_); }
    // The NUL-terminated 8-bit text of a narrow string. A wide string has no
    // such text; callers convert it first (toNarrow or toUtf8).
    const char* cText() const { return data_; }
    // The code point at index i (0 <= i <= length; index length gives 0).
    char32_t charAt(int i) const {
        return wide_ ? wideData()[i] : static_cast<char32_t>(static_cast<unsigned char>(data_[i]));
    }
    // Stores code point c at index i (0 <= i < length); a narrow string keeps
    // its low 8 bits.
    void setCharAt(int i, char32_t c) {
        if (wide_) wideData()[i] = c;
        else data_[i] = static_cast<char>(c);
    }

    // ---- Storage ----
    // Sets the length to n, keeping the first characters (keep) or not, and
    // writes the terminator at n. Grows a pool block by a quarter plus a margin.
    void resize(int n, bool keep);
    // Converts the storage to 32-bit characters in place, converting the first
    // n characters; the string becomes wide.
    void widen(int n);
    // A copy with 8-bit characters (each keeps its low 8 bits).
    static void toNarrow(CString& result, const CString& source);

    // ---- Comparison ----
    // Negative, zero or positive by code point, for any widths (only the sign
    // is meaningful).
    static int compare(const CString& a, const CString& b);
    // True when the string equals a NUL-terminated 8-bit text.
    bool equals(const char* text) const;
    bool operator==(const CString& other) const { return compare(*this, other) == 0; }
    bool operator!=(const CString& other) const { return compare(*this, other) != 0; }
    bool operator<(const CString& other) const { return compare(*this, other) < 0; }
    bool operator>(const CString& other) const { return compare(*this, other) > 0; }
    bool operator<=(const CString& other) const { return compare(*this, other) <= 0; }
    bool operator>=(const CString& other) const { return compare(*this, other) >= 0; }
    bool operator==(const char* text) const { return equals(text); }
    bool operator!=(const char* text) const { return !equals(text); }

    // ---- Concatenation ----
    // Appends another string in place (appending a string to itself doubles it).
    void append(const CString& other);
    // Appends a NUL-terminated 8-bit text (as code points when wide).
    void append(const char* text);
    // Appends count 8-bit characters (as code points when wide).
    void append(const char* text, int count);
    CString& operator+=(const CString& other) { append(other); return *this; }
    CString& operator+=(const char* text) { append(text); return *this; }
    // A new string: this string followed by the text.
    CString operator+(const char* text) const;
    // A new string: this string followed by other.
    CString operator+(const CString& other) const;
    // Appends one 8-bit character (code point 0 to 255) in either width.
    void appendChar(char c);

    // ---- Search and replace ----
    // Index of the first occurrence at or after start, or -1 (also for an
    // empty needle or start >= length).
    int find(const CString& needle, int start = 0) const;
    int find(const char* needle, int start = 0) const;
    // Index of the first occurrence of code point c at or after start, or -1.
    int findChar(char32_t c, int start = 0) const;
    // Index of the last occurrence that begins at or before start (-1: from
    // the end), or -1.
    int findLast(const CString& needle, int start = -1) const;
    int findLast(const char* needle, int start = -1) const;
    // Replaces count characters at start by with; a start at or beyond the
    // end appends; a count of 0 inserts.
    void replace(int start, int count, const CString& with);
    void replace(int start, int count, const char* with);
    // Replaces every occurrence of from by to, in place; inserted text is not
    // searched again. An empty from does nothing.
    void replaceAll(const char* from, const char* to);
    // A copy in which every 8-bit character from is replaced by to.
    static void replaceChar(CString& result, const CString& source, char from, char to);

    // ---- Derived strings ----
    // count characters from start; count -1 (or past the end): to the end.
    // An empty result is narrow.
    static void substring(CString& result, const CString& source, int start, int count);
    CString substring(int start, int count = -1) const;
    // A copy without leading and trailing tab, line feed, carriage return
    // and space.
    static void trimmed(CString& result, const CString& source);
    CString trimmed() const;
    // A copy with 'A' to 'Z' lowered; every other character is unchanged.
    static void toLower(CString& result, const CString& source);
    CString toLower() const;
    // Appends the pieces between occurrences of separator to array; empty
    // pieces are copies of emptyString unless skipEmpty. With clearFirst the
    // array is cleared first.
    static void split(const CString& source, CStringArray& array, char32_t separator,
                      bool skipEmpty, bool clearFirst);

    // ---- Conversions (CStringConvert.cpp) ----
    // Digits of value in radix 2 to 36 ('A'.. above 9), at least minDigits
    // characters wide including a '-' sign, padded with '0'.
    static CString fromInt(std::int32_t value, int minDigits = 0, int radix = 10);
    static CString fromInt64(std::int64_t value, int minDigits = 0, int radix = 10);
    // value / 10^fractionDigits with exactly fractionDigits (1 to 132) digits
    // after the point: (12345, 2) gives "123.45".
    static CString fromFixedPoint(std::int64_t value, std::uint32_t fractionDigits);
    // Decimal, or hexadecimal after "0x", "0X", '#' or '$'; an optional
    // leading '-'. Anything else gives defaultValue with *ok false.
    std::int32_t toInt(std::int32_t defaultValue = 0, bool* ok = nullptr) const;
    // "0"/"false" and "1"/"true", else a number whose magnitude is >= 0.5.
    bool toBool(bool defaultValue = false, bool* ok = nullptr) const;
    // The string as NUL-terminated UTF-8; the buffer's size counts the 0.
    // Surrogates and code points above 0x10FFFF are dropped.
    void toUtf8(CByteBuffer& result) const;
    // Replaces the contents with the decoding of NUL-terminated UTF-8 (null:
    // empty). Narrow while every code point is at most 255.
    void setUtf8(const char* text);
    // The same for count bytes of UTF-8.
    void setUtf8Bytes(const void* bytes, std::size_t count);
    static CString fromUtf8(const char* text) {
        CString s;
        s.setUtf8(text);
        return s;
    }

    // ---- Shared empty string ----
    // Narrow, inline, length 0; read-only after start-up. Built by
    // initEmptyString (start-up, after the pools) and destroyed by
    // releaseEmptyString (unload).
    static const CString& emptyString;
    static void initEmptyString();
    static void releaseEmptyString();

private:
    char* inlineData() { return reinterpret_cast<char*>(inline_); }
    const char* inlineData() const { return reinterpret_cast<const char*>(inline_); }
    void narrowInPlace();
    // True when p points into this string's characters or terminator.
    bool ownsBytes(const void* p) const {
        const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
        const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data_);
        return a >= begin && a < begin + (std::uintptr_t(length_) + 1) * (wide_ ? 4u : 1u);
    }
    void appendNarrowText(const char* text, int count);
    template <typename Ch> int findIn(const Ch* needle, int needleLength, bool needleWide, int start) const;

    char* data_;                        // inline_ or a pool block
    std::uint32_t capacity_;            // usable bytes of the pool block
    std::int32_t length_;               // characters, without the terminator
    alignas(4) unsigned char inline_[kInlineBytes];
    std::uint8_t wide_;                 // 0 narrow, 1 wide
};

// A new string: the text followed by the string.
CString operator+(const char* text, const CString& s);

// The decimal number at the start of a NUL-terminated character sequence;
// '.' or ',' as the decimal point, an optional exponent. *ok is false (and
// the value read so far is returned) unless the whole text is a number.
double parseDouble(const char* text, bool* ok = nullptr);
double parseDouble(const char32_t* text, bool* ok = nullptr);
// A string's characters passed to the overload of its width.
double parseDouble(const CString& s, bool* ok = nullptr);
