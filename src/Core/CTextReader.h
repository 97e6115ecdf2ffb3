#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CString.h"

class CError;
class CFileReader;

// A place in a text file: line and column (both from 1) and the file's name.
struct CTextPos {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    const CString* fileName = nullptr;
};

// Tokenizer for hand-edited text files. The whole file is loaded at once and
// decoded on the fly; characters come out one at a time with their line and
// column. readRawChar drops carriage returns, blanks at the start of a line
// and (in the default mode) line feeds; readChar also removes "//" and "/* */"
// comments and resolves backslash escapes; readWord, parseId and parseStr
// read bare words, identifiers and quoted strings.
//
// The line-feed mode: open leaves line feeds insignificant (dropped). A caller
// that wants them returned clears it with setLineFeedsSignificant(true).
class CTextReader : public CCheckedObject {
public:
    // Text encodings of open.
    static constexpr std::uint32_t kEncodingUtf8 = 0;
    static constexpr std::uint32_t kEncoding16 = 1;  // also any unknown code
    static constexpr std::uint32_t kEncoding32 = 2;
    static constexpr std::uint32_t kEncoding8 = 3;

    CTextReader();
    ~CTextReader() override;
    CTextReader(const CTextReader&) = delete;
    CTextReader& operator=(const CTextReader&) = delete;

    // Loads the whole file from its current position and resets the reading
    // state. noComments switches off the comment syntax of readChar.
    CError* open(CFileReader& file, bool noComments, std::uint32_t encoding);

    // The next character after the raw rules; 0 at the end. Cannot fail.
    std::int32_t readRawChar();
    // The next character after comments and escapes; 0 at the end.
    CError* readChar(std::uint32_t& c);
    // Gives a character back with the current line, column and first-on-line
    // flag; the next readRawChar returns it with them. Last in, first out.
    void unreadChar(std::uint32_t c);

    // A hexadecimal number of exactly count digits (4 or 8), or of as many
    // digits as follow (count -1). Errors quote start.
    CError* readHex(std::int32_t count, std::uint32_t& value, const CTextPos& start);
    // Consumes the rest of a block comment that began at start.
    CError* skipCommentBlock(const CTextPos& start);
    // A bare word of ASCII letters, digits, "-" and "_" (may be empty).
    CError* readWord(CString& out, CTextPos* start);
    // An identifier: letters, "_", extra1 and extra2 (0 stands for none), and
    // digits after the first character. Blanks before it are skipped.
    CError* parseId(CString& out, CTextPos* start, std::uint32_t extra1, std::uint32_t extra2);
    // One or more quoted pieces ('...' or "..."), concatenated; with
    // allowUnquoted a bare word is accepted instead.
    CError* parseStr(CString& out, CTextPos* start, bool allowUnquoted);

    // Handles a directive, a line comment that starts with "//$". This one
    // consumes the rest of the line, its line feed included.
    virtual CError* onDirective();

    // ---- State ----
    std::uint32_t getLine() const { return mLine; }
    std::uint32_t getColumn() const { return mColumn; }
    const CString& getFileName() const { return mFileName; }
    // Whether a line feed came right before the character last returned.
    bool isFirstOnLine() const { return mFirstOnLine != 0; }
    // Whether the character last returned by readChar came from an escape.
    bool isLastEscaped() const { return mLastEscaped != 0; }
    bool getNoComments() const { return mNoComments != 0; }
    void setNoComments(bool noComments) { mNoComments = noComments; }
    // Sets both line-feed flags: significant line feeds are returned as 10,
    // insignificant ones are dropped.
    void setLineFeedsSignificant(bool significant) { setLineFeedFlags(!significant); }
    bool areLineFeedsSignificant() const { return mLineBreaksInsignificant == 0; }

private:
    struct PushBack {
        std::uint32_t c;
        std::uint32_t line;
        std::uint32_t column;
        std::uint8_t firstOnLine;
    };
    using Decoder = std::uint32_t (CTextReader::*)();

    std::uint32_t decodeUtf8();
    std::uint32_t decode16();
    std::uint32_t decode32();
    std::uint32_t decode8();

    // Sets swallow-next-line-feed and line-breaks-insignificant together.
    void setLineFeedFlags(bool insignificant) {
        mSwallowNextLineFeed = insignificant;
        mLineBreaksInsignificant = insignificant;
    }
    CTextPos here() const { return CTextPos{mLine, mColumn, &mFileName}; }
    // A new error of the message with the file name, line and column of pos.
    CError* positionError(const char* message, const CTextPos& pos) const;
    void appendCode(CString& out, std::uint32_t c);

    std::uint8_t mAtLineStart = 1;
    std::uint8_t mNoComments = 0;
    std::uint8_t mFirstOnLine = 0;
    CString mFileName;
    Decoder mDecoder = &CTextReader::decodeUtf8;
    CByteBuffer mText;
    const std::uint8_t* mRead = nullptr;
    std::int32_t mRemaining = 0;
    std::uint32_t mLine = 1;
    std::uint32_t mColumn = 0;
    std::uint8_t mLineFeedPending = 0;
    std::uint8_t mAfterLineFeed = 1;
    std::uint8_t mInDirective = 0;
    std::uint8_t mSwallowNextLineFeed = 1;
    std::uint8_t mLineBreaksInsignificant = 1;
    std::uint8_t mLastEscaped = 0;
    CArray<PushBack> mPushBack;
};
