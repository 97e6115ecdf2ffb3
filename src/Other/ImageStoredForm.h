/*
 * Little-endian encoding helpers. putU16, putU32 and putF64 write bytes low first into a caller's
 * buffer, and getU32, getI16 and getF64 read them back. readU32, writeU32 and writeU16 pass four
 * or two such bytes through a CInputStream or COutputStream and return the stream's error, or
 * null. A double travels as its 64-bit pattern, low word first.
 */
#pragma once

// Little-endian fields of the stored image sets, shared by the image, layer
// and set readers and writers.

#include <cstdint>
#include <cstring>

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

namespace imagestored {

// Only the low 16 bits of v are written and higher bits are dropped: 0x12345 stores 0x45, 0x23.
inline void putU16(std::uint8_t* out, std::uint32_t v) {
    out[0] = std::uint8_t(v);
    out[1] = std::uint8_t(v >> 8);
}

inline void putU32(std::uint8_t* out, std::uint32_t v) {
    putU16(out, v);
    putU16(out + 2, v >> 16);
}

inline void putF64(std::uint8_t* out, double v) {
    std::uint64_t bits;
    // memcpy moves the double's bit pattern into an integer without any numeric conversion.
    std::memcpy(&bits, &v, 8);
    putU32(out, std::uint32_t(bits));
    putU32(out + 4, std::uint32_t(bits >> 32));
}

inline std::uint32_t getU32(const std::uint8_t* in) {
    return std::uint32_t(in[0]) | (std::uint32_t(in[1]) << 8) | (std::uint32_t(in[2]) << 16) |
           (std::uint32_t(in[3]) << 24);
}

inline std::int32_t getI16(const std::uint8_t* in) {
    // The cast through int16_t makes 0x8000..0xFFFF negative: bytes FF FF give -1 and 00 80 give
    // -32768.
    return static_cast<std::int16_t>(std::uint16_t(in[0] | (in[1] << 8)));
}

inline double getF64(const std::uint8_t* in) {
    // The high word is widened to 64 bits before the shift, because shifting a 32-bit value by 32
    // is undefined.
    const std::uint64_t bits = getU32(in) | (std::uint64_t(getU32(in + 4)) << 32);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

inline bool fitsI16(std::int64_t v) {
    // This is the range of a signed 16-bit field.
    return v >= -32768 && v <= 32767;
}

// The stream's own error, without a frame: callers add theirs.
inline CError* readU32(CInputStream& stream, std::uint32_t& out) {
    std::uint8_t bytes[4];
    // On a failed read, out is left unchanged.
    if (CError* error = stream.read(bytes, 4)) return error;
    out = getU32(bytes);
    return nullptr;
}

inline CError* writeU32(COutputStream& stream, std::uint32_t v) {
    std::uint8_t bytes[4];
    putU32(bytes, v);
    return stream.write(bytes, 4);
}

inline CError* writeU16(COutputStream& stream, std::uint32_t v) {
    std::uint8_t bytes[2];
    putU16(bytes, v);
    return stream.write(bytes, 2);
}

}  // namespace imagestored
