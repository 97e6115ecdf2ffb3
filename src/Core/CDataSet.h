#pragma once

#include <cstdint>

#include "Core/CCheckedObject.h"

class CByteBuffer;
class CError;
class CInputStream;
class COutputStream;
class CString;

// Base of objects stored as one self-contained block of bytes (image sets,
// fonts). A subclass names its type and reads and writes its own stored form;
// this class moves that form between the object and a resource, a file or a
// byte buffer, adding nothing of its own (no header, tag, length or check).
class CDataSet : public CCheckedObject {
public:
    ~CDataSet() override = default;

    // Four ASCII characters, the first in the lowest byte: written as a u32 it
    // reads as the characters in order.
    virtual std::uint32_t getTypeId() const = 0;
    // Replaces the contents by what source delivers. When source's
    // getMemoryPtr is not null, the data lives as long as the library and may
    // be kept in place; otherwise what is kept must be copied.
    virtual CError* read(CInputStream& source) = 0;
    // Writes the whole contents.
    virtual CError* write(COutputStream& sink) = 0;

    // Reads from the embedded resource of that name, or else from the file of
    // that name.
    CError* load(const CString& name);
    // Reads from the bytes of buffer.
    CError* loadFromBuffer(const CByteBuffer& buffer);
    // Writes to the file of that name, replacing its contents (not forced to
    // disk). A failed save leaves what was written before the failure.
    CError* save(const CString& name);
    // Writes into out, replacing its contents; out is unchanged on failure.
    CError* saveToBuffer(CByteBuffer& out);

    static constexpr std::uint32_t makeTypeId(char a, char b, char c, char d) {
        return std::uint32_t(std::uint8_t(a)) | (std::uint32_t(std::uint8_t(b)) << 8) |
               (std::uint32_t(std::uint8_t(c)) << 16) | (std::uint32_t(std::uint8_t(d)) << 24);
    }
};
