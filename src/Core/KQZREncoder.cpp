/*
 * Compresses bytes into a format-2 KQZR stream and writes it out as a block. encodeKQZR sizes and
 * aligns a hash table, then Encoder::run scans the input. At each position, 4 bytes plus the next
 * byte pick a 64-byte bucket of seven earlier positions, and the longest non-overlapping match
 * found there is extended backwards. That match is held one step, so a later candidate that codes
 * cheaper per byte can replace it. emit writes pending literals and the reference, with mAnchor
 * marking where unwritten input starts.
 */
#include "Core/KQZREncoder.h"

#include <zlib.h>

#include <cstddef>
#include <cstring>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Core/COutputStream.h"

namespace {

constexpr std::uint32_t kMaxMatch = 529;       // longest reference the coder writes
// The largest accepted distance. With nothing carried, its field r >> 2 stays below 2^21, so three
// field bytes suffice.
constexpr std::uint32_t kMaxDistance = 0x7FFFFF;
constexpr std::uint32_t kFarDistance = 0x40000;  // from here a match needs 6 bytes
constexpr std::uint32_t kBucketWords = 16;      // 7 entries {u32 bytes, position}, a spare, the newest index
// b[15] holds the newest entry's index doubled, because insert stores 2e; readers shift it right
// by 1.
constexpr std::uint32_t kNewestWord = 15;

inline std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void storeWordLE(std::uint8_t* b, std::uint32_t v) {
    b[0] = std::uint8_t(v);
    b[1] = std::uint8_t(v >> 8);
    b[2] = std::uint8_t(v >> 16);
    b[3] = std::uint8_t(v >> 24);
}

inline std::uint32_t min32(std::uint32_t a, std::uint32_t b) { return a < b ? a : b; }

struct Match {
    std::uint32_t start;
    std::uint32_t length;
    std::uint32_t distance;
};

class Encoder {
public:
    Encoder(const std::uint8_t* in, std::uint32_t n, std::uint8_t* out, std::uint32_t* table, std::uint32_t tableBytes)
        : mIn(in), mN(n), mOp(out), mTable(table), mMask(tableBytes - 1) {}

    std::uint8_t* run() {
        *mOp++ = 0x25;
        // Every entry starts as the first input word at position 0. A hit on an unused entry is
        // then still a true match, and the output never depends on the allocated memory's old
        // contents.
        const std::uint32_t w0 = load32(mIn);
        const std::uint32_t words = (mMask + 1) / 4;
        for (std::uint32_t i = 0; i < words; i += kBucketWords) {
            std::uint32_t* b = mTable + i;
            for (std::uint32_t e = 0; e < 7; ++e) {
                b[2 * e] = w0;
                b[2 * e + 1] = 0;
            }
            b[14] = 0;
            b[kNewestWord] = 0;
        }

        bool held = false;
        Match h{};
        std::uint32_t p = 0;
        // n >= 16 here, so mN - 15 cannot wrap. Together with lim, every match ends at least 6
        // bytes before the input's end, and those bytes fall to the final literal block.
        while (p < mN - 15) {
            const std::uint32_t w = load32(mIn + p);
            std::uint32_t* b = bucket(w, mIn[p + 4]);
            const std::uint32_t lim = min32(mN - 6 - p, kMaxMatch);

            std::uint32_t bestLength = 1;
            std::uint32_t bestDistance = 0;
            // The search visits all seven entries, starting at the newest (nearest) one. Because
            // the length test is strict, the nearest entry wins a tie.
            std::uint32_t e = b[kNewestWord] >> 1;
            for (int k = 0; k < 7; ++k) {
                if (b[2 * e] == w) {
                    const std::uint32_t d = p - b[2 * e + 1];
                    // Capping the length at d keeps the copy from overlapping its source.
                    const std::uint32_t length = matchLength(p, d, min32(d, lim));
                    if (length > bestLength) {
                        bestLength = length;
                        bestDistance = d;
                    }
                }
                e = e == 6 ? 0 : e + 1;
            }
            // A position whose match fills its whole distance is not inserted, so the older entry
            // stays in the bucket.
            if (bestDistance != bestLength) insert(b, w, p);

            const bool accepted = bestDistance >= 8 && bestDistance <= kMaxDistance &&
                                  bestLength >= (bestDistance >= kFarDistance ? 6u : 5u);
            if (!accepted) {
                ++p;
                continue;
            }

            Match x{p, bestLength, bestDistance};
            if (p > mAnchor) {
                // These bounds keep the length within min(distance, lim), keep the start at or
                // after the anchor, and keep the source byte index x.start - 1 - distance at 0 or
                // above.
                const std::uint32_t most = min32(min32(min32(x.distance, lim) - x.length, p - mAnchor), p - x.distance);
                for (std::uint32_t added = 0; added < most && mIn[x.start - 1] == mIn[x.start - 1 - x.distance]; ++added) {
                    --x.start;
                    ++x.length;
                }
            }
            ++p;
            if (!held) {
                h = x;
                held = true;
                continue;
            }
            // Compares output bytes per matched byte, cross-multiplied in 64 bits. Both costs
            // count literals from the same anchor because neither match is emitted yet. When x
            // wins, h is dropped, and its bytes become literals of x or part of x.
            if (std::uint64_t(cost(x)) * h.length <= std::uint64_t(cost(h)) * x.length) {
                emit(x);
                const std::uint32_t q = x.start + 4;
                // Also indexes the position 4 bytes into the emitted match. It lies below the new
                // p, so its later distances are positive.
                insert(bucket(load32(mIn + q), mIn[q + 4]), load32(mIn + q), q);
                p = x.start + x.length;
                held = false;
            } else {
                emit(h);
                const std::uint32_t hEnd = h.start + h.length;
                // x stays held only if h ends at or before x's start. Otherwise x is dropped, and
                // the scan resumes no earlier than h's end.
                if (hEnd <= x.start) {
                    h = x;
                } else {
                    held = false;
                    if (p < hEnd) p = hEnd;
                }
            }
        }
        if (held) emit(h);
        // The remaining tail, possibly empty, goes out as one literal block carrying no distance
        // bits.
        emitLiterals(mN - mAnchor, 0);
        return mOp;
    }

private:
    std::uint32_t* bucket(std::uint32_t w, std::uint8_t next) const {
        const std::uint32_t hash = (std::uint32_t(next) ^ 0x85A308D3u) * (w ^ 0x243F6A88u);
        // The hash is masked to a 64-byte boundary inside the table, then turned into a word
        // offset, so each bucket is one aligned 16-word line.
        return mTable + (((hash >> 8) & mMask & ~63u) >> 2);
    }

    // The new entry takes the slot below the newest one and becomes the newest.
    static void insert(std::uint32_t* b, std::uint32_t w, std::uint32_t q) {
        const std::uint32_t newest = b[kNewestWord] >> 1;
        // The slot below the newest is the oldest, because the search walks upwards from the
        // newest.
        const std::uint32_t e = newest == 0 ? 6 : newest - 1;
        b[2 * e] = w;
        b[2 * e + 1] = q;
        b[kNewestWord] = 2 * e;
    }

    // Equal bytes at p and p - d, at most maxLength; the caller keeps
    // p + maxLength within the input.
    std::uint32_t matchLength(std::uint32_t p, std::uint32_t d, std::uint32_t maxLength) const {
        const std::uint8_t* a = mIn + p;
        const std::uint8_t* b = a - d;
        std::uint32_t length = 0;
        while (length + 8 <= maxLength) {
            const std::uint64_t diff = load64(a + length) ^ load64(b + length);
            // With little-endian loads, the lowest set bit of diff lies in the first differing
            // byte.
            if (diff != 0) return length + std::uint32_t(__builtin_ctzll(diff) >> 3);
            length += 8;
        }
        if (length + 4 <= maxLength) {
            const std::uint32_t diff = load32(a + length) ^ load32(b + length);
            if (diff != 0) return length + std::uint32_t(__builtin_ctz(diff) >> 3);
            length += 4;
        }
        while (length < maxLength && a[length] == b[length]) ++length;
        return length;
    }

    // Coding cost in bytes of a match with its pending literals.
    std::uint32_t cost(const Match& x) const {
        const std::uint32_t c = x.start - mAnchor;
        // Mirrors emit: the carried bits and the two bits a literal token holds are not paid for
        // with field bytes.
        const std::uint32_t r = c > 0 ? (x.distance >> mCarryWidth) >> 2 : x.distance >> mCarryWidth;
        // The 2 is the token plus one field byte, and each distance threshold adds a field byte. A
        // literal run adds its token, plus one length byte from 16 bytes on.
        return c + (c > 0 ? 1 : 0) + 2 + (c >= 16 ? 1 : 0) + (r >= 1024 ? 1 : 0) + (r >= kFarDistance ? 1 : 0);
    }

    // A literal block of count bytes from the anchor; bits are the two
    // distance bits the token carries.
    void emitLiterals(std::uint32_t count, std::uint32_t bits) {
        // Example: count 200 writes the token, then 184 as the varint bytes 0xB8, 0x01 (7 bits
        // each, low first, high bit meaning more follow).
        if (count < 16) {
            *mOp++ = std::uint8_t((bits << 6) | count);
        } else {
            *mOp++ = std::uint8_t(bits << 6);
            std::uint32_t v = count - 16;
            while (v >= 0x80) {
                *mOp++ = std::uint8_t(v | 0x80);
                v >>= 7;
            }
            *mOp++ = std::uint8_t(v);
        }
        std::memcpy(mOp, mIn + mAnchor, count);
        mOp += count;
        mAnchor += count;
    }

    void emit(const Match& x) {
        // The previous kind-3 reference's last field byte takes the 3 lowest
        // distance bits in its bits 5 to 7.
        if (mCarryWidth != 0) *mCarry |= std::uint8_t(((x.distance << 8) >> mCarryWidth) & 0xFF);
        std::uint32_t r = x.distance >> mCarryWidth;
        if (x.start > mAnchor) {
            emitLiterals(x.start - mAnchor, r & 3);
            r >>= 2;
        }
        // Example: distance 5000, with no carry and no literals, gives r = 5000 and kind 2. The
        // token takes r & 3 = 0, and the field 1250 goes out little-endian as 0xE2, 0x04.
        const std::uint32_t kind = r < 1024 ? 1 : r < kFarDistance ? 2 : 3;
        *mOp++ = std::uint8_t(((r & 3) << 6) | (kind << 4) | (x.length <= 19 ? x.length - 4 : 0));
        const std::uint32_t field = r >> 2;
        for (std::uint32_t i = 0; i < kind; ++i) *mOp++ = std::uint8_t(field >> (8 * i));
        if (kind == 3) {
            // A 3-byte field's last byte is at most 0x1F, which leaves bits 5 to 7 free for the
            // next reference.
            mCarry = mOp - 1;
            mCarryWidth = 3;
        } else {
            mCarryWidth = 0;
        }
        // Example: length 30 writes 10, and length 400 writes 255 then 125. kMaxMatch keeps the
        // second byte at most 254.
        if (x.length >= 20) {
            if (x.length <= 274) {
                *mOp++ = std::uint8_t(x.length - 20);
            } else {
                *mOp++ = 255;
                *mOp++ = std::uint8_t(x.length - 275);
            }
        }
        mAnchor = x.start + x.length;
    }

    const std::uint8_t* mIn;
    std::uint32_t mN;
    std::uint8_t* mOp;
    std::uint32_t* mTable;
    std::uint32_t mMask;       // table size in bytes minus 1
    std::uint32_t mAnchor = 0;  // first input byte not yet emitted
    std::uint32_t mCarryWidth = 0;
    std::uint8_t* mCarry = nullptr;
};

// One literal block holding the whole input; used for short inputs and when
// no match table can be had.
std::uint32_t encodeLiteralsOnly(const std::uint8_t* in, std::uint32_t n, std::uint8_t* out) {
    std::uint8_t* op = out;
    *op++ = 0x25;
    if (n < 16) {
        *op++ = std::uint8_t(n);
    } else {
        *op++ = 0;
        std::uint32_t v = n - 16;
        while (v >= 0x80) {
            *op++ = std::uint8_t(v | 0x80);
            v >>= 7;
        }
        *op++ = std::uint8_t(v);
    }
    std::memcpy(op, in, n);
    op += n;
    while (op - out < 8) *op++ = 0;
    return std::uint32_t(op - out);
}

}  // namespace

std::uint32_t kqzrEncodeBound(std::uint32_t n) {
    const std::uint64_t m = n;
    // The 64-bit arithmetic keeps the sums from wrapping. Example: n = 1000 gives 1000 + 2 x 48 -
    // 47 + 16 = 1065.
    return std::uint32_t(m + 2 * ((m - 5 * (m / 21) + 15) / 16) - m / 21 + 16);
}

std::uint32_t encodeKQZR(const std::uint8_t* in, std::uint32_t n, std::uint8_t* out) {
    if (n == 0) return 0;
    // Below 16 bytes the main loop has no position to search.
    if (n < 16) return encodeLiteralsOnly(in, n, out);

    // Starting at 8 KiB, the table doubles until it holds 4n bytes or reaches 8 MiB; n = 10000
    // gives 65536.
    std::uint32_t tableBytes = 8192;
    while (tableBytes < 0x800000u && tableBytes < std::uint64_t(n) * 4) tableBytes <<= 1;
    // Buckets are aligned to cache lines.
    void* block = memAllocLarge(std::size_t(tableBytes) + 64);
    // Without a table, the whole input is stored as literals, which is still a valid stream.
    if (block == nullptr) return encodeLiteralsOnly(in, n, out);
    auto* table = reinterpret_cast<std::uint32_t*>((reinterpret_cast<std::uintptr_t>(block) + 63) & ~std::uintptr_t(63));
    Encoder encoder(in, n, out, table, tableBytes);
    const std::uint8_t* end = encoder.run();
    memFree(block);
    return std::uint32_t(end - out);
}

// A KQZR block: u32 identifier, u32 size, u32 packed size, u32 adler32 of the
// two sizes, then the packed stream.
CError* COutputStream::writeCompressedDataKQZR(const CByteBuffer& data, std::uint32_t id) {
    std::uint8_t field[4];
    storeWordLE(field, id);
    TRV_CHECK(write(field, 4));

    const std::uint32_t n = data.size();
    CByteBuffer packed;
    packed.reallocate(kqzrEncodeBound(n));
    const std::uint32_t packedSize = encodeKQZR(data.data(), n, packed.data());

    std::uint8_t sizes[8];
    storeWordLE(sizes, n);
    storeWordLE(sizes + 4, packedSize);
    TRV_CHECK(write(sizes, 8));
    // The check value is adler32, starting from 1, over the 8 little-endian size bytes just
    // written.
    storeWordLE(field, std::uint32_t(adler32(1, sizes, 8)));
    TRV_CHECK(write(field, 4));
    TRV_CHECK(write(packed.data(), packedSize));
    return nullptr;
}
