#pragma once

#include "Core/CFileWriter.h"
#include "Core/COutputBufStream.h"
#include "Core/CString.h"

class CError;
class CFileBase;

// Writes a text file line by line as UTF-8 (no byte-order mark) through a
// 32768-byte buffer. It can take over a file that a reader opened and locked,
// so that a file is read, rewritten and released under one lock, and it can
// cut the file after the text it wrote. Built on the stack:
// open or inherit, any number of write calls, close.
class CTextWriter {
public:
    CTextWriter();
    // Flushes (a failure is logged and dropped) and closes the file.
    ~CTextWriter();
    CTextWriter(const CTextWriter&) = delete;
    CTextWriter& operator=(const CTextWriter&) = delete;

    // Flushes into the previous file, then opens name for rewriting from empty.
    CError* open(const CString& name);
    // Flushes into the previous file and closes it, then takes over source's
    // descriptor, name and lock (source must be open and writable; it is left
    // closed). Writing starts at position 0 of the file.
    CError* inherit(CFileBase& source);
    // Writes the text, then the line end (a line feed) when lineEnd is set.
    CError* write(const CString& text, bool lineEnd);
    // Passes the buffered bytes on to the file.
    CError* flush();
    // Flushes, cuts the file at the current position when truncate is set
    // (dropping older content beyond the new text), and closes the file,
    // which releases its lock.
    CError* close(bool truncate);

    const CFileWriter& getFile() const { return mFile; }

private:
    CError* writeString(const CString& text);

    CString mLineEnd;
    CFileWriter mFile;
    COutputBufStream mOutput;
};
