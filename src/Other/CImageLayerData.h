#pragma once

#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CString.h"

class CError;
class CInputStream;
class COutputStream;

// The pixels and geometry of one image layer at one display scale.
//
// The pixel block is raw or run-length coded (`encoded`):
// - raw: width x height pixels of `channels` bytes, rows packed, top first.
//   1 channel: coverage; 2: value (a ramp entry), alpha; 4: blue, green,
//   red, alpha.
// - coded (made by encodeRuns, drawn by CLinearBitmap::drawImage): a u16 row
//   count, a u32 offset per row (from the start of the block; 0 for a row
//   that draws nothing), then the runs of the rows. A run header is one byte
//   (length <= 31) or two, low byte first, with bit 2 set; its value is
//   (length << 3) | code, plus 4 for the two-byte form. Codes: 0 transparent
//   (alpha < 4, no payload), 1 translucent (alpha 4..253; per pixel the
//   coverage, or value and alpha, or red, green, blue and alpha), 2 opaque
//   (per pixel nothing, the value, or red, green, blue, 255), 3 opaque and
//   all equal (one pixel's payload as for code 2).
//
// Layers read from memory that outlives the stream (the image set's own
// buffer) keep their block there (`pixels`); otherwise `pixelBuffer` holds
// it. Readers take `pixels` when it is not null.
//
// A layer that read or write accepts always has 1, 2 or 4 channels, a
// non-negative size, a positive finite scale and a block that matches its
// geometry: a raw block of exactly width x height x channels bytes, or coded
// rows whose runs cover the width exactly with every payload inside the block.
class CImageLayerData {
public:
    static constexpr std::int32_t kMaxRunLength = 8191;
    // Bytes of a stored layer's fields, and of all before its pixel bytes
    // (the fields and the block's u32 size).
    static constexpr std::uint32_t kStoredFieldsSize = 35;
    static constexpr std::uint32_t kStoredHeaderSize = 39;

    double scale = 1.0;     // pixels per layout unit
    double invScale = 1.0;  // 1 / scale
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t originX = 0;      // left edge relative to the image's reference point
    std::int32_t originY = 0;      // top edge relative to it (negative above a glyph's baseline)
    std::int32_t extraWidth = 0;   // width of the image's box minus width
    std::int32_t extraHeight = 0;  // height of the image's box minus height
    std::int32_t alignFlags = 0;   // bits 0-1 horizontal, bits 2-3 vertical placement of copies
    std::int32_t fillValue = 128;  // ramp entry that matches the layer's inside
    double advance = 0.0;          // a glyph's horizontal advance in pixels
    std::int32_t channels = 1;     // bytes per raw pixel: 1, 2 or 4
    std::uint8_t encoded = 0;      // 0 raw pixels, 1 run-length coded rows
    CByteBuffer pixelBuffer;                // the block when the layer owns it
    const std::uint8_t* pixels = nullptr;  // the block in place, 4 bytes after its stored size

    // Back to the fields of a new record (scale 1, one channel, fill 128,
    // no pixels); the block is freed.
    void clear();

    const std::uint8_t* blockData() const { return pixels ? pixels : pixelBuffer.data(); }
    // For a block in place, the u32 stored just before it.
    std::uint32_t blockSize() const;

    // The stored form: f64 scale; i16 width, height, originX, originY,
    // extraWidth, extraHeight, alignFlags, fillValue; f64 advance; i16
    // channels; u8 encoded; u32 block size and the block. A layer that
    // fails the checks above is refused ("Invalid layer geometry").
    CError* read(CInputStream& stream);
    // Refuses a layer that read would refuse, or whose fields do not fit the
    // 16-bit stored fields.
    CError* write(COutputStream& stream) const;

    // Replaces the block by the coded rows of width x height source pixels of
    // bitsPerPixel / 8 bytes each (rows packed); the alpha is byte 0, 1 or 3
    // for 8, 16 or 32 bits, and every pixel is opaque for other sizes.
    // Callers pass 8 x channels. A channel count other than 1, 2 or 4, or
    // pixels too small for the channels' payload, give rows that draw
    // nothing (and a log line).
    void encodeRuns(const std::uint8_t* source, std::int32_t bitsPerPixel);

    // Why the layer fails the checks above (empty when it passes).
    CString findFault() const;

    // Payload bytes of a coded run of `type` (0..3): perPixel for each pixel
    // and fixed once per run.
    static void runBytes(std::int32_t channels, std::int32_t type, std::int32_t& perPixel, std::int32_t& fixed) {
        const std::int32_t opaque = channels == 4 ? 4 : channels - 1;
        perPixel = type == 1 ? channels : type == 2 ? opaque : 0;
        fixed = type == 3 ? opaque : 0;
    }

    // The fill value of a layer made from raw pixels (bytesPerPixel each,
    // rows packed): with 4 channels 255 unless width and height are at least
    // 2, else the rounded mean of byte 0 over columns and rows 1 to
    // min(size - 1, 6); with other channel counts the first byte, or 255 for
    // no pixels.
    static std::int32_t deriveFillValue(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                        std::int32_t channels, std::int32_t bytesPerPixel);
};
