#pragma once

#include <cstdint>

#include "Core/CInputStream.h"

namespace Steinberg {
class IBStream;
}

// The host's state stream as a framework input stream, for the length of
// one setState call (built on the caller's stack). The host stream is
// borrowed, not counted.
//
// A read uses the count that the host reports as delivered: a read that
// comes back short is an error, so that a truncated chunk can never pass
// as complete.
class CInputStreamVST : public CInputStream {
public:
    explicit CInputStreamVST(Steinberg::IBStream* stream) : mStream(stream) {}
    ~CInputStreamVST() override = default;

    // Exactly count bytes, or an error (host failure or short read).
    CError* read(void* buffer, std::int32_t count) override;
    // At most *count bytes; *count becomes the number delivered (fewer only
    // at the end of the host's data).
    CError* readUpTo(void* buffer, std::uint32_t* count) override;

private:
    // One host read of at most 2^31 - 1 bytes; *delivered is what arrived.
    CError* hostRead(void* buffer, std::int32_t count, std::int32_t* delivered);

    Steinberg::IBStream* mStream;
};
