/*
 * Turns the 64-bit position and size into 32-bit values, failing once either reaches 2^31, so that
 * the result also fits a signed 32-bit offset.
 */
#include "Core/CPosStream.h"

#include "Core/CError.h"

namespace {
constexpr std::uint64_t kLimit32 = 0x80000000u;
}

CError* CPosStream::getPositionInt(std::uint32_t* value) {
    std::uint64_t position = 0;
    TRV_CHECK(getPosition(&position));
    // For example, a position of 0x7FFFFFFF passes and 0x80000000 fails.
    if (position >= kLimit32)
        return TRV_ERROR("@trvstr_CPosStream_getPositionInt_Greater2GB The size of the stream is above allowed 2 GB.");
    *value = static_cast<std::uint32_t>(position);
    return nullptr;
}

CError* CPosStream::getSizeInt(std::uint32_t* value) {
    std::uint64_t size = 0;
    TRV_CHECK(getSize(&size));
    if (size >= kLimit32)
        return TRV_ERROR("@trvstr_CPosStream_getSizeInt_Greater2GB The size of the stream is above allowed 2 GB.");
    *value = static_cast<std::uint32_t>(size);
    return nullptr;
}
