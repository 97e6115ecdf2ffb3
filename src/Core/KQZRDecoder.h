#pragma once

#include <cstdint>

// KQZR: the framework's own LZ77 byte compressor (literal blocks and back
// references in byte-aligned tokens). A block in a stream is
//   u32 identifier, u32 size, u32 packed size, u32 adler32 of the two sizes,
//   packed-size bytes of KQZR stream.
// Byte 0 of a stream holds the format (high nibble, 1 or 2) and the minimum
// reference length (low nibble). The writer always produces format 2.

// Result codes of the decoders (and of the block checks). Success is the
// uncompressed size, which is never negative.
enum KQZRResult : int {
    kKQZRBadSizes = -1,      // unusable size fields (block checks only)
    kKQZRStreamShort = -2,   // stream below the minimum length, or a literal block past its end
    kKQZROutputOverrun = -3, // a literal block or reference past the announced size
    kKQZRBadDistance = -4,   // a reference that points outside the output produced so far
    kKQZRSizeMismatch = -5,  // end of stream with a different number of bytes produced
    kKQZRBadFormat = -6,     // format nibble neither 1 nor 2 (block checks only)
};

// The most output one stream byte can stand for: a 4-byte token (a kind-1
// reference with both length bytes) copies at most 15 + 270 + 255 = 540
// bytes; no other token does better in either format. A block announcing
// more than packed size x this cannot be sound.
constexpr std::uint32_t kKQZRMaxRatio = 135;

// Decoders of one stream of packedSize bytes into exactly size bytes of out.
// They never read outside [stream, stream + packedSize) and never write
// outside [out, out + size), whatever the stream holds. Result: size on
// success, else a negative code; after a failure out holds unspecified bytes.
int decodeKQZR1(const std::uint8_t* stream, std::uint8_t* out, std::int32_t packedSize, std::int32_t size);
int decodeKQZR2(const std::uint8_t* stream, std::uint8_t* out, std::int32_t packedSize, std::int32_t size);

// The block reader's decoding step: rejects unusable sizes (-1), gives 0 for
// empty data (packed size 0, size 0), selects the decoder by byte 0's format
// nibble (-6 when neither 1 nor 2).
int decodeKQZRBlock(const std::uint8_t* stream, std::uint8_t* out, std::uint32_t packedSize, std::uint32_t size);
