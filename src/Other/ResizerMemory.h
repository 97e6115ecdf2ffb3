#pragma once

#include <cstddef>
#include <cstdint>

// The image resizer's buffers and weight tables come from the system
// allocator (not the pools), as float arrays used from their first 16-byte
// boundary.
namespace resizermem {

inline float* align16(float* raw) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(raw);
    return reinterpret_cast<float*>((address + 15) & ~std::uintptr_t(15));
}

// Makes the array hold at least `floats` floats, replacing it (contents not
// kept) when it is smaller; returns true when it moved.
inline bool ensureFloats(float*& raw, std::size_t& capacity, float*& aligned, std::size_t floats) {
    if (raw && capacity >= floats) return false;
    delete[] raw;
    raw = new float[floats];
    capacity = floats;
    aligned = align16(raw);
    return true;
}

}  // namespace resizermem
