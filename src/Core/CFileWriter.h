#pragma once

#include <cstdint>
#include <functional>

#include "Core/CCheckedObject.h"
#include "Core/CFileBase.h"
#include "Core/COutputStream.h"

class CByteBuffer;
class CError;
class CString;

// Positioned output stream over a file. Unbuffered: every write is one system
// call (put a COutputBufStream in front for many small writes). "*" writes to
// the standard output ("stdout"), "*e" to the standard error ("stderr").
class CFileWriter : public CCheckedObject, public CPosOutputStream, public CFileBase {
public:
    CFileWriter() = default;
    // A temporary still held is removed (see openTemporary).
    ~CFileWriter() override;

    // Closes whatever was open, then opens name for writing, created when
    // missing (mode 0644): appending to it, or rewriting it from empty.
    CError* open(const CString& name, bool append);

    // count bytes in one write call; a count below 1 (taken as signed) does
    // nothing. Writing fewer bytes than asked fails.
    CError* write(const void* data, std::uint32_t count) override;
    using COutputStream::writeText;

    // Makes the written data durable (fsync).
    CError* flush();

    // The system's error number of the last open, write or flush that
    // failed (a short write counts as a full disk), 0 when none did.
    int getErrorCode() const { return mErrorCode; }

    // Temporary files of a replacement ("replace" by replaceFile, "appdata"
    // by the application data stores): "<folder>.<kind>-<pid>-<n>.tmp",
    // beside the file they replace so that the rename stays on one file
    // system, hidden by the leading dot. openTemporary creates a new one and
    // opens it for writing, with the permission bits of the file modeOf
    // when that exists. From its creation until endTemporary (or the
    // writer's end) the writer holds an open-file lock on it, closing the
    // file included, so that removeLeftTemporaries of another writer never
    // takes it.
    CError* openTemporary(const CString& folder, const char* kind, const CString& modeOf);
    // The temporary's name (empty when none is held).
    const CString& getTemporaryPath() const { return mTemporaryPath; }
    // Ends the temporary: moved (renamed into place) leaves its file alone,
    // otherwise it is removed; then the lock goes.
    void endTemporary(bool moved);
    // Removes the temporaries of kind in folder that writers killed during
    // a write left: those whose process does not run, that no writer holds,
    // and that are not empty or are older than a few seconds (a writer
    // takes its lock right after creating the file).
    static void removeLeftTemporaries(const CString& folder, const char* kind);

    // Ends a write whose outcome so far is error: flushes (only when error
    // is null) and closes the file. The first error of the write, the flush
    // and the close is returned; a later one is dropped.
    CError* flushAndClose(CError* error);

    // Replaces the file at path in one step: writeContent fills a temporary
    // file in the same folder, which is made durable, closed and renamed over
    // the target, taking the target's permission bits when it exists. On any
    // failure (including a failing flush or close) the target is left as it
    // was and the temporary is removed. The path is used as given; a
    // symbolic link there stays a link, and the file it leads to is replaced
    // (see resolveLinks).
    static CError* replaceFile(const CString& path, const std::function<CError*(CFileWriter&)>& writeContent);

    // Writes bytes as the one compressed chunk (identifier chunkId) of a
    // file the user chose, by replaceFile: the path must be absolute.
    static CError* writeChunkFile(const CString& path, const CByteBuffer& bytes, std::uint32_t chunkId);

    // The file that path leads to: while the path names a symbolic link, its
    // target (a relative target taken from the link's folder), up to 40
    // links; the path itself when it is no link. A link whose target is
    // missing gives that target, where a write creates the file. A chain of
    // links that does not end (a loop) gives an error.
    static CError* resolveLinks(const CString& path, CString& resolved);

private:
    // open, with the name as given when asGiven (no '\' rewriting, no
    // standard streams).
    CError* openFile(const CString& name, bool append, bool asGiven);
    CError* failed(CError* error, int code) {
        mErrorCode = code;
        return error;
    }

    int mErrorCode = 0;
    CString mTemporaryPath;
    int mTemporaryLock = -1;  // a second descriptor of the temporary, holding its lock
};
