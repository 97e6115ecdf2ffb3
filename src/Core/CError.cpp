/*
 * Builds error chains and reads them back. chain adds an optional formatted message line, then a
 * frame line, to a new or existing error. log, print, getText and takeText send the lines to the
 * log, standard output or a string. formatMessage fills the numbered placeholders, and
 * appendCodePoint keeps characters above 255 by widening the result.
 */
#include "Core/CError.h"

#include <cstdio>

#include "Core/CByteBuffer.h"
#include "Core/CLog.h"

namespace {

// Appends one code point; the string widens when c does not fit 8 bits.
void appendCodePoint(CString& s, char32_t c) {
    if (c < 256) {
        s.appendChar(static_cast<char>(c));
        return;
    }
    int n = s.length();
    if (!s.isWide()) s.widen(n);
    s.resize(n + 1, true);
    s.setCharAt(n, c);
}

}  // namespace

CString formatMessage(const CString& text, const CArray<const CString*>& args) {
    CString result;
    const int length = text.length();
    int i = 0;
    while (i < length) {
        char32_t c = text.charAt(i);
        if (c != U'%') {
            appendCodePoint(result, c);
            ++i;
            continue;
        }
        if (i + 1 >= length) break;  // a lone '%' at the end is dropped
        char32_t next = text.charAt(i + 1);
        if (next == U'%') {
            result.appendChar('%');
        } else if (next >= U'1' && next <= U'9') {
            // Example: "%3" gives number 3 and appends *args[2]; a null entry or a number above
            // the count appends nothing, and "%0" falls through and is dropped.
            int number = static_cast<int>(next - U'0');
            if (number <= args.count() && args[number - 1]) result.append(*args[number - 1]);
        }
        i += 2;
    }
    return result;
}

CError* CError::chain(CError* previous, const CString& file, std::int32_t line,
                      const CString& context, const CString& message, const CString& arg1,
                      const CString& arg2, const CString& arg3, const CString& arg4,
                      const CString& arg5) {
    // An existing error is extended in place and returned; a new pool block is made only when
    // previous is null, and its owner must destroy it.
    CError* error = previous ? previous : new CError;

    if (!message.isEmpty()) {
        CArray<const CString*> args;
        args.add(&arg1);
        args.add(&arg2);
        args.add(&arg3);
        args.add(&arg4);
        args.add(&arg5);
        // Drop the key: everything up to and including the first blank of a
        // message that starts with '@'.
        int start = 0;
        if (message.charAt(0) == U'@') {
            int blank = message.findChar(U' ');
            // Example: "@k_x Text %1" has its blank at index 4, so formatting starts at 5 with
            // "Text %1"; a '@' message without a blank is formatted whole.
            if (blank >= 0) start = blank + 1;
        }
        if (start == 0) {
            error->lines.addCopy(formatMessage(message, args));
        } else {
            CString text;
            CString::substring(text, message, start, -1);
            error->lines.addCopy(formatMessage(text, args));
        }
    } else if (error->lines.isEmpty()) {
        // A chain that starts without a message still gets an empty first line, so the first line
        // is always the message line.
        error->lines.addNew();
    }

    CString* frame = error->lines.addCopy(file);
    char number[16];
    // 16 bytes hold "( " plus any 32-bit value with its sign; the frame reads like "src/a.cpp( 42
    // )" or "src/a.cpp( 42 ) // Root.child".
    std::snprintf(number, sizeof number, "( %d", static_cast<int>(line));
    frame->append(number);
    if (context.isEmpty()) {
        frame->append(" )");
    } else {
        frame->append(" ) // ");
        frame->append(context);
    }
    return error;
}

void CError::log(const CError* error) {
    char buffer[1024];
    for (const CString* line : error->lines) {
        if (line->isWide()) {
            CString narrow;
            CString::toNarrow(narrow, *line);
            std::snprintf(buffer, sizeof buffer, "%s", narrow.cText());
        } else {
            std::snprintf(buffer, sizeof buffer, "%s", line->cText());
        }
        logLine(buffer, true);
    }
}

void CError::print(const CError* error) {
    std::fputc('\n', stdout);
    CByteBuffer utf8;
    for (const CString* line : error->lines) {
        line->toUtf8(utf8);
        // The last byte of the buffer ends the C string and is left out; a buffer of one byte or
        // less writes only the newline.
        if (utf8.size() > 1) std::fwrite(utf8.data(), 1, utf8.size() - 1, stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

CString CError::getText(const CError* error) {
    CString text;
    for (const CString* line : error->lines) {
        text.append(*line);
        text.appendChar('\n');
    }
    return text;
}

bool CError::takeText(CError* error, CString& text, bool allLines) {
    text = "";
    if (!error) return false;
    if (allLines) {
        text = getText(error);
    } else if (!error->lines.isEmpty()) {
        text = error->lines[0];
        text.appendChar('\n');
    }
    // The error is consumed on every non-null path, even one with no lines (text stays empty), so
    // the caller must not touch it afterwards.
    destroy(error);
    return true;
}
