/*
 * Implements a string whose buffer holds either 8-bit characters or 32-bit code points. The whole
 * buffer switches between the two forms as needed. Short contents live in inline storage and
 * longer ones in pool blocks. Most operations go through resize, which sets the length, moves the
 * contents from inline to pool storage and writes the terminator; widen and narrowInPlace convert
 * the width in place. Comparisons and searches across widths go by code point. A shared empty
 * string sits in static storage that initEmptyString constructs and releaseEmptyString destroys.
 */
#include "Core/CString.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <new>

#include "Core/CMemPool.h"
#include "Core/CStringArray.h"

namespace {

// 32-bit strings are searched and compared with the C library's wide routines
// where wchar_t holds 32 bits; elsewhere with plain loops.
constexpr bool kWcharIs32 = sizeof(wchar_t) == 4 && WCHAR_MAX > 0xFFFF;

// The cast through unsigned char turns byte 0xE9 into 233 rather than a negative value.
inline char32_t code(char c) { return static_cast<unsigned char>(c); }
inline char32_t code(char32_t c) { return c; }

int wideCompare(const char32_t* a, const char32_t* b) {
    if constexpr (kWcharIs32) {
        return std::wcscmp(reinterpret_cast<const wchar_t*>(a), reinterpret_cast<const wchar_t*>(b));
    } else {
        // The portable path stops at the first difference or at the end of a; if a ends first, its
        // terminator 0 orders below b's character.
        while (*a && *a == *b) {
            ++a;
            ++b;
        }
        return *a < *b ? -1 : (*a > *b ? 1 : 0);
    }
}

const char32_t* wideSearch(const char32_t* haystack, const char32_t* needle) {
    if constexpr (kWcharIs32) {
        return reinterpret_cast<const char32_t*>(std::wcsstr(reinterpret_cast<const wchar_t*>(haystack),
                                                             reinterpret_cast<const wchar_t*>(needle)));
    } else {
        // Each start position is tried in turn until the whole needle matches there.
        for (; *haystack; ++haystack) {
            const char32_t* h = haystack;
            const char32_t* n = needle;
            while (*n && *h == *n) {
                ++h;
                ++n;
            }
            if (!*n) return haystack;
        }
        return nullptr;
    }
}

// True when the count characters at a equal those at b, by code point.
template <typename A, typename B>
bool sameCodes(const A* a, const B* b, int count) {
    for (int i = 0; i < count; ++i)
        if (code(a[i]) != code(b[i])) return false;
    return true;
}

// Compares count characters of text with the string's characters at i.
template <typename Ch>
bool matchAt(const CString& s, int i, const Ch* needle, int count) {
    return s.isWide() ? sameCodes(s.wideData() + i, needle, count) : sameCodes(s.narrowData() + i, needle, count);
}

// Character by character by code point; a string that ends where the other
// goes on orders first.
template <typename A, typename B>
int mixedCompare(const A* a, int lengthA, const B* b, int lengthB) {
    const int n = lengthA < lengthB ? lengthA : lengthB;
    for (int i = 0; i < n; ++i) {
        const char32_t ca = code(a[i]);
        const char32_t cb = code(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return lengthA < lengthB ? -1 : (lengthA > lengthB ? 1 : 0);
}

inline bool isBlank(char32_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// Holder of the shared empty string: constant-initialised raw storage, so the
// reference below is valid from the start; the string itself is constructed
// by CString::initEmptyString.
union EmptyStringHolder {
    // Zeroing the bytes lets this constructor be constexpr, so gEmptyString needs no dynamic
    // initialisation.
    constexpr EmptyStringHolder() : bytes{} {}
    ~EmptyStringHolder() {}
    unsigned char bytes[sizeof(CString)];
    CString string;
};

constinit EmptyStringHolder gEmptyString;

}  // namespace

// emptyString may be read only between initEmptyString and releaseEmptyString, since only then
// does a constructed string occupy the storage.
constinit const CString& CString::emptyString = gEmptyString.string;

void CString::initEmptyString() { new (&gEmptyString.string) CString(); }

void CString::releaseEmptyString() { gEmptyString.string.~CString(); }

// ---- Construction and assignment ----

CString::CString() : data_(inlineData()), capacity_(0), length_(0), wide_(0) { data_[0] = 0; }

// The terminator is copied along with the characters; contents that do not fit inline get a pool
// block of exactly the needed size.
CString::CString(const CString& other)
    : data_(inlineData()), capacity_(0), length_(other.length_), wide_(other.wide_) {
    const std::size_t need = (std::size_t(length_) + 1) * (wide_ ? 4 : 1);
    if (need >= kInlineLimit) {
        data_ = static_cast<char*>(memAlloc(need));
        capacity_ = static_cast<std::uint32_t>(need);
    }
    std::memcpy(data_, other.data_, need);
}

CString::CString(const char* text) : CString(text, text ? static_cast<int>(std::strlen(text)) : 0) {}

CString::CString(const char* text, int count) : data_(inlineData()), capacity_(0), length_(0), wide_(0) {
    // A null text or a negative count gives an empty string.
    if (!text || count < 0) count = 0;
    const std::size_t need = std::size_t(count) + 1;
    if (need >= kInlineLimit) {
        data_ = static_cast<char*>(memAlloc(need));
        capacity_ = static_cast<std::uint32_t>(need);
    }
    if (count) std::memcpy(data_, text, std::size_t(count));
    data_[count] = 0;
    length_ = count;
}

CString::CString(const char32_t* text) : data_(inlineData()), capacity_(0), length_(0), wide_(1) {
    int count = 0;
    if (text)
        while (text[count]) ++count;
    // A wide string needs 4 bytes per code point plus a 4-byte terminator, so 3 code points take
    // 16 bytes.
    const std::size_t need = std::size_t(count) * 4 + 4;
    if (need >= kInlineLimit) {
        data_ = static_cast<char*>(memAlloc(need));
        capacity_ = static_cast<std::uint32_t>(need);
    }
    if (count) std::memcpy(data_, text, std::size_t(count) * 4);
    wideData()[count] = 0;
    length_ = count;
}

CString::~CString() {
    if (!isInline()) memFree(data_);
}

CString& CString::operator=(const CString& source) {
    if (this == &source) return *this;
    // The target first takes the source's width while empty, so the conversion moves no
    // characters. resize then sizes it for the source's length and writes the terminator, and
    // memcpy copies the characters.
    if (source.wide_ && !wide_) {
        resize(0, false);
        widen(0);
    } else if (!source.wide_ && wide_) {
        resize(0, false);
        narrowInPlace();
    }
    resize(source.length_, false);
    std::memcpy(data_, source.data_, std::size_t(length_) * (wide_ ? 4 : 1));
    return *this;
}

CString& CString::operator=(const char* text) {
    if (!text) text = "";
    if (ownsBytes(text)) {
        // The text lies in this string's own storage, which the resize below
        // may overwrite or free: take it from a copy.
        const CString copy(text);
        return *this = copy;
    }
    if (wide_) {
        resize(0, false);
        narrowInPlace();
    }
    const std::size_t n = std::strlen(text);
    resize(static_cast<int>(n), false);
    std::memcpy(data_, text, n);
    return *this;
}

// ---- Storage ----

void CString::resize(int n, bool keep) {
    // Negative lengths count as zero. Without keep, the old characters may be lost, because a new
    // block can be taken without copying them.
    if (n < 0) n = 0;
    const std::size_t charSize = wide_ ? 4 : 1;
    const std::size_t need = (std::size_t(n) + 1) * charSize;
    if (!isInline()) {
        if (need > capacity_) {
            const std::size_t quarter = capacity_ / 4;
            // Growth adds a quarter of the capacity plus slack. An 8-bit block of capacity 40 that
            // needs 50 bytes becomes 50 + 10 + 8 = 68. For a wide block the quarter is rounded
            // down to a multiple of 4 and 32 is added.
            const std::size_t grown = wide_ ? need + (quarter & ~std::size_t(3)) + 32 : need + quarter + 8;
            if (keep) {
                data_ = static_cast<char*>(memRealloc(data_, grown));
            } else {
                memFree(data_);
                data_ = static_cast<char*>(memAlloc(grown));
            }
            capacity_ = static_cast<std::uint32_t>(grown);
        }
    } else if (need >= kInlineLimit) {
        char* block = static_cast<char*>(memAlloc(need));
        if (keep) std::memcpy(block, data_, (std::size_t(length_) + 1) * charSize);
        data_ = block;
        capacity_ = static_cast<std::uint32_t>(need);
    }
    length_ = n;
    if (wide_) wideData()[n] = 0;
    else data_[n] = 0;
}

// Converts the first n 8-bit characters (n clamped to 0 through length) to code points and
// terminates after them. length_ is left unchanged, so callers pass the full length or empty the
// string first.
void CString::widen(int n) {
    if (wide_) return;
    if (n > length_) n = length_;
    if (n < 0) n = 0;
    const std::size_t need = std::size_t(length_) * 4 + 4;
    if (!isInline()) {
        if (need > capacity_) {
            data_ = static_cast<char*>(memRealloc(data_, need));
            capacity_ = static_cast<std::uint32_t>(need);
        }
    } else if (need >= kInlineLimit) {
        char* block = static_cast<char*>(memAlloc(need));
        std::memcpy(block, data_, std::size_t(length_) + 1);
        data_ = block;
        capacity_ = static_cast<std::uint32_t>(need);
    }
    // Last to first, so that no 8-bit character is overwritten before it is read.
    char32_t* w = wideData();
    for (int i = n - 1; i >= 0; --i) w[i] = static_cast<unsigned char>(data_[i]);
    w[n] = 0;
    wide_ = 1;
}

void CString::narrowInPlace() {
    if (!wide_) return;
    // First to last: byte i never lies beyond the 32-bit character i being read.
    const char32_t* w = wideData();
    // The loop includes index length_, so the wide terminator becomes the 8-bit one; code points
    // above 255 are cut to their low byte.
    for (int i = 0; i <= length_; ++i) data_[i] = static_cast<char>(w[i]);
    wide_ = 0;
}

void CString::toNarrow(CString& result, const CString& source) {
    result = source;
    result.narrowInPlace();
}

// ---- Comparison ----

int CString::compare(const CString& a, const CString& b) {
    // Equal-length 8-bit strings are compared with memcmp, which also compares embedded zero
    // bytes; strings of other lengths go to strcmp, which stops at the first zero.
    if (!a.wide_ && !b.wide_) {
        if (a.length_ == b.length_) return std::memcmp(a.data_, b.data_, std::size_t(a.length_));
        return std::strcmp(a.data_, b.data_);
    }
    if (a.wide_ && b.wide_) return wideCompare(a.wideData(), b.wideData());
    // In mixed widths, 8-bit characters count as unsigned, so byte 233 equals code point 233.
    if (a.wide_) return mixedCompare(a.wideData(), a.length_, b.data_, b.length_);
    return mixedCompare(a.data_, a.length_, b.wideData(), b.length_);
}

bool CString::equals(const char* text) const {
    if (!text) text = "";
    if (!wide_) return std::strcmp(data_, text) == 0;
    const char32_t* w = wideData();
    for (int i = 0; i < length_; ++i) {
        // A zero in text before length_ characters means text is shorter than this string, and the
        // final check rejects text that is longer.
        if (text[i] == 0 || w[i] != code(text[i])) return false;
    }
    return text[length_] == 0;
}

// ---- Concatenation ----

void CString::append(const CString& other) {
    const int l1 = length_;
    const int l2 = other.length_;
    if (!other.wide_) {
        if (!wide_) {
            resize(l1 + l2, true);
            // other may be this string: its data pointer follows the resize.
            std::memmove(data_ + l1, other.data_, std::size_t(l2));
        } else {
            resize(l1 + l2, true);
            char32_t* w = wideData() + l1;
            for (int i = 0; i < l2; ++i) w[i] = code(other.data_[i]);
        }
    } else {
        // A narrow string is widened with all l1 characters kept before the wide characters are
        // copied in. memmove is used because other may be this string.
        if (!wide_) widen(l1);
        resize(l1 + l2, true);
        std::memmove(wideData() + l1, other.wideData(), std::size_t(l2) * 4);
    }
}

void CString::appendNarrowText(const char* text, int count) {
    if (count <= 0) return;
    if (ownsBytes(text)) {
        // The text lies in this string's storage, which may move on resize.
        const CString copy(text, count);
        appendNarrowText(copy.data_, count);
        return;
    }
    const int l1 = length_;
    resize(l1 + count, true);
    if (!wide_) {
        std::memcpy(data_ + l1, text, std::size_t(count));
    } else {
        char32_t* w = wideData() + l1;
        for (int i = 0; i < count; ++i) w[i] = code(text[i]);
    }
}

void CString::append(const char* text) {
    if (text) appendNarrowText(text, static_cast<int>(std::strlen(text)));
}

void CString::append(const char* text, int count) {
    if (text) appendNarrowText(text, count);
}

CString CString::operator+(const char* text) const {
    CString result(*this);
    result.append(text);
    return result;
}

CString CString::operator+(const CString& other) const {
    CString result(*this);
    result.append(other);
    return result;
}

CString operator+(const char* text, const CString& s) {
    CString result(text);
    result.append(s);
    return result;
}

void CString::appendChar(char c) {
    // The length grows first, so index length_ - 1 is the slot resize has just added.
    resize(length_ + 1, true);
    setCharAt(length_ - 1, code(c));
}

// ---- Search and replace ----

template <typename Ch>
int CString::findIn(const Ch* needle, int needleLength, bool needleWide, int start) const {
    // An empty needle, or a start at or past the end, finds nothing; a negative start is clamped
    // to 0.
    if (needleLength <= 0 || start >= length_) return -1;
    if (start < 0) start = 0;
    if (!wide_ && !needleWide) {
        // Searches within one width scan up to the terminator, and the hit pointer is turned back
        // into an index from the start of the buffer.
        const char* hit = std::strstr(data_ + start, reinterpret_cast<const char*>(needle));
        return hit ? static_cast<int>(hit - data_) : -1;
    }
    if (wide_ && needleWide) {
        const char32_t* w = wideData();
        const char32_t* hit = wideSearch(w + start, reinterpret_cast<const char32_t*>(needle));
        return hit ? static_cast<int>(hit - w) : -1;
    }
    // In mixed widths, each position where the needle still fits is compared by code point: a
    // 5-character string and a 2-character needle try positions start through 3.
    for (int i = start; i <= length_ - needleLength; ++i)
        if (matchAt(*this, i, needle, needleLength)) return i;
    return -1;
}

int CString::find(const CString& needle, int start) const {
    if (needle.wide_) return findIn(needle.wideData(), needle.length_, true, start);
    return findIn(needle.data_, needle.length_, false, start);
}

int CString::find(const char* needle, int start) const {
    if (!needle) return -1;
    return findIn(needle, static_cast<int>(std::strlen(needle)), false, start);
}

int CString::findChar(char32_t c, int start) const {
    if (start < 0) start = 0;
    if (start >= length_) return -1;
    if (!wide_) {
        // An 8-bit string cannot hold a code point above 255, so no scan is needed.
        if (c > 255) return -1;
        const void* hit = std::memchr(data_ + start, static_cast<int>(c), std::size_t(length_ - start));
        return hit ? static_cast<int>(static_cast<const char*>(hit) - data_) : -1;
    }
    const char32_t* w = wideData();
    for (int i = start; i < length_; ++i)
        if (w[i] == c) return i;
    return -1;
}

namespace {

template <typename Ch>
int findLastIn(const CString& s, const Ch* needle, int needleLength, int start) {
    if (needleLength <= 0) return -1;
    // A start of -1, or one from which the needle would run past the end, becomes the last
    // position where the needle fits: length 10 with needle length 3 gives 7. A needle longer than
    // the string makes start negative, and nothing is found.
    if (start == -1 || static_cast<long long>(start) + needleLength > s.length()) start = s.length() - needleLength;
    for (int i = start; i >= 0; --i)
        if (matchAt(s, i, needle, needleLength)) return i;
    return -1;
}

}  // namespace

int CString::findLast(const CString& needle, int start) const {
    if (needle.wide_) return findLastIn(*this, needle.wideData(), needle.length_, start);
    return findLastIn(*this, needle.data_, needle.length_, start);
}

int CString::findLast(const char* needle, int start) const {
    if (!needle) return -1;
    return findLastIn(*this, needle, static_cast<int>(std::strlen(needle)), start);
}

void CString::replace(int start, int count, const CString& with) {
    // Replacing with itself works on a copy, because the resize below would cut off with.
    if (&with == this) {
        const CString copy(with);
        replace(start, count, copy);
        return;
    }
    if (start < 0) start = 0;
    // The tail starts count characters after start, clamped to the length: length 8, start 2,
    // count 3 keeps the tail from 5. A count of zero or less inserts without removing anything.
    long long tailStart = static_cast<long long>(start) + (count > 0 ? count : 0);
    if (tailStart > length_) tailStart = length_;
    CString tail;
    substring(tail, *this, static_cast<int>(tailStart), -1);
    // A start beyond the length leaves the string whole, so with is appended at the end.
    if (length_ > start) resize(start, true);
    append(with);
    append(tail);
}

void CString::replace(int start, int count, const char* with) {
    if (!with) with = "";
    if (start < 0) start = 0;
    long long tailStart = static_cast<long long>(start) + (count > 0 ? count : 0);
    if (tailStart > length_) tailStart = length_;
    // with may point into this string: append it before the tail changes anything.
    const CString text(with);
    CString tail;
    substring(tail, *this, static_cast<int>(tailStart), -1);
    if (length_ > start) resize(start, true);
    append(text.data_, text.length_);
    append(tail);
}

void CString::replaceAll(const char* from, const char* to) {
    if (!from || !*from) return;
    if (!to) to = "";
    const int fromLength = static_cast<int>(std::strlen(from));
    const int toLength = static_cast<int>(std::strlen(to));
    int pos = 0;
    for (;;) {
        const int i = find(from, pos);
        if (i < 0) break;
        replace(i, fromLength, to);
        // The search resumes after the inserted text, so text that a replacement brings in is not
        // replaced again: replacing "a" with "aa" in "aa" gives "aaaa".
        pos = i + toLength;
    }
}

void CString::replaceChar(CString& result, const CString& source, char from, char to) {
    result = source;
    // Characters are compared as unsigned code points, so the same loop serves 8-bit and wide
    // results.
    const char32_t f = code(from);
    const char32_t t = code(to);
    for (int i = 0; i < result.length_; ++i)
        if (result.charAt(i) == f) result.setCharAt(i, t);
}

// ---- Derived strings ----

void CString::substring(CString& result, const CString& source, int start, int count) {
    // When result is source, the piece is built apart and then assigned, since resizing result
    // first would destroy the source's characters.
    if (&result == &source) {
        CString piece;
        substring(piece, source, start, count);
        result = piece;
        return;
    }
    const int length = source.length_;
    if (start < 0) start = 0;
    if (start > length) start = length;
    // A count of -1, or one that runs past the end, takes the rest: length 6, start 4, count 5
    // gives 2. A start past the length is clamped to the length, which gives an empty result.
    if (count == -1 || static_cast<long long>(start) + count > length) count = length - start;
    result.resize(0, false);
    // result is emptied and made narrow, so an empty piece is narrow and a non-empty one takes the
    // source's width.
    result.narrowInPlace();
    if (count < 1) return;
    if (source.wide_) result.widen(0);
    result.resize(count, false);
    const std::size_t charSize = source.wide_ ? 4 : 1;
    std::memcpy(result.data_, source.data_ + std::size_t(start) * charSize, std::size_t(count) * charSize);
}

CString CString::substring(int start, int count) const {
    CString result;
    substring(result, *this, start, count);
    return result;
}

void CString::trimmed(CString& result, const CString& source) {
    int first = 0;
    // An empty or all-blank source leaves first past last and gives an empty narrow result.
    int last = source.length_ - 1;
    while (first <= last && isBlank(source.charAt(first))) ++first;
    while (last >= first && isBlank(source.charAt(last))) --last;
    if (first > last) {
        result.resize(0, false);
        result.narrowInPlace();
        return;
    }
    substring(result, source, first, last - first + 1);
}

CString CString::trimmed() const {
    CString result;
    trimmed(result, *this);
    return result;
}

void CString::toLower(CString& result, const CString& source) {
    // The C library's mapping in the default ("C") locale: only 'A' to 'Z'
    // change. Done directly so that a host's locale cannot alter the result.
    result = source;
    for (int i = 0; i < result.length_; ++i) {
        const char32_t c = result.charAt(i);
        if (c >= 'A' && c <= 'Z') result.setCharAt(i, c + ('a' - 'A'));
    }
}

CString CString::toLower() const {
    CString result;
    toLower(result, *this);
    return result;
}

void CString::split(const CString& source, CStringArray& array, char32_t separator, bool skipEmpty,
                    bool clearFirst) {
    if (clearFirst) array.clear();
    int p = 0;
    for (;;) {
        const int i = source.findChar(separator, p);
        if (i >= 0) {
            // An empty piece between adjacent separators is added as a copy of emptyString unless
            // skipEmpty is set.
            if (i > p) {
                if (CString* piece = array.addNew()) substring(*piece, source, p, i - p);
            } else if (!skipEmpty) {
                array.addCopy(emptyString);
            }
            p = i + 1;
        } else {
            // The rest after the last separator is the final piece; a source ending in a separator
            // adds one empty piece, and an empty source adds nothing. For example, "a,,b," split
            // on ',' without skipEmpty gives "a", "", "b" and "".
            if (p < source.length_) {
                if (CString* piece = array.addNew()) substring(*piece, source, p, -1);
            } else if (p > 0 && !skipEmpty) {
                array.addCopy(emptyString);
            }
            return;
        }
    }
}
