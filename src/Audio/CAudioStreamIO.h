#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"

// Little-endian numbers and number arrays on the framework's streams, and the
// check that a count read from a record fits the data that is left. Shared by
// the parameter records (item stores, storages, value blocks, presets).
class CAudioStreamIO {
public:
    static CError* writeU32(COutputStream& stream, std::uint32_t value) {
        const std::uint8_t bytes[4] = {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                                       std::uint8_t(value >> 24)};
        return stream.write(bytes, 4);
    }
    static CError* writeI32(COutputStream& stream, std::int32_t value) {
        return writeU32(stream, static_cast<std::uint32_t>(value));
    }

    static CError* readU32(CInputStream& stream, std::uint32_t* value) {
        std::uint8_t bytes[4];
        if (CError* error = stream.read(bytes, 4)) return error;
        *value = std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16) |
                 (std::uint32_t(bytes[3]) << 24);
        return nullptr;
    }
    static CError* readI32(CInputStream& stream, std::int32_t* value) {
        std::uint32_t v = 0;
        if (CError* error = readU32(stream, &v)) return error;
        *value = static_cast<std::int32_t>(v);
        return nullptr;
    }

    static CError* writeU64(COutputStream& stream, std::uint64_t value) {
        std::uint8_t bytes[8];
        for (int b = 0; b < 8; ++b) bytes[b] = std::uint8_t(value >> (8 * b));
        return stream.write(bytes, 8);
    }
    static CError* readU64(CInputStream& stream, std::uint64_t* value) {
        std::uint8_t bytes[8];
        if (CError* error = stream.read(bytes, 8)) return error;
        *value = 0;
        for (int b = 7; b >= 0; --b) *value = *value << 8 | bytes[b];
        return nullptr;
    }

    // count doubles (IEEE 754, little-endian). count * 8 must fit in 32 bits.
    static CError* writeF64Array(COutputStream& stream, const double* values, std::uint32_t count) {
        if (count == 0) return nullptr;
        if constexpr (std::endian::native == std::endian::little) {
            return stream.write(values, count * 8u);
        } else {
            for (std::uint32_t i = 0; i < count; ++i) {
                std::uint64_t bits;
                std::memcpy(&bits, values + i, 8);
                std::uint8_t bytes[8];
                for (int b = 0; b < 8; ++b) bytes[b] = std::uint8_t(bits >> (8 * b));
                if (CError* error = stream.write(bytes, 8)) return error;
            }
            return nullptr;
        }
    }

    // count doubles into values. count * 8 must fit in a signed 32-bit number.
    static CError* readF64Array(CInputStream& stream, double* values, std::uint32_t count) {
        if (count == 0) return nullptr;
        if (CError* error = stream.read(values, static_cast<std::int32_t>(count * 8u))) return error;
        if constexpr (std::endian::native != std::endian::little) {
            for (std::uint32_t i = 0; i < count; ++i) {
                std::uint8_t bytes[8];
                std::memcpy(bytes, values + i, 8);
                std::uint64_t bits = 0;
                for (int b = 0; b < 8; ++b) bits |= std::uint64_t(bytes[b]) << (8 * b);
                std::memcpy(values + i, &bits, 8);
            }
        }
        return nullptr;
    }

    // True unless the stream knows how many bytes it can still deliver and
    // that is fewer than count records of at least minBytes each need.
    static bool fitsData(CInputStream& stream, std::uint64_t count, std::uint64_t minBytes) {
        std::uint64_t left = 0;
        if (!stream.getBytesLeft(&left)) return true;
        return count * minBytes <= left;  // count and minBytes are both below 2^32
    }
};
