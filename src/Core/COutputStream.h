#pragma once

#include <cstdint>

#include "Core/CPosStream.h"

class CByteBuffer;
class CError;
class CString;

// A sink of bytes. Numbers are written little-endian; strings as a u32 byte
// length followed by UTF-8; byte buffers as a u32 size followed by the bytes.
// Every fallible operation returns a CError chain (null: success).
class COutputStream {
public:
    virtual ~COutputStream() = default;

    // Writes count bytes.
    virtual CError* write(const void* data, std::uint32_t count) = 0;
    // Writes a NUL-terminated text of 8-bit (Latin-1) characters as UTF-8,
    // followed by a 0 byte when terminator is set.
    virtual CError* writeText(const char* text, bool terminator);
    // The same for a 0-terminated text of 32-bit code points; surrogates and
    // values above 0x10FFFF are skipped.
    virtual CError* writeText(const char32_t* text, bool terminator);

    // One stream string: u32 byte count and the UTF-8 bytes, up to the first
    // NUL character. A string longer than CInputStream::kMaxStringBytes bytes
    // of UTF-8 would not read back; it fails and nothing is written.
    CError* writeString(const CString& text);
    // One byte buffer: u32 size and the bytes.
    CError* writeBuffer(const CByteBuffer& data);

    // One compressed chunk (zlib) or KQZR block of data with the identifier.
    // Implemented with the compressed-chunk and KQZR units.
    CError* writeCompressedData(const CByteBuffer& data, std::uint32_t id);
    CError* writeCompressedDataKQZR(const CByteBuffer& data, std::uint32_t id);

protected:
    // UTF-8 of one code point into out (room for 4 bytes); returns the byte
    // count, 0 for a surrogate or a value above 0x10FFFF (skipped).
    static int encodeUtf8(char32_t c, std::uint8_t* out) {
        if (c < 0x80) {
            out[0] = static_cast<std::uint8_t>(c);
            return 1;
        }
        if (c < 0x800) {
            out[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
            out[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
            return 2;
        }
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
        if (c < 0x10000) {
            out[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
            out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
            out[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
            return 3;
        }
        out[0] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
        out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
        out[2] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
        out[3] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        return 4;
    }
};

// A sink with a position and a size (file writer).
class CPosOutputStream : public COutputStream, public virtual CPosStream {
public:
    ~CPosOutputStream() override = default;
};
