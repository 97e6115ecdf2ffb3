/*
 * Checks, stores and builds an image layer's pixel block, either raw (encoded 0, width x height x
 * channels bytes) or run-length coded (encoded 1). A coded block opens with a u16 row count and a
 * u32 offset per row from the block's start, 0 for a row without bytes. Each run header holds the
 * length from bit 3, a two-byte flag in bit 2 and the run type in bits 0-1. read and write both
 * pass through findFault, which walks every coded run, and encodeRuns builds coded blocks from
 * uncoded pixels.
 */
#include "Other/CImageLayerData.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CLog.h"
#include "Core/COutputStream.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/GraphicsRound.h"
#include "Other/ImageStoredForm.h"

using namespace imagestored;

namespace {

// Unused integers default to 0; the text is cut to the 159 characters the buffer can hold.
CString faultText(const char* format, long long a, long long b = 0, long long c = 0, long long d = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return CString(text);
}

// Why the coded rows of a block cannot be drawn safely (empty when they can):
// every row offset and run header inside the block, every payload too, and
// the runs of each row adding up to the width exactly.
CString findRunFault(const std::uint8_t* block, std::uint32_t size, std::int32_t width, std::int32_t height,
                     std::int32_t channels) {
    const std::uint64_t tableBytes = 2 + 4 * std::uint64_t(height);
    if (size < tableBytes)
        return faultText("row table of %lld rows in a block of %lld bytes", height, size);
    std::int32_t perPixel[4], fixed[4];
    // For each run type, perPixel and fixed are the payload bytes per pixel and per run, so a run
    // takes length x perPixel + fixed bytes.
    for (std::int32_t t = 0; t < 4; ++t) CImageLayerData::runBytes(channels, t, perPixel[t], fixed[t]);
    for (std::int32_t r = 0; r < height; ++r) {
        std::uint64_t pos = getU32(block + 2 + 4 * std::size_t(r));
        if (pos == 0) continue;
        if (pos >= size) return faultText("row %lld starts at %lld, outside the block of %lld bytes", r, pos, size);
        std::int64_t covered = 0;
        // A run that overshoots the width ends the walk and is caught by the coverage test below.
        while (covered < width) {
            if (pos >= size) return faultText("row %lld runs past the end of the block", r);
            std::uint32_t header = block[pos++];
            if (header & 4) {
                if (pos >= size) return faultText("row %lld runs past the end of the block", r);
                // The first byte is the low half and carries the flag. Example: bytes 0x45 0x01
                // give 0x145, a run of 40 pixels of type 1.
                header |= std::uint32_t(block[pos++]) << 8;
            }
            const std::int64_t length = header >> 3;
            const std::int32_t type = std::int32_t(header & 3);
            const std::uint64_t bytes =
                std::uint64_t(length) * std::uint64_t(perPixel[type]) + std::uint64_t(fixed[type]);
            // Written as a subtraction so a huge length cannot wrap a sum; pos never passes size
            // here. Example: with size 100, pos 98 and 4 payload bytes, the run is refused.
            if (bytes > size - pos) return faultText("row %lld: run data past the end of the block", r);
            pos += bytes;
            covered += length;
        }
        if (covered != width)
            return faultText("row %lld: runs cover %lld columns of %lld", r, covered, width);
    }
    return CString();
}

}  // namespace

void CImageLayerData::clear() {
    scale = 1.0;
    invScale = 1.0;
    width = height = originX = originY = extraWidth = extraHeight = alignFlags = 0;
    fillValue = 128;
    advance = 0.0;
    channels = 1;
    encoded = 0;
    pixels = nullptr;
    pixelBuffer.clear();
}

std::uint32_t CImageLayerData::blockSize() const {
    // A borrowed block, set up by read, has its size in the u32 just before it; an owned block
    // reports its buffer's size.
    return pixels ? getU32(pixels - 4) : pixelBuffer.size();
}

CString CImageLayerData::findFault() const {
    // The negated test refuses a NaN scale too. The field checks come first so the block checks
    // work from sane sizes and channel counts.
    if (!(scale > 0.0) || !std::isfinite(scale)) return CString("scale not positive");
    if (channels != 1 && channels != 2 && channels != 4) return faultText("%lld channels", channels);
    if (width < 0 || height < 0) return faultText("size %lld x %lld", width, height);
    if (encoded > 1) return faultText("coding %lld", encoded);
    const std::uint32_t size = blockSize();
    if (encoded == 0) {
        // Computed in 64 bits, since the product can pass 2^32. Example: 3 x 2 pixels of 2
        // channels need exactly 12 bytes.
        const std::uint64_t expected = std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(channels);
        if (size != expected)
            return faultText("pixel block of %lld bytes, not %lld x %lld x %lld", size, width, height, channels);
        return CString();
    }
    return findRunFault(blockData(), size, width, height, channels);
}

CError* CImageLayerData::read(CInputStream& stream) {
    std::int32_t* const fields[8] = {&width,      &height,      &originX,    &originY,
                                     &extraWidth, &extraHeight, &alignFlags, &fillValue};
    // In memory with the whole header there, the fields are taken at once
    // (no read of them can fail); otherwise one by one.
    const std::uint8_t* head = stream.getMemoryPtr();
    std::uint64_t left = 0;
    // Offsets 0 to 34 hold scale, the eight i16 fields, advance, channels and encoded, the same
    // layout write uses.
    if (head && stream.getBytesLeft(&left) && left >= kStoredFieldsSize) {
        scale = getF64(head);
        for (int i = 0; i < 8; ++i) *fields[i] = getI16(head + 8 + 2 * i);
        advance = getF64(head + 24);
        channels = getI16(head + 32);
        encoded = head[34];
        TRV_CHECK(stream.skip(std::int32_t(kStoredFieldsSize)));
    } else {
        TRV_CHECK(stream.readDouble(scale));
        for (std::int32_t* field : fields) {
            std::int16_t value = 0;
            TRV_CHECK(stream.readInt16(value));
            *field = value;
        }
        TRV_CHECK(stream.readDouble(advance));
        std::int16_t storedChannels = 0;
        TRV_CHECK(stream.readInt16(storedChannels));
        channels = storedChannels;
        TRV_CHECK(stream.read(&encoded, 1));
    }
    invScale = 1.0 / scale;

    // Memory that outlives the stream is used in place: the block starts
    // after its u32 size.
    if (const std::uint8_t* memory = stream.getMemoryPtr()) {
        // Asked again after the header, the pointer stands at the block's u32 size. pixelBuffer is
        // emptied so blockSize takes the size from there.
        TRV_CHECK(stream.skipBuffer());
        pixelBuffer.clear();
        pixels = memory + 4;
    } else {
        pixels = nullptr;
        TRV_CHECK(stream.readBuffer(pixelBuffer));
    }

    // Checked after the whole block is consumed, so a refused layer still leaves the stream past
    // its bytes.
    const CString fault = findFault();
    if (!fault.isEmpty())
        return TRV_ERROR("@trvstr_CImageLayerData_read_InvalidGeometry Invalid layer geometry: %1.", fault);
    return nullptr;
}

CError* CImageLayerData::write(COutputStream& stream) const {
    // All checks run before the first byte goes out, so a refused layer writes nothing.
    const CString fault = findFault();
    if (!fault.isEmpty())
        return TRV_ERROR("@trvstr_CImageLayerData_write_InvalidGeometry Invalid layer geometry: %1.", fault);
    const std::int32_t fields[9] = {width,      height,     originX,   originY, extraWidth,
                                    extraHeight, alignFlags, fillValue, channels};
    static const char* const kNames[9] = {"width",       "height",     "originX",   "originY", "extraWidth",
                                          "extraHeight", "alignFlags", "fillValue", "channels"};
    for (int i = 0; i < 9; ++i)
        if (!fitsI16(fields[i]))
            return TRV_ERROR("@trvstr_CImageLayerData_write_FieldRange Layer field %1 = %2 does not fit 16 bits.",
                             CString(kNames[i]), CString::fromInt(fields[i]));

    std::uint8_t head[kStoredHeaderSize];
    putF64(head, scale);
    // A negative field goes out as its low 16 bits and read's signed load restores it: -1 travels
    // as 0xFFFF.
    for (int i = 0; i < 8; ++i) putU16(head + 8 + 2 * i, std::uint32_t(fields[i]));
    putF64(head + 24, advance);
    putU16(head + 32, std::uint32_t(channels));
    head[34] = encoded;
    const std::uint32_t size = blockSize();
    putU32(head + 35, size);
    TRV_CHECK(stream.write(head, kStoredHeaderSize));
    if (size > 0) TRV_CHECK(stream.write(blockData(), size));
    return nullptr;
}

void CImageLayerData::encodeRuns(const std::uint8_t* source, std::int32_t bitsPerPixel) {
    // alphaAt is the byte holding alpha: 0 at 8 bits per pixel, 1 at 16 and 3 at 32. At other
    // depths there is none, and every pixel counts as opaque.
    const std::int32_t w = width > 0 ? width : 0;
    const std::int32_t h = height > 0 ? height : 0;
    const std::int32_t step = bitsPerPixel / 8;
    const std::int32_t alphaAt = bitsPerPixel == 8 ? 0 : bitsPerPixel == 16 ? 1 : bitsPerPixel == 32 ? 3 : -1;
    // Four channels read three colour bytes per pixel, hence step >= 3; a null source is accepted
    // only when there are no pixels.
    const bool usable = (channels == 1 || channels == 2 || channels == 4) && step >= (channels == 4 ? 3 : 1) &&
                        (source != nullptr || w == 0 || h == 0);
    const std::uint32_t tableBytes = 2 + 4 * std::uint32_t(h);

    encoded = 1;
    pixels = nullptr;
    CByteBuffer table;
    table.reallocate(tableBytes);
    std::memset(table.data(), 0, tableBytes);
    putU16(table.data(), std::uint32_t(h));
    if (!usable)
        logFormat(CString::emptyString, "Image layer of %d channels not coded from %d-bit pixels; it draws nothing",
                  channels, bitsPerPixel);
    // An unusable or empty layer keeps the bare table, with every offset 0, so each row reads as
    // empty.
    if (w == 0 || h == 0 || !usable) {
        pixelBuffer.swap(table);
        return;
    }

    CWriteSeqBuffer out;
    auto emit = [&out](const std::uint8_t* bytes, std::uint32_t count) {
        if (CError* error = out.write(bytes, count)) {
            CError::log(error);
            CError::destroy(error);
        }
    };
    // The zeroed table goes first as a placeholder, so out's size taken before a row is that row's
    // offset from the block's start. The real offsets overwrite the placeholder at the end.
    emit(table.data(), tableBytes);

    // One run at a time: its header and payload, then one write.
    CByteBuffer scratch;
    scratch.reallocate(2 + std::uint32_t(channels) * kMaxRunLength);
    std::uint8_t* const run = scratch.data();
    const std::int32_t opaqueBytes = channels == 4 ? 4 : channels - 1;
    auto classOf = [alphaAt](const std::uint8_t* p) {
        const std::uint32_t alpha = alphaAt >= 0 ? p[alphaAt] : 255;
        // Example: alpha 3 gives class 0 (transparent), 4 and 253 give class 1 (translucent), and
        // 254 gives class 2 (opaque).
        return alpha < 4 ? 0 : alpha < 254 ? 1 : 2;
    };

    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = source + std::size_t(y) * std::size_t(w) * std::size_t(step);
        std::uint32_t rowOffset = out.getSize();
        std::int32_t x = 0;
        while (x < w) {
            const std::uint8_t* first = row + std::size_t(x) * step;
            const int cls = classOf(first);
            std::int32_t end = x + 1;
            while (end < w && end - x < kMaxRunLength && classOf(row + std::size_t(end) * step) == cls) ++end;
            const std::int32_t length = end - x;
            if (cls == 0 && x == 0 && end == w) {
                rowOffset = 0;  // one transparent run: the row has no bytes
                break;
            }

            // An opaque run whose colour bytes all match the first pixel's becomes type 3 and
            // stores one pixel. One channel has no colour bytes, so all of its opaque runs are
            // type 3 with no payload.
            int code = cls;
            if (cls == 2) {
                bool equal = true;
                for (std::int32_t i = x + 1; i < end && equal && opaqueBytes > 0; ++i) {
                    const std::uint8_t* p = row + std::size_t(i) * step;
                    equal = p[0] == first[0] && (channels != 4 || (p[1] == first[1] && p[2] == first[2]));
                }
                if (equal) code = 3;
            }
            std::uint8_t* o = run;
            const std::uint32_t header = (std::uint32_t(length) << 3) | std::uint32_t(code);
            // A run of up to 31 pixels fits one byte: (31 << 3) | 3 = 251. Example: 40 translucent
            // pixels give (40 << 3) | 1 | 4 = 0x145.
            if (length <= 31) {
                *o++ = std::uint8_t(header);
            } else {
                putU16(o, header | 4);
                o += 2;
            }
            // Types 1 and 2 store every pixel, type 3 stores one and type 0 none. Four channels
            // store the first three source bytes reversed, then alpha. Two channels store the
            // first byte, plus alpha for type 1. One channel stores alpha, for type 1 only.
            const std::int32_t payloadPixels = code == 1 || code == 2 ? length : code == 3 ? 1 : 0;
            for (std::int32_t i = 0; i < payloadPixels; ++i) {
                const std::uint8_t* p = row + std::size_t(x + i) * step;
                const std::uint8_t alpha = code == 1 ? p[alphaAt] : 255;
                if (channels == 4) {
                    o[0] = p[2];
                    o[1] = p[1];
                    o[2] = p[0];
                    o[3] = alpha;
                    o += 4;
                } else if (channels == 2) {
                    *o++ = p[0];
                    if (code == 1) *o++ = alpha;
                } else if (code == 1) {
                    *o++ = alpha;
                }
            }
            emit(run, std::uint32_t(o - run));
            x = end;
        }
        putU32(table.data() + 2 + 4 * std::size_t(y), rowOffset);
    }

    out.getData(pixelBuffer);
    std::memcpy(pixelBuffer.data(), table.data(), tableBytes);
}

std::int32_t CImageLayerData::deriveFillValue(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                              std::int32_t channels, std::int32_t bytesPerPixel) {
    if (channels == 4) {
        // The result is the mean of the first byte over columns and rows 1 to at most 6, skipping
        // row 0 and column 0. Example: a 10 x 10 layer averages 36 pixels, and a 3 x 2 layer
        // averages (1, 1) and (2, 1).
        if (width < 2 || height < 2 || !pixels) return 255;
        const std::int32_t lastX = width - 1 < 6 ? width - 1 : 6;
        const std::int32_t lastY = height - 1 < 6 ? height - 1 : 6;
        std::int64_t sum = 0;
        for (std::int32_t y = 1; y <= lastY; ++y)
            for (std::int32_t x = 1; x <= lastX; ++x)
                sum += pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(bytesPerPixel)];
        return roundToInt32(double(sum) / double(std::int64_t(lastX) * lastY));
    }
    if (width <= 0 || height <= 0 || !pixels) return 255;
    return pixels[0];
}
