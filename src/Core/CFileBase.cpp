/*
 * Carries out the descriptor-level work of an open file: position and size through lseek,
 * whole-file locking with lockf, truncation, handing a descriptor to another handle, and closing.
 * Each failed system call turns its saved errno into an error that names the file. lock repeats
 * lockOnce under one of three timeout modes. lockOnce and close move the position to 0 because
 * lockf works from the current position. Subclasses do the opening itself, calling beginOpen and
 * then, for a special name, useStandard.
 */
#include "Core/CFileBase.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include "Core/CError.h"

namespace {

// Nanoseconds of a monotonic clock that no time adjustment moves.
std::int64_t monotonicNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    // CLOCK_MONOTONIC_RAW is not slewed by time adjustments, so lock's timeout measures elapsed
    // time only.
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The wait between two lock tries: a sleep of pauseMs, or one yield.
void pauseBetweenTries(std::int32_t pauseMs) {
    if (pauseMs > 0) {
        timespec pause;
        pause.tv_sec = pauseMs / 1000;
        // Example: pauseMs 1500 sleeps 1 s plus 500000000 ns; nanosleep needs tv_nsec below one
        // second.
        pause.tv_nsec = long(pauseMs % 1000) * 1000000;
        nanosleep(&pause, nullptr);
    } else {
        // A pause of 0 or less only gives up the processor, so the retry loop polls as fast as the
        // scheduler allows.
        sched_yield();
    }
}

// lockf reports a lock held by another process as EAGAIN or, on some systems
// (Linux among them), as EACCES; both only mean that the lock was not won.
bool isLockConflict(int error) {
    return error == EAGAIN || error == EACCES;
}

}  // namespace

CFileBase::~CFileBase() {
    if (CError* error = close()) {
        CError::log(error);
        CError::destroy(error);
    }
}

CError* CFileBase::getPosition(std::uint64_t* position) {
    const off_t offset = lseek(mDescriptor, 0, SEEK_CUR);
    if (offset == -1) {
        // errno is saved at once, because building the error message may make calls that change
        // it.
        const int error = errno;
        return TRV_ERROR("@trvstr_CFileBase_getPosition_PosError Unable to get file's '%1' position (error %2).",
                         mName, CString::fromInt(error));
    }
    *position = std::uint64_t(offset);
    return nullptr;
}

CError* CFileBase::setPosition(std::uint64_t position) {
    if (lseek(mDescriptor, off_t(position), SEEK_SET) == -1) {
        const int error = errno;
        return TRV_ERROR(
            "@trvstr_CFileBase_setPosition_PosError Unable to set file's '%1' position to %2 (error %3).", mName,
            CString::fromInt64(std::int64_t(position)), CString::fromInt(error));
    }
    return nullptr;
}

CError* CFileBase::getSize(std::uint64_t* size) {
    const off_t saved = lseek(mDescriptor, 0, SEEK_CUR);
    off_t end = -1;
    if (saved != -1) {
        end = lseek(mDescriptor, 0, SEEK_END);
        // If the saved position cannot be restored, end goes back to -1, so the caller gets an
        // error rather than a size with the position moved.
        if (end != -1 && lseek(mDescriptor, saved, SEEK_SET) == -1) end = -1;
    }
    if (end == -1) {
        const int error = errno;
        return TRV_ERROR("@trvstr_CFileBase_getSize_FileSizeError Unable to get file's '%1' size (error %2).", mName,
                         CString::fromInt(error));
    }
    *size = std::uint64_t(end);
    return nullptr;
}

CError* CFileBase::lockOnce(bool* locked) {
    // lockf works from the current position: lock from 0 (length 0 = to the
    // end and beyond), then return to where the caller was.
    std::uint64_t position = 0;
    TRV_CHECK(getPosition(&position));
    // The move to 0 and back is skipped when the caller is already at 0, saving two system calls.
    if (position > 0) TRV_CHECK(setPosition(0));
    // F_TLOCK with length 0 from offset 0 covers the whole file and any later growth, and fails at
    // once instead of blocking.
    if (lockf(mDescriptor, F_TLOCK, 0) == 0) {
        // mLocked tells close to release the lock later.
        mLocked = true;
        *locked = true;
    } else {
        const int error = errno;
        *locked = false;
        // A failure other than a conflict is reported only after the position is put back, so the
        // caller's position is kept on this path too.
        if (!isLockConflict(error)) {
            if (position > 0) TRV_CHECK(setPosition(position));
            return TRV_ERROR("@trvstr_CFileBase_lock_LockError Unable to lock file '%1' (error %2).", mName,
                             CString::fromInt(error));
        }
    }
    if (position > 0) TRV_CHECK(setPosition(position));
    return nullptr;
}

CError* CFileBase::lock(bool* locked, std::int32_t timeoutMs, std::int32_t pauseMs) {
    if (timeoutMs == 0) {
        // timeoutMs 0: a single try; *locked carries its result, and losing the lock is not an
        // error.
        TRV_CHECK(lockOnce(locked));
        return nullptr;
    }
    if (timeoutMs < 0) {
        // Negative timeout: only a failure other than a conflict ends this loop without the lock.
        for (;;) {
            TRV_CHECK(lockOnce(locked));
            if (*locked) return nullptr;
            pauseBetweenTries(pauseMs);
        }
    }
    const std::int64_t start = monotonicNanoseconds();
    const double limit = double(timeoutMs) * 0.001;
    for (;;) {
        TRV_CHECK(lockOnce(locked));
        if (*locked) return nullptr;
        const double elapsed = double(monotonicNanoseconds() - start) * 1e-9;
        // Time is checked only after a failed try, so a try made after the last pause still wins
        // even when the limit has passed meanwhile. Example: timeoutMs 2500 gives a limit of 2.5
        // s.
        if (elapsed >= limit) {
            return TRV_ERROR("@trvstr_CFileBase_lock Lock wait timeout after %1 seconds.",
                             CString::fromFixedPoint(std::llround(limit * 1000.0), 3));
        }
        pauseBetweenTries(pauseMs);
    }
}

CError* CFileBase::truncate() {
    // A read-only handle is refused before any system call.
    if (!mWritable) {
        return TRV_ERROR(
            "@trvstr_CFileBase_truncate_NotWritableError Unable to truncate file '%1' - file is not writable.", mName);
    }
    std::uint64_t position = 0;
    TRV_CHECK(getPosition(&position));
    // The file keeps exactly the bytes before the position. Example: at position 100, a 300-byte
    // file becomes 100 bytes and the position stays at 100.
    if (ftruncate(mDescriptor, off_t(position)) == -1) {
        const int error = errno;
        return TRV_ERROR("@trvstr_CFileBase_truncate_TruncateError Unable to truncate file '%1' (error %2).", mName,
                         CString::fromInt(error));
    }
    return nullptr;
}

CError* CFileBase::inherit(CFileBase& source) {
    if (source.mDescriptor < 0)
        return TRV_ERROR("@trvstr_CFileBase_inherit_InheritNotOpenError Unable to inherit file - file not open.");
    if (!source.mWritable) {
        return TRV_ERROR(
            "@trvstr_CFileBase_inherit_InheritNotWritableError Unable to inherit file '%1' - file is not writable.",
            source.mName);
    }
    mDescriptor = source.mDescriptor;
    // source's descriptor and standard flag are reset, so source's later close returns at once and
    // cannot close or unlock what this handle now owns.
    source.mDescriptor = -1;
    mStandard = source.mStandard;
    source.mStandard = false;
    mWritable = true;
    mLocked = source.mLocked;
    mName = source.mName;
    source.mName = CString::emptyString;
    // The descriptor keeps the position that source left, so it is set to 0 explicitly.
    TRV_CHECK(setPosition(0));
    return nullptr;
}

CError* CFileBase::close() {
    if (mDescriptor < 0) {
        // A closed handle still drops its name, so a handle whose open failed after beginOpen ends
        // with an empty name.
        mName = CString::emptyString;
        return nullptr;
    }
    if (mLocked) {
        // The flag is cleared before the unlock, so a later close does not try to unlock again
        // even when this unlock fails; the position is not restored because the descriptor is
        // about to go.
        mLocked = false;
        // F_ULOCK, like F_TLOCK, works from the current position.
        TRV_CHECK(setPosition(0));
        if (lockf(mDescriptor, F_ULOCK, 0) == -1) {
            const int error = errno;
            return TRV_ERROR("@trvstr_CFileBase_close_UnlockError Unable to unlock file '%1' (error %2).", mName,
                             CString::fromInt(error));
        }
    }
    const std::int32_t descriptor = mDescriptor;
    const bool standard = mStandard;
    // The handle is marked closed before ::close runs, so even a failed close leaves it closed;
    // only on that failure does the name stay set, for the message.
    mDescriptor = -1;
    mStandard = false;
    // The process's standard streams belong to the host: the handle lets go
    // of them without closing them.
    if (!standard && ::close(descriptor) == -1) {
        const int error = errno;
        return TRV_ERROR("@trvstr_CFileBase_open_CloseError Unable to close file '%1' (error %2).", mName,
                         CString::fromInt(error));
    }
    mName = CString::emptyString;
    return nullptr;
}

void CFileBase::beginOpen(const CString& name, bool writable, bool asGiven) {
    if (asGiven)
        mName = name;
    else
        CString::replaceChar(mName, name, '\\', '/');
    mLocked = false;
    mWritable = writable;
    mStandard = false;
}

bool CFileBase::nameIs(const char* special) const {
    int i = 0;
    for (; special[i] != 0; ++i) {
        if (i >= mName.length() || mName.charAt(i) != char32_t(static_cast<unsigned char>(special[i]))) return false;
    }
    // Example: with special "*", the name "*" matches, "*e" fails this length check, and an empty
    // name fails at the first character.
    return i == mName.length();
}

void CFileBase::useStandard(std::int32_t descriptor, const char* standardName) {
    mDescriptor = descriptor;
    mStandard = true;
    mName = standardName;
}
