/*
 * Reads a whole file into memory and hands out its characters one at a time through a decoder
 * chosen at open, tracking line and column. readRawChar drops carriage returns, expands tab
 * columns, skips blanks at line starts and drops line feeds according to the swallow flags;
 * unreadChar pushes a character back with its position onto a stack that readRawChar empties
 * first. readChar adds comments, "//$" directives and backslash escapes on top of it, and
 * readWord, parseId and parseStr build tokens from readChar. Each token reader saves the line-feed
 * mode, reads with setLineFeedFlags(false) and restores the mode on its normal return. open must
 * run before any read.
 */
#include "Core/CTextReader.h"

#include "Core/CError.h"
#include "Core/CFileReader.h"

namespace {

bool isAsciiLetter(std::uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDecimalDigit(std::uint32_t c) { return c >= '0' && c <= '9'; }

int hexDigitValue(std::uint32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return -1;
}

CString decimal(std::uint32_t value) { return CString::fromInt64(std::int64_t(value)); }

}  // namespace

CTextReader::CTextReader() = default;
CTextReader::~CTextReader() = default;

// A position without its own file name reports the open file's name; line and column are passed as
// decimal text.
CError* CTextReader::positionError(const char* message, const CTextPos& pos) const {
    return TRV_ERROR(message, pos.fileName ? *pos.fileName : mFileName, decimal(pos.line), decimal(pos.column));
}

// A code above 255 does not fit a narrow string, so the string is widened before the character is
// stored.
void CTextReader::appendCode(CString& out, std::uint32_t c) {
    const int n = out.length();
    if (c > 255 && !out.isWide()) out.widen(n);
    out.resize(n + 1, true);
    out.setCharAt(n, char32_t(c));
}

CError* CTextReader::open(CFileReader& file, bool noComments, std::uint32_t encoding) {
    mFileName = file.getName();
    mNoComments = noComments;
    // Any encoding value other than the three named ones reads 16-bit little-endian units.
    switch (encoding) {
        case kEncodingUtf8: mDecoder = &CTextReader::decodeUtf8; break;
        case kEncoding32: mDecoder = &CTextReader::decode32; break;
        case kEncoding8: mDecoder = &CTextReader::decode8; break;
        default: mDecoder = &CTextReader::decode16; break;
    }
    std::uint32_t size = 0;
    TRV_CHECK(file.getSizeInt(&size));
    // Reading begins only after the buffer is filled, so a failed read leaves mRemaining at 0 and
    // nothing to read.
    mText.reallocate(size);
    mRead = mText.data();
    mRemaining = 0;
    TRV_CHECK(file.read(mText.data(), std::int32_t(size)));

    mRead = mText.data();
    mRemaining = std::int32_t(size);
    mAtLineStart = 1;
    mLine = 1;
    mColumn = 0;
    mLineFeedPending = 0;
    mAfterLineFeed = 1;
    mInDirective = 0;
    mSwallowNextLineFeed = 1;
    mLineBreaksInsignificant = 1;
    mLastEscaped = 0;
    mFirstOnLine = 0;
    mPushBack.clear();
    return nullptr;
}

// ---- Decoders: 0 at the end, nothing consumed ----

std::uint32_t CTextReader::decodeUtf8() {
    // Example: bytes E2 82 AC give (2<<12)|(2<<6)|0x2C = 0x20AC. A sequence cut short at the end
    // returns 0 as the end and leaves its bytes unread.
    for (;;) {
        if (mRemaining <= 0) return 0;
        const std::uint8_t* p = mRead;
        const std::uint32_t b0 = p[0];
        std::int32_t need;
        std::uint32_t value;
        if (b0 < 0x80) {
            need = 1;
            value = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            need = 2;
            if (mRemaining < need) return 0;
            value = ((b0 & 0x1F) << 6) | (p[1] & 0x3Fu);
        } else if ((b0 & 0xF0) == 0xE0) {
            need = 3;
            if (mRemaining < need) return 0;
            value = ((b0 & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        } else if ((b0 & 0xF8) == 0xF0) {
            need = 4;
            if (mRemaining < need) return 0;
            value = ((b0 & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
        } else {
            // A stray continuation byte or an invalid lead byte: skip it.
            ++mRead;
            --mRemaining;
            continue;
        }
        mRead += need;
        mRemaining -= need;
        return value;
    }
}

std::uint32_t CTextReader::decode16() {
    if (mRemaining < 2) return 0;
    // Little-endian: bytes 41 00 give 0x41; one odd trailing byte is left unread.
    const std::uint32_t value = std::uint32_t(mRead[0]) | (std::uint32_t(mRead[1]) << 8);
    mRead += 2;
    mRemaining -= 2;
    return value;
}

std::uint32_t CTextReader::decode32() {
    if (mRemaining < 4) return 0;
    const std::uint32_t value = std::uint32_t(mRead[0]) | (std::uint32_t(mRead[1]) << 8) |
                                (std::uint32_t(mRead[2]) << 16) | (std::uint32_t(mRead[3]) << 24);
    mRead += 4;
    mRemaining -= 4;
    return value;
}

std::uint32_t CTextReader::decode8() {
    if (mRemaining < 1) return 0;
    const std::uint32_t value = mRead[0];
    ++mRead;
    --mRemaining;
    return value;
}

// ---- Characters ----

std::int32_t CTextReader::readRawChar() {
    // Pushed-back characters come first, the last pushed first out, and bring back their own line,
    // column and line-start state instead of advancing the column.
    for (;;) {
        std::uint32_t c;
        if (!mPushBack.isEmpty()) {
            const PushBack record = mPushBack.last();
            mPushBack.removeLast();
            c = record.c;
            mLine = record.line;
            mColumn = record.column;
            mAfterLineFeed = record.firstOnLine;
        } else {
            c = (this->*mDecoder)();
            if (c == 0) return 0;
            // A line feed raises the line number only when the next character is decoded, so the
            // line feed reports the line it ends and the next character gets column 1.
            if (mLineFeedPending) {
                ++mLine;
                mColumn = 1;
                mLineFeedPending = 0;
            } else {
                ++mColumn;
            }
        }
        // Carriage returns are dropped, so CR LF reads as a single line feed.
        if (c == 13) continue;
        mFirstOnLine = mAfterLineFeed;
        if (c == 9) {
            // Tab stops every 4 columns: column 5 becomes 8 ((0-5)&3 = 3 is added), column 8 stays
            // 8. Tabs, like blanks below, are skipped at the start of a line.
            mColumn += (0u - mColumn) & 3u;
            if (mAtLineStart) continue;
            mAfterLineFeed = 0;
            return 9;
        }
        if (c == 10) {
            mLineFeedPending = 1;
            mAfterLineFeed = 1;
            mAtLineStart = 1;
            // The swallow flag drops one line feed and is then reset to the current mode: with
            // insignificant line breaks every line feed is dropped, with significant ones only one
            // after the flag was set, such as by a line continuation.
            const bool swallow = mSwallowNextLineFeed != 0;
            mSwallowNextLineFeed = mLineBreaksInsignificant;
            if (swallow) continue;
            return 10;
        }
        if (mAtLineStart && c == 32) continue;
        mAtLineStart = 0;
        mAfterLineFeed = 0;
        return std::int32_t(c);
    }
}

void CTextReader::unreadChar(std::uint32_t c) {
    // The stored position is the current one, that of the character last read, so the character
    // comes back with the position it was read at.
    PushBack* record = mPushBack.add();
    record->c = c;
    record->line = mLine;
    record->column = mColumn;
    record->firstOnLine = mFirstOnLine;
}

CError* CTextReader::readChar(std::uint32_t& c) {
    for (;;) {
        c = std::uint32_t(readRawChar());
        if (c == '/' && !mNoComments && !mInDirective) {
            const std::uint32_t slashLine = mLine;
            const std::uint32_t slashColumn = mColumn;
            const std::uint8_t slashFirst = mFirstOnLine;
            const bool mode = mLineBreaksInsignificant != 0;
            setLineFeedFlags(false);  // the comment's line feed must be seen
            const std::uint32_t n = std::uint32_t(readRawChar());
            if (n == '/') {
                std::uint32_t m = std::uint32_t(readRawChar());
                // "//$" starts a directive handled by onDirective; any other "//" comment is
                // skipped up to and including its line feed.
                if (m == '$') {
                    mInDirective = 1;
                    CError* error = onDirective();
                    mInDirective = 0;
                    if (error) return TRV_FRAME(error);
                } else {
                    while (m != 10 && m != 0) m = std::uint32_t(readRawChar());
                }
                setLineFeedFlags(mode);
                continue;
            }
            if (n == '*') {
                CError* error = skipCommentBlock(CTextPos{slashLine, slashColumn, &mFileName});
                if (error) return TRV_FRAME(error);
                setLineFeedFlags(mode);
                continue;
            }
            setLineFeedFlags(mode);
            // A lone slash: the following character goes back and the position returns to the
            // slash, so the caller gets "/" where it stood.
            unreadChar(n);
            mLine = slashLine;
            mColumn = slashColumn;
            mFirstOnLine = slashFirst;
            mLastEscaped = 0;
            return nullptr;
        }
        // Escapes: b, n, r and t give their control codes, u and U take exactly 4 and 8 hex
        // digits, x takes as many as follow ("\x41g" gives 0x41, then "g"), and any other
        // character stands for itself, so "\\" gives a backslash. mLastEscaped lets callers tell
        // an escaped quote or line feed from a real one.
        if (c == 92) {
            const CTextPos start = here();
            const bool mode = mLineBreaksInsignificant != 0;
            setLineFeedFlags(false);
            const std::uint32_t n = std::uint32_t(readRawChar());
            setLineFeedFlags(mode);
            mLastEscaped = 1;
            switch (n) {
                case 9:
                case 10:
                case 32:
                    // Line continuation: the line's own line feed is dropped.
                    mSwallowNextLineFeed = 1;
                    continue;
                case 0:
                    return positionError(
                        "@trvstr_CTextReader_readChar_PrematureEOF Premature end of file (file '%1', line %2, pos %3).",
                        start);
                case 'b': c = 8; break;
                case 'n': c = 10; break;
                case 'r': c = 13; break;
                case 't': c = 9; break;
                case 'u': TRV_CHECK(readHex(4, c, start)); break;
                case 'U': TRV_CHECK(readHex(8, c, start)); break;
                case 'x': TRV_CHECK(readHex(-1, c, start)); break;
                default: c = n; break;
            }
            return nullptr;
        }
        mLastEscaped = 0;
        return nullptr;
    }
}

// A positive count demands exactly that many digits; a count of -1 reads digits up to the first
// non-digit, which is pushed back, and needs at least one. Errors point at the backslash.
CError* CTextReader::readHex(std::int32_t count, std::uint32_t& value, const CTextPos& start) {
    value = 0;
    std::int32_t digits = 0;
    for (;;) {
        const std::uint32_t c = std::uint32_t(readRawChar());
        const int digit = hexDigitValue(c);
        if (digit >= 0) {
            value = value * 16 + std::uint32_t(digit);
            ++digits;
            if (count > 0 && digits == count) return nullptr;
            continue;
        }
        if (count > 0)
            return positionError(
                "@trvstr_CTextReader_readHex_InvalidHexValue Invalid hexadecimal value (file '%1', line %2, pos %3).",
                start);
        if (digits > 0) {
            unreadChar(c);
            return nullptr;
        }
        return positionError(
            "@trvstr_CTextReader_readHex_EmptyHexValue Empty hexadecimal value (file '%1', line %2, pos %3).", start);
    }
}

CError* CTextReader::skipCommentBlock(const CTextPos& start) {
    std::uint32_t c = std::uint32_t(readRawChar());
    for (;;) {
        if (c == 0)
            return positionError(
                "@trvstr_CTextReader_skipCommentBlock_UnfinishedComment Unfinished comment (file '%1', line %2, pos %3).",
                start);
        if (c == '*') {
            do c = std::uint32_t(readRawChar());
            while (c == '*');
            if (c == '/') {
                mAtLineStart = 1;
                return nullptr;
            }
            continue;  // look at c again
        }
        c = std::uint32_t(readRawChar());
    }
}

// Reads ASCII letters, digits, "-" and "_" through readChar, so escapes and comments apply; the
// result may be empty. The end or a line feed stops it and is consumed; any other character is
// pushed back.
CError* CTextReader::readWord(CString& out, CTextPos* start) {
    out = CString::emptyString;
    const bool mode = mLineBreaksInsignificant != 0;
    setLineFeedFlags(false);
    if (start) *start = here();
    for (;;) {
        std::uint32_t c = 0;
        TRV_CHECK(readChar(c));
        if (c == 0 || c == 10) break;
        if (isAsciiLetter(c) || isDecimalDigit(c) || c == '-' || c == '_') {
            appendCode(out, c);
        } else {
            unreadChar(c);
            break;
        }
    }
    setLineFeedFlags(mode);
    return nullptr;
}

CError* CTextReader::parseId(CString& out, CTextPos* start, std::uint32_t extra1, std::uint32_t extra2) {
    out = CString::emptyString;
    const bool mode = mLineBreaksInsignificant != 0;
    setLineFeedFlags(false);
    mAtLineStart = 1;
    CTextPos first;
    bool isFirst = true;
    for (;;) {
        std::uint32_t c = 0;
        TRV_CHECK(readChar(c));
        if (isFirst) {
            first = here();
            if (start) *start = first;
        }
        // A digit may not start an identifier ("9a" fails) but may follow ("a9" is kept).
        if (isDecimalDigit(c)) {
            if (isFirst)
                return TRV_ERROR(
                    "@trvstr_CTextReader_parseId_InvalidChar Invalid character '%1' encountered (file '%2', line %3, pos %4).",
                    decimal(c), mFileName, decimal(first.line), decimal(first.column));
            appendCode(out, c);
        } else if (c != 0 && (isAsciiLetter(c) || c == '_' || c == extra1 || c == extra2)) {
            // 0 is the end of the text, never part of an identifier (also
            // when an extra character is given as 0, meaning none).
            appendCode(out, c);
        } else {
            if (isFirst)
                return positionError(
                    "@trvstr_CTextReader_parseId_prematureEOF Premature end of file (file '%1', line %2, pos %3).",
                    first);
            // With insignificant line breaks the ending line feed is consumed; otherwise it goes
            // back to the caller.
            if (!(c == 10 && mode)) unreadChar(c);
            setLineFeedFlags(mode);
            return nullptr;
        }
        isFirst = false;
    }
}

CError* CTextReader::parseStr(CString& out, CTextPos* start, bool allowUnquoted) {
    out = CString::emptyString;
    const std::uint8_t noComments = mNoComments;
    const bool mode = mLineBreaksInsignificant != 0;
    setLineFeedFlags(false);
    std::uint32_t quote = '"';
    int pieces = 0;
    // Adjacent quoted pieces are joined: "ab" "cd" gives abcd. The first piece may use either
    // quote, later ones must use the same quote; line feeds between pieces are skipped when line
    // breaks are insignificant, and any other character ends the string and is pushed back.
    for (;;) {  // one quoted piece per round
        mAtLineStart = 1;
        bool inside = false;
        for (;;) {
            std::uint32_t c = 0;
            TRV_CHECK(readChar(c));
            if (!inside) {
                const bool eligible = pieces == 0 ? (c == '\'' || c == '"') : c == quote;
                if (!eligible) {
                    if (pieces > 0) {
                        if (c == 10 && mode) continue;
                        unreadChar(c);
                        setLineFeedFlags(mode);
                        return nullptr;
                    }
                    if (!allowUnquoted)
                        return positionError(
                            "@trvstr_CTextReader_parseStr_StringStartExpected String's starting quote expected (file '%1', line %2, pos %3).",
                            here());
                    unreadChar(c);
                    TRV_CHECK(readWord(out, start));
                    setLineFeedFlags(mode);
                    return nullptr;
                }
                quote = c;
            }
            if (c == quote && !mLastEscaped) {
                if (inside) {
                    mNoComments = noComments;
                    break;  // the piece is complete; look for another
                }
                if (pieces == 0 && start) *start = here();
                // Inside the quotes comments are off, so "//" stays text; the setting is restored
                // at the closing quote.
                mNoComments = 1;
                ++pieces;
                inside = true;
                continue;
            }
            if (c == 0)
                return positionError(
                    "@trvstr_CTextReader_parseStr_PrematureEOF Premature end of file when reading string (file '%1', line %2, pos %3).",
                    here());
            // A line feed from an escape ("\n") is part of the string; only
            // a real one leaves the line unfinished.
            if (c == 10 && !mLastEscaped)
                return positionError(
                    "@trvstr_CTextReader_parseStr_UnfinishedLine Unfinished line when reading string (file '%1', line %2, pos %3).",
                    here());
            appendCode(out, c);
        }
    }
}

// A directive is read to the end of its line, line feed included; its content is not used.
CError* CTextReader::onDirective() {
    for (;;) {
        const std::int32_t c = readRawChar();
        if (c == 0 || c == 10) return nullptr;
    }
}
