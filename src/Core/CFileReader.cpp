/*
 * Opens files for reading (optionally read-write), reads exact or partial byte counts straight
 * from the descriptor, and loads chunk files for decoding. open and openRegular both close any
 * previous file and call beginOpen before opening. open maps "*" to standard input and creates a
 * missing file when writable, while openRegular rejects anything but an existing regular file.
 * readChunkFile chains openRegular, getSize and one exact read, checks the declared content size
 * in the chunk head, and hands the bytes to CMemoryReader::readCompressedData.
 */
#include "Core/CFileReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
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
    // The UTF-8 buffer is passed as a C string; a writable open creates a missing file with mode
    // 0644, less the umask.
    mDescriptor = ::open(reinterpret_cast<const char*>(path.data()), writable ? (O_RDWR | O_CREAT) : O_RDONLY, 0644);
    if (mDescriptor == -1) {
        const int error = errno;
        return TRV_ERROR("@trvstr_CFileReader_open_OpenError Unable to open file '%1' for reading (error %2).", mName,
                         CString::fromInt(error));
    }
    return nullptr;
}

CError* CFileReader::openRegular(const CString& name, bool* notRegular, bool writable) {
    *notRegular = false;
    TRV_CHECK(close());
    beginOpen(name, writable, true);
    CByteBuffer path;
    mName.toUtf8(path);
    const int descriptor =
        ::open(reinterpret_cast<const char*>(path.data()), (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK);
    if (descriptor == -1) {
        const int error = errno;
        return TRV_ERROR("@trvstr_CFileReader_open_OpenError Unable to open file '%1' for reading (error %2).", mName,
                         CString::fromInt(error));
    }
    struct stat info;
    // The descriptor is closed here because mDescriptor was never set to it, so close would not
    // release it; a failed fstat also counts as not regular.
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
    // A file has no stable memory image, so readers of this stream must copy whatever they keep.
    return nullptr;
}

CError* CFileReader::skip(std::int32_t count) {
    // A negative count moves backwards; lseek fails only when the result would fall before 0.
    if (lseek(mDescriptor, off_t(count), SEEK_CUR) == -1) {
        const int error = errno;
        return TRV_ERROR("@trvstr_CFileReader_skip_PosError Unable to increment file's '%1' position by %2 (error %3).",
                         mName, CString::fromInt64(count), CString::fromInt(error));
    }
    return nullptr;
}

CError* CFileReader::read(void* buffer, std::int32_t count) {
    // A count of 0 or less reads nothing and succeeds.
    if (count < 1) return nullptr;
    const ssize_t done = ::read(mDescriptor, buffer, std::size_t(count));
    if (done == -1) {
        const int error = errno;
        return TRV_ERROR("@trvstr_CFileReader_read_ReadError Error reading from file '%1', required %2 bytes (error %3).",
                         mName, CString::fromInt(count), CString::fromInt(error));
    }
    // Only one read call is made, so a short read, as at end of file, is an error.
    if (done < count) {
        return TRV_ERROR(
            "@trvstr_CFileReader_read_ReadBeyondEnd Unable to read from file '%1' (required %2 bytes, read %3 bytes).",
            mName, CString::fromInt(count), CString::fromInt64(done));
    }
    return nullptr;
}

CError* CFileReader::readUpTo(void* buffer, std::uint32_t* count) {
    const std::int32_t wanted = std::int32_t(*count);
    // 0 reads nothing and leaves *count at 0.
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
    // The reader belongs to stream before open runs, so after a failed open it stays in stream and
    // is freed with it.
    stream.reset(reader);
    return reader->open(name, false);
}

namespace {

// Head of a compressed chunk: identifier, content size, check value.
constexpr std::uint64_t kChunkHeadBytes = 12;
// Largest chunk file read: the largest chunk content the framework decodes.
constexpr std::uint64_t kMaxChunkFileBytes = 64u * 1024u * 1024u + kChunkHeadBytes;

}  // namespace

CError* CFileReader::readChunkFile(const CString& path, std::uint32_t chunkId, CByteBuffer& out) {
    // out is emptied first, so every failure before decoding leaves it empty.
    out.clear();
    // Only absolute paths are accepted: the first character must be '/'.
    if (path.isEmpty() || path.charAt(0) != U'/')
        return TRV_ERROR("@trvstr_CFileReader_readChunkFile_NotAbsolute The file name '%1' is not absolute.",
                         path);
    CFileReader file;
    bool notRegular = false;
    TRV_CHECK(file.openRegular(path, &notRegular));
    std::uint64_t size = 0;
    TRV_CHECK(file.getSize(&size));
    // Example: a 10-byte file is shorter than the 12-byte head and is rejected; the upper bound
    // also keeps the size within read's int32 count.
    if (size < kChunkHeadBytes || size > kMaxChunkFileBytes)
        return TRV_ERROR("@trvstr_CFileReader_readChunkFile_Size The file '%1' has no usable size (%2 bytes).",
                         path, CString::fromInt64(std::int64_t(size)));
    CByteBuffer raw;
    raw.reallocate(std::uint32_t(size));
    // One exact read: a file that shrank after getSize fails as a short read.
    TRV_CHECK(file.read(raw.data(), std::int32_t(size)));
    // A close failure is only logged, since the bytes are already in memory.
    CError::logAndDestroy(file.close());
    // Nothing is sized from a content size that the compressed data cannot
    // inflate to (deflate's best ratio is a little above 1000:1).
    const std::uint8_t* head = raw.data();
    // Bytes 4 to 7 of the head hold the declared content size, lowest byte first.
    const std::uint64_t declared = std::uint64_t(head[4]) | std::uint64_t(head[5]) << 8 |
                                   std::uint64_t(head[6]) << 16 | std::uint64_t(head[7]) << 24;
    // Example: a 1012-byte file has 1000 data bytes and may declare at most 1000 * 1032 + 64 =
    // 1032064 bytes; a larger value is rejected before any buffer is sized from it.
    if (declared > (size - kChunkHeadBytes) * 1032 + 64)
        return TRV_ERROR("@trvstr_CFileReader_readChunkFile_Declared The file '%1' declares %2 bytes that its data "
                         "cannot hold.",
                         path, CString::fromInt64(std::int64_t(declared)));
    CMemoryReader reader(raw);
    TRV_CHECK(reader.readCompressedData(out, chunkId));
    return nullptr;
}
