#include "Core/CFileWriter.h"

#include <cerrno>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"

CError* CFileWriter::open(const CString& name, bool append) { return openFile(name, append, false); }

CError* CFileWriter::openFile(const CString& name, bool append, bool asGiven) {
    TRV_CHECK(close());
    beginOpen(name, true, asGiven);
    if (!asGiven && nameIs("*")) {
        useStandard(1, "stdout");
        return nullptr;
    }
    if (!asGiven && nameIs("*e")) {
        useStandard(2, "stderr");
        return nullptr;
    }
    CByteBuffer path;
    mName.toUtf8(path);
    const int flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
    mDescriptor = ::open(reinterpret_cast<const char*>(path.data()), flags, 0644);
    if (mDescriptor == -1) {
        const int error = errno;
        return TRV_ERROR("@trvstr_CFileWriter_open_OpenError Unable to open file '%1' for %2 (error %3).", mName,
                         append ? "appending" : "rewriting", CString::fromInt(error));
    }
    return nullptr;
}

CError* CFileWriter::write(const void* data, std::uint32_t count) {
    const std::int32_t wanted = std::int32_t(count);
    if (wanted < 1) return nullptr;
    const ssize_t done = ::write(mDescriptor, data, std::size_t(wanted));
    if (done == -1) {
        const int error = errno;
        return TRV_ERROR("@trvstr_CFileWriter_write_WriteError Unable to write to file '%1' (error %2).", mName,
                         CString::fromInt(error));
    }
    if (done != wanted) {
        return TRV_ERROR(
            "@trvstr_CFileWriter_write_WriteErrorCount Unable to write to file '%1' (required %2 bytes, written %3 "
            "bytes).",
            mName, CString::fromInt(wanted), CString::fromInt64(done));
    }
    return nullptr;
}

CError* CFileWriter::flush() {
    if (fsync(mDescriptor) == -1) {
        const int error = errno;
        return TRV_ERROR("@trvstr_CFileWriter_flush_FlushError Unable to flush data to file '%1' (error %2).", mName,
                         CString::fromInt(error));
    }
    return nullptr;
}

CError* CFileWriter::flushAndClose(CError* error) {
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
std::atomic<std::uint32_t> gReplaceCount{0};
}

CError* CFileWriter::resolveLinks(const CString& path, CString& resolved) {
    constexpr int kMaxLinks = 40;
    resolved = path;
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        CByteBuffer name;
        resolved.toUtf8(name);
        const char* nameText = reinterpret_cast<const char*>(name.data());
        struct stat info {};
        if (::lstat(nameText, &info) != 0 || !S_ISLNK(info.st_mode)) return nullptr;
        if (hop == kMaxLinks) break;
        char target[4096];
        const ssize_t length = ::readlink(nameText, target, sizeof(target));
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
    // The temporary sits beside the target so that the rename stays on one
    // file system; its leading dot keeps it out of folder listings. Its name
    // is short whatever the target's, so that any name the folder takes can
    // be replaced.
    const int slash = path.findLast("/");
    const CString folder = slash >= 0 ? path.substring(0, slash + 1) : CString();
    const CString temporary = folder + ".replace-" + CString::fromInt64(getpid()) + "-" +
                              CString::fromInt64(gReplaceCount.fetch_add(1) + 1) + ".tmp";
    CByteBuffer target, temp;
    path.toUtf8(target);
    temporary.toUtf8(temp);
    const char* targetText = reinterpret_cast<const char*>(target.data());
    const char* tempText = reinterpret_cast<const char*>(temp.data());

    CError* error = nullptr;
    {
        CFileWriter writer;
        error = writer.openFile(temporary, false, true);
        if (!error) {
            struct stat info {};
            if (::stat(targetText, &info) == 0) ::fchmod(writer.mDescriptor, info.st_mode & 07777);
            error = writer.flushAndClose(writeContent(writer));
        }
    }
    if (!error && ::rename(tempText, targetText) != 0) {
        const int code = errno;
        error = TRV_ERROR("@trvstr_CFileWriter_replaceFile_Rename Unable to replace file '%1' (error %2).", path,
                          CString::fromInt(code));
    }
    if (error) ::unlink(tempText);
    return error;
}

CError* CFileWriter::writeChunkFile(const CString& path, const CByteBuffer& bytes, std::uint32_t chunkId) {
    if (path.isEmpty() || path.charAt(0) != U'/')
        return TRV_ERROR("@trvstr_CFileWriter_writeChunkFile_NotAbsolute The file name '%1' is not absolute.", path);
    TRV_CHECK(replaceFile(path, [&bytes, chunkId](CFileWriter& writer) {
        return writer.writeCompressedData(bytes, chunkId);
    }));
    return nullptr;
}
