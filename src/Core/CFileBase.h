#pragma once

#include <cstdint>

#include "Core/CPosStream.h"
#include "Core/CString.h"

class CError;

// An open file: the system descriptor, the name it was opened with, and the
// whole-file record lock (lockf) that this handle may hold. No buffering: each
// position call is one system call. CFileReader and CFileWriter put the stream
// operations on top.
//
// A handle starts closed (descriptor -1, empty name). The special names "*"
// (and "*e" for writers) stand for the process's standard streams; such a
// handle uses the standard descriptor as it is and never closes it.
class CFileBase : public virtual CPosStream {
public:
    CFileBase() = default;
    // Closes; a failure is logged and dropped.
    ~CFileBase() override;
    CFileBase(const CFileBase&) = delete;
    CFileBase& operator=(const CFileBase&) = delete;

    CError* getPosition(std::uint64_t* position) override;
    CError* setPosition(std::uint64_t position) override;
    // The file's size; the position stays where it was.
    CError* getSize(std::uint64_t* size) override;

    // Tries to take the lock over the whole file (and any later growth);
    // *locked tells whether this handle holds it now. timeoutMs 0 tries once,
    // a negative one waits without limit, a positive one gives up with an
    // error once that many milliseconds have passed. pauseMs is the sleep
    // between tries (0 or less: yield the processor instead). A lock held by
    // another process is not an error. The position is kept.
    CError* lock(bool* locked, std::int32_t timeoutMs, std::int32_t pauseMs);
    // Cuts the file at the current position; the handle must be writable.
    CError* truncate();
    // Takes over source's descriptor, name and lock; source is left closed and
    // this handle's position becomes 0. Call it on a closed handle: a
    // descriptor this handle holds is not closed first. source must be open
    // and writable.
    CError* inherit(CFileBase& source);
    // Releases the lock when held, closes the descriptor and empties the name.
    // A closed handle succeeds at once.
    CError* close();

    std::int32_t getDescriptor() const { return mDescriptor; }
    // The name as opened, with '\' turned into '/' (except by openRegular and
    // replaceFile, which take names as given); "stdin", "stdout" or "stderr"
    // for the special names.
    const CString& getName() const { return mName; }
    bool isOpen() const { return mDescriptor >= 0; }
    bool isWritable() const { return mWritable; }
    bool isLocked() const { return mLocked; }
    // True when the descriptor is one of the process's standard streams,
    // which close leaves open.
    bool isStandardStream() const { return mStandard; }

protected:
    // The first steps of every open, after the previous file is closed: store
    // name with every backslash as '/' (or as given when asGiven), clear the
    // lock flag and set the writable one.
    void beginOpen(const CString& name, bool writable, bool asGiven = false);
    // True when the stored name is exactly the given special name.
    bool nameIs(const char* special) const;
    // Uses a standard descriptor as it is and names the handle after it.
    void useStandard(std::int32_t descriptor, const char* standardName);

    std::int32_t mDescriptor = -1;
    CString mName;
    bool mWritable = false;
    bool mLocked = false;
    bool mStandard = false;

private:
    // One try of lock, which keeps the position.
    CError* lockOnce(bool* locked);
};
