/*
 * Writes files through raw POSIX descriptors and replaces whole files through a temporary beside
 * them. openFile maps "*" and "*e" to the standard output and error, or else opens or creates the
 * named file; write and flush record the system error number through failed. replaceFile resolves
 * links, clears temporaries left by dead processes with removeLeftTemporaries, creates a locked
 * temporary with openTemporary, lets the caller fill it, ends the write with flushAndClose,
 * renames the temporary over the target and finishes with endTemporary. The destructor calls
 * endTemporary(false), so a writer dropped during a replacement removes its temporary.
 */
#include "Core/CFileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"

CFileWriter::~CFileWriter() { endTemporary(false); }

CError* CFileWriter::open(const CString& name, bool append) { return openFile(name, append, false); }

CError* CFileWriter::openFile(const CString& name, bool append, bool asGiven) {
    // Closing first releases any descriptor this writer already holds; a failing close aborts the
    // open before anything new is touched.
    TRV_CHECK(close());
    beginOpen(name, true, asGiven);
    // The standard-stream names count only when the name is not taken as given.
    if (!asGiven && nameIs("*")) {
        useStandard(1, "stdout");
        return nullptr;
    }
    if (!asGiven && nameIs("*e")) {
        useStandard(2, "stderr");
        return nullptr;
    }
    CByteBuffer path;
    // The path comes from mName as beginOpen set it up, which unless asGiven may differ from name.
    mName.toUtf8(path);
    // Appending keeps the contents and puts every write at the end; otherwise the file is cut to
    // empty when opened.
    const int flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
    mDescriptor = ::open(reinterpret_cast<const char*>(path.data()), flags, 0644);
    if (mDescriptor == -1) {
        const int error = errno;
        return failed(TRV_ERROR("@trvstr_CFileWriter_open_OpenError Unable to open file '%1' for %2 (error %3).",
                                mName, append ? "appending" : "rewriting", CString::fromInt(error)),
                      error);
    }
    return nullptr;
}

CError* CFileWriter::write(const void* data, std::uint32_t count) {
    // Taken as signed, counts of 2^31 and above turn negative and are ignored like 0: 0x80000000
    // becomes -2147483648 and returns at once.
    const std::int32_t wanted = std::int32_t(count);
    if (wanted < 1) return nullptr;
    const ssize_t done = ::write(mDescriptor, data, std::size_t(wanted));
    if (done == -1) {
        const int error = errno;
        return failed(TRV_ERROR("@trvstr_CFileWriter_write_WriteError Unable to write to file '%1' (error %2).", mName,
                                CString::fromInt(error)),
                      error);
    }
    if (done != wanted) {
        // A write stops short where the file system has no more room.
        return failed(TRV_ERROR("@trvstr_CFileWriter_write_WriteErrorCount Unable to write to file '%1' (required %2 "
                                "bytes, written %3 bytes).",
                                mName, CString::fromInt(wanted), CString::fromInt64(done)),
                      ENOSPC);
    }
    return nullptr;
}

CError* CFileWriter::flush() {
    // fsync pushes data and metadata to the device; its failure is recorded like a write error.
    if (fsync(mDescriptor) == -1) {
        const int error = errno;
        return failed(TRV_ERROR("@trvstr_CFileWriter_flush_FlushError Unable to flush data to file '%1' (error %2).",
                                mName, CString::fromInt(error)),
                      error);
    }
    return nullptr;
}

CError* CFileWriter::flushAndClose(CError* error) {
    // Example: when a write already failed its error comes in, the flush is skipped and a close
    // error is destroyed; with null in, a flush error wins over a close error, and the file is
    // closed in every case.
    if (!error) error = flush();
    if (CError* closeError = close()) {
        if (error)
            CError::destroy(closeError);
        else
            error = closeError;
    }
    return error;
}

namespace {

// Numbers the temporaries of this process.
std::atomic<std::uint32_t> gTemporaryCount{0};

// An empty temporary younger than this may be one whose writer has not
// taken its lock yet.
constexpr std::time_t kFreshTemporarySeconds = 3;

// The process id in a temporary's name "<prefix><pid>-<n>.tmp", 0 when the
// name is no such temporary.
pid_t temporaryOwner(const char* name, const std::string& prefix) {
    // Example with prefix ".replace-": ".replace-1234-7.tmp" gives 1234, while ".replace-1234.tmp"
    // (no second '-') and ".replace-1234-7.tmpx" give 0.
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return 0;
    const char* p = name + prefix.size();
    long long pid = 0;
    int digits = 0;
    // At most 10 digits are taken, so pid fits in long long; an 11th digit stops the loop and then
    // fails the '-' test.
    for (; *p >= '0' && *p <= '9' && digits < 10; ++p, ++digits) pid = pid * 10 + (*p - '0');
    if (digits == 0 || *p != '-') return 0;
    ++p;
    digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) ++digits;
    if (digits == 0 || std::strcmp(p, ".tmp") != 0) return 0;
    // 0 and values above 2^31-1 are refused, so the pid_t cast cannot wrap and kill never receives
    // 0, which would signal the whole process group.
    return pid > 0 && pid <= 0x7FFFFFFF ? pid_t(pid) : 0;
}

}  // namespace

CError* CFileWriter::openTemporary(const CString& folder, const char* kind, const CString& modeOf) {
    // An earlier temporary of this writer is removed and its lock released before a new one is
    // made.
    endTemporary(false);
    TRV_CHECK(close());
    // Example: folder "/home/u/", kind "replace", pid 1234, first call gives
    // "/home/u/.replace-1234-1.tmp"; the counter is shared by every writer in the process, and
    // O_EXCL below makes a clash fail instead of reusing a file.
    const CString name = folder + "." + kind + "-" + CString::fromInt64(getpid()) + "-" +
                         CString::fromInt64(gTemporaryCount.fetch_add(1) + 1) + ".tmp";
    beginOpen(name, true, true);
    CByteBuffer path;
    name.toUtf8(path);
    // O_CLOEXEC keeps child processes from inheriting the descriptor.
    const int descriptor = ::open(reinterpret_cast<const char*>(path.data()), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                  0644);
    if (descriptor == -1) {
        const int error = errno;
        return failed(TRV_ERROR("@trvstr_CFileWriter_openTemporary_OpenError Unable to create the temporary file "
                                "'%1' (error %2).",
                                name, CString::fromInt(error)),
                      error);
    }
    mDescriptor = descriptor;
    // The path is kept only after a successful create, so after a failure endTemporary has nothing
    // to remove.
    mTemporaryPath = name;
    // The lock belongs to the open file, so it stays while the second
    // descriptor does, after the writing one is closed. Without open-file
    // locks (some network file systems) the owner's process id alone
    // guards the file.
    struct flock hold {};
    hold.l_type = F_WRLCK;
    hold.l_whence = SEEK_SET;
    // F_OFD_SETLK never waits; when it fails, or the duplicate fails, mTemporaryLock stays -1.
    // l_start and l_len of 0 lock the whole file.
    if (::fcntl(descriptor, F_OFD_SETLK, &hold) == 0) mTemporaryLock = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (!modeOf.isEmpty()) {
        CByteBuffer target;
        modeOf.toUtf8(target);
        struct stat info {};
        // stat follows links and only a regular file lends its bits; & 07777 keeps the permission,
        // setuid, setgid and sticky bits. Otherwise the file keeps mode 0644 less the umask.
        if (::stat(reinterpret_cast<const char*>(target.data()), &info) == 0 && S_ISREG(info.st_mode))
            ::fchmod(descriptor, info.st_mode & 07777);
    }
    return nullptr;
}

void CFileWriter::endTemporary(bool moved) {
    // With no temporary held nothing happens, so the destructor and repeated calls are harmless.
    if (mTemporaryPath.isEmpty()) return;
    if (!moved) {
        // The close error is dropped because the file is about to be removed.
        CError::destroy(close());
        CByteBuffer path;
        mTemporaryPath.toUtf8(path);
        ::unlink(reinterpret_cast<const char*>(path.data()));
    }
    // The lock descriptor is closed only after the unlink, so no other process can take the file
    // between the close and the unlink.
    if (mTemporaryLock >= 0) ::close(mTemporaryLock);
    mTemporaryLock = -1;
    mTemporaryPath = CString();
}

void CFileWriter::removeLeftTemporaries(const CString& folder, const char* kind) {
    CByteBuffer folderBytes;
    (folder.isEmpty() ? CString(".") : folder).toUtf8(folderBytes);
    DIR* dir = ::opendir(reinterpret_cast<const char*>(folderBytes.data()));
    if (!dir) return;
    const std::string prefix = std::string(".") + kind + "-";
    // openat, fstatat and unlinkat work relative to this opened directory, so every name is looked
    // up in the same place the listing came from.
    const int at = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        const pid_t owner = temporaryOwner(name, prefix);
        // This process's own are being written; a process that runs (or
        // that this one may not signal) may be writing its own.
        if (owner == 0 || owner == getpid()) continue;
        // kill with signal 0 only tests: success means the process runs and EPERM means it runs
        // under another user; only ESRCH counts as gone.
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
        // O_NOFOLLOW refuses a symbolic link under the name, and O_NONBLOCK keeps a named pipe
        // from blocking the open.
        const int descriptor = ::openat(at, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) continue;
        struct stat opened {}, named {};
        struct flock probe {};
        probe.l_type = F_RDLCK;
        probe.l_whence = SEEK_SET;
        // The open-file read lock is granted only when no writer still holds its write lock;
        // closing the descriptor below drops it again.
        bool left = ::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) &&
                    ::fcntl(descriptor, F_OFD_SETLK, &probe) == 0;
        // Example: an empty file modified 1 second ago is kept, one modified 3 seconds ago is
        // removed.
        if (left && opened.st_size == 0) left = std::time(nullptr) - opened.st_mtime >= kFreshTemporarySeconds;
        // The name must still lead to the inode that was opened, so a file put under that name
        // after the open is not removed.
        if (left && ::fstatat(at, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino)
            ::unlinkat(at, name, 0);
        ::close(descriptor);
    }
    ::closedir(dir);
}

CError* CFileWriter::resolveLinks(const CString& path, CString& resolved) {
    constexpr int kMaxLinks = 40;
    resolved = path;
    // hop runs from 0 to 40, so 40 links are followed; a 41st link breaks out to the loop error.
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        CByteBuffer name;
        resolved.toUtf8(name);
        const char* nameText = reinterpret_cast<const char*>(name.data());
        struct stat info {};
        // A failing lstat (nothing there) or a non-link ends the walk with the current name, which
        // is how a dangling link yields its target.
        if (::lstat(nameText, &info) != 0 || !S_ISLNK(info.st_mode)) return nullptr;
        if (hop == kMaxLinks) break;
        char target[4096];
        const ssize_t length = ::readlink(nameText, target, sizeof(target));
        // readlink adds no terminator, so a result that fills the whole buffer may be cut and is
        // refused; an empty result fails too.
        if (length <= 0 || std::size_t(length) >= sizeof(target)) {
            const int code = length < 0 ? errno : ENAMETOOLONG;
            return TRV_ERROR("@trvstr_CFileWriter_resolveLinks_ReadLink Unable to follow the link '%1' (error %2).",
                             resolved, CString::fromInt(code));
        }
        CString link;
        link.setUtf8Bytes(target, std::size_t(length));
        if (link.charAt(0) == U'/') {
            resolved = link;
        } else {
            // Example: "/a/b/link" pointing to "../c" gives "/a/b/../c"; a name without a slash
            // gets the bare target.
            const int slash = resolved.findLast("/");
            resolved = (slash >= 0 ? resolved.substring(0, slash + 1) : CString()) + link;
        }
    }
    return TRV_ERROR("@trvstr_CFileWriter_resolveLinks_Loop The links from '%1' do not end in a file.", path);
}

CError* CFileWriter::replaceFile(const CString& given, const std::function<CError*(CFileWriter&)>& writeContent) {
    // A link is kept: the file it leads to is replaced.
    CString path;
    TRV_CHECK(resolveLinks(given, path));
    // The temporary's name is short whatever the target's, so that any name
    // the folder takes can be replaced.
    const int slash = path.findLast("/");
    // folder keeps its trailing slash so that appending the temporary's name gives a path inside
    // it; it is empty for a bare name.
    const CString folder = slash >= 0 ? path.substring(0, slash + 1) : CString();
    removeLeftTemporaries(folder, "replace");
    CFileWriter writer;
    // Passing the target as modeOf carries its permission bits over to the replacement.
    CError* error = writer.openTemporary(folder, "replace", path);
    // writeContent's error goes into flushAndClose, so the temporary is closed either way and made
    // durable only when the content was written.
    if (!error) error = writer.flushAndClose(writeContent(writer));
    if (!error) {
        CByteBuffer target, temp;
        path.toUtf8(target);
        writer.getTemporaryPath().toUtf8(temp);
        // rename swaps the target in one step because the temporary lies on the same file system.
        if (::rename(reinterpret_cast<const char*>(temp.data()), reinterpret_cast<const char*>(target.data())) != 0) {
            const int code = errno;
            error = TRV_ERROR("@trvstr_CFileWriter_replaceFile_Rename Unable to replace file '%1' (error %2).", path,
                              CString::fromInt(code));
        }
    }
    // On success only the lock goes and the renamed file stays; on any failure the temporary is
    // unlinked. After a failed openTemporary nothing is held and this does nothing.
    writer.endTemporary(!error);
    return error;
}

CError* CFileWriter::writeChunkFile(const CString& path, const CByteBuffer& bytes, std::uint32_t chunkId) {
    // An empty path fails the same absoluteness test.
    if (path.isEmpty() || path.charAt(0) != U'/')
        return TRV_ERROR("@trvstr_CFileWriter_writeChunkFile_NotAbsolute The file name '%1' is not absolute.", path);
    // bytes is captured by reference, which holds because the lambda only runs inside replaceFile,
    // before this call returns.
    TRV_CHECK(replaceFile(path, [&bytes, chunkId](CFileWriter& writer) {
        return writer.writeCompressedData(bytes, chunkId);
    }));
    return nullptr;
}
