#pragma once

#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CFileBase.h"
#include "Core/CInputStream.h"
#include "Core/COwnedPtr.h"

class CByteBuffer;
class CError;
class CString;

// Positioned input stream over a file. Unbuffered: every read, readUpTo and
// skip is one system call. "*" reads the standard input (named "stdin").
class CFileReader : public CCheckedObject, public CPosInputStream, public CFileBase {
public:
    CFileReader() = default;
    ~CFileReader() override = default;

    // Closes whatever was open, then opens name for reading, or for reading
    // and writing (created when missing, mode 0644) when writable is set.
    CError* open(const CString& name, bool writable);
    // Opens name, taken as given (a backslash is part of a file name here),
    // for reading only when it is a regular file. The open never
    // waits (a named pipe without a writer would hold a plain open for
    // good); a name that is there but is something else (a pipe, a folder,
    // a device, a socket) fails with an error and sets *notRegular. With
    // writable the file is opened for reading and writing (so that it can be
    // locked) and never created.
    CError* openRegular(const CString& name, bool* notRegular, bool writable = false);

    // Always null: file data never lies in memory.
    const std::uint8_t* getMemoryPtr() override;
    // Moves the position by count (negative: back); past the end is allowed.
    CError* skip(std::int32_t count) override;
    // Exactly count bytes in one read call. Fewer (the end of the file, or a
    // short read of a pipe) fails, the bytes that arrived left in buffer and
    // the position past them. A count below 1 does nothing.
    CError* read(void* buffer, std::int32_t count) override;
    // At most *count bytes in one read call; *count becomes the number read
    // (0 at the end of the file).
    CError* readUpTo(void* buffer, std::uint32_t* count) override;

    // Reads the one compressed chunk (identifier chunkId) of a file the user
    // chose: the path must be absolute and name a regular file, read whole,
    // whose declared content size its compressed data can hold, so that a
    // damaged file never has more allocated than its own size allows.
    static CError* readChunkFile(const CString& path, std::uint32_t chunkId, CByteBuffer& out);

    // Opens name as a file for reading (not writable, not created) in a new
    // file reader that replaces whatever stream held. On failure the unopened
    // reader stays in stream and the open error is returned as it is, with no
    // frame added: the caller adds its own.
    static CError* openStream(const CString& name, COwnedPtr<CPosInputStream>& stream);
};
