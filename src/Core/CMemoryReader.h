#pragma once

#include <cstdint>

#include "Core/CInputStream.h"

class CByteBuffer;
class CError;

// Positioned source over a block of memory it does not own (most often a
// CByteBuffer's bytes), which must outlive the reader. A read or skip never
// leaves the block: one that would fails and leaves the position unchanged.
class CMemoryReader : public CPosInputStream {
public:
    CMemoryReader(const void* data, std::int32_t size);
    explicit CMemoryReader(const CByteBuffer& buffer);
    ~CMemoryReader() override = default;

    CError* skip(std::int32_t count) override;
    CError* read(void* buffer, std::int32_t count) override;
    CError* readUpTo(void* buffer, std::uint32_t* count) override;
    CError* getPosition(std::uint64_t* position) override;
    // A position beyond the size fails; the size itself (end of data) is allowed.
    CError* setPosition(std::uint64_t position) override;
    CError* getSize(std::uint64_t* size) override;

    // Makes the reader read another block from its start (a negative size is
    // an empty block), or the block of another reader from that reader's
    // position: one reader object can serve message after message.
    void pointAt(const void* data, std::int32_t size);
    void pointAt(const CMemoryReader& other);

protected:
    const std::uint8_t* mData;
    std::int32_t mSize;
    std::int32_t mPosition = 0;
};

// The memory reader over an embedded resource, whose data lives as long as
// the library: it lets readers use the rest of the data in place. Created by
// CResourceReader::open.
class CMemoryReaderStatic : public CMemoryReader {
public:
    using CMemoryReader::CMemoryReader;
    ~CMemoryReaderStatic() override = default;

    // data + position while the position is below the size; null at the end.
    const std::uint8_t* getMemoryPtr() override;
};
