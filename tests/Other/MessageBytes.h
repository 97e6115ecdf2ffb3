#pragma once

// Messages of the parameter interface written byte by byte, to compare with
// what the senders build and to feed the receivers: every number
// little-endian, a text as its u32 byte length and its bytes.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"

namespace msgbytes {

class MessageBytes {
public:
    MessageBytes& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) mBytes.push_back(std::uint8_t(v >> (8 * i)));
        return *this;
    }
    MessageBytes& f64(double v) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, 8);
        for (int i = 0; i < 8; ++i) mBytes.push_back(std::uint8_t(bits >> (8 * i)));
        return *this;
    }
    // Raw characters, no length.
    MessageBytes& raw(const std::string& text) {
        mBytes.insert(mBytes.end(), text.begin(), text.end());
        return *this;
    }
    // A string field: length, then the characters.
    MessageBytes& str(const std::string& text) { return u32(std::uint32_t(text.size())).raw(text); }

    const std::vector<std::uint8_t>& bytes() const { return mBytes; }
    std::size_t size() const { return mBytes.size(); }
    // The first n bytes.
    std::vector<std::uint8_t> prefix(std::size_t n) const {
        return std::vector<std::uint8_t>(mBytes.begin(), mBytes.begin() + std::ptrdiff_t(n));
    }
    CByteBuffer buffer() const { return CByteBuffer(mBytes.data(), std::uint32_t(mBytes.size())); }

private:
    std::vector<std::uint8_t> mBytes;
};

// A message: its name, then the payload bytes.
inline MessageBytes message(const std::string& name, const MessageBytes& payload = MessageBytes()) {
    MessageBytes out;
    out.str(name);
    out.raw(std::string(payload.bytes().begin(), payload.bytes().end()));
    return out;
}

inline std::vector<std::uint8_t> toVector(const CByteBuffer& buffer) {
    return std::vector<std::uint8_t>(buffer.data(), buffer.data() + buffer.size());
}

}  // namespace msgbytes
