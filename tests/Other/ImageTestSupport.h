#pragma once

// Helpers shared by the image tests: stored bytes built by hand, raw layers,
// stored sets made from a content, and the blends written out from their
// formulas.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/StreamTestSupport.h"
#include "Other/CImageLayer.h"

namespace imagetest {

using Bytes = std::vector<std::uint8_t>;

// Little-endian bytes appended to a vector.
struct Builder {
    Bytes bytes;
    Builder& u8(std::uint32_t v) {
        bytes.push_back(std::uint8_t(v));
        return *this;
    }
    Builder& u16(std::uint32_t v) { return u8(v).u8(v >> 8); }
    Builder& u32(std::uint32_t v) { return u16(v).u16(v >> 16); }
    Builder& f64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        return u32(std::uint32_t(bits)).u32(std::uint32_t(bits >> 32));
    }
    Builder& str(const std::string& s) {
        u32(std::uint32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Builder& raw(const Bytes& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
};

// One coded row: row count 1, the row's offset 6, then the row's runs.
inline Bytes oneRow(const Bytes& runs) { return Builder().u16(1).u32(6).raw(runs).bytes; }

// The geometry of a stored layer.
struct LayerFields {
    std::int32_t colorIndex = 0;
    double scale = 2.0;
    std::int32_t width = 0, height = 0, originX = 0, originY = 0, extraWidth = 0, extraHeight = 0;
    std::int32_t alignFlags = 0, fillValue = 0;
    double advance = 0.0;
    std::int32_t channels = 1;
    std::uint8_t encoded = 0;
};

// A stored layer (colour index first) with its block, from the field table.
inline Bytes storedLayer(const LayerFields& f, const Bytes& block) {
    Builder b;
    b.u16(std::uint32_t(f.colorIndex)).f64(f.scale);
    for (std::int32_t v : {f.width, f.height, f.originX, f.originY, f.extraWidth, f.extraHeight, f.alignFlags,
                           f.fillValue})
        b.u16(std::uint32_t(v));
    b.f64(f.advance).u16(std::uint32_t(f.channels)).u8(f.encoded).u32(std::uint32_t(block.size())).raw(block);
    return b.bytes;
}

// A layer that owns a copy of block.
inline CImageLayer* makeLayer(const LayerFields& f, const Bytes& block) {
    auto* layer = ownedCreate<CImageLayer>();
    layer->colorIndex = f.colorIndex;
    layer->scale = f.scale;
    layer->invScale = 1.0 / f.scale;
    layer->width = f.width;
    layer->height = f.height;
    layer->originX = f.originX;
    layer->originY = f.originY;
    layer->extraWidth = f.extraWidth;
    layer->extraHeight = f.extraHeight;
    layer->alignFlags = f.alignFlags;
    layer->fillValue = f.fillValue;
    layer->advance = f.advance;
    layer->channels = f.channels;
    layer->encoded = f.encoded;
    layer->pixelBuffer.assign(block.data(), std::uint32_t(block.size()));
    return layer;
}

// The stored form of an image set with this decompressed content: version,
// then the content as a block with id 0.
inline Bytes storedSet(const Bytes& content, std::uint32_t version = 1) {
    CByteBuffer block(content.data(), std::uint32_t(content.size()));
    CWriteSeqBuffer out;
    Builder head;
    head.u32(version);
    if (CError* error = out.write(head.bytes.data(), 4)) CError::destroy(error);
    if (CError* error = out.writeCompressedDataKQZR(block, 0)) CError::destroy(error);
    CByteBuffer all;
    out.getData(all);
    return Bytes(all.data(), all.data() + all.size());
}

// The text of a string and the message line of an error (destroyed).
using streamtest::takeMessage;
inline std::string textOf(const CString& s) {
    return streamtest::narrowOf(s);
}

// ---- The two blends, written out from their formulas ----

// Rounded: clamp(d + floor(((s - d) w + 16384) / 2^15)), on one byte.
inline std::uint8_t rounded(int d, int s, std::int64_t w) {
    const double v = d + std::floor((double(s - d) * double(w) + 16384.0) / 32768.0);
    return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Truncating: d + floor((s - d) w / 2^k), on one byte.
inline std::uint8_t truncated(int d, int s, std::int64_t w, int k) {
    return std::uint8_t(d + std::floor(double(s - d) * double(w) / std::ldexp(1.0, k)));
}

}  // namespace imagetest
