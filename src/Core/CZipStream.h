#pragma once

#include <zlib.h>

#include "Core/CCheckedObject.h"

class CString;

// The zlib stream structure shared by the inflating and the deflating stream
// (a virtual base of both). zlib's memory comes from the size-class pools.
class CZipStream : public CTrvMemAllocator {
public:
    CZipStream();
    ~CZipStream() override = default;
    CZipStream(const CZipStream&) = delete;
    CZipStream& operator=(const CZipStream&) = delete;

    // zlib allocation callbacks: items * size bytes from the pools (a large
    // block above the pool sizes; a request of 0 bytes gets the smallest
    // class), and their release (null ignored).
    static voidpf zlibAlloc(voidpf opaque, uInt items, uInt size);
    static void zlibFree(voidpf opaque, voidpf block);

protected:
    // Points zlib at the pool callbacks; run before every init.
    void setAllocators();
    // zlib's message for the last failure, or the empty string.
    CString zlibMessage() const;

    z_stream mZ;
};
