#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BitmapTestSupport.h"
#include "Core/CMemoryReader.h"
#include "ImageTestSupport.h"
#include "Other/CColor.h"
#include "Other/CImageDrawInfo.h"
#include "Other/CImageSet.h"
#include "Other/CLinearBitmap.h"

using namespace imagetest;
using bitmaptest::Noise;

// Damaged image sets under the address sanitizer: every load fails with a
// message or gives layers that draw only inside their bounds. Layer blocks
// are drawn (and raw ones coded) from copies of exactly their size in memory
// the sanitizer watches, so any read past a block is caught.
namespace {

Bytes rawPixels(Noise& noise, std::int32_t count, std::int32_t channels) {
    Bytes pixels(std::size_t(count) * channels);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t r = noise.next();
        // Alphas of every class: transparent, translucent, opaque.
        const bool alpha = (i % channels) == std::size_t(channels == 4 ? 3 : channels - 1);
        pixels[i] = alpha ? std::uint8_t(r % 3 == 0 ? r % 4 : r % 3 == 1 ? 255 : r) : std::uint8_t(r % 3);
    }
    return pixels;
}

CImageLayer* layerOf(Noise& noise, std::int32_t channels, std::int32_t width, std::int32_t height, bool coded) {
    auto* layer = ownedCreate<CImageLayer>();
    layer->channels = channels;
    layer->width = width;
    layer->height = height;
    layer->originX = -1;
    layer->originY = -2;
    layer->scale = 2.0;
    const Bytes pixels = rawPixels(noise, width * height, channels);
    if (coded)
        layer->encodeRuns(pixels.data(), channels * 8);
    else
        layer->pixelBuffer.assign(pixels.data(), std::uint32_t(pixels.size()));
    return layer;
}

// The decompressed content of a small set with raw and coded layers of every
// kind.
Bytes smallSetContent() {
    Noise noise(7);
    CImageSet set;
    set.ranges[CString("a")] = CImageRange{1, 3};
    set.ranges[CString("")] = CImageRange{2, 2};
    auto* one = new CImage;
    one->layers.addOwned(layerOf(noise, 1, 3, 2, false));
    one->layers.addOwned(layerOf(noise, 2, 2, 2, false));
    set.setImage(1, one);
    auto* two = new CImage;
    two->layers.addOwned(layerOf(noise, 4, 2, 2, false));
    set.setImage(2, two);
    auto* three = new CImage;
    three->layers.addOwned(layerOf(noise, 1, 5, 3, true));
    three->layers.addOwned(layerOf(noise, 2, 6, 2, true));
    set.setImage(3, three);
    auto* seven = new CImage;
    seven->layers.addOwned(layerOf(noise, 4, 4, 2, true));
    set.setImage(7, seven);
    CByteBuffer stored;
    EXPECT_EQ(set.saveToBuffer(stored), nullptr);
    CMemoryReader reader(stored.data() + 4, std::int32_t(stored.size() - 4));
    CByteBuffer content;
    EXPECT_EQ(reader.readCompressedDataKQZR(content, 0), nullptr);
    return Bytes(content.data(), content.data() + content.size());
}

// A block copied into memory of exactly its size (after its u32 size), and a
// layer with the same fields that uses it in place.
struct ExactLayer {
    std::vector<std::uint8_t> store;
    CImageLayerData layer;

    ExactLayer(const CImageLayerData& source, const std::uint8_t* block, std::uint32_t size)
        : store(4 + std::size_t(size)), layer(source) {
        Builder b;
        b.u32(size);
        std::memcpy(store.data(), b.bytes.data(), 4);
        if (size) std::memcpy(store.data() + 4, block, size);
        layer.pixelBuffer.clear();
        layer.pixels = store.data() + 4;
    }
};

constexpr std::int32_t kSide = 24;
const std::int32_t kClip[4] = {4, 4, 16, 16};

// Draws the layer (a raw one coded first) with its rectangle across each
// edge of the clip; counts the pixels that changed outside the layer's
// rectangle inside the clip.
int drawOutside(const CImageLayerData& loaded, const CColor& ramp, double opacity) {
    ExactLayer exact(loaded, loaded.blockData(), loaded.blockSize());
    const CImageLayerData* drawn = &exact.layer;
    CImageLayerData coded = exact.layer;
    std::unique_ptr<ExactLayer> exactCoded;
    if (!loaded.encoded) {
        coded.encodeRuns(exact.layer.pixels, loaded.channels * 8);
        exactCoded = std::make_unique<ExactLayer>(coded, coded.pixelBuffer.data(), coded.pixelBuffer.size());
        drawn = &exactCoded->layer;
    }
    EXPECT_TRUE(drawn->findFault().isEmpty()) << textOf(drawn->findFault());

    CImageDrawInfo info;
    CLinearBitmap::prepareImage(info, *drawn, &ramp, true, opacity);
    const std::int32_t w = drawn->width, h = drawn->height;
    const std::int32_t lefts[3] = {kClip[0] - w / 2, kClip[0] + kClip[2] - (w + 1) / 2, 9};
    const std::int32_t tops[3] = {kClip[1] - h / 2, kClip[1] + kClip[3] - (h + 1) / 2, 7};
    CLinearBitmap bitmap;
    bitmap.resize(kSide, kSide, false);
    int outside = 0;
    for (int i = 0; i < 3; ++i) {
        bitmaptest::fillWith(bitmap, {1, 2, 3, 4});
        bitmap.drawImage(info, lefts[i] - drawn->originX, tops[i] - drawn->originY, kClip);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const bool inLayer = x >= lefts[i] && x < lefts[i] + w && y >= tops[i] && y < tops[i] + h;
                const bool inClip =
                    x >= kClip[0] && x < kClip[0] + kClip[2] && y >= kClip[1] && y < kClip[1] + kClip[3];
                if (!(inLayer && inClip) && bitmaptest::pixelAt(bitmap, x, y) != bitmaptest::Rgbx{1, 2, 3, 4})
                    ++outside;
            }
    }
    return outside;
}

struct Tally {
    int loaded = 0;
    int refused = 0;
};

// Loads a stored set as from a resource. A refusal must carry a message; an
// accepted set (or what a refused one kept) must draw inside its bounds and
// write a set that reads back.
void check(const Bytes& stored, const CColor& ramp, double opacity, Tally& tally) {
    CImageSet set;
    CMemoryReaderStatic reader(stored.data(), std::int32_t(stored.size()));
    if (CError* error = set.read(reader)) {
        ++tally.refused;
        const std::string message = textOf(*error->lines.at(0));
        CError::destroy(error);
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find(".cpp("), std::string::npos) << message;  // a message, not a frame
    } else {
        ++tally.loaded;
        CByteBuffer again;
        CError* writeError = set.saveToBuffer(again);
        EXPECT_EQ(writeError, nullptr) << takeMessage(writeError);
        CImageSet back;
        EXPECT_EQ(back.loadFromBuffer(again), nullptr);
    }
    for (const CImage* image : set.images) {
        if (!image) continue;
        for (const CImageLayer* layer : image->layers)
            EXPECT_EQ(drawOutside(*layer, ramp, opacity), 0) << "layer of " << layer->width << " x " << layer->height;
    }
}

}  // namespace

TEST(CImageSetFuzz, DamagedSetsFailClearlyOrDrawInsideTheirBounds) {
    const Bytes content = smallSetContent();
    ASSERT_GT(content.size(), 100u);
    const Bytes stored = storedSet(content);
    CColor ramp;
    ramp.setLinear(200, 100, 50);
    Tally tally;
    check(stored, ramp, 1.0, tally);
    ASSERT_EQ(tally.loaded, 1);

    // Cut at every byte: the stored form, and the content inside its block.
    for (std::size_t n = 0; n < stored.size(); ++n) {
        const Tally before = tally;
        check(Bytes(stored.begin(), stored.begin() + std::ptrdiff_t(n)), ramp, 1.0, tally);
        EXPECT_EQ(tally.refused, before.refused + 1) << "stored form cut at " << n;
    }
    for (std::size_t n = 0; n < content.size(); ++n) {
        const Tally before = tally;
        check(storedSet(Bytes(content.begin(), content.begin() + std::ptrdiff_t(n))), ramp, 0.5, tally);
        EXPECT_EQ(tally.refused, before.refused + 1) << "content cut at " << n;
    }

    // Counts, ids, sizes, channels, geometry, row offsets and runs: bytes and
    // 16- and 32-bit values changed at random places of the content.
    Noise noise(99);
    const std::uint32_t values16[] = {0, 1, 2, 3, 4, 0x7FFF, 0x8000, 0xFFFF, 0xFFFC, 0x0107};
    const std::uint32_t values32[] = {0, 1, 6, 65535, 65536, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu,
                                      std::uint32_t(content.size()), std::uint32_t(content.size() + 9)};
    for (int i = 0; i < 2000; ++i) {
        Bytes m = content;
        const int changes = 1 + int(noise.next() % 3);
        for (int c = 0; c < changes; ++c) {
            const std::size_t at = noise.next() % m.size();
            const std::uint32_t r = noise.next();
            switch (r % 5) {
            case 0:
                m[at] = std::uint8_t(r >> 8);
                break;
            case 1:
                m[at] ^= std::uint8_t(1u << ((r >> 8) % 8));
                break;
            case 2:
                if (at + 2 <= m.size()) {
                    const std::uint32_t v = values16[(r >> 8) % 10];
                    m[at] = std::uint8_t(v);
                    m[at + 1] = std::uint8_t(v >> 8);
                }
                break;
            case 3:
                if (at + 4 <= m.size()) {
                    const Bytes v = Builder().u32(values32[(r >> 8) % 10]).bytes;
                    std::copy(v.begin(), v.end(), m.begin() + std::ptrdiff_t(at));
                }
                break;
            default:
                if ((r >> 8) % 2)
                    m.erase(m.begin() + std::ptrdiff_t(at));
                else
                    m.insert(m.begin() + std::ptrdiff_t(at), std::uint8_t(r >> 16));
                break;
            }
        }
        check(storedSet(m), ramp, i % 2 ? 1.0 : 0.4, tally);
    }

    // Damage in the stored form itself.
    for (int i = 0; i < 300; ++i) {
        Bytes m = stored;
        m[noise.next() % m.size()] = std::uint8_t(noise.next());
        check(m, ramp, 1.0, tally);
    }
    EXPECT_GT(tally.loaded, 200);
    EXPECT_GT(tally.refused, 1000);
}
