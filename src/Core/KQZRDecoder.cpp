#include "Core/KQZRDecoder.h"

#include <zlib.h>

#include <cstring>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CString.h"

namespace {

// Fixed-size copies for the hot paths. Source and destination may overlap
// (a reference whose distance is below the block size): the block is loaded
// whole before it is stored, and the bytes past the reference's length are
// overwritten later by the tokens that follow.
template <int N>
inline void copyBlock(std::uint8_t* dst, const std::uint8_t* src) {
    std::uint8_t tmp[N];
    std::memcpy(tmp, src, N);
    std::memcpy(dst, tmp, N);
}

// Little-endian field of n (0 to 3) bytes.
inline std::uint32_t readField(const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t f = 0;
    for (std::uint32_t i = 0; i < n; ++i) f |= std::uint32_t(p[i]) << (8 * i);
    return f;
}

// Byte-by-byte reference copy: repeats the last distance bytes when the
// length exceeds the distance.
inline void copyOverlapping(std::uint8_t* op, std::uint32_t distance, std::size_t length) {
    const std::uint8_t* from = op - distance;
    for (std::size_t i = 0; i < length; ++i) op[i] = from[i];
}

std::uint32_t loadWordLE(const std::uint8_t* b) {
    return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
           (std::uint32_t(b[3]) << 24);
}

// Piece size for reading packed bytes from a stream that cannot tell how many
// bytes it still holds: memory grows with the bytes that actually arrive.
constexpr std::uint32_t kReadPiece = 1u << 20;

}  // namespace

// Format 2. Every token begins at a position before the end zone (the last 6
// bytes), and a token's fixed part (token, field, length or count bytes) is at
// most 6 bytes, so only the literal bytes need a check against the stream end.
int decodeKQZR2(const std::uint8_t* stream, std::uint8_t* out, std::int32_t packedSize, std::int32_t size) {
    if (packedSize < 8) return kKQZRStreamShort;
    if (size < 0) return kKQZROutputOverrun;

    const std::uint8_t* ip = stream + 1;
    const std::uint8_t* const iend = stream + packedSize;
    const std::uint8_t* const izone = iend - 6;
    std::uint8_t* op = out;
    std::uint8_t* const oend = out + size;
    const std::uint32_t m = stream[0] & 15;
    std::uint32_t cv = 0;
    std::uint32_t cs = 0;

    std::uint32_t token = *ip++;
    for (;;) {
        if ((token & 0x30) == 0) {
            // Literal block.
            std::size_t count = token & 15;
            if (count == 0) {
                std::uint32_t v = 0;
                for (int i = 0; i < 5; ++i) {
                    const std::uint32_t b = *ip++;
                    v |= (b & 0x7F) << (7 * i);
                    if ((b & 0x80) == 0) break;
                }
                count = 16 + std::size_t(v & 0x7FFFFFFF);
            }
            cv |= (token >> 6) << cs;
            cs += 2;
            const std::size_t inLeft = std::size_t(iend - ip);
            const std::size_t outLeft = std::size_t(oend - op);
            if (count > inLeft) return kKQZRStreamShort;
            if (count > outLeft) {
                if (outLeft != 0) std::memcpy(op, ip, outLeft);
                return kKQZROutputOverrun;
            }
            if (count < 16 && outLeft > 63 && inLeft > 22) {
                copyBlock<16>(op, ip);
            } else {
                std::memcpy(op, ip, count);
            }
            ip += count;
            op += count;
            if (ip >= izone) break;
            // A literal block is always followed by a reference.
            token = *ip++;
        }

        // Reference; a token of kind 0 here has an empty distance field.
        const std::uint32_t kind = (token >> 4) & 3;
        const std::uint32_t field = readField(ip, kind);
        ip += kind;
        const std::uint32_t distance = ((((token >> 6) | (field << 2)) & 0x7FFFFF) << cs) | cv;
        const std::size_t produced = std::size_t(op - out);
        if (distance > produced) return kKQZRBadDistance;
        const std::uint32_t c = token & 15;
        std::size_t length;
        if (c != 0) {
            length = c + m - 1;
            if (distance < 4) return kKQZRBadDistance;
        } else {
            const std::uint32_t x = *ip++;
            length = m + 15 + x;
            if (x == 255) length += *ip++;
        }
        // The writer keeps every length within its distance; anything else is
        // refused rather than given a copy-method-dependent meaning.
        if (length > distance) return kKQZRBadDistance;
        const std::size_t outLeft = std::size_t(oend - op);
        if (length > outLeft) {
            if (outLeft != 0) std::memcpy(op, op - distance, outLeft);
            return kKQZROutputOverrun;
        }
        const std::uint8_t* from = op - distance;
        if (c != 0 && outLeft > 63 && length <= 20) {
            if (distance >= 16) {
                copyBlock<20>(op, from);
            } else if (distance >= 8) {
                copyBlock<16>(op, from);
            } else {
                copyBlock<8>(op, from);
            }
        } else if (distance >= 64 && outLeft - length > 63) {
            std::size_t done = 0;
            while (done < length) {
                std::memcpy(op + done, from + done, 64);
                done += 64;
            }
        } else {
            std::memcpy(op, from, length);
        }
        op += length;
        if (kind == 3) {
            cv = field >> 21;
            cs = 3;
        } else {
            cv = 0;
            cs = 0;
        }
        if (ip >= izone) break;
        token = *ip++;
    }
    return op == oend ? size : kKQZRSizeMismatch;
}

// Format 1 (read only). Tokens begin before the end zone (the last 5 bytes),
// and a token's fixed part is at most 5 bytes.
int decodeKQZR1(const std::uint8_t* stream, std::uint8_t* out, std::int32_t packedSize, std::int32_t size) {
    if (packedSize < 7) return kKQZRStreamShort;
    if (size < 0) return kKQZROutputOverrun;

    const std::uint8_t* ip = stream + 1;
    const std::uint8_t* const iend = stream + packedSize;
    const std::uint8_t* const izone = iend - 5;
    std::uint8_t* op = out;
    std::uint8_t* const oend = out + size;
    const std::uint32_t m = stream[0] & 15;
    std::uint32_t cv = 0;
    std::uint32_t cs = 0;

    std::uint32_t token = *ip++;
    for (;;) {
        if ((token & 0x30) == 0) {
            std::size_t count = token & 15;
            if (count == 0) {
                const std::uint32_t x = *ip++;
                count = 16 + x;
                if (x == 255) count += *ip++;
            }
            cv = token >> 6;
            cs = 2;
            const std::size_t inLeft = std::size_t(iend - ip);
            const std::size_t outLeft = std::size_t(oend - op);
            if (count > inLeft) return kKQZRStreamShort;
            if (count > outLeft) {
                if (outLeft != 0) std::memcpy(op, ip, outLeft);
                return kKQZROutputOverrun;
            }
            std::memcpy(op, ip, count);
            ip += count;
            op += count;
            if (ip >= izone) break;
            token = *ip++;
        }

        const std::uint32_t kind = (token >> 4) & 3;
        const std::uint32_t field = readField(ip, kind);
        ip += kind;
        std::uint32_t distance;
        if (kind == 3) {
            distance = (field << cs) | cv;
            cv = token >> 6;
            cs = 2;
        } else {
            distance = (((token >> 6) | (field << 2)) << cs) | cv;
            cv = 0;
            cs = 0;
        }
        const std::size_t produced = std::size_t(op - out);
        // Distance 0 would copy bytes not produced yet.
        if (distance > produced || distance == 0) return kKQZRBadDistance;
        const std::uint32_t c = token & 15;
        const std::size_t length = c != 0 ? c + m - 1 : m + 15 + std::size_t(*ip++);
        const std::size_t outLeft = std::size_t(oend - op);
        if (length > outLeft) {
            copyOverlapping(op, distance, outLeft);
            return kKQZROutputOverrun;
        }
        if (length <= distance) {
            std::memcpy(op, op - distance, length);
        } else {
            copyOverlapping(op, distance, length);
        }
        op += length;
        if (ip >= izone) break;
        token = *ip++;
    }
    return op == oend ? size : kKQZRSizeMismatch;
}

int decodeKQZRBlock(const std::uint8_t* stream, std::uint8_t* out, std::uint32_t packedSize, std::uint32_t size) {
    if (packedSize == 0) return size == 0 ? 0 : kKQZRBadSizes;
    if (packedSize >= 0x80000000u || size == 0 || size >= 0x80000000u) return kKQZRBadSizes;
    switch (stream[0] >> 4) {
    case 1:
        return decodeKQZR1(stream, out, std::int32_t(packedSize), std::int32_t(size));
    case 2:
        return decodeKQZR2(stream, out, std::int32_t(packedSize), std::int32_t(size));
    default:
        return kKQZRBadFormat;
    }
}

CError* CInputStream::readCompressedDataKQZR(CByteBuffer& out, std::uint32_t id) {
    std::uint8_t head[4];
    TRV_CHECK(read(head, 4));
    const std::uint32_t readId = loadWordLE(head);
    if (readId != id) {
        return TRV_ERROR(
            "@trvstr_CInputStream_readCompressedDataKQZR_InvalidData Invalid ID encountered when reading compressed "
            "data (expected %1, read %2).",
            CString::fromInt(std::int32_t(id)), CString::fromInt(std::int32_t(readId)));
    }
    std::uint8_t sizes[8];
    TRV_CHECK(read(sizes, 8));
    std::uint8_t checkBytes[4];
    TRV_CHECK(read(checkBytes, 4));
    const std::uint32_t check = loadWordLE(checkBytes);
    const std::uint32_t computed = std::uint32_t(adler32(1, sizes, 8));
    if (check != computed) {
        return TRV_ERROR(
            "@trvstr_CInputStream_readCompressedDataKQZR_HeadCRC Invalid CRC encountered when reading compressed data "
            "(expected %1, read %2).",
            CString::fromInt(std::int32_t(check)), CString::fromInt(std::int32_t(computed)));
    }
    const std::uint32_t size = loadWordLE(sizes);
    const std::uint32_t packed = loadWordLE(sizes + 4);

    auto decodeFailure = [&](int result) {
        return TRV_ERROR(
            "@trvstr_CInputStream_readCompressedDataKQZR_InvalidData2 Invalid uncompressed data (expected %1 bytes, "
            "read %2).",
            CString::fromInt64(size), CString::fromInt(result));
    };
    // Unusable sizes fail before anything is allocated or read.
    if (packed == 0 || packed >= 0x80000000u || size == 0 || size >= 0x80000000u) {
        const int result = decodeKQZRBlock(nullptr, nullptr, packed, size);
        if (result != 0) return decodeFailure(result);
        out.reallocate(0);
        return nullptr;
    }
    // The packed bytes must be there before they are decoded or buffered.
    std::uint64_t left = 0;
    const bool leftKnown = getBytesLeft(&left);
    if (leftKnown && packed > left) {
        return TRV_ERROR(
            "@trvstr_CInputStream_readCompressedDataKQZR_Truncated Compressed data cut short (packed size %1, %2 "
            "bytes left).",
            CString::fromInt64(packed), CString::fromInt64(std::int64_t(left)));
    }
    // A damaged size must not ask for memory the stream could never fill.
    if (std::uint64_t(size) > std::uint64_t(packed) * kKQZRMaxRatio) {
        return TRV_ERROR(
            "@trvstr_CInputStream_readCompressedDataKQZR_TooLarge Uncompressed size %1 is more than %2 packed bytes "
            "can hold.",
            CString::fromInt64(size), CString::fromInt64(packed));
    }

    // Data in memory that outlives the stream (an embedded resource) is
    // decoded in place; the stream then moves past it.
    const std::uint8_t* inPlace = leftKnown ? getMemoryPtr() : nullptr;
    if (inPlace != nullptr) {
        out.reallocate(size);
        const int result = decodeKQZRBlock(inPlace, out.data(), packed, size);
        if (result != std::int32_t(size)) return decodeFailure(result);
        TRV_CHECK(skip(std::int32_t(packed)));
        return nullptr;
    }

    // The packed bytes first: from a stream that cannot tell its size they
    // arrive piece by piece, so the output is sized only for data that is
    // really there.
    CByteBuffer stream;
    if (leftKnown) {
        stream.reallocate(packed);
        TRV_CHECK(read(stream.data(), std::int32_t(packed)));
    } else {
        std::uint32_t have = 0;
        while (have < packed) {
            const std::uint32_t piece = packed - have < kReadPiece ? packed - have : kReadPiece;
            stream.setSize(have + piece);
            TRV_CHECK(read(stream.data() + have, std::int32_t(piece)));
            have += piece;
        }
    }
    out.reallocate(size);
    const int result = decodeKQZRBlock(stream.data(), out.data(), packed, size);
    if (result != std::int32_t(size)) return decodeFailure(result);
    return nullptr;
}
