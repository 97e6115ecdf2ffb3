/*
 * Buffers writes in front of a target stream. Small writes are copied into mBuffer and sent as one
 * block when it fills, and larger ones pass straight through. open attaches the target and sizes
 * the buffer and must come first; flush or the destructor sends what remains. The text writers
 * encode straight into the buffer and empty it whenever the longest next sequence might not fit.
 */
#include "Core/COutputBufStream.h"

#include <cstring>

#include "Core/CError.h"

COutputBufStream::~COutputBufStream() {
    if (CError* error = flush()) {
        CError::log(error);
        CError::destroy(error);
    }
}

CError* COutputBufStream::open(COutputStream& target) {
    // Bytes still pending for the previous target would otherwise be sent to the new one.
    if (mPending > 0)
        return TRV_ERROR("@trvstr_COutputBufStream_open_NoPriorFlushCall A previously opened stream was not flushed.");
    mTarget = &target;
    // A buffer on no storage or a block gets one of 32768 bytes; inline
    // contents move to the new block. It never shrinks.
    if (mBuffer.size() < kBufferSize) mBuffer.setSize(kBufferSize);
    return nullptr;
}

CError* COutputBufStream::writePending() {
    const std::uint32_t n = std::uint32_t(mPending);
    // Cleared before the write, so a failing target still leaves the buffer empty and the next
    // write starts at offset 0.
    mPending = 0;
    return mTarget->write(mBuffer.data(), n);
}

CError* COutputBufStream::flush() {
    if (mPending > 0) TRV_CHECK(writePending());
    return nullptr;
}

CError* COutputBufStream::write(const void* data, std::uint32_t count) {
    const std::uint8_t* source = static_cast<const std::uint8_t*>(data);
    const std::uint32_t capacity = mBuffer.size();
    const std::uint32_t free = capacity - std::uint32_t(mPending);
    // With the 32768-byte buffer, 32000 pending and 1000 to write leave 768 free. The buffer is
    // topped up with 768 bytes, 32768 go out and the other 232 stay pending. Writing 40000 instead
    // would pass 39232 straight through.
    if (free >= count) {
        if (count > 0) std::memcpy(mBuffer.data() + mPending, source, count);
        mPending += std::int32_t(count);
        return nullptr;
    }
    // Fill the buffer and write all of it, then keep the rest or, when it
    // would fill the buffer again, pass it straight through.
    if (free > 0) std::memcpy(mBuffer.data() + mPending, source, free);
    mPending = 0;
    TRV_CHECK(mTarget->write(mBuffer.data(), capacity));
    const std::uint32_t rest = count - free;
    if (rest < capacity) {
        std::memcpy(mBuffer.data(), source + free, rest);
        mPending = std::int32_t(rest);
    } else {
        TRV_CHECK(mTarget->write(source + free, rest));
    }
    return nullptr;
}

CError* COutputBufStream::writeText(const char* text, bool terminator) {
    const std::uint32_t capacity = mBuffer.size();
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        // A Latin-1 byte needs at most 2 UTF-8 bytes, so the buffer is emptied when fewer are
        // free.
        if (capacity - std::uint32_t(mPending) < 2) TRV_CHECK(writePending());
        std::uint8_t* out = mBuffer.data() + mPending;
        const unsigned char c = *p;
        if (c < 0x80) {
            out[0] = c;
            mPending += 1;
        } else {
            out[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
            out[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
            mPending += 2;
        }
    }
    if (terminator) {
        const std::uint8_t zero = 0;
        TRV_CHECK(write(&zero, 1));
    }
    return nullptr;
}

CError* COutputBufStream::writeText(const char32_t* text, bool terminator) {
    const std::uint32_t capacity = mBuffer.size();
    for (const char32_t* p = text; *p; ++p) {
        // Code points take up to 4 bytes; surrogates and values above 0x10FFFF add none.
        if (capacity - std::uint32_t(mPending) < 4) TRV_CHECK(writePending());
        mPending += encodeUtf8(*p, mBuffer.data() + mPending);
    }
    if (terminator) {
        const std::uint8_t zero = 0;
        TRV_CHECK(write(&zero, 1));
    }
    return nullptr;
}
