#pragma once

#include <cstdint>

class CError;

// A stream that has a position and a size. Used as a virtual base of the
// positioned input and output streams, so that a class that is both reads and
// writes through one position.
class CPosStream {
public:
    virtual ~CPosStream() = default;

    virtual CError* getPosition(std::uint64_t* position) = 0;
    virtual CError* setPosition(std::uint64_t position) = 0;
    virtual CError* getSize(std::uint64_t* size) = 0;

    // The position or the size as a 32-bit value for readers that work with
    // 32-bit offsets: 2^31 and more fails ("above allowed 2 GB").
    CError* getPositionInt(std::uint32_t* value);
    CError* getSizeInt(std::uint32_t* value);
};
