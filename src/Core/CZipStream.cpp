/*
 * Wraps the shared z_stream. The constructor zeroes it, so zlib's own allocators apply until
 * setAllocators installs the pool callbacks.
 */
#include "Core/CZipStream.h"

#include <cstring>

#include "Core/CMemPool.h"
#include "Core/CString.h"

CZipStream::CZipStream() {
    std::memset(&mZ, 0, sizeof mZ);
}

voidpf CZipStream::zlibAlloc(voidpf, uInt items, uInt size) {
    // Both factors are widened to size_t before they are multiplied.
    const std::size_t bytes = std::size_t(items) * std::size_t(size);
    return memAlloc(bytes != 0 ? bytes : 1);
}

void CZipStream::zlibFree(voidpf, voidpf block) {
    memFree(block);
}

void CZipStream::setAllocators() {
    mZ.zalloc = &CZipStream::zlibAlloc;
    mZ.zfree = &CZipStream::zlibFree;
    mZ.opaque = Z_NULL;
}

CString CZipStream::zlibMessage() const {
    return mZ.msg != nullptr ? CString(mZ.msg) : CString();
}
