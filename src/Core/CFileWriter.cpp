#include "Core/CFileWriter.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"

CError* CFileWriter::open(const CString& name, bool append) {
    TRV_CHECK(close());
    beginOpen(name, true);
    if (nameIs("*")) {
        useStandard(1, "stdout");
        return nullptr;
    }
    if (nameIs("*e")) {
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
