#include "Core/CFileReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"

CError* CFileReader::open(const CString& name, bool writable) {
    TRV_CHECK(close());
    beginOpen(name, writable);
    if (nameIs("*")) {
        useStandard(0, "stdin");
        return nullptr;
    }
    CByteBuffer path;
    mName.toUtf8(path);
    mDescriptor = ::open(reinterpret_cast<const char*>(path.data()), writable ? (O_RDWR | O_CREAT) : O_RDONLY, 0644);
    if (mDescriptor == -1) {
        const int error = errno;
        return TRV_ERROR("@trvstr_CFileReader_open_OpenError Unable to open file '%1' for reading (error %2).", mName,
                         CString::fromInt(error));
    }
    return nullptr;
}

CError* CFileReader::openRegular(const CString& name, bool* notRegular) {
    *notRegular = false;
    TRV_CHECK(close());
    beginOpen(name, false, true);
    CByteBuffer path;
    mName.toUtf8(path);
    const int descriptor = ::open(reinterpret_cast<const char*>(path.data()), O_RDONLY | O_NONBLOCK);
    if (descriptor == -1) {
        const int error = errno;
        return TRV_ERROR("@trvstr_CFileReader_open_OpenError Unable to open file '%1' for reading (error %2).", mName,
                         CString::fromInt(error));
    }
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        *notRegular = true;
        return TRV_ERROR("@trvstr_CFileReader_openRegular_NotRegular '%1' is not a regular file.", mName);
    }
    // Reads of a regular file never wait anyway; the flag goes so that the
    // descriptor behaves like any other.
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags != -1) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    mDescriptor = descriptor;
    return nullptr;
}

const std::uint8_t* CFileReader::getMemoryPtr() {
    return nullptr;
}

CError* CFileReader::skip(std::int32_t count) {
    if (lseek(mDescriptor, off_t(count), SEEK_CUR) == -1) {
        const int error = errno;
        return TRV_ERROR("@trvstr_CFileReader_skip_PosError Unable to increment file's '%1' position by %2 (error %3).",
                         mName, CString::fromInt64(count), CString::fromInt(error));
    }
    return nullptr;
}

CError* CFileReader::read(void* buffer, std::int32_t count) {
    if (count < 1) return nullptr;
    const ssize_t done = ::read(mDescriptor, buffer, std::size_t(count));
    if (done == -1) {
        const int error = errno;
        return TRV_ERROR("@trvstr_CFileReader_read_ReadError Error reading from file '%1', required %2 bytes (error %3).",
                         mName, CString::fromInt(count), CString::fromInt(error));
    }
    if (done < count) {
        return TRV_ERROR(
            "@trvstr_CFileReader_read_ReadBeyondEnd Unable to read from file '%1' (required %2 bytes, read %3 bytes).",
            mName, CString::fromInt(count), CString::fromInt64(done));
    }
    return nullptr;
}

CError* CFileReader::readUpTo(void* buffer, std::uint32_t* count) {
    const std::int32_t wanted = std::int32_t(*count);
    if (wanted < 1) return nullptr;
    const ssize_t done = ::read(mDescriptor, buffer, std::size_t(wanted));
    if (done == -1) {
        const int error = errno;
        return TRV_ERROR("@trvstr_CFileReader_read_ReadError Error reading from file '%1', required %2 bytes (error %3).",
                         mName, CString::fromInt(wanted), CString::fromInt(error));
    }
    *count = std::uint32_t(done);
    return nullptr;
}

CError* CFileReader::openStream(const CString& name, COwnedPtr<CPosInputStream>& stream) {
    CFileReader* reader = new CFileReader();
    stream.reset(reader);
    return reader->open(name, false);
}
