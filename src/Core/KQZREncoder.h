#pragma once

#include <cstdint>

// Room that encodeKQZR needs for an input of n bytes (n < 2^31).
std::uint32_t kqzrEncodeBound(std::uint32_t n);

// Compresses n bytes into a format-2 KQZR stream (minimum reference length 5)
// in out, which must hold kqzrEncodeBound(n) bytes; returns the packed size
// (0 for empty input). The output depends on the input bytes alone.
std::uint32_t encodeKQZR(const std::uint8_t* in, std::uint32_t n, std::uint8_t* out);
