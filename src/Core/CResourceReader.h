#pragma once

#include <cstdint>

#include "Core/CInputStream.h"
#include "Core/COwnedPtr.h"

class CError;
class CString;

// Opens a name as an embedded resource (CResourceMap) or, when there is no
// resource of that name, as a file, and forwards every stream operation to
// what it opened. Built on the stack by its users; every operation but open
// requires a successful open first.
class CResourceReader : public CPosInputStream {
public:
    CResourceReader() = default;
    ~CResourceReader() override = default;
    CResourceReader(const CResourceReader&) = delete;
    CResourceReader& operator=(const CResourceReader&) = delete;

    // Drops the stream opened before. A resource never fails to open; a file
    // that cannot be opened returns the file's open error (the unopened file
    // reader stays until the next open).
    CError* open(const CString& name);

    const std::uint8_t* getMemoryPtr() override;
    CError* skip(std::int32_t count) override;
    CError* read(void* buffer, std::int32_t count) override;
    CError* readUpTo(void* buffer, std::uint32_t* count) override;
    bool getBytesLeft(std::uint64_t* count) override;
    CError* getPosition(std::uint64_t* position) override;
    CError* setPosition(std::uint64_t position) override;
    CError* getSize(std::uint64_t* size) override;

private:
    COwnedPtr<CPosInputStream> mStream;
};
