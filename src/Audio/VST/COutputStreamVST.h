#pragma once

#include <cstdint>

#include "Core/COutputStream.h"

namespace Steinberg {
class IBStream;
}

// The host's state stream as a framework output stream, for the length of
// one getState call (built on the caller's stack). The host stream is
// borrowed, not counted. A write that the host reports as short is an error.
class COutputStreamVST : public COutputStream {
public:
    explicit COutputStreamVST(Steinberg::IBStream* stream) : mStream(stream) {}
    ~COutputStreamVST() override = default;

    CError* write(const void* data, std::uint32_t count) override;

private:
    Steinberg::IBStream* mStream;
};
